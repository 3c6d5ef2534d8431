// The windows quotas count in: week starts on Monday across month and year
// ends, month ends in leap and common years, semesters only within their days.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuotaPeriods.h"

namespace {

// At parses ISO text into a TDateTime so cases can be written as strings; the semester test also
// passes bare dates such as "2024-09-02".
TDateTime At(const std::string& Text) { return ISOTextToDateTime(Text); }

// Show turns a window into one "start .. end" string so a whole window is checked by a single
// equality, and an empty optional into "(none)", the expected answer for a moment outside a
// semester.
std::string Show(const std::optional<TPeriodWindow>& Window) {
    if (!Window) return "(none)";
    return DateTimeToISOText(Window->Start) + " .. " + DateTimeToISOText(Window->End);
}

}  // namespace

// Each case expects a half-open window whose end is the next window's start: Day at 2024-12-31
// 23:59:59 ends at 2025-01-01 00:00:00. Wednesday 2025-01-01 falls in the week from Monday
// 2024-12-30. 1900 is a common year and 2000 a leap year, so February ends on the 28th and 29th
// respectively.
TEST(QuotaPeriods, WindowHoldingAMoment) {
    struct TCase {
        TQuotaPeriod Period;
        const char* When;
        const char* Window;
    } Cases[] = {
        {TQuotaPeriod::Day, "2024-02-29 15:30:00", "2024-02-29 00:00:00 .. 2024-03-01 00:00:00"},
        {TQuotaPeriod::Day, "2024-12-31 23:59:59", "2024-12-31 00:00:00 .. 2025-01-01 00:00:00"},
        // Monday is the first day: a Monday starts its own week, a Sunday ends the one before.
        {TQuotaPeriod::Week, "2026-12-14 00:00:00", "2026-12-14 00:00:00 .. 2026-12-21 00:00:00"},
        {TQuotaPeriod::Week, "2024-12-29 23:59:59", "2024-12-23 00:00:00 .. 2024-12-30 00:00:00"},
        {TQuotaPeriod::Week, "2025-01-01 08:00:00", "2024-12-30 00:00:00 .. 2025-01-06 00:00:00"},
        {TQuotaPeriod::Week, "2024-02-29 12:00:00", "2024-02-26 00:00:00 .. 2024-03-04 00:00:00"},
        {TQuotaPeriod::Month, "2024-02-29 12:00:00", "2024-02-01 00:00:00 .. 2024-03-01 00:00:00"},
        {TQuotaPeriod::Month, "2023-02-28 23:59:59", "2023-02-01 00:00:00 .. 2023-03-01 00:00:00"},
        {TQuotaPeriod::Month, "1900-02-15 00:00:00", "1900-02-01 00:00:00 .. 1900-03-01 00:00:00"},
        {TQuotaPeriod::Month, "2000-02-29 00:00:00", "2000-02-01 00:00:00 .. 2000-03-01 00:00:00"},
        {TQuotaPeriod::Month, "2024-12-31 10:00:00", "2024-12-01 00:00:00 .. 2025-01-01 00:00:00"},
        {TQuotaPeriod::Month, "2024-04-30 10:00:00", "2024-04-01 00:00:00 .. 2024-05-01 00:00:00"},
        {TQuotaPeriod::Year, "2024-12-31 23:59:59", "2024-01-01 00:00:00 .. 2025-01-01 00:00:00"},
        {TQuotaPeriod::Year, "2025-01-01 00:00:00", "2025-01-01 00:00:00 .. 2026-01-01 00:00:00"},
        {TQuotaPeriod::None, "2026-06-01 00:00:00", "1900-01-01 00:00:00 .. 9999-12-31 00:00:00"},
    };
    for (const TCase& C : Cases) {
        // The trace names the period and the moment, since a failing case in this loop would
        // otherwise give no clue which row it came from.
        SCOPED_TRACE(std::string(QuotaPeriodName(C.Period)) + " at " + C.When);
        const std::optional<TPeriodWindow> Window = PeriodWindow(C.Period, At(C.When));
        EXPECT_EQ(Show(Window), C.Window);
        // Contains is checked only when a window exists; it confirms that the moment lies inside,
        // including one exactly at a window's start such as the Monday or New Year midnight.
        if (Window) {
            EXPECT_TRUE(Window->Contains(At(C.When)));
        }
    }
}

// The semester's DateTo counts as a whole day, so 2025-01-31 gives an exclusive end of 2025-02-01
// 00:00:00. A moment one second before DateFrom, or exactly at that end, gives no window.
TEST(QuotaPeriods, SemesterIsItsDaysBothIncluded) {
    const TDateTime Start = At("2024-09-02");
    const TDateTime End = At("2025-01-31");
    const char* const Window = "2024-09-02 00:00:00 .. 2025-02-01 00:00:00";
    struct TCase {
        const char* When;
        const char* Expected;
    } Cases[] = {
        {"2024-09-01 23:59:59", "(none)"}, {"2024-09-02 00:00:00", Window},   {"2024-12-31 12:00:00", Window},
        {"2025-01-31 23:59:59", Window},   {"2025-02-01 00:00:00", "(none)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.When);
        EXPECT_EQ(Show(PeriodWindow(TQuotaPeriod::Semester, At(C.When), Start, End)), C.Expected);
    }
    // A one-day semester, and one that ends before it starts (never applies).
    EXPECT_EQ(Show(PeriodWindow(TQuotaPeriod::Semester, At("2024-03-01 18:00:00"), At("2024-03-01"),
                                At("2024-03-01"))),
              "2024-03-01 00:00:00 .. 2024-03-02 00:00:00");
    // Here DateFrom falls after DateTo, so no window is given even for a moment on the DateTo day.
    EXPECT_EQ(Show(PeriodWindow(TQuotaPeriod::Semester, At("2024-03-01 18:00:00"), At("2024-03-02"),
                                At("2024-03-01"))),
              "(none)");
    // The other periods pay no attention to the semester's dates.
    EXPECT_EQ(
        Show(PeriodWindow(TQuotaPeriod::Day, At("2024-03-05 18:00:00"), At("2024-03-01"), At("2024-03-02"))),
        "2024-03-05 00:00:00 .. 2024-03-06 00:00:00");
}

TEST(QuotaPeriods, NamesAndWords) {
    const std::pair<const char*, const char*> Expected[] = {
        {"day", "today"},      {"week", "this week"}, {"month", "this month"}, {"semester", "this semester"},
        {"year", "this year"}, {"none", "in total"}};
    // Each name must map to a period, and that period back to the same name and to its phrase, so
    // the three functions agree in both directions.
    for (const auto& [Name, Words] : Expected) {
        const std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Name);
        ASSERT_TRUE(Period) << Name;
        EXPECT_STREQ(QuotaPeriodName(*Period), Name);
        EXPECT_STREQ(QuotaPeriodWords(*Period), Words);
    }
    // Names match only exactly: an empty string, a capitalised name and a trailing space are all
    // rejected, like an unknown word.
    for (const char* Unknown : {"", "Week", "fortnight", "day "})
        EXPECT_FALSE(QuotaPeriodOfName(Unknown)) << Unknown;
}
