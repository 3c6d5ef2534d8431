/*
 * Runs a background thread that ships this service's outbox to the central PostgreSQL store.
 * Connect opens the connection, ensures the schema, claims the identity (backfilling on a first
 * claim), creates the temporary tables, drops what the store already has and catches up on
 * unqueued rows. ShipQueued then reads batches and has Send COPY each table into its temporary
 * table and upsert from it, all in one transaction that also advances shipped_seq. FLock guards
 * the stop and wake flags, the status fields and the once-only log flags, while FConnectionLock
 * guards FConnection so the destructor can cancel a query in progress. Failures are sorted into
 * refused, unreachable and local, each with its own retry and logging.
 */
#include "CentralShipper.h"

#include <fmt/format.h>

#include <array>
#include <future>
#include <pqxx/pqxx>

#include "CentralConnection.h"
#include "CentralIdentity.h"
#include "CentralOutbox.h"
#include "CentralSchema.h"
#include "Database.h"
#include "Logger.h"
#include "ProcessObjects.h"

// A cell goes into COPY as its text, escaped by libpqxx, or as null. The
// members are the names libpqxx calls.
// NOLINTBEGIN(readability-identifier-naming)
namespace pqxx {
// Tells stream_to how to write a cell. A cell with Null set goes in as NULL, and any other cell
// goes in as its Text, which libpqxx escapes for COPY.
template <>
struct string_traits<TCentralCell> {
    static constexpr const char* name() noexcept { return "TCentralCell"; }
    static constexpr bool has_null() noexcept { return true; }
    static bool is_null(const TCentralCell& Cell) { return Cell.Null; }
    static TCentralCell null() { return {std::string(), true}; }
    static void from_string(const char Text[], TCentralCell& Cell) { Cell = {Text, false}; }
    static std::string to_string(const TCentralCell& Cell) { return Cell.Text; }
};
}  // namespace pqxx
// NOLINTEND(readability-identifier-naming)

namespace {

constexpr std::chrono::milliseconds PollInterval{250};
// The retry delay after a failure doubles from FirstRetry up to LastRetry: 1, 2, 4, … 32, 60, 60
// seconds.
constexpr std::chrono::seconds FirstRetry{1};
constexpr std::chrono::seconds LastRetry{60};

std::string TempTable(const TCentralTableSpec& Spec) { return std::string("quorvel_") + Spec.Name + "_in"; }

std::string ColumnList(const TCentralTableSpec& Spec) {
    std::string Result;
    for (const char* Column : Spec.Columns) Result += (Result.empty() ? "" : ", ") + std::string(Column);
    return Result;
}

// The temporary tables take a batch's rows; they empty at every commit.
void MakeTempTables(pqxx::connection& Raw) {
    pqxx::work Tx(Raw, "central_temp_tables");
    for (TCentralTable Table : CentralTables) {
        const TCentralTableSpec& Spec = CentralTableSpec(Table);
        // Each temporary table copies its central table's shipped columns, without server_id, and
        // has no rows. IF NOT EXISTS allows a repeat on the same session, and ON COMMIT DELETE
        // ROWS empties it after each batch's transaction.
        Tx.exec("CREATE TEMP TABLE IF NOT EXISTS " + TempTable(Spec) + " ON COMMIT DELETE ROWS AS SELECT " +
                ColumnList(Spec) + " FROM " + Spec.Name + " WITH NO DATA");
    }
    Tx.commit();
}

// Updates every shipped column except local_id, which with server_id forms the conflict key. A row
// shipped again, for example after it changed locally, replaces the central copy. ServerID is
// inlined unquoted: ClaimIdentity has already checked that it is a UUID on this connection.
std::string UpsertOf(const TCentralTableSpec& Spec, const std::string& ServerID) {
    std::string Updates;
    for (const char* Column : Spec.Columns) {
        if (std::string(Column) == "local_id") continue;
        Updates += (Updates.empty() ? "" : ", ") + fmt::format("{0} = EXCLUDED.{0}", Column);
    }
    const std::string Columns = ColumnList(Spec);
    return fmt::format(
        "INSERT INTO {0} (server_id, {1}) SELECT '{2}'::uuid, {1} FROM {3} ON CONFLICT (server_id, local_id) "
        "DO "
        "UPDATE SET {4}",
        Spec.Name, Columns, ServerID, TempTable(Spec), Updates);
}

// COPY takes a row as a tuple of fixed size: one per table.
template <size_t N>
void CopyRows(pqxx::work& Tx, const std::string& Table, std::vector<TCentralRow>& Rows) {
    pqxx::stream_to Stream(Tx, Table);
    std::array<TCentralCell, N> Cells;
    for (TCentralRow& Row : Rows) {
        // The tuple size is fixed at compile time, so a row of another length is refused instead
        // of being sent misaligned.
        if (Row.size() != N) throw ESeriousError("A row for " + Table + " has the wrong number of values");
        // The cells are moved out, which leaves the batch's rows hollow; Send uses each batch
        // once.
        for (size_t I = 0; I < N; ++I) Cells[I] = std::move(Row[I]);
        Stream << Cells;
    }
    Stream.complete();
}

void CopyInto(pqxx::work& Tx, TCentralTable Table, std::vector<TCentralRow>& Rows) {
    const std::string Name = TempTable(CentralTableSpec(Table));
    switch (Table) {
        case TCentralTable::Job:
            // These sizes are the column counts of the job, event and ledger entries in the
            // outbox's table list.
            CopyRows<16>(Tx, Name, Rows);
            break;
        case TCentralTable::Event:
            CopyRows<4>(Tx, Name, Rows);
            break;
        case TCentralTable::Ledger:
            CopyRows<12>(Tx, Name, Rows);
            break;
    }
}

void Tell(TLogMessageType Type, const std::string& Message) noexcept {
    if (!Logger) return;
    try {
        Logger->Log(Type, Message);
    } catch (...) {
        // The event log's own failure must not stop shipping.
    }
}

}  // namespace

