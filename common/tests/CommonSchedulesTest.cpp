/*
 * Tests when a schedule next falls due for each frequency, from a given day or from the current
 * date. It also covers the schedule's display texts and that AssignDefinition copies every field
 * into an item added to a schedule list.
 */
#include <gtest/gtest.h>

#include "CommonSchedules.h"

namespace {
// Seconds and milliseconds are always zero, so due dates compare as whole minutes.
TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0) { return EncodeDateTime({Y, Mo, D, H, Mi, 0, 0}); }
}  // namespace

TEST(CommonSchedulesDue, NextDueForEachFrequency) {
    struct Case {
        const char* Name;
        TScheduleFrequency Frequency;
        TDayOfWeek Offset;
        TDateTime Today;
        TDateTime Due;
    } Cases[] = {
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
    for (const auto& C : Cases) {
        TCommonScheduleItem Schedule;
        Schedule.SetFrequency(C.Frequency);
        Schedule.SetOffset(C.Offset);
        Schedule.ComputeNextDue(C.Today);
        EXPECT_EQ(DateTimeToISOText(Schedule.Due()), DateTimeToISOText(C.Due)) << C.Name;
    }
}

TEST(CommonSchedulesDue, ComputedFromTheCurrentDateWhenNotGiven) {
    TCommonScheduleItem Schedule;
    Schedule.SetFrequency(sfDaily);
    // Today is read before and after the call, so the check holds even if midnight passes in
    // between.
    const TDateTime Before = Today();
    Schedule.ComputeNextDue();
    const TDateTime After = Today();
    EXPECT_TRUE(Schedule.Due() == Before + 1 || Schedule.Due() == After + 1);
}

TEST(CommonSchedulesItem, Texts) {
    TFormatSettings Saved = GetFormatSettings();
    TFormatSettings S = Saved;
    S.ShortDatePattern = "%d/%m/%Y";
    S.ShortTimePattern = "%H:%M";
    SetFormatSettings(S);
    TCommonScheduleItem Schedule;
    Schedule.SetDue(At(2024, 5, 24, 13, 30));
    // DueString shows only the date through the short date pattern; the 13:30 time is dropped.
    EXPECT_EQ(Schedule.DueString(), "24/05/2024");
    // The settings are restored at once, since the texts below do not depend on them.
    SetFormatSettings(Saved);

    Schedule.SetTargetType(ttEMail);
    Schedule.SetTargetData("a@example.com, b@example.com");
    EXPECT_EQ(Schedule.TargetString(), "Email: a@example.com, b@example.com");
    Schedule.SetTargetType(ttFile);
    Schedule.SetTargetData("/srv/reports/usage-%yyyy%.csv");
    EXPECT_EQ(Schedule.TargetString(), "File: /srv/reports/usage-%yyyy%.csv");

    // The value past the last format or frequency gives an empty string.
    const char* Formats[] = {"CSV", "HTML", ""};
    for (int I = 0; I < 3; ++I) {
        Schedule.SetReportFormat(static_cast<TReportFormat>(I));
        EXPECT_EQ(Schedule.ReportTypeString(), Formats[I]);
    }
    const char* Frequencies[] = {"Daily", "Weekly", "Fortnightly", "Monthly", ""};
    for (int I = 0; I < 5; ++I) {
        Schedule.SetFrequency(static_cast<TScheduleFrequency>(I));
        EXPECT_EQ(Schedule.FrequencyString(), Frequencies[I]);
    }
}

TEST(CommonSchedulesItem, AssignCopiesEveryField) {
    TCommonScheduleItem Source;
    Source.SetItemID(3);
    Source.SetItemName("Weekly mail");
    Source.SetFrequency(sfWeekly);
    Source.SetTargetType(ttFile);
    Source.SetTargetData("/tmp/x.html");
    Source.SetReportFormat(rfHTML);
    Source.SetDue(At(2024, 5, 24));
    Source.SetReportID(8);
    Source.SetOffset(dwFri);
    TCommonScheduleItemList List;
    // The copy goes into an item added to a list and is read back through Items(0), covering the
    // list's storage as well.
    List.AddNew().AssignDefinition(Source);
    const TCommonScheduleItem& Copy = List.Items(0);
    EXPECT_EQ(Copy.ItemID(), 3);
    EXPECT_EQ(Copy.ItemName(), "Weekly mail");
    EXPECT_EQ(Copy.Frequency(), sfWeekly);
    EXPECT_EQ(Copy.TargetType(), ttFile);
    EXPECT_EQ(Copy.TargetData(), "/tmp/x.html");
    EXPECT_EQ(Copy.ReportFormat(), rfHTML);
    EXPECT_EQ(Copy.Due(), At(2024, 5, 24));
    EXPECT_EQ(Copy.ReportID(), 8);
    EXPECT_EQ(Copy.Offset(), dwFri);
}
