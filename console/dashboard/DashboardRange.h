#pragma once
// The days the dashboard covers and the period its time chart is drawn
// by. The pane's date filter gives the days; without it (all time) the
// dashboard looks back AllTimeYears years by month, and the time chart
// starts at the first month with a job.
#include <cstdint>

#include "CommonDateTime.h"
#include "CommonSeriesRecords.h"

// The longest range drawn by day, then by week; longer ones go by month.
constexpr int DailyRangeDays = 366;
constexpr int WeeklyRangeDays = 3 * 366;
constexpr int AllTimeYears = 20;

struct TDashboardRange {
    TDateTime From = 0;  // whole days, both included
    TDateTime To = 0;
    int32_t Period = spDay;
    bool AllTime = false;
    bool operator==(const TDashboardRange&) const = default;
};

// From and To as the filter gives them (both 0: all time; From 0: no lower
// end, To 0: up to Today). A range given backwards is put the right way round.
TDashboardRange DashboardRange(TDateTime From, TDateTime To, TDateTime Today);
