/*
 * Gives display texts for the schedule enums and works out when a schedule runs next.
 * ComputeNextDue stores the result of NextDueDate in FDue, which DueString formats for display.
 * AssignDefinition and Record copy or export the schedule fields, including the due date and the
 * report it runs.
 */
#include "CommonSchedules.h"

std::string ScheduleFrequencyToString(TScheduleFrequency Frequency) {
    switch (Frequency) {
        case sfDaily:
            return "Daily";
        case sfWeekly:
            return "Weekly";
        case sfFortnighly:
            return "Fortnightly";
        case sfMonthly:
            return "Monthly";
    }
    return "";
}

std::string ScheduleTargetTypeToString(TScheduleTargetType TargetType) {
    switch (TargetType) {
        case ttEMail:
            return "Email";
        case ttFile:
            return "File";
    }
    return "";
}

std::string ReportFormatToString(TReportFormat Format) {
    switch (Format) {
        case rfCSV:
            return "CSV";
        case rfHTML:
            return "HTML";
    }
    return "";
}

namespace {
// Monday 00:00 of the week that holds the day.
TDateTime MondayOf(TDateTime Day) { return DateOf(Day) - (DayOfTheWeek(Day) - 1); }
}  // namespace

// The time of day is dropped, so every result is a midnight after today. Weekly goes to the Monday
// of the next calendar week plus Offset days: with Offset 0, a Sunday gives the next day and a
// Monday gives seven days on. Fortnightly does the same one week later. Monthly always gives the
// 1st of the next month, so the day IncMonth lands on does not matter. Daily and monthly ignore
// Offset.
TDateTime NextDueDate(TScheduleFrequency Frequency, TDayOfWeek Offset, TDateTime Now) {
    const TDateTime Today = DateOf(Now);
    switch (Frequency) {
        case sfDaily:
            return Today + 1;
        case sfWeekly:
            return MondayOf(Today + 7) + static_cast<int>(Offset);
        case sfFortnighly:
            return MondayOf(Today + 14) + static_cast<int>(Offset);
        case sfMonthly: {
            TDateTimeFields F = DecodeDateTime(IncMonth(Today, 1));
            return EncodeDate(F.Year, F.Month, 1);
        }
    }
    // A frequency outside the enum gives 0.
    return 0;
}

std::string TCommonScheduleItem::TargetString() const {
    return ScheduleTargetTypeToString(FTargetType) + ": " + FTargetData;
}

std::string TCommonScheduleItem::DueString() const { return FormatDisplayDate(FDue); }

void TCommonScheduleItem::ComputeNextDue() { ComputeNextDue(Now()); }

// FDue holds the result; ComputeNextDue() without an argument passes Now(), whose time NextDueDate
// drops.
void TCommonScheduleItem::ComputeNextDue(TDateTime Today) { FDue = NextDueDate(FFrequency, FOffset, Today); }

// Copies the due date and the report ID too, so the copy keeps the source's next run.
void TCommonScheduleItem::AssignDefinition(const TCommonScheduleItem& Source) {
    FItemID = Source.FItemID;
    FItemName = Source.FItemName;
    FFrequency = Source.FFrequency;
    FTargetType = Source.FTargetType;
    FTargetData = Source.FTargetData;
    FReportFormat = Source.FReportFormat;
    FDue = Source.FDue;
    FReportID = Source.FReportID;
    FOffset = Source.FOffset;
}

TScheduleRecord TCommonScheduleItem::Record() const {
    TScheduleRecord Record;
    Record.ID = FItemID;
    Record.Name = FItemName;
    Record.Frequency = FFrequency;
    Record.TargetType = FTargetType;
    Record.Format = FReportFormat;
    Record.Target = FTargetData;
    Record.Offset = FOffset;
    Record.ReportID = FReportID;
    Record.Due = FDue;
    return Record;
}
