/*
 * Builds the period chooser: a drop-down of report periods, whose index is the TReportPeriod
 * value, and two date pickers that follow the chosen period and can be edited only for Custom.
 * PeriodDates hands the calendar rules to a temporary report item, and the QDate conversions link
 * the pickers to TDateTime. Choosing an entry in the drop-down applies the period and then emits
 * Changed, while SetPeriod and SetDates change the widgets without signalling. The day taken as
 * today can be swapped through SetTodayFunc.
 */
#include "ChoosePeriod.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "CommonFormat.h"
#include "ConsoleReportItem.h"
#include "RowTexts.h"

std::pair<TDateTime, TDateTime> PeriodDates(TReportPeriod APeriod, TDateTime AToday,
                                            std::pair<TDateTime, TDateTime> ACurrent) {
    // Custom has no rule of its own, so the caller's dates come back unchanged.
    if (APeriod == rpCustom) return ACurrent;
    // The report definitions own the calendar rules; the pickers keep dates only.
    TConsoleReportItem Report;
    Report.SetReportPeriod(APeriod);
    Report.UpdateDates(AToday);
    return {DateOf(Report.CustomDateFrom()), DateOf(Report.CustomDateTo())};
}

QDate DateTimeToQDate(TDateTime AValue) {
    const TDateTimeFields F = DecodeDateTime(AValue);
    return QDate(F.Year, F.Month, F.Day);
}

TDateTime QDateToDateTime(const QDate& ADate) {
    // An invalid date gives 0, the zero date that the pickers show as blank.
    if (!ADate.isValid()) return 0;
    return EncodeDate(ADate.year(), ADate.month(), ADate.day());
}

TChoosePeriod::TChoosePeriod(QWidget* AParent) : QWidget(AParent) {
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto* Label = new QLabel("Show records for", this);
    FPeriod = new QComboBox(this);
    // Period() casts the index straight back to the enum, so the items must be added in enum order
    // starting at rpAllTime.
    for (int P = rpAllTime; P <= rpCustom; ++P)
        FPeriod->addItem(P == rpCustom
                             ? QString("Custom...")
                             : QString::fromStdString(ReportPeriodToString(static_cast<TReportPeriod>(P))));
    Label->setBuddy(FPeriod);
    FFromLabel = new QLabel("Date from", this);
    FToLabel = new QLabel("Date to", this);
    FFrom = new QDateEdit(this);
    FTo = new QDateEdit(this);
    for (QDateEdit* Picker : {FFrom, FTo}) {
        Picker->setCalendarPopup(true);
        // The zero date of "All time" must fit; it shows as no date at all.
        Picker->setMinimumDate(QDate(1899, 12, 30));
        // When a picker is at its minimum date, this single space is shown instead of the date,
        // which makes the zero date look empty.
        Picker->setSpecialValueText(" ");
        // Dates read as in the lists: the regional short date.
        Picker->setDisplayFormat(QtDateFormat(GetFormatSettings().ShortDatePattern));
    }
    FFromLabel->setBuddy(FFrom);
    FToLabel->setBuddy(FTo);
    Layout->addWidget(Label);
    Layout->addWidget(FPeriod);
    Layout->addWidget(FFromLabel);
    Layout->addWidget(FFrom);
    Layout->addWidget(FToLabel);
    Layout->addWidget(FTo);
    Layout->addStretch(1);
    // Both pickers start at today so Custom has dates to begin from; ApplyPeriod then overwrites
    // them for every other period.
    const QDate Current = DateTimeToQDate(Today());
    FFrom->setDate(Current);
    FTo->setDate(Current);
    ApplyPeriod();
    // activated fires only on a user's choice and not on setCurrentIndex, which is why SetPeriod
    // stays silent.
    connect(FPeriod, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        ApplyPeriod();
        emit Changed();
    });
}

TDateTime TChoosePeriod::CurrentToday() const { return FToday ? FToday() : Today(); }

TReportPeriod TChoosePeriod::Period() const {
    const int Index = FPeriod->currentIndex();
    // An index outside the enum range, such as -1 when nothing is selected, reads as All time.
    return Index < rpAllTime || Index > rpCustom ? rpAllTime : static_cast<TReportPeriod>(Index);
}

void TChoosePeriod::SetPeriod(TReportPeriod APeriod) {
    // A value past rpCustom falls back to All time instead of selecting a missing item.
    FPeriod->setCurrentIndex(APeriod <= rpCustom ? APeriod : rpAllTime);
}

TDateTime TChoosePeriod::DateFrom() const { return QDateToDateTime(FFrom->date()); }
TDateTime TChoosePeriod::DateTo() const { return QDateToDateTime(FTo->date()); }

void TChoosePeriod::SetDates(TDateTime AFrom, TDateTime ATo) {
    FFrom->setDate(DateTimeToQDate(AFrom));
    FTo->setDate(DateTimeToQDate(ATo));
}

void TChoosePeriod::ApplyPeriod() {
    if (!IsCustom()) {
        const auto Dates = PeriodDates(Period(), CurrentToday());
        SetDates(Dates.first, Dates.second);
    }
    const bool Custom = IsCustom();
    for (QWidget* W : std::initializer_list<QWidget*>{FFromLabel, FToLabel, FFrom, FTo})
        W->setEnabled(Custom);
}

void TChoosePeriod::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    // The heights are matched at show time, after the style has sized the drop-down, so the
    // pickers line up with it.
    const int Height = FPeriod->sizeHint().height();
    FFrom->setFixedHeight(Height);
    FTo->setFixedHeight(Height);
}
