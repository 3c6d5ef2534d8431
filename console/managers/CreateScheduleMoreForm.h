#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BaseDialogForm.h"
#include "CommonSchedules.h"

class QComboBox;

// "More Schedule Parameters": the weekday of weekly and fortnightly schedules.
class TCreateScheduleMoreForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TCreateScheduleMoreForm(QWidget* AParent, bool AWeekly, TDayOfWeek ADay);
    TDayOfWeek Day() const;
    QComboBox* DayBox() const { return FDay; }

private:
    QComboBox* FDay;
};
