#include <gtest/gtest.h>

#include "CommonSchedules.h"

namespace {
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0) { return EncodeDateTime({y, mo, d, h, mi, 0, 0}); }
}  // namespace

TEST(CommonSchedulesDue, NextDueForEachFrequency) {
    struct Case {
        const char* name;
        TScheduleFrequency frequency;
        TDayOfWeek offset;
        TDateTime today;
        TDateTime due;
    } cases[] = {
        {"daily", sfDaily, dwMon, At(2024, 5, 15, 10), At(2024, 5, 16)},
        {"daily at year end", sfDaily, dwFri, At(2024, 12, 31, 23, 59), At(2025, 1, 1)},
        {"weekly Wed -> Fri", sfWeekly, dwFri, At(2024, 5, 15, 10), At(2024, 5, 24)},
        {"weekly Wed -> Mon", sfWeekly, dwMon, At(2024, 5, 15, 10), At(2024, 5, 20)},
        {"weekly Sun -> Mon next day", sfWeekly, dwMon, At(2024, 5, 19, 22), At(2024, 5, 20)},
        {"weekly Sun -> Sun", sfWeekly, dwSun, At(2024, 5, 19), At(2024, 5, 26)},
        {"weekly Mon -> Mon", sfWeekly, dwMon, At(2024, 5, 20), At(2024, 5, 27)},
        {"fortnightly Mon -> Mon", sfFortnighly, dwMon, At(2024, 5, 20, 9), At(2024, 6, 3)},
        {"fortnightly Wed -> Sat", sfFortnighly, dwSat, At(2024, 5, 15), At(2024, 6, 1)},
        {"monthly 31 Jan", sfMonthly, dwMon, At(2024, 1, 31, 15), At(2024, 2, 1)},
        {"monthly 31 Dec", sfMonthly, dwMon, At(2024, 12, 31), At(2025, 1, 1)},
        {"monthly 1 Mar", sfMonthly, dwMon, At(2024, 3, 1), At(2024, 4, 1)},
        {"unknown frequency", static_cast<TScheduleFrequency>(4), dwMon, At(2024, 5, 15), 0},
    };
    for (const auto& c : cases) {
        TCommonScheduleItem schedule;
        schedule.SetFrequency(c.frequency);
        schedule.SetOffset(c.offset);
        schedule.ComputeNextDue(c.today);
        EXPECT_EQ(DateTimeToISOText(schedule.Due()), DateTimeToISOText(c.due)) << c.name;
    }
}

TEST(CommonSchedulesDue, ComputedFromTheCurrentDateWhenNotGiven) {
    TCommonScheduleItem schedule;
    schedule.SetFrequency(sfDaily);
    const TDateTime before = Today();
    schedule.ComputeNextDue();
    const TDateTime after = Today();
    EXPECT_TRUE(schedule.Due() == before + 1 || schedule.Due() == after + 1);
}

TEST(CommonSchedulesItem, Texts) {
    TFormatSettings saved = GetFormatSettings();
    TFormatSettings s = saved;
    s.ShortDatePattern = "%d/%m/%Y";
    s.ShortTimePattern = "%H:%M";
    SetFormatSettings(s);
    TCommonScheduleItem schedule;
    schedule.SetDue(At(2024, 5, 24, 13, 30));
    EXPECT_EQ(schedule.DueString(), "24/05/2024");
    SetFormatSettings(saved);

    schedule.SetTargetType(ttEMail);
    schedule.SetTargetData("a@example.com, b@example.com");
    EXPECT_EQ(schedule.TargetString(), "Email: a@example.com, b@example.com");
    schedule.SetTargetType(ttFile);
    schedule.SetTargetData("/srv/reports/usage-%yyyy%.csv");
    EXPECT_EQ(schedule.TargetString(), "File: /srv/reports/usage-%yyyy%.csv");

    const char* formats[] = {"CSV", "HTML", ""};
    for (int i = 0; i < 3; ++i) {
        schedule.SetReportFormat(static_cast<TReportFormat>(i));
        EXPECT_EQ(schedule.ReportTypeString(), formats[i]);
    }
    const char* frequencies[] = {"Daily", "Weekly", "Fortnightly", "Monthly", ""};
    for (int i = 0; i < 5; ++i) {
        schedule.SetFrequency(static_cast<TScheduleFrequency>(i));
        EXPECT_EQ(schedule.FrequencyString(), frequencies[i]);
    }
}

TEST(CommonSchedulesItem, AssignCopiesEveryField) {
    TCommonScheduleItem source;
    source.SetItemID(3);
    source.SetItemName("Weekly mail");
    source.SetFrequency(sfWeekly);
    source.SetTargetType(ttFile);
    source.SetTargetData("/tmp/x.html");
    source.SetReportFormat(rfHTML);
    source.SetDue(At(2024, 5, 24));
    source.SetReportID(8);
    source.SetOffset(dwFri);
    TCommonScheduleItemList list;
    list.AddNew().AssignDefinition(source);
    const TCommonScheduleItem& copy = list.Items(0);
    EXPECT_EQ(copy.ItemID(), 3);
    EXPECT_EQ(copy.ItemName(), "Weekly mail");
    EXPECT_EQ(copy.Frequency(), sfWeekly);
    EXPECT_EQ(copy.TargetType(), ttFile);
    EXPECT_EQ(copy.TargetData(), "/tmp/x.html");
    EXPECT_EQ(copy.ReportFormat(), rfHTML);
    EXPECT_EQ(copy.Due(), At(2024, 5, 24));
    EXPECT_EQ(copy.ReportID(), 8);
    EXPECT_EQ(copy.Offset(), dwFri);
}
