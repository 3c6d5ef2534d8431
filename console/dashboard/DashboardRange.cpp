#include "DashboardRange.h"

#include <cmath>
#include <utility>

TDashboardRange DashboardRange(TDateTime From, TDateTime To, TDateTime Today) {
    TDashboardRange Range;
    if (From == 0 && To == 0) {
        Range.AllTime = true;
        Range.To = std::floor(Today);
        const TDateTimeFields Now = DecodeDateTime(Range.To);
        Range.From = EncodeDate(Now.Year - AllTimeYears + 1, 1, 1);
        Range.Period = spMonth;
        return Range;
    }
    Range.From = std::floor(From);
    Range.To = std::floor(To);
    if (Range.To < Range.From) std::swap(Range.From, Range.To);
    const double Days = Range.To - Range.From + 1;
    Range.Period = Days <= DailyRangeDays ? spDay : (Days <= WeeklyRangeDays ? spWeek : spMonth);
    return Range;
}
