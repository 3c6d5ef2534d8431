#include "GUIItems.h"

#include <algorithm>

TGUIPrinter& AllPrintersItem() {
    static TGUIPrinter item(TPrinterInfo{AllPrinters, "All printers", {}});
    return item;
}

void ReadPrinterRecord(TCommandReader& AReader, TGUIPrinter& APrinter) {
    APrinter.SetPrinterID(AReader.ReadInteger("id"));
    APrinter.SetPrinterName(AReader.ReadString("name"));
    APrinter.SetActive(AReader.ReadBool("active"));
    APrinter.SetPaused(AReader.ReadBool("paused"));
    TCosts costs;
    if (AReader.HasNode("costs")) {
        TXMLSavePointGuard restore(AReader);
        AReader.SelectNode("costs");
        costs.BaseCost = AReader.ReadCurrency("basecost");
        costs.ColorCost = AReader.ReadCurrency("colorcost");
        costs.LargeCost = AReader.ReadCurrency("largecost");
        costs.DuplexCost = AReader.ReadCurrency("duplexcost");
    }
    APrinter.SetCosts(costs);
}

void ReadQueueJobRecord(TCommandReader& AReader, int32_t APrinterID, TGUIQueueSnapshotItem& AJob) {
    AJob.SetPrinterID(APrinterID);
    AJob.SetJobID(static_cast<uint32_t>(AReader.ReadInt64("id")));
    AJob.SetUserName(AReader.ReadString("user"));
    AJob.SetCompName(AReader.ReadString("comp"));
    AJob.SetDocumentTitle(AReader.ReadString("title"));
    AJob.SetStatus(AReader.ReadString("status"));
    AJob.SetPrintedPages(static_cast<uint32_t>(AReader.ReadInt64("printed")));
    AJob.SetTotalPages(static_cast<uint32_t>(AReader.ReadInt64("total")));
    AJob.SetSubmitted(AReader.ReadDateTime("submitted"));
    AJob.SetPosition(static_cast<uint32_t>(AReader.ReadInt64("position")));
    AJob.SetPriority(static_cast<uint32_t>(AReader.ReadInt64("priority")));
    AJob.SetDataType(AReader.ReadString("datatype"));
}

TCommClient& TGUIReportItem::RequireClient() const {
    if (!FClient) throw Exception("The report is not attached to a connection");
    return *FClient;
}

void TGUIReportItem::GetPrinterList(TBasePrinterList& AList) {
    TCommClient& client = RequireClient();
    AList.Clear();
    ExecCommand(client, XmlEnumMonPrinters);
    ForEachItem(client, [&](TCommandReader& r) {
        auto printer = std::make_unique<TGUIPrinter>();
        printer->SetPrinterID(r.ReadInteger("id"));
        printer->SetPrinterName(r.ReadString("name"));
        AList.Add(std::move(printer));
    });
}

void TGUIReportItem::QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    TCommClient& client = RequireClient();
    ExecCommand(
        client, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
        {APrinter.PrinterID(), int32_t{-1}, TArgDateTime{CustomDateFrom()}, TArgDateTime{CustomDateTo()}});
    if (client.Reader().ItemCount() == 0) return;  // no section for this printer
    TBaseHistoryList list;
    ForEachItem(client, [&](TCommandReader& r) {
        auto& item = list.AddNew<TBaseHistoryItem>();
        item.SetUserName(r.ReadString("user"));
        item.SetCompName(r.ReadString("comp"));
        item.SetDocumentTitle(r.ReadString("title"));
        item.SetPageCount(r.ReadInteger("pages"));
        item.SetCopies(r.ReadInteger("copies"));
        item.SetCost(r.ReadCurrency("cost"));
        item.SetColor(r.ReadBool("color"));
        item.SetDuplex(r.ReadBool("duplex"));
        item.SetPrintDate(r.ReadDateTime("date"));
        item.SetPageWidth(r.ReadInteger("width"));
        item.SetPageHeight(r.ReadInteger("height"));
    });
    WriteDetailedSection(APrinter, AWriter, list);
}

void TGUIReportItem::QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) {
    TCommClient& client = RequireClient();
    ExecCommand(client, XmlSelGroupedUsage, {"printer_id", "rows", "type", "sort", "date_from", "date_to"},
                {APrinter.PrinterID(), int32_t{GetRowsCount()}, uint8_t{ReportType()}, uint8_t{SortType()},
                 TArgDateTime{CustomDateFrom()}, TArgDateTime{CustomDateTo()}});
    if (client.Reader().ItemCount() == 0) return;
    TGroupedUsageItemList list;
    ForEachItem(client, [&](TCommandReader& r) {
        auto& item = list.AddNew<TGroupedUsageItem>();
        item.SetGroupField(r.ReadString("group"));
        item.SetJobs(r.ReadInteger("jobs"));
        item.SetColor(r.ReadInteger("color"));
        item.SetDuplex(r.ReadInteger("duplex"));
        item.SetPages(r.ReadInteger("pages"));
        item.SetCost(r.ReadCurrency("cost"));
    });
    WriteGroupedSection(APrinter, AWriter, list);
}

bool HasAllPrintersItem(const std::vector<const TGUIPrinter*>& APrinters) {
    return std::find(APrinters.begin(), APrinters.end(), &AllPrintersItem()) != APrinters.end();
}

bool LooksLikeEmail(const std::string& AText) { return AText.find('@') != std::string::npos; }
