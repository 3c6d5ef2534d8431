#include "ReplyReaders.h"

#include <algorithm>
#include <functional>

namespace {

// Calls Action once per child of the reader's current element, with that
// child current; the position is restored after each call.
void ForEachChild(TCommandReader& Reader, const std::function<void(TCommandReader&)>& Action) {
    const int Count = Reader.ItemCount();
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        Action(Reader);
    }
}

template <class E>
E ReadEnum(const TCommandReader& Reader, const char* Name, int Max) {
    return static_cast<E>(std::clamp(Reader.ReadInteger(Name), 0, Max));
}

}  // namespace

void ReadPrinterRecord(TCommandReader& Reader, TGUIPrinter& Printer) {
    Printer.SetPrinterID(Reader.ReadInteger("id"));
    Printer.SetPrinterName(Reader.ReadString("name"));
    Printer.SetActive(Reader.ReadBool("active"));
    Printer.SetPaused(Reader.ReadBool("paused"));
    TCosts Costs;
    if (Reader.HasNode("costs")) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode("costs");
        Costs.BaseCost = Reader.ReadCurrency("basecost");
        Costs.ColorCost = Reader.ReadCurrency("colorcost");
        Costs.LargeCost = Reader.ReadCurrency("largecost");
        Costs.DuplexCost = Reader.ReadCurrency("duplexcost");
    }
    Printer.SetCosts(Costs);
}

void ReadQueueJobRecord(TCommandReader& Reader, int32_t PrinterID, TGUIQueueSnapshotItem& Job) {
    Job.SetPrinterID(PrinterID);
    Job.SetJobID(static_cast<uint32_t>(Reader.ReadInt64("id")));
    Job.SetUserName(Reader.ReadString("user"));
    Job.SetCompName(Reader.ReadString("comp"));
    Job.SetDocumentTitle(Reader.ReadString("title"));
    Job.SetStatus(Reader.ReadString("status"));
    Job.SetPrintedPages(static_cast<uint32_t>(Reader.ReadInt64("printed")));
    Job.SetTotalPages(static_cast<uint32_t>(Reader.ReadInt64("total")));
    Job.SetSubmitted(Reader.ReadDateTime("submitted"));
    Job.SetPosition(static_cast<uint32_t>(Reader.ReadInt64("position")));
    Job.SetPriority(static_cast<uint32_t>(Reader.ReadInt64("priority")));
    Job.SetDataType(Reader.ReadString("datatype"));
}

std::unique_ptr<TBaseHistoryItem> ReadHistoryRecord(TCommandReader& Reader) {
    auto Item = std::make_unique<TBaseHistoryItem>();
    Item->SetID(Reader.ReadInteger("id"));
    Item->SetUserName(Reader.ReadString("user"));
    Item->SetCompName(Reader.ReadString("comp"));
    Item->SetDocumentTitle(Reader.ReadString("title"));
    Item->SetPrintDate(Reader.ReadDateTime("date"));
    Item->SetPageCount(Reader.ReadInteger("pages"));
    Item->SetCopies(Reader.ReadInteger("copies"));
    Item->SetColor(Reader.ReadBool("color"));
    Item->SetDuplex(Reader.ReadBool("duplex"));
    Item->SetPageWidth(Reader.ReadInteger("width"));
    Item->SetPageHeight(Reader.ReadInteger("height"));
    Item->SetCost(Reader.ReadCurrency("cost"));
    Item->SetPrinterID(Reader.ReadInteger("pid"));
    return Item;
}

std::unique_ptr<TGroupedUsageItem> ReadUsageRecord(TCommandReader& Reader) {
    auto Item = std::make_unique<TGroupedUsageItem>();
    Item->SetGroupField(Reader.ReadString("group"));
    Item->SetJobs(Reader.ReadInteger("jobs"));
    Item->SetColor(Reader.ReadInteger("color"));
    Item->SetDuplex(Reader.ReadInteger("duplex"));
    Item->SetPages(Reader.ReadInteger("pages"));
    Item->SetCost(Reader.ReadCurrency("cost"));
    return Item;
}

void ReadPrinters(TCommandReader& Reader, TPrinterRecords& Records) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto Printer = std::make_unique<TGUIPrinter>();
        ReadPrinterRecord(R, *Printer);
        Records.push_back(std::move(Printer));
    });
}

