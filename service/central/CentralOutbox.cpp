/*
 * Reads the local SQLite outbox in batches of rows converted to COPY text form, drops entries once
 * the central store has them, queues rows that no trigger queued, and reports the queue's length.
 * LocalTables is the single description of each shipped table: its outbox kind, the local FROM
 * clause, and each column's central name, local expression and kind. MakeSpecs turns it into the
 * central-side specs, and Read uses it to build the SELECTs. Every public method except Drop holds
 * the database's lock guard. Read and QueueAbove each run in one transaction that is rolled back
 * on any failure before the exception is rethrown.
 */
#include "CentralOutbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "SQLiteDB.h"
#include "StatementGuard.h"

namespace {

// Decides how Cell converts a local value to the text PostgreSQL takes for the column's type.
enum class TCellKind { Int, BigInt, Double, Bool, Text, Timestamp };

struct TColumn {
    const char* Central;
    const char* Local;  // the expression in the local SELECT
    TCellKind Kind;
};

struct TLocalTable {
    TCentralTable Table;
    const char* Kind;  // OUTBOX.KIND
    const char* From;  // FROM ... (R is the row's table, P its printer)
    std::vector<TColumn> Columns;
};

const std::vector<TLocalTable>& LocalTables() {
    // The order here must match the TCentralTable enum (Job, Event, Ledger): CentralTableSpec and
    // Batch.Rows are indexed by the enum's value, and the column counts (16, 4, 12) must match the
    // CopyRows sizes the shipper uses for each table.
    static const std::vector<TLocalTable> Tables = {
        {TCentralTable::Job,
         "job",
         "JOB R LEFT JOIN PRINTER P ON P.ID = R.PRINTER_ID",
         {{"local_id", "R.ID", TCellKind::BigInt},
          {"user_name", "R.USER_NAME", TCellKind::Text},
          {"computer_name", "R.COMPUTER_NAME", TCellKind::Text},
          {"document_name", "R.DOCUMENT_NAME", TCellKind::Text},
          {"document_date", "R.DOCUMENT_DATE", TCellKind::Timestamp},
          {"page_count", "R.PAGE_COUNT", TCellKind::Int},
          {"page_copies", "R.PAGE_COPIES", TCellKind::Int},
          {"page_total", "R.PAGE_TOTAL", TCellKind::Int},
          {"job_color", "R.JOB_COLOR", TCellKind::Bool},
          {"job_duplex", "R.JOB_DUPLEX", TCellKind::Bool},
          {"job_id", "R.JOB_ID", TCellKind::BigInt},
          {"job_cost", "R.JOB_COST", TCellKind::Double},
          {"page_width", "R.PAGE_WIDTH", TCellKind::Int},
          {"page_height", "R.PAGE_HEIGHT", TCellKind::Int},
          {"printer_id", "R.PRINTER_ID", TCellKind::Int},
          {"printer_name", "P.PRINTER_NAME", TCellKind::Text}}},
        {TCentralTable::Event,
         "event",
         "EVENT R",
         {{"local_id", "R.ID", TCellKind::BigInt},
          {"message_date", "R.MESSAGE_DATE", TCellKind::Timestamp},
          {"message_type", "R.MESSAGE_TYPE", TCellKind::Int},
          {"message_text", "R.MESSAGE_TEXT", TCellKind::Text}}},
        {TCentralTable::Ledger,
         "ledger",
         "LEDGER R LEFT JOIN PRINTER P ON P.ID = R.PRINTER_ID",
         {{"local_id", "R.ID", TCellKind::BigInt},
          {"entry_date", "R.ENTRY_DATE", TCellKind::Timestamp},
          {"user_name", "R.USER_NAME", TCellKind::Text},
          {"kind", "R.KIND", TCellKind::Text},
          {"amount", "R.AMOUNT", TCellKind::BigInt},
          {"pages", "R.PAGES", TCellKind::Int},
          {"printer_id", "R.PRINTER_ID", TCellKind::Int},
          {"printer_name", "P.PRINTER_NAME", TCellKind::Text},
          {"job_id", "R.JOB_ID", TCellKind::BigInt},
          {"job_date", "R.JOB_DATE", TCellKind::Timestamp},
          {"reason", "R.REASON", TCellKind::Text},
          {"console_user", "R.CONSOLE_USER", TCellKind::Text}}},
    };
    return Tables;
}

std::vector<TCentralTableSpec> MakeSpecs() {
    std::vector<TCentralTableSpec> Specs;
    for (const TLocalTable& Table : LocalTables()) {
        // Name is the outbox kind string, which must also be the central table's name; the columns
        // keep LocalTables' order, so a spec lists the cells in the same order Read produces them.
        TCentralTableSpec Spec{Table.Kind, {}};
        for (const TColumn& Column : Table.Columns) Spec.Columns.push_back(Column.Central);
        Specs.push_back(Spec);
    }
    return Specs;
}

// The rows named by the batch's entries, each once.
std::string SelectOf(const TLocalTable& Table) {
    std::string Columns;
    for (const TColumn& Column : Table.Columns)
        Columns += (Columns.empty() ? "" : ", ") + std::string(Column.Local);
    // The IN subquery names a row once even when several outbox entries in the range point to it,
    // and it yields the row's current values. The two parameters are AfterSeq and LastSeq, so the
    // range is (AfterSeq, LastSeq]. A row deleted locally since it was queued matches nothing and
    // is left out.
    return fmt::format(
        "SELECT {} FROM {} WHERE R.ID IN (SELECT ROW_ID FROM OUTBOX WHERE KIND = '{}' AND SEQ > ? AND SEQ <= "
        "?) "
        "ORDER BY R.ID",
        Columns, Table.From, Table.Kind);
}

bool Digits(const std::string& Text, size_t From, size_t Count) {
    // A range that runs past the end of the text counts as not digits, which lets the callers test
    // positions without checking the length first.
    if (From + Count > Text.size()) return false;
    for (size_t I = From; I < From + Count; ++I)
        if (Text[I] < '0' || Text[I] > '9') return false;
    return true;
}

}  // namespace

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" with an optional
// fraction of up to six digits; a space or a T between date and time.
std::string CentralTimestamp(const std::string& Text) {
    // The digit check on 0..4 runs before the size check, but Digits does its own bounds check, so
    // a short text is rejected safely either way.
    if (!Digits(Text, 0, 4) || Text.size() < 10 || Text[4] != '-' || !Digits(Text, 5, 2) || Text[7] != '-' ||
        !Digits(Text, 8, 2))
        return std::string();
    // A date alone gets midnight; the hour, minute and second given in the text then overwrite
    // their places in this template. For example, "2020-01-02T03:04" becomes "2020-01-02
    // 03:04:00".
    std::string Whole = Text.substr(0, 10) + " 00:00:00";
    size_t End = 10;
    if (Text.size() > 10) {
        if ((Text[10] != ' ' && Text[10] != 'T') || !Digits(Text, 11, 2) || Text.size() < 16 ||
            Text[13] != ':' || !Digits(Text, 14, 2))
            return std::string();
        Whole.replace(11, 5, Text, 11, 5);
        End = 16;
        if (Text.size() > 16) {
            if (Text[16] != ':' || !Digits(Text, 17, 2)) return std::string();
            Whole.replace(17, 2, Text, 17, 2);
            End = 19;
        }
    }
    std::string Fraction;
    // A fraction may only follow seconds. Count is the number of digits after the dot, so "…:05."
    // (Count 0) and seven or more digits are rejected; a valid fraction is kept together with its
    // dot.
    if (End == 19 && Text.size() > 19) {
        const size_t Count = Text.size() - 20;
        if (Text[19] != '.' || Count < 1 || Count > 6 || !Digits(Text, 20, Count)) return std::string();
        Fraction = Text.substr(19);
    } else if (Text.size() != End) {
        return std::string();
    }
    // SQLToDateTime returning 0 is treated as a failed parse, which catches out-of-range parts
    // such as month 13 that match the digit shape.
    if (SQLToDateTime(Whole) == 0) return std::string();
    return Whole + Fraction;
}

