#include "CommonSchedules.h"

std::string ScheduleFrequencyToString(TScheduleFrequency frequency) {
    switch (frequency) {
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

std::string ScheduleTargetTypeToString(TScheduleTargetType targetType) {
    switch (targetType) {
        case ttEMail:
            return "Email";
        case ttFile:
            return "File";
    }
    return "";
}

std::string ReportFormatToString(TReportFormat format) {
    switch (format) {
        case rfCSV:
            return "CSV";
        case rfHTML:
            return "HTML";
    }
    return "";
}

namespace {
// Monday 00:00 of the week that holds the day.
TDateTime MondayOf(TDateTime day) { return DateOf(day) - (DayOfTheWeek(day) - 1); }
}  // namespace

TDateTime NextDueDate(TScheduleFrequency frequency, TDayOfWeek offset, TDateTime now) {
    const TDateTime today = DateOf(now);
    switch (frequency) {
        case sfDaily:
            return today + 1;
        case sfWeekly:
            return MondayOf(today + 7) + static_cast<int>(offset);
        case sfFortnighly:
            return MondayOf(today + 14) + static_cast<int>(offset);
        case sfMonthly: {
            TDateTimeFields f = DecodeDateTime(IncMonth(today, 1));
            return EncodeDate(f.Year, f.Month, 1);
        }
    }
    return 0;
}

std::string TCommonScheduleItem::TargetString() const {
    return ScheduleTargetTypeToString(FTargetType) + ": " + FTargetData;
}

std::string TCommonScheduleItem::DueString() const { return FormatDisplayDate(FDue); }

void TCommonScheduleItem::ComputeNextDue() { ComputeNextDue(Now()); }

void TCommonScheduleItem::ComputeNextDue(TDateTime today) { FDue = NextDueDate(FFrequency, FOffset, today); }

void TCommonScheduleItem::AssignDefinition(const TCommonScheduleItem& source) {
    FItemID = source.FItemID;
    FItemName = source.FItemName;
    FFrequency = source.FFrequency;
    FTargetType = source.FTargetType;
    FTargetData = source.FTargetData;
    FReportFormat = source.FReportFormat;
    FDue = source.FDue;
    FReportID = source.FReportID;
    FOffset = source.FOffset;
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
