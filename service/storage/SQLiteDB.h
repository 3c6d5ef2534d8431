#pragma once
// The SQLite access layer: one connection, one statement slot per nesting
// level, texts in UTF-8, dates and date-times stored as local-time texts, and
// every SQLite failure turned into an ESQLiteException with a readable text.
//
// TSQLiteDBEx adds the connection lock: every use of the connection holds it
// for the whole life of a statement (open, bind, step, read, free). The lock is
// re-entrant; a nested Lock gives the nested user a statement slot of its own
// as soon as it opens a statement or table, so the caller's open statement
// survives (for example a row written by the logger while a query is being
// read). The nested slot is finalised by the matching Unlock.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonTypes.h"  // TLockGuard

// Date and date-time texts: "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss".
std::string DateToSQL(TDateTime Value);
std::string DateTimeToSQL(TDateTime Value);
// Accepts exactly 19 characters (date, any separator, time; separators are not
// examined) or 10 characters ("yyyy-mm-dd"); anything else, a non-numeric field
// or an impossible date or time gives 0.
TDateTime SQLToDateTime(const std::string& Text);

// The text for a SQLite result code ("Unknown DB error (%d)" for codes without one).
std::string SQLiteErrorText(int Code);

// A failure because another connection held a lock past the busy timeout:
// the same work may succeed later.
class ESQLiteBusy : public ESQLiteException {
    using ESQLiteException::ESQLiteException;
};

class TSQLiteDB {
public:
    // Opens (or creates) the file and registers the collations "USER" and
    // "USERNOCASE" and the functions "uupper" and "ulower". A subclass calls
    // InitDatabase at the end of its own constructor.
    explicit TSQLiteDB(const std::string& FileName);
    // Closes the connection; open statements and tables are released first.
    virtual ~TSQLiteDB();
    TSQLiteDB(const TSQLiteDB&) = delete;
    TSQLiteDB& operator=(const TSQLiteDB&) = delete;

    // Called first by every statement operation; nothing here.
    virtual void CheckAccess();

    // Statements.
    void ExecSQL(const std::string& SQL);  // one or more statements at once
    // Prepares the statement into the current slot; an open statement of the
    // same slot is finalised first.
    void OpenQuery(const std::string& SQL);
    // The same for a statement run again and again (the job recorder's): it
    // is compiled once and kept by the connection, and FreeQuery only resets
    // it and clears its bindings. A statement already open in another slot,
    // or one past the kept limit, is prepared afresh as by OpenQuery.
    void OpenKeptQuery(const std::string& SQL);
    size_t KeptStatements() const { return FKept.size(); }
    static constexpr size_t MaxKeptStatements = 64;
    bool Next();   // true only when a row is ready; a failed step gives false
    void Exec();   // step (checked), then reset (checked)
    void Reset();  // bindings stay
    void FreeQuery();
    // Names of the open statement, read at the first call: most statements
    // never ask, and the recorder opens several per job.
    const std::vector<std::string>& Columns() const;

    // Result tables: column names first, then the values row by row.
    void FetchTable(const std::string& SQL);
    std::string GetResultSet(int Index) const;  // a null cell gives ""; no access check
    int ResultRows() const;                     // rows of the last table, names excluded
    int ResultColumns() const;
    void CloseTable();

