#pragma once
// The console's own data items: printers with their state flags, queued jobs
// with their printer, event-log entries, and report, alert and schedule
// definitions read from a service.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client.h"
#include "CommonAlerts.h"
#include "CommonReports.h"
#include "CommonSchedules.h"
#include "CommonTypes.h"

// One entry of the service's event log.
struct TMsgItem {
    uint8_t MsgType = 0;  // 0 information, 1 warning, 2 error
    std::string Text;
    TDateTime Date = 0;
    int32_t ID = 0;
};

class TPrinterEntry : public TBasePrinter {
public:
    using TBasePrinter::TBasePrinter;

    // The printer's queue is paused.
    bool Paused() const { return FPaused; }
    void SetPaused(bool AValue) { FPaused = AValue; }
    // The service has the printer open and monitors it.
    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }

private:
    bool FPaused = false;
    bool FActive = false;
};

// The shared "All printers" entry (identifier -1); never freed by a list.
TPrinterEntry& AllPrintersItem();

class TQueuedJob : public TBaseQueueSnapshotItem {
public:
    // The monitored printer in whose queue the job waits.
    int32_t PrinterID() const { return FPrinterID; }
    void SetPrinterID(int32_t AValue) { FPrinterID = AValue; }

private:
    int32_t FPrinterID = 0;
};

// The data behind a report the console runs: the session hands the report
// these, bound to its connection, on its worker thread.
struct TReportQueries {
    // The monitored printers (identifier and name).
    std::function<void(TBasePrinterList& List)> GetPrinters;
    // printer ID, list, first day, last day: every row of the range.
    std::function<void(int32_t PrinterID, TBaseHistoryList& List, TDateTime From, TDateTime To)> GetHistory;
    // printer ID, row limit, report type, sort, first day, last day.
    std::function<void(int32_t PrinterID, int32_t Rows, uint8_t Type, uint8_t Sort,
                       TGroupedUsageItemList& List, TDateTime From, TDateTime To)>
        GetGroupedUsage;
};

// A report definition of a pane's service; it runs on the queries it is given.
class TConsoleReportItem : public TCommonReportItem {
public:
    TReportQueries Queries;

    void GetPrinterList(TBasePrinterList& AList) override;
    void QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) override;
    void QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) override;
};

class TConsoleAlertItem : public TCommonAlertItem {};

class TConsoleScheduleItem : public TCommonScheduleItem {};

// True when one of the printers is the shared "All printers" entry.
bool HasAllPrintersItem(const std::vector<const TPrinterEntry*>& APrinters);

// An address the dialogs accept as e-mail: it contains "@".
bool LooksLikeEmail(const std::string& AText);