TCentralShipper::TCentralShipper(std::string DatabasePath, TCentralOptions Options)
    : FDatabasePath(std::move(DatabasePath)), FOptions(std::move(Options)) {
    FDatabase = std::make_unique<TServiceDatabase>(FDatabasePath);
    FOutbox = std::make_unique<TCentralOutbox>(*FDatabase);
    // The thread starts last so that Run finds FDatabase and FOutbox already built.
    FThread = std::thread([this] { Run(); });
}

TCentralShipper::~TCentralShipper() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Setting FStop under FLock and then notifying ends any Pause; cancelling the current
        // connection under FConnectionLock ends a query the thread is blocked in, so the join does
        // not wait for the network.
        FStop = true;
    }
    FWakeUp.notify_all();
    {
        std::lock_guard<std::mutex> Guard(FConnectionLock);
        if (FConnection) FConnection->Cancel();
    }
    if (FThread.joinable()) FThread.join();
}

void TCentralShipper::Wake() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FWoken = true;
    }
    FWakeUp.notify_all();
}

bool TCentralShipper::Stopping() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FStop;
}

void TCentralShipper::Pause(std::chrono::milliseconds Duration, bool Wakeable) {
    std::unique_lock<std::mutex> Guard(FLock);
    // Stop always ends the wait early, and Wake ends it only when Wakeable. FWoken is cleared on
    // every return, so a wake that arrives during a non-wakeable pause is forgotten.
    FWakeUp.wait_for(Guard, Duration, [&] { return FStop || (Wakeable && FWoken); });
    FWoken = false;
}

TCentralStatusRecord TCentralShipper::Status() const {
    TCentralStatusRecord Status;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        Status.State = FState;
        Status.Message = FMessage;
        Status.Shipped = FShipped;
        Status.LastShipped = FLastShipped;
    }
    // The identity fields are fixed after construction and need no lock.
    Status.ServerID = FOptions.ServerID;
    Status.ServerName = FOptions.ServerName;
    try {
        const TOutboxQueue Queue = FOutbox->Queue();
        Status.Queued = Queue.Entries;
        Status.Oldest = Queue.Oldest;
        if (Queue.Oldest != 0)
            Status.LagSeconds = static_cast<uint32_t>(std::max(0.0, (Now() - Queue.Oldest) * 86400.0 + 0.5));
    } catch (const std::exception&) {
        // The queue cannot be read now; the rest still says where shipping stands.
    }
    return Status;
}

