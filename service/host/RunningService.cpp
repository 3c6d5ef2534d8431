/*
 * Gives the command handlers the running service and its four lists, throwing ESeriousError when
 * the global service pointer or the requested list is null, and builds the alert callbacks and
 * list reloads on top of those accessors.
 */
#include "RunningService.h"

#include "Alerts.h"
#include "CommonException.h"
#include "Database.h"
#include "HostReportSources.h"
#include "ProcessObjects.h"
#include "Schedules.h"
#include "Service.h"

namespace {

template <class TList>
TList& Existing(const std::unique_ptr<TList>& List) {
    if (!List) throw ESeriousError("The service is not running");
    return *List;
}

}  // namespace

TQuorvelService& RunningService() {
    if (!QuorvelService) throw ESeriousError("The service is not running");
    return *QuorvelService;
}

TMonitoredPrinterList& ServicePrinters() { return Existing(RunningService().PrinterList); }
TServiceReportItemList& ServiceReports() { return Existing(RunningService().ReportList); }
TServiceScheduleItemList& ServiceSchedules() { return Existing(RunningService().ScheduleList); }
TServiceAlertItemList& ServiceAlerts() { return Existing(RunningService().AlertList); }

TTickHandler ServiceTickHandler() {
    // The alert list is looked up once, when the handler is built, so building it outside a run
    // throws here rather than in the callback.
    TServiceAlertItemList* Alerts = &ServiceAlerts();
    return [Alerts](ISpoolerPrinter& Printer, const TPrinterInfo& Record) {
        EvaluateQueueAlerts(*Alerts, Printer, Record);
    };
}

TJobUpdatedHandler ServiceJobUpdatedHandler() {
    TServiceAlertItemList* Alerts = &ServiceAlerts();
    return [Alerts](ISpoolerPrinter& Printer, const TPrinterInfo& Record, int64_t RowID) {
        EvaluateJobAlerts(*Alerts, Printer, Record, RowID);
    };
}

void ReloadReports() { LoadReports(ServiceReports(), HostReportSources(ServicePrinters())); }

void ReloadSchedules() {
    TServiceReportItemList* Reports = &ServiceReports();
    // The sources are built from the printer list at reload time and copied into the lookup, which
    // every later FindReport call uses.
    TReportDataSources Sources = HostReportSources(ServicePrinters());
    LoadSchedules(ServiceSchedules(), [Reports, Sources](int32_t ReportID, TServiceReportItem& Item) {
        FindReport(*Reports, Sources, ReportID, Item);
    });
}

void ReloadAlerts() { LoadAlerts(ServiceAlerts()); }
