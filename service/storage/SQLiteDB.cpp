/*
 * Wraps one SQLite connection: opening it, error texts, transactions, a busy handler, binding
 * parameters, reading columns, and converting dates to and from text. Statements live in slots in
 * FSlots, one slot per nesting level. A query opened at a deeper level therefore leaves alone the
 * rows an outer caller is stepping through, and binding and reading always act on the last slot.
 * Statements opened with OpenKeptQuery are prepared once, cached by their SQL text, and only reset
 * when they are released. TSQLiteDBEx adds a lock that records its owning thread, its CheckAccess
 * requires the caller to hold that lock, and leaving a lock level releases the slots opened
 * deeper.
 */
#include "SQLiteDB.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <thread>

#include "SQLiteText.h"

namespace {

// The texts of the primary result codes 0 to 23, indexed by code. SQLiteErrorText checks the range
// before it reads this table.
const char* const ErrorTexts[] = {
    "Successful result",                           // 0
    "SQL error or missing database",               // 1
    "An internal logic error in SQLite",           // 2
    "Access permission denied",                    // 3
    "Callback routine requested an abort",         // 4
    "The database file is locked",                 // 5
    "A table in the database is locked",           // 6
    "A malloc() failed",                           // 7
    "Attempt to write a readonly database",        // 8
    "Operation terminated by sqlite_interrupt()",  // 9
    "Disk I/O error occurred",                     // 10
    "The database disk image is malformed",        // 11
    "(Internal Only) Table or record not found",   // 12
    "Insertion failed because database is full",   // 13
    "Unable to open the database file",            // 14
    "Database lock protocol error",                // 15
    "(Internal Only) Database table is empty",     // 16
    "The database schema changed",                 // 17
    "Too much data for one row of a table",        // 18
    "Abort due to constraint violation",           // 19
    "Data type mismatch",                          // 20
    "Library used incorrectly",                    // 21
    "Used OS features not supported on host",      // 22
    "Authorization denied",                        // 23
};

bool IsPassingResult(int Result) {
    // ROW and DONE are normal results of a step, so they pass as well as OK.
    return Result == SQLITE_OK || Result == SQLITE_ROW || Result == SQLITE_DONE;
}

// The error text of Result, with the message SQLite wrote to Error (freed here) when it wrote one.
[[noreturn]] void ThrowWithMessage(int Result, char* Error) {
    std::string Message = SQLiteErrorText(Result);
    if (Error) {
        Message += ": ";
        Message += Error;
        sqlite3_free(Error);
    }
    throw ESQLiteException(Message);
}

// Digits of Text from 0-based Pos, Count of them; false when one is not a digit.
bool ReadNumber(const std::string& Text, size_t Pos, size_t Count, int& Value) {
    // The caller must keep Pos + Count within Text; SQLToDateTime checks the length before it
    // calls this.
    Value = 0;
    for (size_t I = Pos; I < Pos + Count; ++I) {
        if (!std::isdigit(static_cast<unsigned char>(Text[I]))) return false;
        Value = Value * 10 + (Text[I] - '0');
    }
    return true;
}

}  // namespace

std::string SQLiteErrorText(int Code) {
    if (Code >= 0 && Code <= 23) return ErrorTexts[Code];
    if (Code == SQLITE_ROW) return "sqlite_step() has another row ready";
    if (Code == SQLITE_DONE) return "sqlite_step() has finished executing";
    // Any other code, an extended code above 23 among them, gets a general text that carries its
    // number.
    return fmt::format("Unknown DB error ({})", Code);
}

std::string DateToSQL(TDateTime Value) {
    const TDateTimeFields F = DecodeDateTime(Value);
    // The date is written as a zero-padded year-month-day, and the time of day is dropped.
    return fmt::format("{:04d}-{:02d}-{:02d}", F.Year, F.Month, F.Day);
}

std::string DateTimeToSQL(TDateTime Value) {
    const TDateTimeFields F = DecodeDateTime(Value);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", F.Year, F.Month, F.Day, F.Hour, F.Minute,
                       F.Second);
}

