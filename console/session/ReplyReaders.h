#pragma once
// Every record the console reads from a service's replies, read in one
// place. The session calls these on its worker thread; the windows get the
// records, never the element names.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommonCentralRecords.h"
#include "CommonCommands.h"
#include "CommonQuotaRecords.h"
#include "CommonSeriesRecords.h"
#include "CommonSiteRecords.h"
#include "CommonTypes.h"
#include "ConsoleAlertItem.h"
#include "ConsoleReportItem.h"
#include "ConsoleScheduleItem.h"
#include "MsgItem.h"
#include "PrinterEntry.h"
#include "QueuedJob.h"

using TPrinterRecords = std::vector<std::unique_ptr<TPrinterEntry>>;
using TQueueRecords = std::vector<std::unique_ptr<TQueuedJob>>;
using THistoryRecords = std::vector<std::unique_ptr<TBaseHistoryItem>>;
using TUsageRecords = std::vector<std::unique_ptr<TGroupedUsageItem>>;
using TReportRecords = std::vector<std::unique_ptr<TConsoleReportItem>>;
using TReportNames = std::vector<std::pair<std::string, int32_t>>;
using TAlertRecords = std::vector<std::unique_ptr<TConsoleAlertItem>>;
using TScheduleRecords = std::vector<std::unique_ptr<TConsoleScheduleItem>>;
using TEventRecords = std::vector<TMsgItem>;
using TQuotaRecords = std::vector<TQuotaRecord>;
using TAccountRecords = std::vector<TAccountRecord>;
using TLedgerRecords = std::vector<TLedgerRecord>;
using TSiteHistoryRecords = std::vector<TSiteHistoryRecord>;
using TSiteUsageRecords = std::vector<TUsageRecord>;
using TQuotaStatusRecords = std::vector<TQuotaStatusRecord>;
using TSiteBalanceRecords = std::vector<TSiteBalanceRecord>;

// A usage series as the service gave it; Answered is false when the service
// refused the request (its text has been shown), so that the requests that
// would be refused the same way need not be sent.
struct TUsageSeries {
    bool Answered = false;
    std::vector<TUsagePointRecord> Points;
};

// A user's standing: a row per quota that applies now, and the account when
// the user has one.
struct TQuotaUsage {
    std::vector<TQuotaUsageRecord> Rows;
    bool HasAccount = false;
    TAccountRecord Account;
};

// The printers' places under the quota gate; Answered is false when the
// service refused the request (one that does not know the command).
struct TPrinterGates {
    bool Answered = false;
    std::vector<TPrinterGateRecord> Gates;
};

// A printer of an XmlEnumMonPrinters record: "id", "name", "active", "paused"
// and the "costs" element.
void ReadPrinterRecord(TCommandReader& Reader, TPrinterEntry& Printer);
// A job of an XmlGetQueue reply's "jobs" element.
void ReadQueueJobRecord(TCommandReader& Reader, int32_t PrinterID, TQueuedJob& Job);

// The list readers append to Records one record at a time, so that what was
// read stays when a later record fails.
void ReadPrinterItems(TCommandReader& Reader, TPrinterRecords& Records);
void ReadSystemPrinterNames(TCommandReader& Reader, std::vector<std::string>& Names);
void ReadQueueItems(TCommandReader& Reader, TQueueRecords& Records);
void ReadHistoryItems(TCommandReader& Reader, THistoryRecords& Records);
void ReadUsageItems(TCommandReader& Reader, TUsageRecords& Records);
// The "jobs" of a usage reply, added up.
void ReadUsageJobCount(TCommandReader& Reader, int64_t& Jobs);

// The records a report item runs on: the printers (identifier and name),
// the detailed rows and the usage groups of one printer.
void ReadReportPrinters(TCommandReader& Reader, TBasePrinterList& Printers);
void ReadReportHistory(TCommandReader& Reader, TBaseHistoryList& Rows);
void ReadReportUsage(TCommandReader& Reader, TGroupedUsageItemList& Groups);

std::string ReadServiceVersion(TCommandReader& Reader);
void ReadServiceSettings(TCommandReader& Reader, TServiceConfig& Config);
bool ReadPausedFlag(TCommandReader& Reader);

void ReadReportItems(TCommandReader& Reader, std::vector<std::unique_ptr<TConsoleReportItem>>& Reports);
void ReadReportNames(TCommandReader& Reader, std::vector<std::pair<std::string, int32_t>>& Names);
void ReadAlertItems(TCommandReader& Reader, std::vector<std::unique_ptr<TConsoleAlertItem>>& Alerts);
void ReadScheduleItems(TCommandReader& Reader, std::vector<std::unique_ptr<TConsoleScheduleItem>>& Schedules);
void ReadEventItems(TCommandReader& Reader, std::vector<TMsgItem>& Events);
void ReadQuotaItems(TCommandReader& Reader, TQuotaRecords& Quotas);
void ReadQuotaUsage(TCommandReader& Reader, TQuotaUsage& Usage);
void ReadAccountItems(TCommandReader& Reader, TAccountRecords& Accounts);
void ReadLedgerItems(TCommandReader& Reader, TLedgerRecords& Rows);
void ReadPrinterGates(TCommandReader& Reader, TPrinterGates& Gates);
// The central store: where shipping stands, the site's jobs and usage.
void ReadCentralStatus(TCommandReader& Reader, TCentralStatusRecord& Status);
void ReadSiteHistory(TCommandReader& Reader, TSiteHistoryRecords& Rows);
void ReadSiteUsage(TCommandReader& Reader, TSiteUsageRecords& Rows);
void ReadSiteBalances(TCommandReader& Reader, TSiteBalanceRecords& Balances);
void ReadUsageSeries(TCommandReader& Reader, TUsageSeries& Series);
void ReadQuotaStatusItems(TCommandReader& Reader, TQuotaStatusRecords& Rows);
