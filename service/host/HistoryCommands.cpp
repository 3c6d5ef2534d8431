// Commands on the job history, the grouped usage, the event log and old jobs.
#include <optional>
#include <string>
#include <vector>

#include "CommandDispatch.h"
#include "CommonHttpServer.h"
#include "CommonTypes.h"
#include "HistoryQueries.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "RowWriters.h"
#include "RunningService.h"
#include "SQLiteDB.h"

namespace CoreCommands {

namespace {

// The filter arguments shared by the history and usage commands.
THistoryFilter ReadFilter(TCommandReader& Reader) {
    THistoryFilter Filter;
    Filter.PrinterID = Reader.ReadInteger("printer_id");
    Filter.Rows = Reader.ReadInteger("rows");
    Filter.DateFrom = Reader.ReadDateTime("date_from");
    Filter.DateTo = Reader.ReadDateTime("date_to");
    return Filter;
}

// Who asked, for the event log.
std::string ConsoleText() {
    const std::string Peer = CurrentRequestPeer();
    return Peer.empty() ? std::string("a console") : "the console at " + Peer;
}

std::string JobsText(int Count) {
    return Count == 1 ? std::string("1 job") : std::to_string(Count) + " jobs";
}

std::string PrinterText(const std::string& Name, int PrinterID) {
    return Name.empty() ? "printer " + std::to_string(PrinterID) : "printer " + Name;
}

}  // namespace

void SelHistory(TCommandReader& Reader, TCommandWriter& Writer) {
    const THistoryFilter Filter = ReadFilter(Reader);
    TBaseHistoryList List;
    SelectHistoryFrom(ServiceDatabase(), CurrentHistoryOptions(), Filter, List);
    // At most 512 bytes of tags, numbers and dates a record, and its texts
    // escaped (one character becomes at most five).
    size_t Room = 0;
    for (int I = 0; I < List.Count(); ++I)
        Room += 512 +
                5 * (List[I].UserName().size() + List[I].CompName().size() + List[I].DocumentTitle().size());
    Writer.Reserve(Room);
    // The records are written after the database lock was released.
    for (int I = 0; I < List.Count(); ++I) {
        const TBaseHistoryItem& Item = List[I];
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("job");
        Writer.WriteInteger("id", Item.ID());
        Writer.WriteString("user", Item.UserName());
        Writer.WriteString("comp", Item.CompName());
        Writer.WriteString("title", Item.DocumentTitle());
        Writer.WriteDateTime("date", Item.PrintDate());
        Writer.WriteInteger("pages", Item.PageCount());
        Writer.WriteInteger("copies", Item.Copies());
        Writer.WriteBool("color", Item.Color());
        Writer.WriteBool("duplex", Item.Duplex());
        Writer.WriteInteger("width", Item.PageWidth());
        Writer.WriteInteger("height", Item.PageHeight());
        Writer.WriteCurrency("cost", Item.Cost());
        Writer.WriteInteger("pid", Item.PrinterID());
    }
}

void SelGroupedUsage(TCommandReader& Reader, TCommandWriter& Writer) {
    const THistoryFilter Filter = ReadFilter(Reader);
    const int SortType = Reader.ReadInteger("sort");
    const int ReportType = Reader.ReadInteger("type");
    TGroupedUsageItemList List;
    SelectGroupedUsageFrom(ServiceDatabase(), CurrentHistoryOptions(), Filter, ReportType, SortType, List);
    for (int I = 0; I < List.Count(); ++I) {
        const TGroupedUsageItem& Item = List[I];
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("item");
        Writer.WriteString("group", Item.GroupField());
        Writer.WriteInteger("jobs", Item.Jobs());
        Writer.WriteInteger("color", Item.Color());
        Writer.WriteInteger("duplex", Item.Duplex());
        Writer.WriteInteger("pages", Item.Pages());
        Writer.WriteCurrency("cost", Item.Cost());
    }
}

void GetEventLog(TCommandReader&, TCommandWriter& Writer) {
    const std::vector<TEventLogEntry> Events = SelectEventLog(ServiceDatabase());
    for (const TEventLogEntry& Event : Events) {
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("event");
        Writer.WriteInteger("id", Event.ID);
        Writer.WriteString("text", Event.Text);
        Writer.WriteDateTime("date", Event.Date);
        Writer.WriteInteger("type", Event.Type);
    }
}

void ClearEventLog(TCommandReader&, TCommandWriter&) { ::ClearEventLog(ServiceDatabase()); }

void CleanupDatabase(TCommandReader& Reader, TCommandWriter& Writer) {
    const int PrinterID = Reader.ReadInteger("printer_id");
    const TDateTime Date = Reader.ReadDateTime("date");
    const std::string Printer = PrinterID == AllPrinters
                                    ? std::string("all printers")
                                    : PrinterText(PrinterRowName(ServiceDatabase(), PrinterID), PrinterID);
    const int Deleted = CleanupJobs(ServiceDatabase(), PrinterID, Date);
    Writer.WriteInteger("deleted", Deleted);
    if (Logger)
        Logger->LogInfo("Database maintenance by " + ConsoleText() + ": " + JobsText(Deleted) + " of " +
                        Printer + " printed up to and including " + DateToSQL(Date) + " deleted");
}

void DelHistoryEntry(TCommandReader& Reader, TCommandWriter& Writer) {
    const int ID = Reader.ReadInteger("id");
    const std::optional<TDeletedJob> Job = DeleteJob(ServiceDatabase(), ID);
    Writer.WriteInteger("deleted", Job ? 1 : 0);
    if (Job && Logger)
        Logger->LogInfo("History entry deleted by " + ConsoleText() + ": \"" + Job->DocumentTitle + "\" of " +
                        Job->UserName + (Job->CompName.empty() ? "" : " on " + Job->CompName) + ", printed " +
                        DateTimeToSQL(Job->Date) + " on " +
                        (Job->PrinterName.empty() ? std::string("a deleted printer") : Job->PrinterName));
}

}  // namespace CoreCommands
