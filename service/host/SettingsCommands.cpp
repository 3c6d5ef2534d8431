// Commands on the settings and on the report, alert and schedule definitions.
// The database is changed first; the list concerned is then rebuilt from it.
#include <string>

#include "Alerts.h"
#include "CommandDispatch.h"
#include "CommonException.h"
#include "CommonHttpHeaders.h"
#include "CommonReports.h"
#include "CommonSchedules.h"
#include "CommonSettings.h"
#include "CommonTypes.h"
#include "ProcessObjects.h"
#include "RowWriters.h"
#include "RunningService.h"
#include "Schedules.h"
#include "Service.h"
#include "Settings.h"

namespace CoreCommands {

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
    const TCoreConfig NewConfig = ReadSettings(Reader, Config->GetConfig());
    for (const std::string& Name : SplitHostNames(NewConfig.AllowedHostNames))
        if (!IsHostName(Name))
            throw EWarningError("Not a host name in the allowed host names: \"" + Name + "\"");
    // In force only once stored: a change the database refused (locked by
    // another program, say) is reported and leaves the settings as they were.
    RunningService().StoreSettings(NewConfig);
    Config->SetConfig(NewConfig);
}

void GetReports(TCommandReader&, TCommandWriter& Writer) {
    TCoreReportItemList& Reports = ServiceReports();
    TLockGuard<TCoreReportItemList> Lock(Reports);
    for (int I = 0; I < Reports.Count(); ++I) {
        const TCommonReportItem& Report = Reports[I];
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("report");
        Writer.WriteInteger("id", Report.ItemID());
        Writer.WriteString("name", Report.ItemName());
        Writer.WriteInteger("type", Report.ReportType());
        Writer.WriteInteger("period", Report.ReportPeriod());
        Writer.WriteBool("ungrouped", Report.NotGrouped());
        Writer.WriteInteger("sort", Report.SortType());
        Writer.WriteInteger("rows", Report.RowsLimit());
        Writer.WriteInteger("printer_id", Report.PrinterID());
        Writer.WriteDateTime("date_from", Report.CustomDateFrom());
        Writer.WriteDateTime("date_to", Report.CustomDateTo());
    }
}

void DelReport(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "REPORT", Reader.ReadInteger("id"));
    ReloadReports();
    // The database removed the report's schedules with it.
    ReloadSchedules();
}

void AddModReport(TCommandReader& Reader, TCommandWriter&) {
    TReportRow Row;
    Row.Name = Reader.ReadString("name");
    Row.DateFrom = Reader.ReadDateTime("date_from");
    Row.DateTo = Reader.ReadDateTime("date_to");
    Row.Type = Reader.ReadInteger("type");
    Row.Period = Reader.ReadInteger("period");
    Row.Ungrouped = Reader.ReadBool("ungrouped");
    Row.Sort = Reader.ReadInteger("sort");
    Row.Rows = Reader.ReadInteger("rows");
    Row.PrinterID = Reader.ReadInteger("printer_id");
    if (Reader.Command() == XmlModReport) {
        Row.ID = Reader.ReadInteger("id");
        UpdateReportRow(ServiceDatabase(), Row);
    } else {
        InsertReportRow(ServiceDatabase(), Row);
    }
    ReloadReports();
}

void GetAlerts(TCommandReader&, TCommandWriter& Writer) {
    TCoreAlertItemList& Alerts = ServiceAlerts();
    TLockGuard<TCoreAlertItemList> Lock(Alerts);
    for (int I = 0; I < Alerts.Count(); ++I) {
        const TCommonAlertItem& Alert = Alerts[I];
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("alert");
        Writer.WriteInteger("id", Alert.ItemID());
        Writer.WriteString("name", Alert.ItemName());
        Writer.WriteInteger("type", Alert.AlertType());
        Writer.WriteString("value", Alert.AlertValue());
        Writer.WriteInteger("action", Alert.AlertAction());
        Writer.WriteString("target", Alert.AlertTarget());
        Writer.WriteInteger("printer_id", Alert.PrinterID());
    }
}

void AddModAlert(TCommandReader& Reader, TCommandWriter&) {
    TAlertRow Row;
    Row.Name = Reader.ReadString("name");
    Row.Type = Reader.ReadInteger("type");
    Row.Value = Reader.ReadString("value");
    Row.Action = Reader.ReadInteger("action");
    Row.Target = Reader.ReadString("target");
    Row.PrinterID = Reader.ReadInteger("printer_id");
    if (Reader.Command() == XmlModAlert) {
        Row.ID = Reader.ReadInteger("id");
        UpdateAlertRow(ServiceDatabase(), Row);
    } else {
        InsertAlertRow(ServiceDatabase(), Row);
    }
    ReloadAlerts();
}

void DelAlert(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "ALERT", Reader.ReadInteger("id"));
    ReloadAlerts();
}

void GetSchedules(TCommandReader&, TCommandWriter& Writer) {
    TCoreScheduleItemList& Schedules = ServiceSchedules();
    TLockGuard<TCoreScheduleItemList> Lock(Schedules);
    for (int I = 0; I < Schedules.Count(); ++I) {
        const TCoreScheduleItem& Schedule = Schedules[I];
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("schedule");
        Writer.WriteInteger("id", Schedule.ItemID());
        Writer.WriteString("name", Schedule.ItemName());
        Writer.WriteInteger("freq", Schedule.Frequency());
        Writer.WriteInteger("type", Schedule.TargetType());
        Writer.WriteString("target", Schedule.TargetData());
        Writer.WriteInteger("format", Schedule.ReportFormat());
        Writer.WriteDateTime("due", Schedule.Due());
        Writer.WriteInteger("offset", Schedule.Offset());
        Writer.WriteInteger("report_id", Schedule.ReportID());
    }
}

void DelSchedule(TCommandReader& Reader, TCommandWriter&) {
    DeleteRow(ServiceDatabase(), "SCHEDULE", Reader.ReadInteger("id"));
    ReloadSchedules();
}

void AddModSchedule(TCommandReader& Reader, TCommandWriter&) {
    TScheduleRow Row;
    Row.Name = Reader.ReadString("name");
    Row.Frequency = Reader.ReadInteger("freq");
    Row.TargetType = Reader.ReadInteger("type");
    Row.Format = Reader.ReadInteger("format");
    Row.Target = Reader.ReadString("target");
    Row.Offset = Reader.ReadInteger("offset");
    Row.ReportID = Reader.ReadInteger("report_id");
    // Computed, not read: changing a schedule always moves it to its next due time.
    Row.Due = NextDue(Row.Frequency, Row.Offset);
    if (Reader.Command() == XmlModSchedule) {
        Row.ID = Reader.ReadInteger("id");
        UpdateScheduleRow(ServiceDatabase(), Row);
    } else {
        InsertScheduleRow(ServiceDatabase(), Row);
    }
    ReloadSchedules();
}

void RunSchedule(TCommandReader& Reader, TCommandWriter&) {
    ServiceSchedules().RunSchedule(Reader.ReadInteger("id"));
}

}  // namespace CoreCommands
