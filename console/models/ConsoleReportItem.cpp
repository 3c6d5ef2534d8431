/*
 * Runs a console report definition on the query functions the session binds into Queries.
 * Site-wide reports are refused, and a printer gets a section only when its query returns rows.
 */
#include "ConsoleReportItem.h"

namespace {

template <class TQuery>
const TQuery& Required(const TQuery& Query) {
    // An unbound std::function tests false, so an item whose queries were never set throws here
    // instead of calling an empty function.
    if (!Query) throw Exception("The report has no service to ask");
    return Query;
}

// The console reads the one service's jobs; only the service reaches the central store.
void RefuseSite(const TCommonReportItem& Item) {
    if (Item.Site())
        throw Exception("The report " + Item.ItemName() +
                        " is site-wide: a schedule runs it on the service, over the central store");
}

}  // namespace

void TConsoleReportItem::GetPrinterList(TBasePrinterList& AList) {
    // The list is cleared first so it holds only what the query adds.
    AList.Clear();
    Required(Queries.GetPrinters)(AList);
}

void TConsoleReportItem::QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    RefuseSite(*this);
    TBaseHistoryList List;
    Required(Queries.GetHistory)(APrinter.PrinterID(), List, CustomDateFrom(), CustomDateTo());
    if (List.Count() == 0) return;  // no section for this printer
    WriteDetailedSection(APrinter, AWriter, List);
}

void TConsoleReportItem::QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    RefuseSite(*this);
    TGroupedUsageItemList List;
    // The braces make any narrowing conversion of these arguments a compile error.
    Required(Queries.GetGroupedUsage)(APrinter.PrinterID(), int32_t{GetRowsCount()}, uint8_t{ReportType()},
                                      uint8_t{SortType()}, List, CustomDateFrom(), CustomDateTo());
    if (List.Count() == 0) return;
    WriteGroupedSection(APrinter, AWriter, List);
}

std::vector<TQuotaStatusRecord> TConsoleReportItem::QueryQuotaStatus() {
    return Required(Queries.GetQuotaStatus)();
}
