/*
 * Turns the elements of a service reply into the console's record and item types. Most readers
 * hand a field table to EachRecord, which runs ReadRecord on each child element under a save-point
 * guard. It then passes the record to a lambda that builds an item or appends the record. The
 * readers with their own layout (queues, quota usage) use EachChild directly. Enumerations from
 * the wire are clamped into the range the console knows before they reach an item. The list
 * readers append and never clear their targets, so whatever a target already held stays in front.
 */
#include "ReplyReaders.h"

#include <algorithm>
#include <functional>

#include "CommonRecordIO.h"
#include "CommonSettings.h"

namespace {

// An enumeration from the wire; a value this console does not know counts as
// the nearest it knows.
template <class E>
E Clamped(int32_t Value, E Max) {
    // Negative values become 0 and values beyond Max become Max; for example, with Max at 4, a
    // value of 9 gives 4.
    return static_cast<E>(std::clamp(Value, 0, static_cast<int32_t>(Max)));
}

// Builds a new entry from a printer record; the name is moved out, so Record's name must not be
// read afterward.
std::unique_ptr<TPrinterEntry> PrinterItem(TPrinterRecord&& Record) {
    auto Printer = std::make_unique<TPrinterEntry>();
    Printer->SetPrinterID(Record.PrinterID);
    Printer->SetPrinterName(std::move(Record.PrinterName));
    Printer->SetActive(Record.Active);
    Printer->SetPaused(Record.Paused);
    Printer->SetCosts(Record.Costs);
    return Printer;
}

// The printer identifier is given separately from the job record; the record's texts are moved out
// into the item.
std::unique_ptr<TQueuedJob> QueueJobItem(int32_t PrinterID, TQueueJobRecord&& Record) {
    auto Job = std::make_unique<TQueuedJob>();
    Job->SetPrinterID(PrinterID);
    Job->SetJobID(Record.JobID);
    Job->SetUserName(std::move(Record.UserName));
    Job->SetCompName(std::move(Record.CompName));
    Job->SetDocumentTitle(std::move(Record.DocumentTitle));
    Job->SetStatus(std::move(Record.Status));
    Job->SetPrintedPages(Record.PrintedPages);
    Job->SetTotalPages(Record.TotalPages);
    Job->SetSubmitted(Record.Submitted);
    Job->SetPosition(Record.Position);
    Job->SetPriority(Record.Priority);
    Job->SetDataType(std::move(Record.DataType));
    return Job;
}

// The item holds the record as it travels: moved in whole, the texts are not copied.
void FillHistoryItem(TBaseHistoryItem& Item, THistoryRecord&& Record) { Item.SetRecord(std::move(Record)); }

// Copies the counters and moves the group text; the item keeps no other part of the record.
void FillUsageItem(TGroupedUsageItem& Item, TUsageRecord&& Record) {
    Item.SetGroupField(std::move(Record.GroupField));
    Item.SetJobs(Record.Jobs);
    Item.SetColor(Record.Color);
    Item.SetDuplex(Record.Duplex);
    Item.SetPages(Record.Pages);
    Item.SetCost(Record.Cost);
}

// Calls Action with the record of each child element, one at a time: the
// records read before a broken one have been handed on when it fails.
template <class TAction>
void EachChild(TCommandReader& Reader, TAction&& Action) {
    // Count is read once before the loop. The guard restores the reader after each action, so
    // SelectNode(I) always picks the I-th child of the same parent, even when the action selects
    // deeper nodes or throws.
    const int Count = Reader.ItemCount();
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        Action(Reader);
    }
}

template <class TRecord, size_t N, class TAction>
void EachRecord(TCommandReader& Reader, const TRecordFields<TRecord, N>& Fields, TAction&& Action) {
    // ReadRecord reads the child's fields as Fields lists them; the record is a temporary, so
    // actions take it by rvalue and move its parts out.
    EachChild(Reader, [&](TCommandReader& Child) { Action(ReadRecord(Child, Fields)); });
}

}  // namespace

// Reads into an existing entry, setting the same five fields that PrinterItem sets on a new one.
void ReadPrinterRecord(TCommandReader& Reader, TPrinterEntry& Printer) {
    TPrinterRecord Record = ReadPrinter(Reader);
    Printer.SetPrinterID(Record.PrinterID);
    Printer.SetPrinterName(std::move(Record.PrinterName));
    Printer.SetActive(Record.Active);
    Printer.SetPaused(Record.Paused);
    Printer.SetCosts(Record.Costs);
}

