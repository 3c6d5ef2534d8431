// Commands on the settings and on the report, alert and schedule definitions.
// The database is changed first; the list concerned is then rebuilt from it.
#include <fmt/format.h>

#include <string>

#include "Alerts.h"
#include "CentralSettings.h"
#include "CommandDispatch.h"
#include "CommonException.h"
#include "CommonHttpHeaders.h"
#include "CommonRecordIO.h"
#include "CommonReports.h"
#include "CommonSchedules.h"
#include "CommonSettings.h"
#include "CommonTypes.h"
#include "ProcessObjects.h"
#include "QuotaNotices.h"
#include "RowWriters.h"
#include "RunningService.h"
#include "Schedules.h"
#include "Service.h"
#include "Settings.h"

namespace command_handlers {

namespace {

// The next due time of a schedule with this frequency and weekday, from now.
TDateTime NextDue(int Frequency, int Offset) {
    TCommonScheduleItem Item;
    if (Frequency < 0 || Frequency > 255) return 0;  // no frequency of that ordinal
    Item.SetFrequency(static_cast<TScheduleFrequency>(Frequency));
    Item.SetOffset(static_cast<TDayOfWeek>(Offset));
    Item.ComputeNextDue();
    return Item.Due();
}

}  // namespace

void GetSettings(TCommandReader&, TCommandWriter& Writer) { WriteSettings(Writer, Config->GetConfig()); }

void SetSettings(TCommandReader& Reader, TCommandWriter&) {
    // Every value is read before any is stored, so a value that cannot be
    // read changes nothing.
    const TServiceConfig NewConfig = ReadSettings(Reader, Config->GetConfig());
    for (const std::string& Name : SplitHostNames(NewConfig.AllowedHostNames))
        if (!IsHostName(Name))
            throw EWarningError("Not a host name in the allowed host names: \"" + Name + "\"");
    if (!IsQuotaMailAddress(NewConfig.QuotaMailAddress))
        throw EWarningError(
            "quotamailaddress: must be empty or one mail address with %u for the user name, e.g. "
            "%u@example.org");
    const TServiceConfig OldConfig = Config->GetConfig();
    // Checked only when changed: a password file whose mode was loosened since
    // does not block a change of another setting (the shipping reports it).
    if (CentralSettingsDiffer(OldConfig, NewConfig) || OldConfig.OfflineLimit != NewConfig.OfflineLimit)
        CheckCentralSettings(NewConfig);
    // In force only once stored: a change the database refused (locked by
    // another program, say) is reported and leaves the settings as they were.
    RunningService().StoreSettings(NewConfig);
    Config->SetConfig(NewConfig);
    if (CentralSettingsDiffer(OldConfig, NewConfig)) RunningService().RestartCentral();
}

void GetReports(TCommandReader&, TCommandWriter& Writer) {
    TServiceReportItemList& Reports = ServiceReports();
    TLockGuard<TServiceReportItemList> Lock(Reports);
    for (int I = 0; I < Reports.Count(); ++I) WriteReport(Writer, Reports[I].Record());
}

void DelReport(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "REPORT", ReadRecord(Reader, ItemRequestFields).ID);
    ReloadReports();
    // The database removed the report's schedules with it.
    ReloadSchedules();
}

void AddModReport(TCommandReader& Reader, TCommandWriter&) {
    const TReportRecord Row = ReadRequest(Reader, ReportFields);
    // The central store has the jobs of every server, not their quotas or paper factors.
    if (Row.Site && (Row.Type == rtQuotaStatus || Row.Type == rtPaper))
        throw EWarningError(fmt::format("The report {} cannot run site-wide: the {} report has no site form",
                                        Row.Name, ReportTypeToString(static_cast<TReportType>(Row.Type))));
    if (Reader.Command() == XmlModReport)
        UpdateReportRow(ServiceDatabase(), Row);
    else
        InsertReportRow(ServiceDatabase(), Row);
    ReloadReports();
}

void GetAlerts(TCommandReader&, TCommandWriter& Writer) {
    TServiceAlertItemList& Alerts = ServiceAlerts();
    TLockGuard<TServiceAlertItemList> Lock(Alerts);
    for (int I = 0; I < Alerts.Count(); ++I) WriteAlert(Writer, Alerts[I].Record());
}

void AddModAlert(TCommandReader& Reader, TCommandWriter&) {
    const TAlertRecord Row = ReadRequest(Reader, AlertFields);
    if (Reader.Command() == XmlModAlert)
        UpdateAlertRow(ServiceDatabase(), Row);
    else
        InsertAlertRow(ServiceDatabase(), Row);
    ReloadAlerts();
}

void DelAlert(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "ALERT", ReadRecord(Reader, ItemRequestFields).ID);
    ReloadAlerts();
}

void GetSchedules(TCommandReader&, TCommandWriter& Writer) {
    TServiceScheduleItemList& Schedules = ServiceSchedules();
    TLockGuard<TServiceScheduleItemList> Lock(Schedules);
    for (int I = 0; I < Schedules.Count(); ++I) WriteSchedule(Writer, Schedules[I].Record());
}

void DelSchedule(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "SCHEDULE", ReadRecord(Reader, ItemRequestFields).ID);
    ReloadSchedules();
}

void AddModSchedule(TCommandReader& Reader, TCommandWriter&) {
    TScheduleRecord Row = ReadRequest(Reader, ScheduleFields);
    // Computed, not read: changing a schedule always moves it to its next due time.
    Row.Due = NextDue(Row.Frequency, Row.Offset);
    if (Reader.Command() == XmlModSchedule)
        UpdateScheduleRow(ServiceDatabase(), Row);
    else
        InsertScheduleRow(ServiceDatabase(), Row);
    ReloadSchedules();
}

void RunSchedule(TCommandReader& Reader, TCommandWriter&) {
    ServiceSchedules().RunSchedule(ReadRecord(Reader, ItemRequestFields).ID);
}

}  // namespace command_handlers
