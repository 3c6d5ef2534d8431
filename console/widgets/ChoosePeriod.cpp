#include "ChoosePeriod.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "CommonFormat.h"
#include "ConsoleItems.h"
#include "RowTexts.h"

std::pair<TDateTime, TDateTime> PeriodDates(TReportPeriod APeriod, TDateTime AToday,
                                            std::pair<TDateTime, TDateTime> ACurrent) {
    if (APeriod == rpCustom) return ACurrent;
    // The report definitions own the calendar rules; the pickers keep dates only.
    TConsoleReportItem report;
    report.SetReportPeriod(APeriod);
    report.UpdateDates(AToday);
    return {DateOf(report.CustomDateFrom()), DateOf(report.CustomDateTo())};
}

QDate DateTimeToQDate(TDateTime AValue) {
    const TDateTimeFields f = DecodeDateTime(AValue);
    return QDate(f.Year, f.Month, f.Day);
}

TDateTime QDateToDateTime(const QDate& ADate) {
    if (!ADate.isValid()) return 0;
    return EncodeDate(ADate.year(), ADate.month(), ADate.day());
}

TChoosePeriod::TChoosePeriod(QWidget* AParent) : QWidget(AParent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel("Show records for", this);
    FPeriod = new QComboBox(this);
    for (int p = rpAllTime; p <= rpCustom; ++p)
        FPeriod->addItem(p == rpCustom
                             ? QString("Custom...")
                             : QString::fromStdString(ReportPeriodToString(static_cast<TReportPeriod>(p))));
    label->setBuddy(FPeriod);
    FFromLabel = new QLabel("Date from", this);
    FToLabel = new QLabel("Date to", this);
    FFrom = new QDateEdit(this);
    FTo = new QDateEdit(this);
    for (QDateEdit* picker : {FFrom, FTo}) {
        picker->setCalendarPopup(true);
        // The zero date of "All time" must fit; it shows as no date at all.
        picker->setMinimumDate(QDate(1899, 12, 30));
        picker->setSpecialValueText(" ");
        // Dates read as in the lists: the regional short date.
        picker->setDisplayFormat(QtDateFormat(GetFormatSettings().ShortDatePattern));
    }
    FFromLabel->setBuddy(FFrom);
    FToLabel->setBuddy(FTo);
    layout->addWidget(label);
    layout->addWidget(FPeriod);
    layout->addWidget(FFromLabel);
    layout->addWidget(FFrom);
    layout->addWidget(FToLabel);
    layout->addWidget(FTo);
    layout->addStretch(1);
    const QDate today = DateTimeToQDate(Today());
    FFrom->setDate(today);
    FTo->setDate(today);
    ApplyPeriod();
    connect(FPeriod, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        ApplyPeriod();
        emit Changed();
    });
}

TDateTime TChoosePeriod::CurrentToday() const { return FToday ? FToday() : Today(); }

TReportPeriod TChoosePeriod::Period() const {
    const int index = FPeriod->currentIndex();
    return index < rpAllTime || index > rpCustom ? rpAllTime : static_cast<TReportPeriod>(index);
}

void TChoosePeriod::SetPeriod(TReportPeriod APeriod) {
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
        const auto dates = PeriodDates(Period(), CurrentToday());
        SetDates(dates.first, dates.second);
    }
    const bool custom = IsCustom();
    for (QWidget* w : std::initializer_list<QWidget*>{FFromLabel, FToLabel, FFrom, FTo})
        w->setEnabled(custom);
}

void TChoosePeriod::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    const int height = FPeriod->sizeHint().height();
    FFrom->setFixedHeight(height);
    FTo->setFixedHeight(height);
}
