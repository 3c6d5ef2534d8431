#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "CommonReports.h"
#include "CommonTypes.h"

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
    // Every user's quota status now.
    std::function<std::vector<TQuotaStatusRecord>()> GetQuotaStatus;
};

// A report definition of a pane's service; it runs on the queries it is given.
class TConsoleReportItem : public TCommonReportItem {
public:
    TReportQueries Queries;

    void GetPrinterList(TBasePrinterList& AList) override;
    void QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) override;
    void QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) override;
    std::vector<TQuotaStatusRecord> QueryQuotaStatus() override;
};
