#pragma once
// Scheduled report delivery and the service-side report item.
//
// The schedule list registers CheckDue with the timer service (every 60
// seconds). A due schedule copies its report definition (FindReport), runs the
// report on the service's own data and mails it as an attachment or writes it
// to a file whose path may carry date placeholders, then stores its next due
// time. A client can run a schedule at once (RunSchedule), which leaves Due alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommonReports.h"
#include "CommonSchedules.h"
#include "CommonSiteRecords.h"
#include "CommonTypes.h"
#include "TimerService.h"

class TMonitoredPrinterList;

// The service's data behind a report: the printer list, the history and
// grouped-usage queries and the quota status.
struct TReportDataSources {
    // Fills the list with copies (ID, name, costs) of the monitored printers.
    std::function<void(TBasePrinterList& List)> GetPrinters;
    // printer ID, row limit (-1: none), list, first day, last day.
    std::function<void(int32_t PrinterID, int32_t Rows, TBaseHistoryList& List, TDateTime From, TDateTime To)>
        GetHistory;
    // printer ID, row limit, list, sort, report type, first day, last day.
    std::function<void(int32_t PrinterID, int32_t Rows, TGroupedUsageItemList& List, TSortType SortType,
                       TReportType ReportType, TDateTime From, TDateTime To)>
        GetGroupedUsage;
    // Every user's quota status now (QuotaStatus.h).
    std::function<std::vector<TQuotaStatusRecord>()> GetQuotaStatus;
    // printer ID, first day, last day (both 0: all time): the paper report's figures.
    std::function<TPaperUsage(int32_t PrinterID, TDateTime From, TDateTime To)> GetPaperUsage;
    // The whole site's views (the central store's history and grouped usage,
    // printers named "server/printer"), given by the host. Unset, or nullopt
    // when the service has no central store: a site-wide report then fails
    // rather than falling back to the local data.
    std::function<std::optional<std::vector<TSiteHistoryRecord>>(const TSiteRequest& Request)> GetSiteHistory;
    std::function<std::optional<std::vector<TUsageRecord>>(const TSiteRequest& Request)> GetSiteGroupedUsage;
};

// The service's own sources: ListPrinters on the printer list, SelectHistory,
// SelectGroupedUsage, QuotaStatus (with the system's groups) and
// SelectPaperUsage (with the settings' factors) on the service's database.
TReportDataSources ServiceReportSources(TMonitoredPrinterList& Printers);

class TServiceReportItem : public TCommonReportItem {
public:
    TReportDataSources Sources;

protected:
    void GetPrinterList(TBasePrinterList& List) override;
    void QueryDetailed(const TBasePrinter& Printer, IReportWriter& Writer) override;
    void QueryGrouped(const TBasePrinter& Printer, IReportWriter& Writer) override;
    std::vector<TQuotaStatusRecord> QueryQuotaStatus() override;
    TPaperUsage QueryPaperUsage() override;

private:
    // The site's request for this report's dates, type, order and limit.
    TSiteRequest SiteRequest(int32_t Rows) const;
    void QuerySiteDetailed(IReportWriter& Writer);
    void QuerySiteGrouped(const TBasePrinter& Section, IReportWriter& Writer);
};

class TServiceReportItemList : public TCommonReportItemList {};

// Copies a report definition out of the list (see FindReport) for one run.
using TLoadReportFunc = std::function<void(int32_t ReportID, TServiceReportItem& Item)>;
// What a report mail is handed to; by default the service's Mailer.
using TQueueMailFunc =
    std::function<void(const std::string& Recipients, const std::string& Subject,
                       const std::vector<std::string>& Attachments, const std::string& Body)>;

class TServiceScheduleItem : public TCommonScheduleItem {
public:
    TLoadReportFunc OnLoadReport;
    TQueueMailFunc OnQueueMail;  // empty: the service's Mailer

    // Runs the schedule once (report into a mail attachment or a file); Due is
    // not changed. A failure is logged as a warning and passed on.
    void Run();

private:
    void RunOnce();
};

class TServiceScheduleItemList : public TCommonScheduleItemList {
public:
    // With registerTimer, CheckDue is registered with TimerService every 60 seconds.
    explicit TServiceScheduleItemList(bool RegisterTimer = true);
    ~TServiceScheduleItemList() override;

    TServiceScheduleItem& Items(int Index) const {
        return CheckedCast<TServiceScheduleItem>(TCommonScheduleItemList::Items(Index));
    }
    TServiceScheduleItem& operator[](int Index) const { return Items(Index); }

    // The timer handler: runs every schedule whose Due has passed, computes and
    // stores its next Due. A failure ends the pass (the schedule stays due).
    void CheckDue();
    // XmlRunSchedule: runs the schedule with this ID under the list's lock;
    // EWarningError "Schedule ID = %d was not found".
    void RunSchedule(int32_t ScheduleID);

    // The clock CheckDue reads (tests move it across midnight).
    std::function<TDateTime()> NowFunc;

private:
    TTimerService::TTimerEntry* FTimerEntry = nullptr;
};

// Reloads the report definitions from the REPORT table; each item gets sources.
void LoadReports(TServiceReportItemList& List, const TReportDataSources& Sources);
// Reloads the schedules from the SCHEDULE table (list lock, then database lock);
// each item's OnLoadReport is set to onLoadReport.
void LoadSchedules(TServiceScheduleItemList& List, const TLoadReportFunc& OnLoadReport);
// Copies the definition with this ID out of the list into item (not the custom
// dates), sets its sources and its dates; EWarningError "Report ID = %d was not found".
void FindReport(TServiceReportItemList& List, const TReportDataSources& Sources, int32_t ReportID,
                TServiceReportItem& Item);
// Appends a TBasePrinter copy (ID, name, costs) of every monitored printer.
void ListPrinters(TMonitoredPrinterList& Printers, TBasePrinterList& List);

// The target path with %y% %yy% %yyyy% %m% %mm% %mmm% %mmmm% %d% %dd% %ddd%
// %dddd% (any case) replaced by the date; month and weekday names from the
// process's locale.
std::string ExpandDatePlaceholders(const std::string& Target, TDateTime Date);
// The folder for report mail attachments: $TMPDIR or /tmp, with a trailing '/'.
std::string MailTempFolder();