void ReadQueueJobRecord(TCommandReader& Reader, int32_t PrinterID, TQueuedJob& Job) {
    // Reuses QueueJobItem so that a single job and the list get the same fields; the temporary
    // item is moved into Job and then freed.
    Job = std::move(*QueueJobItem(PrinterID, ReadRecord(Reader, QueueJobFields)));
}

void ReadPrinterItems(TCommandReader& Reader, TPrinterRecords& Records) {
    // Each printer is read with ReadPrinter rather than a field table, as ReadPrinterRecord does.
    EachChild(Reader, [&](TCommandReader& Child) { Records.push_back(PrinterItem(ReadPrinter(Child))); });
}

void ReadSystemPrinterNames(TCommandReader& Reader, std::vector<std::string>& Names) {
    EachRecord(Reader, SystemPrinterFields,
               [&](TSystemPrinterRecord&& Record) { Names.push_back(std::move(Record.Name)); });
}

void ReadQueueItems(TCommandReader& Reader, TQueueRecords& Records) {
    EachChild(Reader, [&](TCommandReader& Printer) {
        // The printer's identifier is read from the printer element itself, before the selection
        // moves into its jobs.
        const int32_t PrinterID = ReadRecord(Printer, QueueFields).PrinterID;
        // A printer without a jobs element adds nothing.
        if (!Printer.HasNode(QueueJobsElement)) return;
        // This selection needs no undoing: EachChild's guard restores the position after this
        // lambda returns.
        Printer.SelectNode(QueueJobsElement);
        EachRecord(Printer, QueueJobFields, [&](TQueueJobRecord&& Job) {
            Records.push_back(QueueJobItem(PrinterID, std::move(Job)));
        });
    });
}

void ReadHistoryItems(TCommandReader& Reader, THistoryRecords& Records) {
    // Grows the capacity once for this reply; for example, 10 rows already held and 25 children
    // give room for 35.
    Records.reserve(Records.size() + static_cast<size_t>(Reader.ItemCount()));
    EachRecord(Reader, HistoryFields, [&](THistoryRecord&& Row) {
        auto Item = std::make_unique<TBaseHistoryItem>();
        FillHistoryItem(*Item, std::move(Row));
        Records.push_back(std::move(Item));
    });
}

void ReadUsageItems(TCommandReader& Reader, TUsageRecords& Records) {
    EachRecord(Reader, UsageFields, [&](TUsageRecord&& Row) {
        auto Item = std::make_unique<TGroupedUsageItem>();
        FillUsageItem(*Item, std::move(Row));
        Records.push_back(std::move(Item));
    });
}

void ReadUsageJobCount(TCommandReader& Reader, int64_t& Jobs) {
    // Adds to Jobs without resetting it; for example, Jobs at 5 and rows of 2 and 3 jobs leave 10.
    EachRecord(Reader, UsageFields, [&](TUsageRecord&& Row) { Jobs += Row.Jobs; });
}

void ReadReportPrinters(TCommandReader& Reader, TBasePrinterList& Printers) {
    EachRecord(Reader, PrinterFields, [&](TPrinterRecord&& Record) {
        auto Printer = std::make_unique<TPrinterEntry>();
        Printer->SetPrinterID(Record.PrinterID);
        Printer->SetPrinterName(std::move(Record.PrinterName));
        // Only the identifier and the name are set on these entries.
        Printers.Add(std::move(Printer));
    });
}

void ReadReportHistory(TCommandReader& Reader, TBaseHistoryList& Rows) {
    EachRecord(Reader, HistoryFields, [&](THistoryRecord&& Row) {
        FillHistoryItem(Rows.AddNew<TBaseHistoryItem>(), std::move(Row));
    });
}

void ReadReportUsage(TCommandReader& Reader, TGroupedUsageItemList& Groups) {
    EachRecord(Reader, UsageFields, [&](TUsageRecord&& Row) {
        FillUsageItem(Groups.AddNew<TGroupedUsageItem>(), std::move(Row));
    });
}

std::string ReadServiceVersion(TCommandReader& Reader) {
    // The version comes from the current element's fields, not from a child's.
    return ReadRecord(Reader, RuntimeInfoFields).Version;
}