void TCentralShipper::Run() {
    std::chrono::seconds Retry = FirstRetry;
    while (!Stopping()) {
        try {
            // FConnection is null at the start and after each Disconnect, so a full Connect
            // (schema, claim, catch-up) runs again after every central failure, but not after a
            // local one.
            if (!FConnection) Connect();
            ShipQueued();
            Retry = FirstRetry;
            if (FToldLocal) {
                std::lock_guard<std::mutex> Guard(FLock);
                // A successful pass re-arms the local-failure warning for the next time it
                // happens.
                FToldLocal = false;
            }
            CheckLag();
            Pause(PollInterval, true);
        } catch (const ECentralRefused& E) {
            Disconnect();
            Refused(E.what());
            CheckLag();
            // A refusal needs someone to act, so it is retried only every LastRetry, and Wake does
            // not shorten the wait.
            Pause(LastRetry, false);
        } catch (const ECentralError& E) {
            Disconnect();
            Away(E.what());
            CheckLag();
            Pause(Retry, false);
            Retry = std::min(Retry * 2, LastRetry);
        } catch (const std::exception& E) {
            // The local database (locked for long, disk full): the rows wait
            // where they are; the central connection may stay.
            LocalFailure(E.what());
            Pause(Retry, false);
            Retry = std::min(Retry * 2, LastRetry);
        }
    }
    Disconnect();
}

void TCentralShipper::Connect() {
    auto Connection = std::make_unique<TCentralConnection>(FOptions);
    {
        std::lock_guard<std::mutex> Guard(FConnectionLock);
        // FConnection is published before any query so that the destructor can cancel schema setup
        // or claiming.
        FConnection = std::move(Connection);
    }
    EnsureCentralSchema(*FConnection);
    const TCentralClaim Claim = ClaimIdentity(*FConnection, [&] { FOutbox->Backfill(); });
    try {
        MakeTempTables(FConnection->Raw());
    } catch (...) {
        RethrowAsCentralError("Preparing to ship to the central store");
    }
    // This drops entries the store recorded as shipped but that are still local, for example when
    // the process died between a commit and the Drop.
    FOutbox->Drop(Claim.ShippedSeq);
    // A first claim has just backfilled every row, so CatchUp would find nothing more to queue.
    if (!Claim.FirstClaim) CatchUp();
    Connected();
}

// Rows recorded while no central store was set were queued by no trigger:
// whatever lies past the last row of each kind the store holds is queued now.
void TCentralShipper::CatchUp() {
    std::array<int64_t, 3> Last{};
    try {
        pqxx::read_transaction Tx(FConnection->Raw(), "central_catch_up");
        const std::string Server = Tx.quote(FOptions.ServerID) + "::uuid";
        const std::array<const char*, 3> Tables{"job", "event", "ledger"};
        // The highest local_id the store holds for each kind, or 0 if it holds none; everything
        // above these values is queued, and rows at or below them that were never queued stay
        // unshipped.
        for (size_t I = 0; I < Tables.size(); ++I)
            Last[I] = Tx.exec(fmt::format("SELECT coalesce(max(local_id), 0) FROM {} WHERE server_id = {}",
                                          Tables[I], Server))[0][0]
                          .as<int64_t>();
    } catch (...) {
        RethrowAsCentralError("Reading what the central store holds of this service");
    }
    FOutbox->QueueAbove(Last[0], Last[1], Last[2]);
}

void TCentralShipper::Disconnect() {
    std::unique_ptr<TCentralConnection> Gone;
    {
        std::lock_guard<std::mutex> Guard(FConnectionLock);
        // The connection is destroyed after FConnectionLock is released, when Gone leaves scope,
        // so closing it never blocks the destructor's cancel path.
        Gone = std::move(FConnection);
    }
}

// Ships until the outbox is empty. While a full batch is in PostgreSQL's
// hands the next one is read from the local file, so the two overlap.
void TCentralShipper::ShipQueued() {
    TOutboxBatch Batch = FOutbox->Read(BatchEntries);
    while (Batch.Entries > 0 && !Stopping()) {
        std::future<TOutboxBatch> Next;
        // Only a full batch implies that more may be waiting, so prefetching is done only then.
        // The prefetch starts from this batch's LastSeq because the Drop has not happened yet.
        if (Batch.Entries == BatchEntries)
            Next = std::async(std::launch::async,
                              [this, After = Batch.LastSeq] { return FOutbox->Read(BatchEntries, After); });
        Send(Batch);  // a failure waits for Next in its destructor
        // Committed: the central store has these entries. Should the process
        // die before this delete, the next connection drops them by shipped_seq.
        FOutbox->Drop(Batch.LastSeq);
        {
            std::lock_guard<std::mutex> Guard(FLock);
            FShipped += static_cast<uint32_t>(Batch.RowCount());
            FLastShipped = Now();
        }
        // When no prefetch was started, the next read finds whatever was queued while sending; an
        // empty read ends the loop.
        Batch = Next.valid() ? Next.get() : FOutbox->Read(BatchEntries);
    }
}