void ReadSystemPrinterNames(TCommandReader& Reader, std::vector<std::string>& Names) {
    ForEachChild(Reader, [&](TCommandReader& R) { Names.push_back(R.ReadString("name")); });
}

void ReadQueue(TCommandReader& Reader, TQueueRecords& Records) {
    ForEachChild(Reader, [&](TCommandReader& Printer) {
        const int32_t PrinterID = Printer.ReadInteger("id");
        if (!Printer.HasNode("jobs")) return;
        TXMLSavePointGuard Restore(Printer);
        Printer.SelectNode("jobs");
        ForEachChild(Printer, [&](TCommandReader& R) {
            auto Job = std::make_unique<TGUIQueueSnapshotItem>();
            ReadQueueJobRecord(R, PrinterID, *Job);
            Records.push_back(std::move(Job));
        });
    });
}

void ReadHistory(TCommandReader& Reader, THistoryRecords& Records) {
    ForEachChild(Reader, [&](TCommandReader& R) { Records.push_back(ReadHistoryRecord(R)); });
}

void ReadUsage(TCommandReader& Reader, TUsageRecords& Records) {
    ForEachChild(Reader, [&](TCommandReader& R) { Records.push_back(ReadUsageRecord(R)); });
}

void ReadUsageJobCount(TCommandReader& Reader, int64_t& Jobs) {
    ForEachChild(Reader, [&](TCommandReader& R) { Jobs += R.ReadInteger("jobs"); });
}

void ReadReportPrinters(TCommandReader& Reader, TBasePrinterList& Printers) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto Printer = std::make_unique<TGUIPrinter>();
        Printer->SetPrinterID(R.ReadInteger("id"));
        Printer->SetPrinterName(R.ReadString("name"));
        Printers.Add(std::move(Printer));
    });
}

void ReadReportHistory(TCommandReader& Reader, TBaseHistoryList& Rows) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto& Item = Rows.AddNew<TBaseHistoryItem>();
        Item.SetUserName(R.ReadString("user"));
        Item.SetCompName(R.ReadString("comp"));
        Item.SetDocumentTitle(R.ReadString("title"));
        Item.SetPageCount(R.ReadInteger("pages"));
        Item.SetCopies(R.ReadInteger("copies"));
        Item.SetCost(R.ReadCurrency("cost"));
        Item.SetColor(R.ReadBool("color"));
        Item.SetDuplex(R.ReadBool("duplex"));
        Item.SetPrintDate(R.ReadDateTime("date"));
        Item.SetPageWidth(R.ReadInteger("width"));
        Item.SetPageHeight(R.ReadInteger("height"));
    });
}

void ReadReportUsage(TCommandReader& Reader, TGroupedUsageItemList& Groups) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto& Item = Groups.AddNew<TGroupedUsageItem>();
        Item.SetGroupField(R.ReadString("group"));
        Item.SetJobs(R.ReadInteger("jobs"));
        Item.SetColor(R.ReadInteger("color"));
        Item.SetDuplex(R.ReadInteger("duplex"));
        Item.SetPages(R.ReadInteger("pages"));
        Item.SetCost(R.ReadCurrency("cost"));
    });
}

std::string ReadServiceVersion(TCommandReader& Reader) { return Reader.ReadString("version"); }

void ReadServiceSettings(TCommandReader& Reader, TCoreConfig& Config) {
    Config.AccessPassword = Reader.ReadString("accesspassword");
    Config.PauseQueuedJobs = Reader.ReadBool("pausequeuedjobs");
    Config.DisplayUnfinishedJobs = Reader.ReadBool("displayunfinished");
    Config.IncludePrintersNoJobs = Reader.ReadBool("incprintersnojobs");
    const int SizeFormat = Reader.ReadInteger("viewsizeformat");
    Config.ViewSizeFormat = SizeFormat >= sfSizeMm && SizeFormat <= sfAreaIn
                                ? static_cast<TViewSizeFormat>(SizeFormat)
                                : sfSizeMm;
    TSmtpParams& Smtp = Config.SmtpParams;
    Smtp.SmtpServer = Reader.ReadString("smtpserver");
    Smtp.SmtpFromName = Reader.ReadString("smtpfromname");
    Smtp.SmtpFromAddr = Reader.ReadString("smtpfromaddr");
    Smtp.SmtpAuthType = static_cast<TSmtpAuthType>(std::clamp(Reader.ReadInteger("smtpauthtype"), 0, 5));
    Smtp.SmtpConnType = static_cast<TSmtpConnType>(std::clamp(Reader.ReadInteger("smtpconntype"), 0, 2));
    Smtp.SmtpUserName = Reader.ReadString("smtpusername");
    Smtp.SmtpPassword = Reader.ReadString("smtppassword");
}

