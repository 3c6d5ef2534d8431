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
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

class CommonDateTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) FSavedTZ = tz;
        setenv("TZ", kBerlin, 1);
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

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

}  // namespace

TEST(CommonDateTimeCalendar, KnownDayNumbers) {
    struct Case {
        int y, m, d;
        double value;
    } cases[] = {{1899, 12, 30, 0},       {1899, 12, 31, 1},   {1900, 1, 1, 2},
                 {1900, 3, 1, 61},        {2000, 1, 1, 36526}, {2024, 2, 29, 45351},
                 {9999, 12, 31, 2958465}, {1899, 12, 29, -1},  {1, 1, 1, -693593}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
        TDateTimeFields f = DecodeDateTime(c.value);
        EXPECT_EQ(f.Year, c.y);
        EXPECT_EQ(f.Month, c.m);
        EXPECT_EQ(f.Day, c.d);
    }
}

TEST(CommonDateTimeCalendar, TimeOfDayRoundTripsToTheMillisecond) {
    struct Case {
        TDateTimeFields f;
    } cases[] = {{{2024, 5, 15, 13, 45, 30, 250}},
                 {{2024, 5, 15, 23, 59, 59, 999}},
                 {{1899, 12, 29, 6, 0, 0, 0}},
                 {{1800, 7, 1, 18, 30, 0, 1}}};
    for (const auto& c : cases) {
        TDateTimeFields back = DecodeDateTime(EncodeDateTime(c.f));
        EXPECT_EQ(
            std::tie(back.Year, back.Month, back.Day, back.Hour, back.Minute, back.Second, back.Millisecond),
            std::tie(c.f.Year, c.f.Month, c.f.Day, c.f.Hour, c.f.Minute, c.f.Second, c.f.Millisecond));
    }
    // Before the epoch the fraction counts away from zero.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
    // A value a hair below midnight reads as the next day, not 23:59:59.999.
    TDateTimeFields f = DecodeDateTime(1.0 - 1e-12);
    EXPECT_EQ(f.Day, 31);
    EXPECT_EQ(f.Hour, 0);
}

TEST(CommonDateTimeCalendar, WeekdaysIncludingBeforeTheEpoch) {
    struct Case {
        TDateTime value;
        int dayOfWeek;                             // 1 = Sunday
        int dayOfTheWeek;                          // 1 = Monday
    } cases[] = {{0, 7, 6},                        // Saturday 30 December 1899
                 {At(2024, 5, 15, 12), 4, 3},      // Wednesday
                 {At(2024, 5, 19), 1, 7},          // Sunday
                 {At(2024, 5, 20, 23, 59), 2, 1},  // Monday
                 {At(1899, 12, 29, 6), 6, 5},      // Friday, -1.25
                 {At(1899, 12, 24, 18), 1, 7}};    // Sunday, -6.75
    for (const auto& c : cases) {
        EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek) << c.value;
        EXPECT_EQ(DayOfTheWeek(c.value), c.dayOfTheWeek) << c.value;
    }
}

TEST(CommonDateTimeCalendar, IncMonthClampsAndKeepsTheTime) {
    struct Case {
        TDateTime from;
        int months;
        TDateTime to;
    } cases[] = {{At(2024, 1, 31, 10, 30), 1, At(2024, 2, 29, 10, 30)},
                 {At(2023, 1, 31), 1, At(2023, 2, 28)},
                 {At(2023, 12, 15), 1, At(2024, 1, 15)},
                 {At(2024, 1, 15), -1, At(2023, 12, 15)},
                 {At(2024, 3, 31), -1, At(2024, 2, 29)},
                 {At(2024, 5, 31), 13, At(2025, 6, 30)}};
    for (const auto& c : cases) EXPECT_EQ(IncMonth(c.from, c.months), c.to) << DateTimeToISOText(c.from);
}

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

TEST(CommonDateTimeCalendar, ValuesOutsideTheCalendarAreRefused) {
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2024, 0, 1), EConvertError);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       1e300, -3e6, 2958466.0}) {
        EXPECT_THROW(DecodeDateTime(bad), EConvertError) << bad;
        EXPECT_THROW(DateTimeToISOText(bad), EConvertError) << bad;
    }
    EXPECT_EQ(DateToISOText(2958465.5), "9999-12-31");
    EXPECT_THROW(UnixToDateTime(std::numeric_limits<std::time_t>::max()), EConvertError);
}

