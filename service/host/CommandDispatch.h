#pragma once
// The service's single entry for console requests: ProcessCommand selects the
// handler for the request's command code, runs it, and turns any failure into
// a reply with status false and the failure's message.
#include "CommonCommands.h"

// Called by the intercom server on its thread, once per request. Reader is
// loaded; the reply is written into Writer and serialised into its stream.
void ProcessCommand(TCommandReader& Reader, TCommandWriter& Writer);

// The handlers, one per command (pairs share one that looks at the code).
// Each reads its arguments from the current "args" element of Reader and
// writes its records under the current "data" element of Writer.
namespace command_handlers {

// Printers, queues and charging rates.
void EnumMonPrinters(TCommandReader& Reader, TCommandWriter& Writer);
void EnumSysPrinters(TCommandReader& Reader, TCommandWriter& Writer);
void AddPrinter(TCommandReader& Reader, TCommandWriter& Writer);
void DelPrinter(TCommandReader& Reader, TCommandWriter& Writer);
void GetQueue(TCommandReader& Reader, TCommandWriter& Writer);
void ControlJob(TCommandReader& Reader, TCommandWriter& Writer);
void PausePrinter(TCommandReader& Reader, TCommandWriter& Writer);
void PurgeQueue(TCommandReader& Reader, TCommandWriter& Writer);
void SetChargingOptions(TCommandReader& Reader, TCommandWriter& Writer);
void GetRunTimeInfo(TCommandReader& Reader, TCommandWriter& Writer);

// History, usage, event log and maintenance.
void SelHistory(TCommandReader& Reader, TCommandWriter& Writer);
void SelGroupedUsage(TCommandReader& Reader, TCommandWriter& Writer);
void GetEventLog(TCommandReader& Reader, TCommandWriter& Writer);
void ClearEventLog(TCommandReader& Reader, TCommandWriter& Writer);
void CleanupDatabase(TCommandReader& Reader, TCommandWriter& Writer);
void DelHistoryEntry(TCommandReader& Reader, TCommandWriter& Writer);

// Settings, reports, alerts and schedules.
void GetSettings(TCommandReader& Reader, TCommandWriter& Writer);
void SetSettings(TCommandReader& Reader, TCommandWriter& Writer);
void GetReports(TCommandReader& Reader, TCommandWriter& Writer);
void DelReport(TCommandReader& Reader, TCommandWriter& Writer);
void AddModReport(TCommandReader& Reader, TCommandWriter& Writer);
void GetAlerts(TCommandReader& Reader, TCommandWriter& Writer);
void AddModAlert(TCommandReader& Reader, TCommandWriter& Writer);
void DelAlert(TCommandReader& Reader, TCommandWriter& Writer);
void GetSchedules(TCommandReader& Reader, TCommandWriter& Writer);
void DelSchedule(TCommandReader& Reader, TCommandWriter& Writer);
void AddModSchedule(TCommandReader& Reader, TCommandWriter& Writer);
void RunSchedule(TCommandReader& Reader, TCommandWriter& Writer);

// Quotas, accounts and the ledger.
void GetQuotas(TCommandReader& Reader, TCommandWriter& Writer);
void AddModQuota(TCommandReader& Reader, TCommandWriter& Writer);
void DelQuota(TCommandReader& Reader, TCommandWriter& Writer);
void GetQuotaUsage(TCommandReader& Reader, TCommandWriter& Writer);
void GetQuotaStatus(TCommandReader& Reader, TCommandWriter& Writer);
void GetUsageSeries(TCommandReader& Reader, TCommandWriter& Writer);
void GetCentralStatus(TCommandReader& Reader, TCommandWriter& Writer);
void SelSiteHistory(TCommandReader& Reader, TCommandWriter& Writer);
void SelSiteGroupedUsage(TCommandReader& Reader, TCommandWriter& Writer);
void GetSiteBalances(TCommandReader& Reader, TCommandWriter& Writer);
void GetAccounts(TCommandReader& Reader, TCommandWriter& Writer);
void SetAccount(TCommandReader& Reader, TCommandWriter& Writer);
void GetLedger(TCommandReader& Reader, TCommandWriter& Writer);
void AdjustBalance(TCommandReader& Reader, TCommandWriter& Writer);

// The quota gate of the monitored printers' queues.
void GetPrinterGates(TCommandReader& Reader, TCommandWriter& Writer);
void SetPrinterGate(TCommandReader& Reader, TCommandWriter& Writer);

}  // namespace command_handlers