void ReadServiceSettings(TCommandReader& Reader, TServiceConfig& Config) {
    // ReadSettings is given the current Config, and its result replaces Config whole.
    Config = ReadSettings(Reader, Config);
    // Values this console does not know fall back to what it can show.
    if (Config.ViewSizeFormat < sfSizeMm || Config.ViewSizeFormat > sfAreaIn)
        Config.ViewSizeFormat = sfSizeMm;
    // Unlike the size format, which resets to sfSizeMm, the SMTP kinds are clamped to the nearest
    // end: an auth type of 8 becomes 5 and -1 becomes 0, and connection types stay within 0 to 2.
    TSmtpParams& Smtp = Config.SmtpParams;
    Smtp.SmtpAuthType = static_cast<TSmtpAuthType>(std::clamp(static_cast<int>(Smtp.SmtpAuthType), 0, 5));
    Smtp.SmtpConnType = static_cast<TSmtpConnType>(std::clamp(static_cast<int>(Smtp.SmtpConnType), 0, 2));
}

bool ReadPausedFlag(TCommandReader& Reader) { return ReadRecord(Reader, PauseReplyFields).Paused; }

void ReadReportItems(TCommandReader& Reader, std::vector<std::unique_ptr<TConsoleReportItem>>& Reports) {
    EachRecord(Reader, ReportFields, [&](TReportRecord&& Record) {
        auto Item = std::make_unique<TConsoleReportItem>();
        Item->SetItemID(Record.ID);
        Item->SetItemName(Record.Name);
        Item->SetPrinterID(Record.PrinterID);
        // Each enumeration is held at its own last known value, so a type beyond rtPaper shows as
        // rtPaper and a period beyond rpCustom as rpCustom; negative values become the first
        // value.
        Item->SetReportType(Clamped<TReportType>(Record.Type, rtPaper));
        Item->SetReportPeriod(Clamped<TReportPeriod>(Record.Period, rpCustom));
        Item->SetNotGrouped(Record.Ungrouped);
        Item->SetSortType(Clamped<TSortType>(Record.Sort, stDuplex));
        Item->SetRowsLimit(Clamped<TRowsLimit>(Record.Rows, rlFiveHundred));
        Item->SetCustomDateFrom(Record.DateFrom);
        Item->SetCustomDateTo(Record.DateTo);
        Item->SetSite(Record.Site);
        Item->SetChart(Record.Chart);
        Reports.push_back(std::move(Item));
    });
}

void ReadReportNames(TCommandReader& Reader, std::vector<std::pair<std::string, int32_t>>& Names) {
    // Reads the full report record but keeps only its name and identifier, in reply order.
    EachRecord(Reader, ReportFields,
               [&](TReportRecord&& Record) { Names.emplace_back(std::move(Record.Name), Record.ID); });
}

void ReadAlertItems(TCommandReader& Reader, std::vector<std::unique_ptr<TConsoleAlertItem>>& Alerts) {
    EachRecord(Reader, AlertFields, [&](TAlertRecord&& Record) {
        auto Item = std::make_unique<TConsoleAlertItem>();
        Item->SetItemID(Record.ID);
        Item->SetItemName(Record.Name);
        Item->SetPrinterID(Record.PrinterID);
        // Types beyond atSpecComp and actions beyond aaCancelJob are held at those values;
        // negative ones become the first value.
        Item->SetAlertType(Clamped<TAlertType>(Record.Type, atSpecComp));
        Item->SetAlertValue(Record.Value);
        Item->SetAlertAction(Clamped<TAlertAction>(Record.Action, aaCancelJob));
        Item->SetAlertTarget(Record.Target);
        Alerts.push_back(std::move(Item));
    });
}

void ReadScheduleItems(TCommandReader& Reader,
                       std::vector<std::unique_ptr<TConsoleScheduleItem>>& Schedules) {
    EachRecord(Reader, ScheduleFields, [&](TScheduleRecord&& Record) {
        auto Item = std::make_unique<TConsoleScheduleItem>();
        Item->SetItemID(Record.ID);
        Item->SetItemName(Record.Name);
        Item->SetFrequency(Clamped<TScheduleFrequency>(Record.Frequency, sfMonthly));
        Item->SetTargetType(Clamped<TScheduleTargetType>(Record.TargetType, ttFile));
        Item->SetTargetData(Record.Target);
        Item->SetReportFormat(Clamped<TReportFormat>(Record.Format, rfHTML));
        Item->SetDue(Record.Due);
        // The offset is read as a weekday and held between the first value and dwSun.
        Item->SetOffset(Clamped<TDayOfWeek>(Record.Offset, dwSun));
        Item->SetReportID(Record.ReportID);
        Schedules.push_back(std::move(Item));
    });
}