TDateTime SQLToDateTime(const std::string& Text) {
    // Only texts of exactly 10 or 19 characters are read. Digits are taken at fixed positions
    // (year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15, second 17-18), and the separator
    // characters are not compared. Every failure returns 0, the same value that a NULL column
    // gives.
    if (Text.size() != 19 && Text.size() != 10) return 0;
    int Year, Month, Day;
    if (!ReadNumber(Text, 0, 4, Year) || !ReadNumber(Text, 5, 2, Month) || !ReadNumber(Text, 8, 2, Day))
        return 0;
    // A day that doesn't exist, such as a 31st in a 30-day month, is refused here.
    if (!IsValidDate(Year, Month, Day)) return 0;
    if (Text.size() == 10) return EncodeDate(Year, Month, Day);
    int Hour, Minute, Second;
    if (!ReadNumber(Text, 11, 2, Hour) || !ReadNumber(Text, 14, 2, Minute) ||
        !ReadNumber(Text, 17, 2, Second))
        return 0;
    if (Hour > 23 || Minute > 59 || Second > 59) return 0;
    TDateTimeFields Fields;
    Fields.Year = Year;
    Fields.Month = Month;
    Fields.Day = Day;
    Fields.Hour = Hour;
    Fields.Minute = Minute;
    Fields.Second = Second;
    return EncodeDateTime(Fields);
}

// ---------------------------------------------------------------------------
// TSQLiteDB

TSQLiteDB::TSQLiteDB(const std::string& FileName) : FFileName(FileName) {
    // A base slot exists from construction onward, so CurrentSlot never reads an empty vector;
    // ReleaseSlotsAbove never removes this slot.
    FSlots.emplace_back();
    const int Result = sqlite3_open(FileName.c_str(), &FDBHandle);
    // sqlite3_open can hand back a handle even when it fails. The catch closes that handle before
    // rethrowing, because the destructor doesn't run for a constructor that throws.
    try {
        Check(Result);
        RegisterTextFunctions(FDBHandle);
    } catch (...) {
        sqlite3_close_v2(FDBHandle);
        FDBHandle = nullptr;
        throw;
    }
}

TSQLiteDB::~TSQLiteDB() {
    // Slots are released before the cache is finalised. A slot may point at a cached statement,
    // and ReleaseStatement only resets cached statements.
    for (TSlot& Slot : FSlots) ReleaseSlot(Slot);
    FSlots.clear();
    for (auto& Kept : FKept) sqlite3_finalize(Kept.second);
    FKept.clear();
    // Every statement of this object is finalised above, so the close does not
    // refuse; a destructor cannot report a failure anyway.
    if (FDBHandle) sqlite3_close_v2(FDBHandle);
}

// The base class checks nothing here; TSQLiteDBEx has its own CheckAccess that requires the lock.
void TSQLiteDB::CheckAccess() {}

void TSQLiteDB::Check(int Result) {
    if (!IsPassingResult(Result)) RaiseError(Result);
}

void TSQLiteDB::RaiseError(int Result) {
    // The connection's last message is added when SQLite has one.
    const char* Message = FDBHandle ? sqlite3_errmsg(FDBHandle) : nullptr;
    if (Message && *Message) throw ESQLiteException(SQLiteErrorText(Result) + ": " + Message);
    throw ESQLiteException(SQLiteErrorText(Result));
}

void TSQLiteDB::ReleaseStatement(TSlot& Slot) {
    if (!Slot.PrepStmt) return;
    if (Slot.Kept) {
        // Reset so that it holds no read lock and no values until its next use.
        sqlite3_reset(Slot.PrepStmt);
        sqlite3_clear_bindings(Slot.PrepStmt);
    } else {
        // A statement that isn't cached belongs to its slot alone, so it is finalised.
        sqlite3_finalize(Slot.PrepStmt);
    }
    Slot.PrepStmt = nullptr;
    Slot.Kept = false;
}

void TSQLiteDB::ReleaseSlot(TSlot& Slot) {
    ReleaseStatement(Slot);
    if (Slot.ResultSet) {
        sqlite3_free_table(Slot.ResultSet);
        Slot.ResultSet = nullptr;
    }
    Slot.Columns.reset();
    Slot.ResultRows = Slot.ResultColumns = 0;
}

void TSQLiteDB::ReleaseSlotsAbove(int Level) {
    // Pops the slots opened deeper than Level, and never the base slot.
    while (FSlots.size() > 1 && FSlots.back().Level > Level) {
        ReleaseSlot(FSlots.back());
        FSlots.pop_back();
    }
}

