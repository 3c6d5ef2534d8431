// Commands on the job history, the grouped usage, the event log and old jobs.
#include <optional>
#include <string>
#include <vector>

#include "CommandDispatch.h"
#include "CommonHttpServer.h"
#include "CommonRecordIO.h"
#include "CommonTypes.h"
#include "HistoryQueries.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "RowWriters.h"
#include "RunningService.h"
#include "SQLiteDB.h"

namespace command_handlers {

namespace {

// Who asked, for the event log.
std::string ConsoleText() {
    // An empty peer means the request did not arrive from a known console address.
    const std::string Peer = CurrentRequestPeer();
    return Peer.empty() ? std::string("a console") : "the console at " + Peer;
}

// Example: 1 gives "1 job", and 0 gives "0 jobs".
std::string JobsText(int Count) {
    return Count == 1 ? std::string("1 job") : std::to_string(Count) + " jobs";
}

// A printer without a name is shown by its ID, e.g. "printer 7".
std::string PrinterText(const std::string& Name, int PrinterID) {
    return Name.empty() ? "printer " + std::to_string(PrinterID) : "printer " + Name;
}

}  // namespace

void SelHistory(TCommandReader& Reader, TCommandWriter& Writer) {
    const THistoryRequest Request = ReadRecord(Reader, HistoryRequestFields);
    const THistoryFilter Filter{Request.PrinterID, Request.Rows, Request.DateFrom, Request.DateTo};
    TBaseHistoryList List;
    // List owns the records, and the pointers taken below stay valid because List lives until the
    // function returns.
    SelectHistoryFrom(ServiceDatabase(), CurrentHistoryOptions(), Filter, List);
    // Each item is looked up (a checked cast) once, not once per use.
    std::vector<const THistoryRecord*> Rows;
    Rows.reserve(static_cast<size_t>(List.Count()));
    for (int I = 0; I < List.Count(); ++I) Rows.push_back(&List[I].Record());
    // At most 512 bytes of tags, numbers and dates a record, and its texts
    // escaped (one character becomes at most five).
    size_t Room = 0;
    // Example: a user name of 5 characters, a computer of 8 and a title of 20 add 512 + 5 × 33 =
    // 677 bytes.
    for (const THistoryRecord* Row : Rows)
        Room += 512 + 5 * (Row->UserName.size() + Row->CompName.size() + Row->DocumentTitle.size());
    Writer.Reserve(Room);
    // The records are written after the database lock was released.
    for (const THistoryRecord* Row : Rows) WriteHistoryRecord(Writer, *Row);
}

void SelGroupedUsage(TCommandReader& Reader, TCommandWriter& Writer) {
    const TUsageRequest Request = ReadRecord(Reader, UsageRequestFields);
    const THistoryFilter Filter{Request.PrinterID, Request.Rows, Request.DateFrom, Request.DateTo};
    TGroupedUsageItemList List;
    SelectGroupedUsageFrom(ServiceDatabase(), CurrentHistoryOptions(), Filter, Request.Type, Request.Sort,
                           List);
    // Records are written straight from List, with no size reserved in advance.
    for (int I = 0; I < List.Count(); ++I) WriteUsageRecord(Writer, List[I].Record());
}

void GetEventLog(TCommandReader&, TCommandWriter& Writer) {
    for (const TEventRecord& Event : SelectEventLog(ServiceDatabase())) WriteEvent(Writer, Event);
}

// The :: names the global function, not this handler of the same name, which would otherwise call
// itself.
void ClearEventLog(TCommandReader&, TCommandWriter&) { ::ClearEventLog(ServiceDatabase()); }

void CleanupDatabase(TCommandReader& Reader, TCommandWriter& Writer) {
    const TCleanupRequest Request = ReadRecord(Reader, CleanupRequestFields);
    const int PrinterID = Request.PrinterID;
    const TDateTime Date = Request.Date;
    // The printer's name is looked up before the jobs are deleted, for the log line.
    const std::string Printer = PrinterID == AllPrinters
                                    ? std::string("all printers")
                                    : PrinterText(PrinterRowName(ServiceDatabase(), PrinterID), PrinterID);
    const int Deleted = CleanupJobs(ServiceDatabase(), PrinterID, Date);
    // The reply with the count is written before the log line, and the log is skipped without a
    // Logger.
    WriteFields(Writer, DeletedReplyFields, TDeletedReply{Deleted});
    if (Logger)
        Logger->LogInfo("Database maintenance by " + ConsoleText() + ": " + JobsText(Deleted) + " of " +
                        Printer + " printed up to and including " + DateToSQL(Date) + " deleted");
}

void DelHistoryEntry(TCommandReader& Reader, TCommandWriter& Writer) {
    const int ID = ReadRecord(Reader, ItemRequestFields).ID;
    // An empty result means no job had that ID; the reply then says 0, and nothing is logged.
    const std::optional<TDeletedJob> Job = DeleteJob(ServiceDatabase(), ID);
    WriteFields(Writer, DeletedReplyFields, TDeletedReply{Job ? 1 : 0});
    if (Job && Logger)
        Logger->LogInfo("History entry deleted by " + ConsoleText() + ": \"" + Job->DocumentTitle + "\" of " +
                        Job->UserName + (Job->CompName.empty() ? "" : " on " + Job->CompName) + ", printed " +
                        DateTimeToSQL(Job->Date) + " on " +
                        (Job->PrinterName.empty() ? std::string("a deleted printer") : Job->PrinterName));
}

}  // namespace command_handlers