namespace {

TCentralCell Cell(TSQLiteDBEx& DB, int Index, TCellKind Kind) {
    // A local NULL stays NULL whatever the column's kind.
    if (DB.GetFieldIsNull(Index)) return {std::string(), true};
    switch (Kind) {
        case TCellKind::Int: {
            const int64_t Value = DB.GetFieldAsInt64(Index);
            // Values outside the 32-bit range of a central int column are clamped to its bounds
            // rather than failing the whole COPY. For example, 5000000000 becomes 2147483647.
            const int64_t Clamped = std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max());
            return {std::to_string(Clamped)};
        }
        case TCellKind::BigInt:
            return {std::to_string(DB.GetFieldAsInt64(Index))};
        case TCellKind::Double: {
            const double Value = DB.GetFieldAsDouble(Index);
            // NaN becomes NULL, while infinities use the spellings PostgreSQL's double precision
            // input accepts.
            if (std::isnan(Value)) return {std::string(), true};
            if (std::isinf(Value)) return {Value > 0 ? "Infinity" : "-Infinity"};
            return {fmt::format("{}", Value)};
        }
        case TCellKind::Bool:
            // Any non-zero integer is true; a text value is read as an integer by GetFieldAsInt64.
            return {DB.GetFieldAsInt64(Index) != 0 ? "t" : "f"};
        case TCellKind::Text:
            return {CentralText(DB.GetFieldAsString(Index))};
        case TCellKind::Timestamp: {
            std::string Text = CentralTimestamp(DB.GetFieldAsString(Index));
            // A value that CentralTimestamp cannot read becomes NULL instead of an error in COPY.
            if (Text.empty()) return {std::string(), true};
            return {std::move(Text)};
        }
    }
    return {std::string(), true};
}

}  // namespace