    // Transactions. BeginTrans defers taking the write lock until the first
    // write, and SQLite cannot wait for a lock it has to upgrade to: a
    // transaction that will write starts with BeginWriteTrans ("BEGIN
    // IMMEDIATE"), so the busy timeout covers another program's write lock.
    void BeginTrans();
    void BeginWriteTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return FInTransaction; }

    // Waits up to TimeOutMs for another connection's lock, trying again
    // every millisecond or so (no access check).
    void SetBusyTimeout(int TimeOutMs);
    int BusyTimeout() const { return FBusyTimeoutMs; }

    // PRAGMA user_version.
    int GetVersion();
    void SetVersion(int Value);
    int Version() { return GetVersion(); }

    int64_t LastInsertRowId();
    int RowsAffected();

    const std::string& FileName() const { return FFileName; }
    bool NullEmptyStrings() const { return FNullEmptyStrings; }
    void SetNullEmptyStrings(bool Value) { FNullEmptyStrings = Value; }
    bool NullZeroDateTime() const { return FNullZeroDateTime; }
    void SetNullZeroDateTime(bool Value) { FNullZeroDateTime = Value; }

    // Parameters, numbered from 1.
    void SetParamAsInt(int Index, int32_t Value);
    void SetParamAsInt64(int Index, int64_t Value);
    void SetParamAsDouble(int Index, double Value);
    void SetParamAsBool(int Index, bool Value);
    void SetParamAsString(int Index, const std::string& Value);
    // The same without a copy: Value must stay unchanged until the statement
    // is freed (a field of a record that outlives the statement).
    void SetParamAsStringRef(int Index, const std::string& Value);
    void SetParamAsDate(int Index, TDateTime Value);
    void SetParamAsDateTime(int Index, TDateTime Value);
    void ParamSetNull(int Index);

    // Columns, numbered from 0.
    int32_t GetFieldAsInt(int Index);
    int64_t GetFieldAsInt64(int Index);
    double GetFieldAsDouble(int Index);
    bool GetFieldAsBool(int Index);
    std::string GetFieldAsString(int Index);
    bool GetFieldIsNull(int Index);
    int GetFieldType(int Index);  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    TDateTime GetFieldAsDateTime(int Index);
    TDateTime GetFieldAsDate(int Index);

    // Raises ESQLiteException for any result other than OK, ROW and DONE.
    void Check(int Result);
    // The primary result code of the connection's last failed call.
    int LastErrorCode() const;
    // Whether that failure was another connection holding a lock (busy or
    // locked): the same work may succeed later.
    bool LastErrorWasBusy() const;
    [[noreturn]] void RaiseError(int Result);

    sqlite3* Handle() const { return FDBHandle; }

protected:
    // Prepares a new database; the most-derived constructor calls it once.
    virtual void InitDatabase() = 0;

    // The nesting level whose statement slot is in use (TSQLiteDBEx: its lock count).
    virtual int NestingLevel() const { return 0; }
    // Finalises the slots opened above the given nesting level.
    void ReleaseSlotsAbove(int Level);

private:
    struct TSlot {
        int Level = 0;
        sqlite3_stmt* PrepStmt = nullptr;
        bool Kept = false;  // owned by FKept: reset, never finalised, on release
        // Read at the first Columns() call; empty until then.
        mutable std::optional<std::vector<std::string>> Columns;
        char** ResultSet = nullptr;
        int ResultRows = 0;
        int ResultColumns = 0;
    };
    TSlot& CurrentSlot();
    const TSlot& CurrentSlot() const;
    TSlot& SlotForOpening();
    sqlite3_stmt* Statement();  // the open statement, or ESQLiteException
    static void ReleaseSlot(TSlot& Slot);
    static void ReleaseStatement(TSlot& Slot);

    std::vector<TSlot> FSlots;
    std::unordered_map<std::string, sqlite3_stmt*> FKept;
    sqlite3* FDBHandle = nullptr;
    bool FInTransaction = false;
    std::string FFileName;
    bool FNullEmptyStrings = false;
    bool FNullZeroDateTime = false;
    // The busy handler's state: the time allowed and when this wait began.
    int FBusyTimeoutMs = 0;
    std::chrono::steady_clock::time_point FBusySince;
    static int BusyHandler(void* Database, int Count);
};

class TSQLiteDBEx : public TSQLiteDB {
public:
    explicit TSQLiteDBEx(const std::string& FileName) : TSQLiteDB(FileName) {}

    // Enter the connection lock (re-entrant), then count it.
    void Lock();
    // Uncount, release the statement slots of this level, then leave the lock.
    // An Unlock by a thread that does not hold the lock only counts (the next
    // access then fails with "Database locking is not balanced").
    void Unlock();
    // BasicLockable, for std::lock_guard and TLockGuard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // "Database access requires locking" at count 0 or for a thread that does
    // not hold the lock, "Database locking is not balanced" below 0.
    void CheckAccess() override;

protected:
    int NestingLevel() const override { return FHeld; }

private:
    std::atomic<int32_t> FLockCount{0};
    std::recursive_mutex FCriticalSection;
    std::atomic<std::thread::id> FOwner{};
    int FHeld = 0;  // nesting of the owning thread; read and written by it only
};
