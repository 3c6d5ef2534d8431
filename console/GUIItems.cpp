/*
 * Implements the shared "All printers" entry, the report item's queries to its service and two
 * small checks. Each report query first requires an attached client, which throws when none is
 * set. It then sends one command with named arguments through ExecCommand and reads the reply from
 * the client's reader into a list. That list goes to a section writer.
 */
#include "GUIItems.h"

#include <algorithm>

#include "ReplyReaders.h"

TGUIPrinter& AllPrintersItem() {
    // A function-local static is built once on first call, so every caller gets the same object
    // and pointer comparison identifies it.
    static TGUIPrinter item(TPrinterInfo{AllPrinters, "All printers", {}});
    return item;
}

TCommClient& TGUIReportItem::RequireClient() const {
    // The default constructor leaves the client null, so a query before SetClient ends here.
    if (!FClient) throw Exception("The report is not attached to a connection");
    return *FClient;
}

void TGUIReportItem::GetPrinterList(TBasePrinterList& AList) {
    TCommClient& client = RequireClient();
    // The list is cleared before the command is sent, so old entries never mix with the new reply.
    AList.Clear();
    ExecCommand(client, XmlEnumMonPrinters);
    ReadReportPrinters(client.Reader(), AList);
}

void TGUIReportItem::QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    TCommClient& client = RequireClient();
    ExecCommand(
        client, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
        {APrinter.PrinterID(), int32_t{-1}, TArgDateTime{CustomDateFrom()}, TArgDateTime{CustomDateTo()}});
    // A printer whose reply has no items gets no section in the report at all.
    if (client.Reader().ItemCount() == 0) return;  // no section for this printer
    TBaseHistoryList list;
    ReadReportHistory(client.Reader(), list);
    WriteDetailedSection(APrinter, AWriter, list);
}

void TGUIReportItem::QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    TCommClient& client = RequireClient();
    ExecCommand(client, XmlSelGroupedUsage, {"printer_id", "rows", "type", "sort", "date_from", "date_to"},
                {APrinter.PrinterID(), int32_t{GetRowsCount()}, uint8_t{ReportType()}, uint8_t{SortType()},
                 TArgDateTime{CustomDateFrom()}, TArgDateTime{CustomDateTo()}});
    if (client.Reader().ItemCount() == 0) return;
    TGroupedUsageItemList list;
    ReadReportUsage(client.Reader(), list);
    WriteGroupedSection(APrinter, AWriter, list);
}

bool HasAllPrintersItem(const std::vector<const TGUIPrinter*>& APrinters) {
    // Compares addresses, not identifiers: another printer object that also has identifier -1 does
    // not count.
    return std::find(APrinters.begin(), APrinters.end(), &AllPrintersItem()) != APrinters.end();
}

// Only the presence of '@' is checked, so "@" alone passes.
bool LooksLikeEmail(const std::string& AText) { return AText.find('@') != std::string::npos; }
