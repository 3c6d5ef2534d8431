/*
 * Translates quota periods to and from their lower-case names and message words through one table,
 * and computes the calendar window of a period around a moment. Lookups by period fall back to the
 * table's last entry, None; lookups by name give nothing unless a name matches exactly.
 */
#include "QuotaPeriods.h"

#include <array>
#include <utility>

namespace {

struct TPeriodNames {
    TQuotaPeriod Period;
    const char* Name;
    const char* Words;
};

// The entries are in enum order with None last, because NamesOf returns the back entry when no
// period matches.
constexpr std::array<TPeriodNames, 6> Names{{
    {TQuotaPeriod::Day, "day", "today"},
    {TQuotaPeriod::Week, "week", "this week"},
    {TQuotaPeriod::Month, "month", "this month"},
    {TQuotaPeriod::Semester, "semester", "this semester"},
    {TQuotaPeriod::Year, "year", "this year"},
    {TQuotaPeriod::None, "none", "in total"},
}};

// A linear scan over six entries; a period not in the table gets the None entry, so "none" and "in
// total".
const TPeriodNames& NamesOf(TQuotaPeriod Period) {
    for (const TPeriodNames& Entry : Names)
        if (Entry.Period == Period) return Entry;
    return Names.back();
}

}  // namespace

// The comparison is exact and case-sensitive: "Day" or "day " gives nothing.
std::optional<TQuotaPeriod> QuotaPeriodOfName(const std::string& Name) {
    for (const TPeriodNames& Entry : Names)
        if (Name == Entry.Name) return Entry.Period;
    return std::nullopt;
}

const char* QuotaPeriodName(TQuotaPeriod Period) { return NamesOf(Period).Name; }

const char* QuotaPeriodWords(TQuotaPeriod Period) { return NamesOf(Period).Words; }

std::optional<TPeriodWindow> PeriodWindow(TQuotaPeriod Period, TDateTime When, TDateTime SemesterStart,
                                          TDateTime SemesterEnd) {
    // Every window except the semester starts from When's day at midnight, so the time of day
    // never moves a window.
    const TDateTime Day = DateOf(When);
    const TDateTimeFields Fields = DecodeDateTime(Day);
    switch (Period) {
        case TQuotaPeriod::Day:
            return TPeriodWindow{Day, Day + 1};
        case TQuotaPeriod::Week: {
            // With DayOfTheWeek giving 1 for Monday, a Wednesday (3) goes back two days, and the
            // window ends on the next Monday.
            const TDateTime Monday = Day - (DayOfTheWeek(Day) - 1);
            return TPeriodWindow{Monday, Monday + 7};
        }
        case TQuotaPeriod::Month: {
            const TDateTime First = EncodeDate(Fields.Year, Fields.Month, 1);
            // The end is the first of the next month, found by day count; a leap February spans 29
            // days.
            return TPeriodWindow{First, First + DaysInMonth(Fields.Year, Fields.Month)};
        }
        case TQuotaPeriod::Semester: {
            // The end is the day after SemesterEnd, so that whole day counts; an end before the
            // start gives no window.
            TPeriodWindow Window{DateOf(SemesterStart), DateOf(SemesterEnd) + 1};
            if (Window.End <= Window.Start || !Window.Contains(When)) return std::nullopt;
            return Window;
        }
        case TQuotaPeriod::Year:
            // Next year's first day as the end takes care of leap years without counting days.
            return TPeriodWindow{EncodeDate(Fields.Year, 1, 1), EncodeDate(Fields.Year + 1, 1, 1)};
        case TQuotaPeriod::None:
            break;
    }
    // Wider than any date the service writes; both ends keep the four-digit
    // year the database's date texts compare by.
    return TPeriodWindow{EncodeDate(1900, 1, 1), EncodeDate(9999, 12, 31)};
}