bool ReadPausedFlag(TCommandReader& Reader) { return Reader.ReadBool("paused"); }

void ReadReports(TCommandReader& Reader, std::vector<std::unique_ptr<TGUIReportItem>>& Reports) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto Item = std::make_unique<TGUIReportItem>();
        Item->SetItemID(R.ReadInteger("id"));
        Item->SetItemName(R.ReadString("name"));
        Item->SetPrinterID(R.ReadInteger("printer_id"));
        Item->SetReportType(ReadEnum<TReportType>(R, "type", rtGroupPrinters));
        Item->SetReportPeriod(ReadEnum<TReportPeriod>(R, "period", rpCustom));
        Item->SetNotGrouped(R.ReadBool("ungrouped"));
        Item->SetSortType(ReadEnum<TSortType>(R, "sort", stDuplex));
        Item->SetRowsLimit(ReadEnum<TRowsLimit>(R, "rows", rlFiveHundred));
        Item->SetCustomDateFrom(R.ReadDateTime("date_from"));
        Item->SetCustomDateTo(R.ReadDateTime("date_to"));
        Reports.push_back(std::move(Item));
    });
}

void ReadReportNames(TCommandReader& Reader, std::vector<std::pair<std::string, int32_t>>& Names) {
    ForEachChild(Reader,
                 [&](TCommandReader& R) { Names.emplace_back(R.ReadString("name"), R.ReadInteger("id")); });
}

void ReadAlerts(TCommandReader& Reader, std::vector<std::unique_ptr<TGUIAlertItem>>& Alerts) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto Item = std::make_unique<TGUIAlertItem>();
        Item->SetItemID(R.ReadInteger("id"));
        Item->SetItemName(R.ReadString("name"));
        Item->SetPrinterID(R.ReadInteger("printer_id"));
        Item->SetAlertType(ReadEnum<TAlertType>(R, "type", atSpecComp));
        Item->SetAlertValue(R.ReadString("value"));
        Item->SetAlertAction(ReadEnum<TAlertAction>(R, "action", aaCancelJob));
        Item->SetAlertTarget(R.ReadString("target"));
        Alerts.push_back(std::move(Item));
    });
}

void ReadSchedules(TCommandReader& Reader, std::vector<std::unique_ptr<TGUIScheduleItem>>& Schedules) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        auto Item = std::make_unique<TGUIScheduleItem>();
        Item->SetItemID(R.ReadInteger("id"));
        Item->SetItemName(R.ReadString("name"));
        Item->SetFrequency(ReadEnum<TScheduleFrequency>(R, "freq", sfMonthly));
        Item->SetTargetType(ReadEnum<TScheduleTargetType>(R, "type", ttFile));
        Item->SetTargetData(R.ReadString("target"));
        Item->SetReportFormat(ReadEnum<TReportFormat>(R, "format", rfHTML));
        Item->SetDue(R.ReadDateTime("due"));
        Item->SetOffset(ReadEnum<TDayOfWeek>(R, "offset", dwSun));
        Item->SetReportID(R.ReadInteger("report_id"));
        Schedules.push_back(std::move(Item));
    });
}

void ReadEvents(TCommandReader& Reader, std::vector<TMsgItem>& Events) {
    ForEachChild(Reader, [&](TCommandReader& R) {
        TMsgItem Item;
        const int Type = R.ReadInteger("type");
        Item.MsgType = static_cast<uint8_t>(std::clamp(Type, 0, 255));
        Item.ID = R.ReadInteger("id");
        Item.Text = R.ReadString("text");
        Item.Date = R.ReadDateTime("date");
        Events.push_back(std::move(Item));
    });
}
