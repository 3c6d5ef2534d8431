#pragma once
// The period chooser: "Show records for" with the report periods and the
// "Date from" / "Date to" pickers, which only a custom period lets the user
// edit. Used by the pane's date filter and the report dialog.
#include <QWidget>
#include <utility>

#include "CommonReports.h"
#include "RowTexts.h"

class QComboBox;
class QDateEdit;
class QLabel;

// The two dates of a period for a given today (dates only). A custom period
// has none of its own: ACurrent is returned unchanged.
std::pair<TDateTime, TDateTime> PeriodDates(TReportPeriod APeriod, TDateTime AToday,
                                            std::pair<TDateTime, TDateTime> ACurrent = {0, 0});

class TChoosePeriod : public QWidget {
    Q_OBJECT

public:
    explicit TChoosePeriod(QWidget* AParent = nullptr);

    TReportPeriod Period() const;
    // Sets the drop-down without applying the period or signalling.
    void SetPeriod(TReportPeriod APeriod);
    TDateTime DateFrom() const;
    TDateTime DateTo() const;
    void SetDates(TDateTime AFrom, TDateTime ATo);
    // Sets the pickers from the period (not for Custom) and enables them only
    // for Custom.
    void ApplyPeriod();
    bool IsAllTime() const { return Period() == rpAllTime; }
    bool IsCustom() const { return Period() == rpCustom; }

    void SetTodayFunc(TTodayFunc AFunc) { FToday = std::move(AFunc); }
    TDateTime CurrentToday() const;

    QComboBox* PeriodBox() const { return FPeriod; }
    QDateEdit* FromPicker() const { return FFrom; }
    QDateEdit* ToPicker() const { return FTo; }

signals:
    // The user chose a period in the drop-down (after it was applied).
    void Changed();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    QComboBox* FPeriod;
    QLabel* FFromLabel;
    QLabel* FToLabel;
    QDateEdit* FFrom;
    QDateEdit* FTo;
    TTodayFunc FToday;
};

// QDate <-> the shared date value (date part only).
QDate DateTimeToQDate(TDateTime AValue);
TDateTime QDateToDateTime(const QDate& ADate);
