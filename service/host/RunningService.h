#pragma once
// What the command handlers reach of the running service: its database, its
// lists and the reloads that rebuild a list from its table.
#include "MonitoredPrinters.h"

class TSQLiteDBEx;
class TQuorvelService;
class TCoreReportItemList;
class TCoreScheduleItemList;
class TCoreAlertItemList;

// The process-wide database; ESeriousError when it is not open.
TSQLiteDBEx& ServiceDatabase();
// The running service and its lists; ESeriousError when there is none.
TQuorvelService& RunningService();
TCorePrinterList& ServicePrinters();
TCoreReportItemList& ServiceReports();
TCoreScheduleItemList& ServiceSchedules();
TCoreAlertItemList& ServiceAlerts();

// The alert callbacks every monitored printer is given.
TTickHandler ServiceTickHandler();
TJobUpdatedHandler ServiceJobUpdatedHandler();

// Rebuild a list from its table.
void ReloadReports();
void ReloadSchedules();
void ReloadAlerts();
