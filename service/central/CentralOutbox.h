#pragma once
// The local side of shipping: the outbox of this service's database read in
// batches (each row named once, with its values as they are now), entries
// dropped once the central store has them, the backfill of rows recorded
// before a central store was set, and how long the queue is.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonDateTime.h"

class TSQLiteDBEx;

// One value of a row as COPY takes it (text form), or null.
struct TCentralCell {
    std::string Text;
    bool Null = false;
};
using TCentralRow = std::vector<TCentralCell>;

enum class TCentralTable { Job, Event, Ledger };
inline constexpr std::array<TCentralTable, 3> CentralTables = {TCentralTable::Job, TCentralTable::Event,
                                                               TCentralTable::Ledger};

// A central table as the shipper fills it: its name, and its columns after
// server_id (local_id first) in the order the outbox gives a row's cells.
struct TCentralTableSpec {
    const char* Name;
    std::vector<const char*> Columns;
};
const TCentralTableSpec& CentralTableSpec(TCentralTable Table);

struct TOutboxBatch {
    // The entries up to this sequence number are covered by the rows.
    int64_t LastSeq = 0;
    size_t Entries = 0;
    // The rows per table (CentralTables order); a row gone locally is not there.
    std::array<std::vector<TCentralRow>, 3> Rows;
    size_t RowCount() const { return Rows[0].size() + Rows[1].size() + Rows[2].size(); }
};

struct TOutboxQueue {
    uint32_t Entries = 0;
    TDateTime Oldest = 0;  // when the oldest entry was queued; 0: none
};

class TCentralOutbox {
public:
    // Works on the given connection (not owned), under its lock.
    explicit TCentralOutbox(TSQLiteDBEx& Database) : FDatabase(Database) {}

    // The first MaxEntries entries after AfterSeq and the current values of
    // the rows they name, read in one snapshot. Texts that are not UTF-8 are
    // repaired, dates that are not dates become null: the central store
    // refuses both.
    TOutboxBatch Read(size_t MaxEntries, int64_t AfterSeq = 0);
    // Removes the entries up to UpToSeq: the central store has them.
    void Drop(int64_t UpToSeq);
    // Queues every job, warning and error event and ledger row not queued yet.
    void Backfill();
    // Queues the rows past the last of each kind the central store holds
    // (the local IDs given) that are not queued yet: rows recorded while no
    // central store was set, which no trigger queued.
    void QueueAbove(int64_t JobID, int64_t EventID, int64_t LedgerID);
    TOutboxQueue Queue();

private:
    TSQLiteDBEx& FDatabase;
};

// Text as PostgreSQL takes it: malformed UTF-8 sequences become U+FFFD and
// NUL characters are left out.
std::string CentralText(const std::string& Text);
// A local date or date-time as PostgreSQL's timestamp takes it
// ("yyyy-mm-dd hh:nn:ss" and a fraction if there was one); "" for a text
// that is not one.
std::string CentralTimestamp(const std::string& Text);
