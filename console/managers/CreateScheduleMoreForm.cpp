/*
 * Builds the More dialog for schedules: one weekday box, preset from the caller's day and enabled
 * only when the caller passes AWeekly, which Day reads back.
 */
#include "CreateScheduleMoreForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ChoosePeriod.h"
#include "EditDialogSupport.h"

using namespace editform;

TCreateScheduleMoreForm::TCreateScheduleMoreForm(QWidget* AParent, bool AWeekly, TDayOfWeek ADay)
    : TBaseDialogForm(AParent) {
    setWindowTitle("More Schedule Parameters");
    auto* Group = new QGroupBox("Schedule preferences", this);
    auto* Form = new QFormLayout(Group);
    FDay = new QComboBox(Group);
    FDay->setObjectName("Day");
    FDay->addItems({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
    // Rows are in the order of the day values, so the day is used as the row; an out-of-range day
    // leaves no row chosen.
    SetComboIndex(FDay, ADay);
    auto* Label = new QLabel("Day of the week:", Group);
    Label->setBuddy(FDay);
    Form->addRow(Label, FDay);
    FDay->setEnabled(AWeekly);
    Label->setEnabled(AWeekly);
    ContentLayout()->addWidget(Group);
}

TDayOfWeek TCreateScheduleMoreForm::Day() const {
    // No row (-1) reads as row 0, Monday.
    return static_cast<TDayOfWeek>(std::clamp(FDay->currentIndex(), 0, 6));
}
