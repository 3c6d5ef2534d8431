#pragma once
// What the command handlers reach of the running service: the process-wide
// database, the service's lists and the reloads that rebuild a list from its
// table.
#include "Database.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"

class TQuorvelService;
class TServiceReportItemList;
class TServiceScheduleItemList;
class TServiceAlertItemList;

// The running service and its lists; ESeriousError when there is none.
TQuorvelService& RunningService();
TMonitoredPrinterList& ServicePrinters();
TServiceReportItemList& ServiceReports();
TServiceScheduleItemList& ServiceSchedules();
TServiceAlertItemList& ServiceAlerts();

// The alert callbacks every monitored printer is given, at the start and
// when it is added; built here only.
TTickHandler ServiceTickHandler();
TJobUpdatedHandler ServiceJobUpdatedHandler();

// Rebuild a list from its table.
void ReloadReports();
void ReloadSchedules();
void ReloadAlerts();