TEST(CommonDateTimeText, IsoTextsRoundTrip) {
    struct Case {
        const char* text;
        TDateTime value;
    } cases[] = {{"2024-05-15", At(2024, 5, 15)},
                 {"2024-05-15 13:45:30", At(2024, 5, 15, 13, 45, 30)},
                 {"2024-05-15T13:45:30", At(2024, 5, 15, 13, 45, 30)},
                 {"1899-12-30 00:00:00", 0},
                 {"2024-02-29 23:59:59", At(2024, 2, 29, 23, 59, 59)}};
    for (const auto& c : cases) EXPECT_EQ(ISOTextToDateTime(c.text), c.value) << c.text;
    EXPECT_EQ(DateTimeToISOText(At(2024, 5, 15, 13, 45, 30, 999)), "2024-05-15 13:45:30");
    EXPECT_EQ(DateToISOText(At(2024, 5, 15, 13, 45)), "2024-05-15");
}

TEST(CommonDateTimeText, MalformedIsoTextsAreRefused) {
    for (const char* bad :
         {"", "2024-5-15", " 2024-05-15", "2024-05-15 ", "2024-+5-15", "2024-05- 1", "2024/05/15",
          "2023-02-29", "2024-05-15 24:00:00", "2024-05-15 12:60:00", "2024-05-15 12:00",
          "2024-05-15x12:00:00", "2024-05-15 12:00:00Z", "abcd-ef-gh"}) {
        EXPECT_THROW(ISOTextToDateTime(bad), EConvertError) << "'" << bad << "'";
    }
}

TEST_F(CommonDateTimeZone, SpringForwardSkipsAnHour) {
    // 2024-03-31 01:59:59 CET is 00:59:59 UTC; one second later it is 03:00:00 CEST.
    const std::time_t lastWinter = 1711846799;
    EXPECT_EQ(UnixToDateTime(lastWinter), At(2024, 3, 31, 1, 59, 59));
    EXPECT_EQ(UnixToDateTime(lastWinter + 1), At(2024, 3, 31, 3, 0, 0));
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 1, 59, 59)), lastWinter);
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 3, 0, 0)), lastWinter + 1);
    // Midnight to 04:00 on that day is only three hours.
    EXPECT_EQ(DateTimeToUnix(At(2024, 3, 31, 4)) - DateTimeToUnix(At(2024, 3, 31)), 3 * 3600);
    // 02:30 does not exist that day: it is moved forward by the gap to 03:30.
    EXPECT_EQ(UnixToDateTime(DateTimeToUnix(At(2024, 3, 31, 2, 30))), At(2024, 3, 31, 3, 30));
}

TEST_F(CommonDateTimeZone, FallBackRepeatsAnHour) {
    // 2024-10-27: 02:30 occurs at 00:30 UTC (summer time) and at 01:30 UTC (winter time).
    const std::time_t firstOccurrence = 1729989000;
    EXPECT_EQ(UnixToDateTime(firstOccurrence), At(2024, 10, 27, 2, 30));
    EXPECT_EQ(UnixToDateTime(firstOccurrence + 3600), At(2024, 10, 27, 2, 30));
    // Read back as the first occurrence, whatever was converted before.
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), firstOccurrence);
    (void)DateTimeToUnix(At(2024, 12, 1));
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), firstOccurrence);
    (void)DateTimeToUnix(At(2024, 7, 1));
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 2, 30)), firstOccurrence);
    // Midnight to 04:00 on that day is five hours.
    EXPECT_EQ(DateTimeToUnix(At(2024, 10, 27, 4)) - DateTimeToUnix(At(2024, 10, 27)), 5 * 3600);
}

TEST_F(CommonDateTimeZone, LocalTimesOutsideTheChangesRoundTrip) {
    for (TDateTime value :
         {At(2024, 1, 15, 8, 15), At(2024, 7, 15, 8, 15), At(1970, 1, 1, 1), At(2038, 6, 1)}) {
        EXPECT_EQ(UnixToDateTime(DateTimeToUnix(value)), value) << DateTimeToISOText(value);
    }
    EXPECT_EQ(DateTimeToUnix(At(1970, 1, 1, 1)), 0) << "CET is UTC+1 in winter";
    EXPECT_EQ(DateTimeToUnix(At(2024, 7, 15, 2)), 1721001600) << "CEST is UTC+2 in summer";
}

TEST_F(CommonDateTimeZone, NowFollowsTheSystemClockInLocalTime) {
    // The same clock as Now(): time() reads a coarser one that can still be
    // in the previous second when Now() is already in the next.
    auto seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    const std::time_t before = seconds();
    const TDateTime now = Now();
    const std::time_t after = seconds();
    EXPECT_GE(DateTimeToUnix(now), before);
    EXPECT_LE(DateTimeToUnix(now), after);
    EXPECT_EQ(DateOf(now), std::trunc(now));
}
