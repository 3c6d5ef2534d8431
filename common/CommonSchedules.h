#pragma once
// Schedule definitions: one stored report run at a regular frequency and
// delivered by e-mail or as a file, with the rule for its next due time.
#include <cstdint>
#include <string>

#include "CommonReports.h"
#include "CommonTypes.h"

enum TScheduleFrequency : uint8_t { sfDaily, sfWeekly, sfFortnighly, sfMonthly };
enum TScheduleTargetType : uint8_t { ttEMail, ttFile };

// Display texts; empty for an ordinal outside the type.
std::string ScheduleFrequencyToString(TScheduleFrequency Frequency);
std::string ScheduleTargetTypeToString(TScheduleTargetType TargetType);
// "CSV", "HTML"; empty otherwise.
std::string ReportFormatToString(TReportFormat Format);

// When a schedule of this frequency and weekday computed on the given day
// (its time of day is ignored) next runs; 0 for an unknown frequency.
TDateTime NextDueDate(TScheduleFrequency Frequency, TDayOfWeek Offset, TDateTime Today);

class TCommonScheduleItem : public TGenericManagedItem {
public:
    TScheduleFrequency Frequency() const { return FFrequency; }
    void SetFrequency(TScheduleFrequency V) { FFrequency = V; }
    TScheduleTargetType TargetType() const { return FTargetType; }
    void SetTargetType(TScheduleTargetType V) { FTargetType = V; }
    const std::string& TargetData() const { return FTargetData; }
    void SetTargetData(const std::string& V) { FTargetData = V; }
    TReportFormat ReportFormat() const { return FReportFormat; }
    void SetReportFormat(TReportFormat V) { FReportFormat = V; }
    TDateTime Due() const { return FDue; }
    void SetDue(TDateTime V) { FDue = V; }
    int32_t ReportID() const { return FReportID; }
    void SetReportID(int32_t V) { FReportID = V; }
    TDayOfWeek Offset() const { return FOffset; }
    void SetOffset(TDayOfWeek V) { FOffset = V; }
    // The definition as it travels.
    TScheduleRecord Record() const;

    std::string FrequencyString() const { return ScheduleFrequencyToString(FFrequency); }
    // The target type's text, ": ", then the target data.
    std::string TargetString() const;
    // The date of Due in the short date format.
    std::string DueString() const;
    std::string ReportTypeString() const { return ReportFormatToString(FReportFormat); }

    // Sets Due from Frequency, Offset and today's local date.
    void ComputeNextDue();
    void ComputeNextDue(TDateTime Today);

    // Copies the whole definition.
    void AssignDefinition(const TCommonScheduleItem& Source);

protected:
    TScheduleFrequency FFrequency = sfDaily;
    TScheduleTargetType FTargetType = ttEMail;
    std::string FTargetData;
    TReportFormat FReportFormat = rfCSV;
    TDateTime FDue = 0;
    int32_t FReportID = 0;
    TDayOfWeek FOffset = dwMon;
};

class TCommonScheduleItemList : public TBaseLockableGenericList<TCommonScheduleItem> {};