void TCentralShipper::Send(TOutboxBatch& Batch) {
    try {
        pqxx::work Tx(FConnection->Raw(), "central_ship");
        for (TCentralTable Table : CentralTables) {
            std::vector<TCentralRow>& Rows = Batch.Rows[static_cast<size_t>(Table)];
            // A table with no rows in the batch gets no COPY or upsert.
            if (Rows.empty()) continue;
            CopyInto(Tx, Table, Rows);
            Tx.exec(UpsertOf(CentralTableSpec(Table), FOptions.ServerID));
        }
        // GREATEST keeps shipped_seq from moving backwards. The update goes in the same
        // transaction as the rows, so the rows and the store's record of them commit together.
        const pqxx::result Moved = Tx.exec(
            fmt::format("UPDATE server SET shipped_seq = GREATEST(shipped_seq, {}), last_seen = now() "
                        "WHERE server_id = '{}'::uuid",
                        Batch.LastSeq, FOptions.ServerID));
        if (Moved.affected_rows() != 1)
            throw ECentralError("This service's row in the central store's server table is gone");
        Tx.commit();
    } catch (...) {
        RethrowAsCentralError("Shipping rows to the central store");
    }
}

void TCentralShipper::CheckLag() {
    // A LagWarning of zero or less turns the warning off.
    if (FOptions.LagWarning.count() <= 0) return;
    TOutboxQueue Queue;
    try {
        Queue = FOutbox->Queue();
    } catch (const std::exception&) {
        return;  // said by the shipping itself
    }
    const double Seconds = Queue.Oldest == 0 ? 0 : (Now() - Queue.Oldest) * 86400.0;
    const bool Late = Seconds > static_cast<double>(FOptions.LagWarning.count());
    bool Warn = false;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // The warning is logged only when the queue becomes late. FToldLag follows the current
        // state, so the warning is logged again only after the queue has caught up and then fallen
        // behind once more.
        Warn = Late && !FToldLag;
        FToldLag = Late;
    }
    if (Warn)
        Tell(lmWarning,
             fmt::format("Rows for the central store have waited more than {} ({} waiting): {}",
                         FOptions.LagWarning.count() % 60 == 0
                             ? fmt::format("{} minutes", FOptions.LagWarning.count() / 60)
                             : fmt::format("{} seconds", FOptions.LagWarning.count()),
                         Queue.Entries,
                         Status().Message.empty() ? "the central store takes them more slowly than this "
                                                    "service records them"
                                                  : Status().Message));
}

void TCentralShipper::Connected() {
    bool WasAway = false;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // A return is announced only after an away or refused state was logged.
        WasAway = FToldAway || FToldRefused;
        FState = "connected";
        FMessage.clear();
        FToldAway = false;
        FToldRefused = false;
    }
    if (WasAway) Tell(lmInfo, "The central store is reachable again; shipping this service's rows resumes");
}

void TCentralShipper::Away(const std::string& Reason) {
    bool First = false;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Only the first failure of an outage is logged; later retries only update the status
        // message.
        First = !FToldAway;
        FState = "away";
        FMessage = Reason;
        FToldAway = true;
        FToldRefused = false;
    }
    if (First)
        Tell(lmWarning,
             "The central store cannot be reached; this service keeps its rows and ships them when it is "
             "back. " +
                 Reason);
}

void TCentralShipper::Refused(const std::string& Reason) {
    bool First = false;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Unlike Away, a refusal with a different reason is logged again.
        First = !FToldRefused || FMessage != Reason;
        FState = "refused";
        FMessage = Reason;
        FToldRefused = true;
        FToldAway = false;
    }
    if (First) Tell(lmError, Reason);
}

void TCentralShipper::LocalFailure(const std::string& Reason) {
    bool First = false;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // FToldLocal is cleared by Run after a successful pass, so each spell of local failures is
        // logged once.
        First = !FToldLocal;
        FToldLocal = true;
    }
    if (First) Tell(lmWarning, "Shipping to the central store waits for this service's database: " + Reason);
}