TSQLiteDB::TSlot& TSQLiteDB::CurrentSlot() { return FSlots.back(); }
const TSQLiteDB::TSlot& TSQLiteDB::CurrentSlot() const { return FSlots.back(); }

TSQLiteDB::TSlot& TSQLiteDB::SlotForOpening() {
    const int Level = NestingLevel();
    // A slot is pushed only when the nesting level is deeper than the last slot's. At the same
    // level the slot is reused, so a second query opened at one level replaces the first.
    if (FSlots.back().Level < Level) {
        TSlot Slot;
        Slot.Level = Level;
        FSlots.push_back(std::move(Slot));
    }
    return FSlots.back();
}

sqlite3_stmt* TSQLiteDB::Statement() {
    sqlite3_stmt* Stmt = CurrentSlot().PrepStmt;
    // Calls that need a statement throw a misuse error instead of passing a null statement to
    // SQLite.
    if (!Stmt) throw ESQLiteException(SQLiteErrorText(SQLITE_MISUSE) + ": no statement is open");
    return Stmt;
}

void TSQLiteDB::ExecSQL(const std::string& SQL) {
    CheckAccess();
    char* Error = nullptr;
    // sqlite3_exec runs every statement in the text. The error text it allocates is freed inside
    // ThrowWithMessage.
    const int Result = sqlite3_exec(FDBHandle, SQL.c_str(), nullptr, nullptr, &Error);
    if (IsPassingResult(Result)) return;
    ThrowWithMessage(Result, Error);
}

void TSQLiteDB::OpenQuery(const std::string& SQL) {
    CheckAccess();
    TSlot& Slot = SlotForOpening();
    // A statement left open in this slot would keep the file busy for ever.
    ReleaseStatement(Slot);
    Slot.Columns.reset();
    sqlite3_stmt* Stmt = nullptr;
    const int Result =
        sqlite3_prepare_v2(FDBHandle, SQL.c_str(), static_cast<int>(SQL.size()), &Stmt, nullptr);
    if (!IsPassingResult(Result)) {
        // After a failed prepare Stmt may be null; finalising a null statement does nothing.
        sqlite3_finalize(Stmt);
        RaiseError(Result);
    }
    Slot.PrepStmt = Stmt;
}

void TSQLiteDB::OpenKeptQuery(const std::string& SQL) {
    CheckAccess();
    TSlot& Slot = SlotForOpening();
    ReleaseStatement(Slot);
    Slot.Columns.reset();
    auto Found = FKept.find(SQL);
    if (Found == FKept.end()) {
        // When the cache is full, the query falls back to an ordinary statement that is finalised
        // on release, so the cache never holds more than MaxKeptStatements.
        if (FKept.size() >= MaxKeptStatements) {
            OpenQuery(SQL);
            return;
        }
        sqlite3_stmt* Stmt = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and used many
        // times.
        const int Result = sqlite3_prepare_v3(FDBHandle, SQL.c_str(), static_cast<int>(SQL.size()),
                                              SQLITE_PREPARE_PERSISTENT, &Stmt, nullptr);
        if (!IsPassingResult(Result)) {
            sqlite3_finalize(Stmt);
            RaiseError(Result);
        }
        Found = FKept.emplace(SQL, Stmt).first;
    } else {
        // A nested user of the same text must not reset the caller's rows.
        for (const TSlot& Other : FSlots)
            if (Other.PrepStmt == Found->second) {
                OpenQuery(SQL);
                return;
            }
    }
    Slot.PrepStmt = Found->second;
    Slot.Kept = true;
}

bool TSQLiteDB::Next() {
    CheckAccess();
    // Steps the current slot's statement and returns true while it has a row ready.
    return sqlite3_step(CurrentSlot().PrepStmt) == SQLITE_ROW;
}

void TSQLiteDB::Exec() {
    CheckAccess();
    sqlite3_stmt* Stmt = Statement();
    // The step's DONE result passes Check. The reset that follows lets the same statement be bound
    // and run again without being reopened.
    Check(sqlite3_step(Stmt));
    Check(sqlite3_reset(Stmt));
}

