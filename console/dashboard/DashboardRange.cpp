/*
 * Turns the filter's From and To into whole-day bounds and picks the time chart's period from how
 * many days the range covers.
 */
#include "DashboardRange.h"

#include <cmath>
#include <utility>

TDashboardRange DashboardRange(TDateTime From, TDateTime To, TDateTime Today) {
    TDashboardRange Range;
    Range.To = std::floor(To == 0 ? Today : To);
    if (From == 0) {
        // No lower end: the last AllTimeYears years.
        Range.AllTime = true;
        Range.From = EncodeDate(DecodeDateTime(Range.To).Year - AllTimeYears + 1, 1, 1);
        Range.Period = spMonth;
        return Range;
    }
    Range.From = std::floor(From);
    if (Range.To < Range.From) std::swap(Range.From, Range.To);
    // Both ends count, so equal ends make 1 day; 366 days still go by day, 367 to 1098 by week,
    // longer by month.
    const double Days = Range.To - Range.From + 1;
    Range.Period = Days <= DailyRangeDays ? spDay : (Days <= WeeklyRangeDays ? spWeek : spMonth);
    return Range;
}