const TCentralTableSpec& CentralTableSpec(TCentralTable Table) {
    // The specs are built once, on first use, from LocalTables.
    static const std::vector<TCentralTableSpec> Specs = MakeSpecs();
    return Specs[static_cast<size_t>(Table)];
}

std::string CentralText(const std::string& Text) {
    std::string Result;
    Result.reserve(Text.size());
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t Size = Text.size();
    size_t I = 0;
    while (I < Size) {
        const unsigned char C = Bytes[I];
        // NUL bytes are dropped because PostgreSQL text cannot hold them.
        if (C == 0) {
            ++I;
            continue;
        }
        if (C < 0x80) {
            Result += static_cast<char>(C);
            ++I;
            continue;
        }
        // The length of the sequence and the bounds of its second byte (no
        // overlong forms, no surrogates, nothing above U+10FFFF).
        size_t Length = 0;
        // Low and High bound only the second byte. E0 needs A0 or more (no overlong forms), ED
        // allows at most 9F (no surrogates), F0 needs 90 or more, and F4 allows at most 8F
        // (nothing above U+10FFFF). Every later continuation byte must be 80 to BF. C0, C1 and F5
        // to FF leave Length at 0 and so are always invalid.
        unsigned char Low = 0x80, High = 0xBF;
        if (C >= 0xC2 && C <= 0xDF) {
            Length = 2;
        } else if (C >= 0xE0 && C <= 0xEF) {
            Length = 3;
            if (C == 0xE0) Low = 0xA0;
            if (C == 0xED) High = 0x9F;
        } else if (C >= 0xF0 && C <= 0xF4) {
            Length = 4;
            if (C == 0xF0) Low = 0x90;
            if (C == 0xF4) High = 0x8F;
        }
        // A sequence cut off by the end of the text is invalid.
        bool Valid = Length > 0 && I + Length <= Size;
        for (size_t K = 1; Valid && K < Length; ++K) {
            const unsigned char Next = Bytes[I + K];
            Valid = K == 1 ? (Next >= Low && Next <= High) : (Next >= 0x80 && Next <= 0xBF);
        }
        if (Valid) {
            Result.append(Text, I, Length);
            I += Length;
        } else {
            // Only the lead byte is replaced and scanning resumes at the next byte. For example,
            // C3 28 becomes U+FFFD followed by "(", and three stray continuation bytes become
            // three replacement characters.
            Result += "\xEF\xBF\xBD";
            ++I;
        }
    }
    return Result;
}