void TSQLiteDB::Reset() {
    CheckAccess();
    Check(sqlite3_reset(Statement()));
}

void TSQLiteDB::FreeQuery() {
    CheckAccess();
    TSlot& Slot = CurrentSlot();
    sqlite3_stmt* Stmt = Slot.PrepStmt;
    const bool Kept = Slot.Kept;
    // The slot is cleared before the result is checked, so a failure still leaves no statement in
    // the slot.
    Slot.PrepStmt = nullptr;
    Slot.Kept = false;
    Slot.Columns.reset();
    if (!Kept) {
        Check(sqlite3_finalize(Stmt));
        return;
    }
    // Reset reports the last step's failure as finalize does.
    const int Result = sqlite3_reset(Stmt);
    sqlite3_clear_bindings(Stmt);
    Check(Result);
}

const std::vector<std::string>& TSQLiteDB::Columns() const {
    const TSlot& Slot = CurrentSlot();
    // Column names are read once and cached. OpenQuery, OpenKeptQuery and FreeQuery clear the
    // cache, so it always belongs to the slot's current statement.
    if (!Slot.Columns) {
        Slot.Columns.emplace();
        const int Count = Slot.PrepStmt ? sqlite3_column_count(Slot.PrepStmt) : 0;
        for (int I = 0; I < Count; ++I) {
            const char* Name = sqlite3_column_name(Slot.PrepStmt, I);
            Slot.Columns->emplace_back(Name ? Name : "");
        }
    }
    return *Slot.Columns;
}

void TSQLiteDB::FetchTable(const std::string& SQL) {
    CheckAccess();
    TSlot& Slot = SlotForOpening();
    // Each FetchTable replaces the slot's previous result table and frees it first.
    if (Slot.ResultSet) {
        sqlite3_free_table(Slot.ResultSet);
        Slot.ResultSet = nullptr;
    }
    Slot.ResultRows = Slot.ResultColumns = 0;
    char* Error = nullptr;
    char** Table = nullptr;
    int Rows = 0, Cols = 0;
    const int Result = sqlite3_get_table(FDBHandle, SQL.c_str(), &Table, &Rows, &Cols, &Error);
    if (!IsPassingResult(Result)) {
        if (Table) sqlite3_free_table(Table);
        ThrowWithMessage(Result, Error);
    }
    Slot.ResultSet = Table;
    Slot.ResultRows = Rows;
    Slot.ResultColumns = Cols;
}

std::string TSQLiteDB::GetResultSet(int Index) const {
    const TSlot& Slot = CurrentSlot();
    // sqlite3_get_table puts one row of column names before the data, so R rows of C columns take
    // (R + 1) * C cells, with row r, column c at (r + 1) * C + c.
    const int Cells = (Slot.ResultRows + 1) * Slot.ResultColumns;
    if (!Slot.ResultSet || Index < 0 || Index >= Cells)
        throw ESQLiteException(fmt::format("Result set cell {} is out of range", Index));
    const char* Cell = Slot.ResultSet[Index];
    return Cell ? Cell : "";
}

int TSQLiteDB::ResultRows() const { return CurrentSlot().ResultRows; }
int TSQLiteDB::ResultColumns() const { return CurrentSlot().ResultColumns; }

void TSQLiteDB::CloseTable() {
    TSlot& Slot = CurrentSlot();
    if (Slot.ResultSet) sqlite3_free_table(Slot.ResultSet);
    Slot.ResultSet = nullptr;
    Slot.ResultRows = Slot.ResultColumns = 0;
}

void TSQLiteDB::BeginTrans() {
    // A plain BEGIN takes the write lock only at the first write; BEGIN IMMEDIATE below takes it
    // at once, so a busy error shows up at the start of the transaction.
    ExecSQL("BEGIN");
    FInTransaction = true;
}

void TSQLiteDB::BeginWriteTrans() {
    ExecSQL("BEGIN IMMEDIATE");
    FInTransaction = true;
}

// The mask keeps the primary code of an extended result code, so every busy variant compares equal
// to SQLITE_BUSY.
int TSQLiteDB::LastErrorCode() const { return FDBHandle ? sqlite3_errcode(FDBHandle) & 0xFF : SQLITE_OK; }

bool TSQLiteDB::LastErrorWasBusy() const {
    const int Code = LastErrorCode();
    return Code == SQLITE_BUSY || Code == SQLITE_LOCKED;
}

