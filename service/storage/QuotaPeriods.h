#pragma once
// The windows a quota counts in: the day, the week (Monday to Sunday), the
// month, a semester the administrator dates, the year, or the whole time.
// Pure calendar arithmetic on local dates; no database.
#include <optional>
#include <string>

#include "CommonDateTime.h"

enum class TQuotaPeriod { Day, Week, Month, Semester, Year, None };

// A window of time: Start included, End excluded.
struct TPeriodWindow {
    TDateTime Start = 0;
    TDateTime End = 0;
    bool Contains(TDateTime When) const { return When >= Start && When < End; }
    bool operator==(const TPeriodWindow&) const = default;
};

// "day", "week", "month", "semester", "year", "none" (exact, lower case).
std::optional<TQuotaPeriod> QuotaPeriodOfName(const std::string& Name);
const char* QuotaPeriodName(TQuotaPeriod Period);
// The words a message ends with: "today", "this week", ..., "in total".
const char* QuotaPeriodWords(TQuotaPeriod Period);

// The window of Period that holds When. A semester is the days SemesterStart
// to SemesterEnd, both whole days included; When outside it gives no window
// (the quota does not apply then). SemesterStart and SemesterEnd are ignored
// for the other periods.
std::optional<TPeriodWindow> PeriodWindow(TQuotaPeriod Period, TDateTime When, TDateTime SemesterStart = 0,
                                          TDateTime SemesterEnd = 0);
