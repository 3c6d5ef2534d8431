#pragma once
#include "CommonSchedules.h"

// A scheduled report of a pane's service.
class TConsoleScheduleItem : public TCommonScheduleItem {};