void TSQLiteDB::CommitTrans() {
    ExecSQL("COMMIT");
    FInTransaction = false;
}

void TSQLiteDB::RollbackTrans() {
    ExecSQL("ROLLBACK");
    FInTransaction = false;
}

// SQLite's own busy timeout sleeps longer the longer it waits (up to 100 ms
// a try): with a few connections deciding jobs one after the other, a
// connection that lost twice then slept while the lock was free most of the
// time, and the slowest decisions took seconds. Trying again every
// millisecond keeps the wait close to the time the lock is actually held.
int TSQLiteDB::BusyHandler(void* Database, int Count) {
    TSQLiteDB& Self = *static_cast<TSQLiteDB*>(Database);
    const auto Now = std::chrono::steady_clock::now();
    // Count is 0 on the first call of each wait, so the timeout is measured from the first
    // refusal.
    if (Count == 0) Self.FBusySince = Now;
    // Returning 0 makes SQLite give up and report the lock as busy.
    if (Now - Self.FBusySince >= std::chrono::milliseconds(Self.FBusyTimeoutMs)) return 0;
    // The first ten tries wait 200 microseconds each and later tries wait 1 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(Count < 10 ? 200 : 1000));
    return 1;
}

void TSQLiteDB::SetBusyTimeout(int TimeOutMs) {
    // A timeout of 0 or less removes the handler, so a locked file fails at once. The handler
    // receives this object as its context, and the destructor closes the connection that uses it.
    FBusyTimeoutMs = std::max(0, TimeOutMs);
    Check(TimeOutMs > 0 ? sqlite3_busy_handler(FDBHandle, &TSQLiteDB::BusyHandler, this)
                        : sqlite3_busy_handler(FDBHandle, nullptr, nullptr));
}

int TSQLiteDB::GetVersion() {
    FetchTable("PRAGMA user_version");
    const std::string Text = GetResultSet(1);
    try {
        return std::stoi(Text);
    } catch (const std::exception&) {
        throw ESQLiteException("The database version \"" + Text + "\" is not a number");
    }
}

// Value is an int, so formatting it into the text adds only digits.
void TSQLiteDB::SetVersion(int Value) { ExecSQL(fmt::format("PRAGMA user_version = {}", Value)); }

int64_t TSQLiteDB::LastInsertRowId() {
    CheckAccess();
    // The last inserted row ID belongs to the connection, not to a statement.
    return sqlite3_last_insert_rowid(FDBHandle);
}

int TSQLiteDB::RowsAffected() {
    CheckAccess();
    // Counts the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes(FDBHandle);
}

// --- parameters

void TSQLiteDB::SetParamAsInt(int Index, int32_t Value) {
    CheckAccess();
    Check(sqlite3_bind_int(Statement(), Index, Value));
}

void TSQLiteDB::SetParamAsInt64(int Index, int64_t Value) {
    CheckAccess();
    Check(sqlite3_bind_int64(Statement(), Index, Value));
}

void TSQLiteDB::SetParamAsDouble(int Index, double Value) {
    CheckAccess();
    Check(sqlite3_bind_double(Statement(), Index, Value));
}

void TSQLiteDB::SetParamAsBool(int Index, bool Value) {
    CheckAccess();
    Check(sqlite3_bind_int(Statement(), Index, Value ? 1 : 0));
}

