/*
 * Tests the day-number date-time type, whose integer part counts days from day 0 and whose
 * fraction is the time of day. It covers calendar encoding and decoding, weekdays, month steps,
 * ISO text and conversion to and from Unix time. The zone tests use a fixture that sets TZ to a
 * fixed rule string and restores it afterwards, so results do not depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "CommonDateTime.h"
#include "CommonException.h"

namespace {

// Central European time with its daylight-saving rules, written out so no
// time zone database is needed: summer time from the last Sunday of March
// 02:00 to the last Sunday of October 03:00.
constexpr const char* KBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// tzset makes the C library reread TZ after each change. TearDown restores the earlier value, or
// removes TZ if there was none, so later tests see the machine's zone again.
class CommonDateTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer getenv returned.
        if (const char* Tz = std::getenv("TZ")) FSavedTZ = Tz;
        setenv("TZ", KBerlin, 1);
        tzset();
    }
    void TearDown() override {
        if (FSavedTZ)
            setenv("TZ", FSavedTZ->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> FSavedTZ;
};

// Omitted parts default to zero, so At(Y, Mo, D) is midnight of that day.
TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0, int Ms = 0) {
    return EncodeDateTime({Y, Mo, D, H, Mi, S, Ms});
}

}  // namespace

// Days run from year 1 (-693593) to year 9999 (2958465), and each must decode back to its fields.
// Day 2 plus 31 plus 28 gives 61 for the first of March, so 1900 is not a leap year here.
TEST(CommonDateTimeCalendar, KnownDayNumbers) {
    struct Case {
        int Y, M, D;
        double Value;
    } Cases[] = {{1899, 12, 30, 0},       {1899, 12, 31, 1},   {1900, 1, 1, 2},
                 {1900, 3, 1, 61},        {2000, 1, 1, 36526}, {2024, 2, 29, 45351},
                 {9999, 12, 31, 2958465}, {1899, 12, 29, -1},  {1, 1, 1, -693593}};
    for (const auto& C : Cases) {
        EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Value) << C.Y << "-" << C.M << "-" << C.D;
        TDateTimeFields F = DecodeDateTime(C.Value);
        EXPECT_EQ(F.Year, C.Y);
        EXPECT_EQ(F.Month, C.M);
        EXPECT_EQ(F.Day, C.D);
    }
}

TEST(CommonDateTimeCalendar, TimeOfDayRoundTripsToTheMillisecond) {
    struct Case {
        TDateTimeFields F;
    } Cases[] = {{{2024, 5, 15, 13, 45, 30, 250}},
                 {{2024, 5, 15, 23, 59, 59, 999}},
                 {{1899, 12, 29, 6, 0, 0, 0}},
                 {{1800, 7, 1, 18, 30, 0, 1}}};
    for (const auto& C : Cases) {
        TDateTimeFields Back = DecodeDateTime(EncodeDateTime(C.F));
        EXPECT_EQ(
            std::tie(Back.Year, Back.Month, Back.Day, Back.Hour, Back.Minute, Back.Second, Back.Millisecond),
            std::tie(C.F.Year, C.F.Month, C.F.Day, C.F.Hour, C.F.Minute, C.F.Second, C.F.Millisecond));
    }
    // Before the epoch the fraction counts away from zero.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
    // A value a hair below midnight reads as the next day, not 23:59:59.999.
    TDateTimeFields F = DecodeDateTime(1.0 - 1e-12);
    EXPECT_EQ(F.Day, 31);
    EXPECT_EQ(F.Hour, 0);
}

TEST(CommonDateTimeCalendar, WeekdaysIncludingBeforeTheEpoch) {
    struct Case {
        TDateTime Value;
        int DayOfWeek;                             // 1 = Sunday
        int DayOfTheWeek;                          // 1 = Monday
    } Cases[] = {{0, 7, 6},                        // Saturday 30 December 1899
                 {At(2024, 5, 15, 12), 4, 3},      // Wednesday
                 {At(2024, 5, 19), 1, 7},          // Sunday
                 {At(2024, 5, 20, 23, 59), 2, 1},  // Monday
                 {At(1899, 12, 29, 6), 6, 5},      // Friday, -1.25
                 {At(1899, 12, 24, 18), 1, 7}};    // Sunday, -6.75
    for (const auto& C : Cases) {
        EXPECT_EQ(DayOfWeek(C.Value), C.DayOfWeek) << C.Value;
        EXPECT_EQ(DayOfTheWeek(C.Value), C.DayOfTheWeek) << C.Value;
    }
}

// A day past the end of the target month is clamped to that month's last day, leap years included.
// Negative counts cross the year backwards, and 13 months from a 31st lands on the 30th of a
// 30-day month. The time of day is carried over.
TEST(CommonDateTimeCalendar, IncMonthClampsAndKeepsTheTime) {
    struct Case {
        TDateTime From;
        int Months;
        TDateTime To;
    } Cases[] = {{At(2024, 1, 31, 10, 30), 1, At(2024, 2, 29, 10, 30)},
                 {At(2023, 1, 31), 1, At(2023, 2, 28)},
                 {At(2023, 12, 15), 1, At(2024, 1, 15)},
                 {At(2024, 1, 15), -1, At(2023, 12, 15)},
                 {At(2024, 3, 31), -1, At(2024, 2, 29)},
                 {At(2024, 5, 31), 13, At(2025, 6, 30)}};
    for (const auto& C : Cases) EXPECT_EQ(IncMonth(C.From, C.Months), C.To) << DateTimeToISOText(C.From);
}

// Only century years divisible by 400 are leap years (1900 has 28 days in February, 2000 has 29).
// An invalid month gives 0 rather than throwing, while EncodeDateChecked throws.
TEST(CommonDateTimeCalendar, DaysInMonthAndValidity) {
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 0, 1));
    EXPECT_THROW(EncodeDateChecked(2023, 2, 29), EConvertError);
}

// 2958466 is one day past the last day in the table above, and -3e6 lies before day -693593. Both
// are refused, like NaN and infinity, by decoding and by ISO text alike.
TEST(CommonDateTimeCalendar, ValuesOutsideTheCalendarAreRefused) {
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2024, 0, 1), EConvertError);
    for (double Bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       1e300, -3e6, 2958466.0}) {
        EXPECT_THROW(DecodeDateTime(Bad), EConvertError) << Bad;
        EXPECT_THROW(DateTimeToISOText(Bad), EConvertError) << Bad;
    }
    // A time on the last day still formats, so the upper limit applies to the day part.
    EXPECT_EQ(DateToISOText(2958465.5), "9999-12-31");
    EXPECT_THROW(UnixToDateTime(std::numeric_limits<std::time_t>::max()), EConvertError);
}

// Parsing accepts a space or "T" between date and time. Output always uses a space and drops
// milliseconds without rounding: 30.999 seconds prints as 30.
TEST(CommonDateTimeText, IsoTextsRoundTrip) {
    struct Case {
        const char* Text;
        TDateTime Value;
    } Cases[] = {{"2024-05-15", At(2024, 5, 15)},
                 {"2024-05-15 13:45:30", At(2024, 5, 15, 13, 45, 30)},
                 {"2024-05-15T13:45:30", At(2024, 5, 15, 13, 45, 30)},
                 {"1899-12-30 00:00:00", 0},
                 {"2024-02-29 23:59:59", At(2024, 2, 29, 23, 59, 59)}};
    for (const auto& C : Cases) EXPECT_EQ(ISOTextToDateTime(C.Text), C.Value) << C.Text;
    EXPECT_EQ(DateTimeToISOText(At(2024, 5, 15, 13, 45, 30, 999)), "2024-05-15 13:45:30");
    EXPECT_EQ(DateToISOText(At(2024, 5, 15, 13, 45)), "2024-05-15");
}

// Parsing is strict: fixed-width digits, no surrounding or inner spaces, no sign, only "-"
// separators, seconds required, no zone suffix, and no nonexistent day, hour 24 or minute 60.
TEST(CommonDateTimeText, MalformedIsoTextsAreRefused) {
    for (const char* Bad :
         {"", "2024-5-15", " 2024-05-15", "2024-05-15 ", "2024-+5-15", "2024-05- 1", "2024/05/15",
          "2023-02-29", "2024-05-15 24:00:00", "2024-05-15 12:60:00", "2024-05-15 12:00",
          "2024-05-15x12:00:00", "2024-05-15 12:00:00Z", "abcd-ef-gh"}) {
        EXPECT_THROW(ISOTextToDateTime(Bad), EConvertError) << "'" << Bad << "'";
    }
}

// The seconds on either side of the change are checked in both directions, so a mapping off by one
// hour fails on one side.
TEST_F(CommonDateTimeZone, SpringForwardSkipsAnHour) {
    // 2024-03-31 01:59:59 CET is 00:59:59 UTC; one second later it is 03:00:00 CEST.
    const std::time_t LastWinter = 1711846799;
    EXPECT_EQ(UnixToDateTime(LastWinter), At(2024, 3, 31, 1, 59, 59));
    EXPECT_EQ(UnixToDateTime(LastWinter + 1), At(2024, 3, 31, 3, 0, 0));
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 1, 59, 59)), LastWinter);
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 3, 0, 0)), LastWinter + 1);
    // Midnight to 04:00 on that day is only three hours.
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 4)) - DateTimeToUnix(At(2024, 3, 31)), 3 * 3600);
    // 02:30 does not exist that day: it is moved forward by the gap to 03:30.
    EXPECT_EQ(UnixToDateTime(DateTimeToUnix(At(2024, 3, 31, 2, 30))), At(2024, 3, 31, 3, 30));
}

// The repeated local time is converted again after a winter value and after a summer value. A
// result that depended on the previous conversion would show up as a change. The five hours are
// four on the clock plus the repeated one.
TEST_F(CommonDateTimeZone, FallBackRepeatsAnHour) {
    // 2024-10-27: 02:30 occurs at 00:30 UTC (summer time) and at 01:30 UTC (winter time).
    const std::time_t FirstOccurrence = 1729989000;
    EXPECT_EQ(UnixToDateTime(FirstOccurrence), At(2024, 10, 27, 2, 30));
    EXPECT_EQ(UnixToDateTime(FirstOccurrence + 3600), At(2024, 10, 27, 2, 30));
    // Read back as the first occurrence, whatever was converted before.
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), FirstOccurrence);
    (void)DateTimeToUnix(At(2024, 12, 1));
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), FirstOccurrence);
    (void)DateTimeToUnix(At(2024, 7, 1));
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), FirstOccurrence);
    // Midnight to 04:00 on that day is five hours.
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 4)) - DateTimeToUnix(At(2024, 10, 27)), 5 * 3600);
}

// Round trips cover winter, summer, Unix time zero and a time past the 32-bit time_t limit. Zero
// must equal 01:00 local because the zone is one hour ahead in winter.
TEST_F(CommonDateTimeZone, LocalTimesOutsideTheChangesRoundTrip) {
    for (TDateTime Value :
         {At(2024, 1, 15, 8, 15), At(2024, 7, 15, 8, 15), At(1970, 1, 1, 1), At(2038, 6, 1)}) {
        EXPECT_EQ(UnixToDateTime(DateTimeToUnix(Value)), Value) << DateTimeToISOText(Value);
    }
    EXPECT_EQ(DateTimeToUnix(At(1970, 1, 1, 1)), 0) << "CET is UTC+1 in winter";
    EXPECT_EQ(DateTimeToUnix(At(2024, 7, 15, 2)), 1721001600) << "CEST is UTC+2 in summer";
}

TEST_F(CommonDateTimeZone, NowFollowsTheSystemClockInLocalTime) {
    // The same clock as Now(): time() reads a coarser one that can still be
    // in the previous second when Now() is already in the next.
    auto Seconds = [] {
        timespec Ts{};
        clock_gettime(CLOCK_REALTIME, &Ts);
        return Ts.tv_sec;
    };
    // Bracketing Now() between two readings of the same clock allows for a second boundary falling
    // between the calls.
    const std::time_t Before = Seconds();
    const TDateTime Current = Now();
    const std::time_t After = Seconds();
    EXPECT_GE(DateTimeToUnix(Current), Before);
    EXPECT_LE(DateTimeToUnix(Current), After);
    // DateOf drops the time of day; for this positive value that equals truncation.
    EXPECT_EQ(DateOf(Current), std::trunc(Current));
}