void ReadEventItems(TCommandReader& Reader, std::vector<TMsgItem>& Events) {
    EachRecord(Reader, EventFields, [&](TEventRecord&& Record) {
        TMsgItem Item;
        // Clamped before the narrowing cast, so 300 gives 255 and -4 gives 0 instead of wrapping.
        Item.MsgType = static_cast<uint8_t>(std::clamp(Record.Type, 0, 255));
        Item.ID = Record.ID;
        Item.Text = std::move(Record.Text);
        Item.Date = Record.Date;
        Events.push_back(std::move(Item));
    });
}

void ReadQuotaItems(TCommandReader& Reader, TQuotaRecords& Quotas) {
    // Records are moved whole into the list, with no conversion.
    EachRecord(Reader, QuotaFields, [&](TQuotaRecord&& Record) { Quotas.push_back(std::move(Record)); });
}

void ReadQuotaUsage(TCommandReader& Reader, TQuotaUsage& Usage) {
    // The usage rows, then the account when there is one: told apart by name.
    EachChild(Reader, [&](TCommandReader& Child) {
        // Children are told apart by element name; any other name is skipped, and a second account
        // element would replace the first.
        if (Child.CurrentNodeName() == AccountElement) {
            Usage.Account = ReadRecord(Child, AccountFields);
            Usage.HasAccount = true;
        } else if (Child.CurrentNodeName() == QuotaUsageElement) {
            Usage.Rows.push_back(ReadRecord(Child, QuotaUsageFields));
        }
    });
}

void ReadAccountItems(TCommandReader& Reader, TAccountRecords& Accounts) {
    EachRecord(Reader, AccountFields,
               [&](TAccountRecord&& Record) { Accounts.push_back(std::move(Record)); });
}

void ReadLedgerItems(TCommandReader& Reader, TLedgerRecords& Rows) {
    EachRecord(Reader, LedgerFields, [&](TLedgerRecord&& Record) { Rows.push_back(std::move(Record)); });
}

void ReadPrinterGates(TCommandReader& Reader, TPrinterGates& Gates) {
    // A refused reply leaves Answered false and Gates as it was; nothing is read from it.
    Gates.Answered = Reader.Status();
    if (!Gates.Answered) return;
    EachRecord(Reader, PrinterGateFields,
               [&](TPrinterGateRecord&& Record) { Gates.Gates.push_back(std::move(Record)); });
}

void ReadCentralStatus(TCommandReader& Reader, TCentralStatusRecord& Status) {
    // Replaces Status whole with the record read from the current element, not from a child.
    Status = ReadRecord(Reader, CentralStatusFields);
}

void ReadSiteHistory(TCommandReader& Reader, TSiteHistoryRecords& Rows) {
    EachRecord(Reader, SiteHistoryFields,
               [&](TSiteHistoryRecord&& Record) { Rows.push_back(std::move(Record)); });
}

void ReadSiteUsage(TCommandReader& Reader, TSiteUsageRecords& Rows) {
    EachRecord(Reader, UsageFields, [&](TUsageRecord&& Record) { Rows.push_back(std::move(Record)); });
}

void ReadSiteBalances(TCommandReader& Reader, TSiteBalanceRecords& Balances) {
    EachRecord(Reader, SiteBalanceFields,
               [&](TSiteBalanceRecord&& Record) { Balances.push_back(std::move(Record)); });
}

void ReadUsageSeries(TCommandReader& Reader, TUsageSeries& Series) {
    // Same refusal check as ReadPrinterGates; Points is reserved only for an answered reply.
    Series.Answered = Reader.Status();
    if (!Series.Answered) return;
    Series.Points.reserve(static_cast<size_t>(Reader.ItemCount()));
    EachRecord(Reader, UsagePointFields,
               [&](TUsagePointRecord&& Point) { Series.Points.push_back(std::move(Point)); });
}

void ReadQuotaStatusItems(TCommandReader& Reader, TQuotaStatusRecords& Rows) {
    EachRecord(Reader, QuotaStatusFields, [&](TQuotaStatusRecord&& Row) { Rows.push_back(std::move(Row)); });
}