void TSQLiteDB::SetParamAsString(int Index, const std::string& Value) {
    CheckAccess();
    // With FNullEmptyStrings set, an empty text is stored as NULL.
    if (FNullEmptyStrings && Value.empty()) {
        Check(sqlite3_bind_null(Statement(), Index));
        return;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so Value need not outlive this call.
    Check(sqlite3_bind_text(Statement(), Index, Value.data(), static_cast<int>(Value.size()),
                            SQLITE_TRANSIENT));
}

void TSQLiteDB::SetParamAsStringRef(int Index, const std::string& Value) {
    CheckAccess();
    if (FNullEmptyStrings && Value.empty()) {
        Check(sqlite3_bind_null(Statement(), Index));
        return;
    }
    // SQLITE_STATIC leaves SQLite pointing at Value's own buffer. The string must stay alive and
    // unchanged until the statement is reset, rebound or finalised.
    Check(sqlite3_bind_text(Statement(), Index, Value.data(), static_cast<int>(Value.size()), SQLITE_STATIC));
}

void TSQLiteDB::SetParamAsDate(int Index, TDateTime Value) {
    // With FNullZeroDateTime set, a zero date is stored as NULL, which GetFieldAsDateTime reads
    // back as 0.
    if (FNullZeroDateTime && Value == 0)
        ParamSetNull(Index);
    else
        SetParamAsString(Index, DateToSQL(Value));  // never empty, so never made null there
}

void TSQLiteDB::SetParamAsDateTime(int Index, TDateTime Value) {
    if (FNullZeroDateTime && Value == 0)
        ParamSetNull(Index);
    else
        SetParamAsString(Index, DateTimeToSQL(Value));  // never empty, so never made null there
}

void TSQLiteDB::ParamSetNull(int Index) {
    CheckAccess();
    Check(sqlite3_bind_null(Statement(), Index));
}

// --- columns

int32_t TSQLiteDB::GetFieldAsInt(int Index) {
    CheckAccess();
    return sqlite3_column_int(Statement(), Index);
}

int64_t TSQLiteDB::GetFieldAsInt64(int Index) {
    CheckAccess();
    return sqlite3_column_int64(Statement(), Index);
}

double TSQLiteDB::GetFieldAsDouble(int Index) {
    CheckAccess();
    return sqlite3_column_double(Statement(), Index);
}

bool TSQLiteDB::GetFieldAsBool(int Index) {
    CheckAccess();
    return sqlite3_column_int(Statement(), Index) != 0;
}

std::string TSQLiteDB::GetFieldAsString(int Index) {
    CheckAccess();
    sqlite3_stmt* Stmt = Statement();
    const unsigned char* Text = sqlite3_column_text(Stmt, Index);
    // A NULL column gives a null pointer and reads as an empty string. The length is taken after
    // the text call, so it counts the text that was returned.
    if (!Text) return "";
    return std::string(reinterpret_cast<const char*>(Text),
                       static_cast<size_t>(sqlite3_column_bytes(Stmt, Index)));
}

bool TSQLiteDB::GetFieldIsNull(int Index) {
    CheckAccess();
    return sqlite3_column_type(Statement(), Index) == SQLITE_NULL;
}

int TSQLiteDB::GetFieldType(int Index) {
    CheckAccess();
    return sqlite3_column_type(Statement(), Index);
}

TDateTime TSQLiteDB::GetFieldAsDateTime(int Index) {
    if (GetFieldIsNull(Index)) return 0;
    return SQLToDateTime(GetFieldAsString(Index));
}

// std::trunc keeps the whole-day part of the value and drops the time of day.
TDateTime TSQLiteDB::GetFieldAsDate(int Index) { return std::trunc(GetFieldAsDateTime(Index)); }

// ---------------------------------------------------------------------------
// TSQLiteDBEx

void TSQLiteDBEx::Lock() {
    // The mutex is taken first. FHeld counts the holder's nesting levels and records the owner
    // only at the outermost level, while FLockCount counts every Lock.
    FCriticalSection.lock();
    if (FHeld++ == 0) FOwner.store(std::this_thread::get_id());
    ++FLockCount;
}

void TSQLiteDBEx::Unlock() {
    FLockCount.fetch_sub(1);
    // Only the holder leaves the lock; anyone else's Unlock is merely counted.
    if (FOwner.load() != std::this_thread::get_id() || FHeld == 0) return;
    --FHeld;
    // Leaving a level frees the statements and tables opened deeper, so a nested user can't leave
    // one open on the file.
    ReleaseSlotsAbove(FHeld);
    if (FHeld == 0) FOwner.store(std::thread::id());
    FCriticalSection.unlock();
}

void TSQLiteDBEx::CheckAccess() {
    // A negative count means more Unlock calls than Lock calls. A count of zero, or an owner on
    // another thread, means the caller doesn't hold the lock.
    const int32_t Count = FLockCount.load();
    if (Count < 0) throw ESQLiteException("Database locking is not balanced");
    if (Count == 0 || FOwner.load() != std::this_thread::get_id())
        throw ESQLiteException("Database access requires locking");
}