TOutboxBatch TCentralOutbox::Read(size_t MaxEntries, int64_t AfterSeq) {
    TOutboxBatch Batch;
    TLockGuard<TSQLiteDBEx> Guard(FDatabase);
    // One read transaction: the entries and the rows are seen at one moment,
    // so a change made after it has an entry past LastSeq.
    FDatabase.BeginTrans();
    try {
        {
            FDatabase.OpenQuery(
                "SELECT MAX(SEQ), COUNT(*) FROM (SELECT SEQ FROM OUTBOX WHERE SEQ > ? ORDER BY SEQ LIMIT ?)");
            TStatementGuard<TSQLiteDBEx> Statement(FDatabase);
            FDatabase.SetParamAsInt64(1, AfterSeq);
            // MaxEntries 0 means LIMIT 0, which yields an empty batch.
            FDatabase.SetParamAsInt64(2, static_cast<int64_t>(MaxEntries));
            if (FDatabase.Next() && !FDatabase.GetFieldIsNull(0)) {
                Batch.LastSeq = FDatabase.GetFieldAsInt64(0);
                Batch.Entries = static_cast<size_t>(FDatabase.GetFieldAsInt64(1));
            }
            Statement.Free();
        }
        if (Batch.Entries > 0) {
            for (const TLocalTable& Table : LocalTables()) {
                std::vector<TCentralRow>& Rows = Batch.Rows[static_cast<size_t>(Table.Table)];
                FDatabase.OpenQuery(SelectOf(Table));
                TStatementGuard<TSQLiteDBEx> Statement(FDatabase);
                // The same range as the entry query, so the rows cover exactly the Entries
                // counted. Entries can exceed RowCount when a row has several entries or is gone.
                FDatabase.SetParamAsInt64(1, AfterSeq);
                FDatabase.SetParamAsInt64(2, Batch.LastSeq);
                const int Count = static_cast<int>(Table.Columns.size());
                while (FDatabase.Next()) {
                    TCentralRow Row;
                    Row.reserve(Count);
                    // Cells are read in LocalTables' column order, the order CentralTableSpec
                    // gives the shipper.
                    for (int I = 0; I < Count; ++I) Row.push_back(Cell(FDatabase, I, Table.Columns[I].Kind));
                    Rows.push_back(std::move(Row));
                }
                Statement.Free();
            }
        }
        FDatabase.CommitTrans();
    } catch (...) {
        try {
            FDatabase.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
    return Batch;
}

void TCentralOutbox::Drop(int64_t UpToSeq) {
    // Sequence numbers at or below zero name no entry; this also makes a claim's ShippedSeq of 0 a
    // no-op.
    if (UpToSeq <= 0) return;
    RunStatement(FDatabase, "DELETE FROM OUTBOX WHERE SEQ <= ?",
                 [&] { FDatabase.SetParamAsInt64(1, UpToSeq); });
}

void TCentralOutbox::QueueAbove(int64_t JobID, int64_t EventID, int64_t LedgerID) {
    TLockGuard<TSQLiteDBEx> Guard(FDatabase);
    FDatabase.BeginWriteTrans();
    try {
        const auto Queue = [&](const char* SQL, int64_t Above) {
            RunStatement(FDatabase, SQL, [&] { FDatabase.SetParamAsInt64(1, Above); });
        };
        // Each kind inserts its rows in ID order, so their entries get ascending sequence numbers,
        // and the NOT IN check means a row that is already queued gets no second entry. All three
        // kinds commit together or not at all.
        Queue(
            "INSERT INTO OUTBOX (KIND, ROW_ID) SELECT 'job', ID FROM JOB WHERE ID > ? AND ID NOT IN (SELECT "
            "ROW_ID FROM OUTBOX WHERE KIND = 'job') ORDER BY ID",
            JobID);
        // Only events whose MESSAGE_TYPE is 1 or 2 are ever queued; other events never reach the
        // central store.
        Queue(
            "INSERT INTO OUTBOX (KIND, ROW_ID) SELECT 'event', ID FROM EVENT WHERE ID > ? AND MESSAGE_TYPE "
            "IN "
            "(1, 2) AND ID NOT IN (SELECT ROW_ID FROM OUTBOX WHERE KIND = 'event') ORDER BY ID",
            EventID);
        Queue(
            "INSERT INTO OUTBOX (KIND, ROW_ID) SELECT 'ledger', ID FROM LEDGER WHERE ID > ? AND ID NOT IN "
            "(SELECT ROW_ID FROM OUTBOX WHERE KIND = 'ledger') ORDER BY ID",
            LedgerID);
        FDatabase.CommitTrans();
    } catch (...) {
        try {
            FDatabase.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
}

// With all three thresholds at zero, every row with a positive ID that is not queued yet is
// queued.
void TCentralOutbox::Backfill() { QueueAbove(0, 0, 0); }

TOutboxQueue TCentralOutbox::Queue() {
    TOutboxQueue Queue;
    TLockGuard<TSQLiteDBEx> Guard(FDatabase);
    // The outbox's entry count and the QUEUED value of its lowest-sequence entry, which is the
    // oldest entry; the subquery gives NULL on an empty outbox, so Oldest stays 0.
    FDatabase.OpenQuery("SELECT COUNT(*), (SELECT QUEUED FROM OUTBOX ORDER BY SEQ LIMIT 1) FROM OUTBOX");
    TStatementGuard<TSQLiteDBEx> Statement(FDatabase);
    if (FDatabase.Next()) {
        Queue.Entries = static_cast<uint32_t>(FDatabase.GetFieldAsInt64(0));
        if (!FDatabase.GetFieldIsNull(1)) Queue.Oldest = SQLToDateTime(FDatabase.GetFieldAsString(1));
    }
    Statement.Free();
    return Queue;
}
