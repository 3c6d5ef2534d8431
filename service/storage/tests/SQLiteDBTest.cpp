// The SQLite access layer: date texts, error texts, the lock check, binding
// and reading, result tables, collations and functions, and the statement
// slots that keep a caller's statement alive across nested use.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "ProgramSupport.h"
#include "SQLiteDB.h"

using namespace spine_test;

namespace {

// Concrete database class whose InitDatabase does nothing, so the file opens with no schema and
// each test builds its own tables. The constructor calls InitDatabase itself: once construction
// has reached this class, that call dispatches to this override.
class TPlainDB : public TSQLiteDBEx {
public:
    explicit TPlainDB(const std::string& FileName) : TSQLiteDBEx(FileName) { InitDatabase(); }

protected:
    void InitDatabase() override {}
};

class SQLiteLayer : public ::testing::Test {
protected:
    // Builds a fresh file in a temporary folder per test. The three rows get IDs 1 to 3, which
    // later tests count on (the next insert gets row id 4). Row two has a NULL date and row three
    // has the impossible date 30 February, which the date tests read back as 0. The statements run
    // between Lock and Unlock because every statement operation refuses to run without the lock.
    void SetUp() override {
        DB = std::make_unique<TPlainDB>(Folder / "test.db");
        DB->Lock();
        DB->ExecSQL("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF");
        DB->ExecSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, D TIMESTAMP, N INTEGER)");
        DB->ExecSQL(
            "INSERT INTO T (NAME, D, N) VALUES ('one', '2024-01-31 10:00:00', 1), ('two', NULL, 2), "
            "('three', '2024-02-30', 3)");
        DB->ExecSQL("CREATE TABLE N (NAME TEXT)");
        DB->Unlock();
    }
    // Statements of the connection that are not finalised.
    int OpenStatements() {
        // Walks the connection's list of statements that are prepared and not yet finalised,
        // starting from nullptr. Kept statements are in that list too, so tests compare this count
        // against the number of kept statements.
        int Count = 0;
        for (sqlite3_stmt* S = sqlite3_next_stmt(DB->Handle(), nullptr); S;
             S = sqlite3_next_stmt(DB->Handle(), S))
            ++Count;
        return Count;
    }
    TTempFolder Folder;
    std::unique_ptr<TPlainDB> DB;
};

// Turns an ESQLiteException into its message text so the tests can compare strings. The text "(no
// exception)" means the action finished normally. Exceptions of any other type are not caught and
// fail the test.
std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESQLiteException& E) {
        return E.what();
    }
    return "(no exception)";
}

}  // namespace

// Only texts of exactly 10 characters (date) or 19 characters (date and time) are parsed. The
// separator positions are never checked, so 'T' or '/' are accepted. Any other text gives 0. For
// example, "2024-01-31 10:00:00.123" is 23 characters long and gives 0. A valid "1899-12-30" is
// day 0, so it also gives 0 and cannot be told apart from a failed parse.
TEST(SQLiteDateText, ReadsOnlyTheTwoLengths) {
    struct TCase {
        const char* Text;
        TDateTime Expected;
    };
    const TCase Cases[] = {
        {"2024-01-31 10:00:00", EncodeDate(2024, 1, 31) + EncodeTime(10, 0, 0)},
        {"2024-01-31T10:00:00", EncodeDate(2024, 1, 31) + EncodeTime(10, 0, 0)},  // separators not examined
        {"2024/01/31 23:59:59", EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59)},
        {"2024-01-31", EncodeDate(2024, 1, 31)},
        {"1899-12-30", 0},
        {"2024-02-29", EncodeDate(2024, 2, 29)},
        {"2024-02-30", 0},               // impossible date
        {"2024-01-31 10:00:00.123", 0},  // fractional seconds: 23 characters
        {"2024-01-31 24:00:00", 0},      // impossible time
        {"2024-01-31 10:60:00", 0},
        {"20x4-01-31", 0},  // not numeric
        {"2024-01-3", 0},
        {"", 0},
        {"0000-01-01", 0},
    };
    for (const TCase& Case : Cases) EXPECT_DOUBLE_EQ(SQLToDateTime(Case.Text), Case.Expected) << Case.Text;
}

// Writing always uses the fixed patterns of 19 and 10 characters. A value before day 0 keeps its
// time of day when written, and it reads back to the same number.
TEST(SQLiteDateText, WritesFixedPatterns) {
    const TDateTime Value = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9);
    EXPECT_EQ(DateTimeToSQL(Value), "2024-03-05 07:08:09");
    EXPECT_EQ(DateToSQL(Value), "2024-03-05");
    EXPECT_EQ(DateTimeToSQL(0), "1899-12-30 00:00:00");
    EXPECT_DOUBLE_EQ(SQLToDateTime(DateTimeToSQL(Value)), Value);
    const TDateTime Before = EncodeDateTime({1899, 12, 29, 6, 0, 0, 0});
    EXPECT_EQ(DateTimeToSQL(Before), "1899-12-29 06:00:00");
    EXPECT_DOUBLE_EQ(SQLToDateTime("1899-12-29 06:00:00"), Before);
}

// Known codes map to fixed texts. Codes with no entry, including 25, 26 and negative codes, give
// "Unknown DB error (n)". So a later binding failure with code 25 is reported under that
// unknown-code text.
TEST(SQLiteErrorText, CodesAndUnknownCodes) {
    const std::pair<int, const char*> Cases[] = {
        {0, "Successful result"},
        {1, "SQL error or missing database"},
        {5, "The database file is locked"},
        {8, "Attempt to write a readonly database"},
        {19, "Abort due to constraint violation"},
        {23, "Authorization denied"},
        {100, "sqlite_step() has another row ready"},
        {101, "sqlite_step() has finished executing"},
        {25, "Unknown DB error (25)"},
        {26, "Unknown DB error (26)"},
        {-1, "Unknown DB error (-1)"},
    };
    for (const auto& [Code, Text] : Cases) EXPECT_EQ(SQLiteErrorText(Code), Text) << Code;
}

TEST_F(SQLiteLayer, EveryStatementOperationNeedsTheLock) {
    const std::string Needed = "Database access requires locking";
    // Each operation is run with no lock held at all. Every one of them must fail with the same
    // message rather than touch the connection.
    const std::vector<std::pair<const char*, std::function<void()>>> Operations = {
        {"ExecSQL", [&] { DB->ExecSQL("SELECT 1"); }},
        {"OpenQuery", [&] { DB->OpenQuery("SELECT 1"); }},
        {"Next", [&] { DB->Next(); }},
        {"Exec", [&] { DB->Exec(); }},
        {"Reset", [&] { DB->Reset(); }},
        {"FreeQuery", [&] { DB->FreeQuery(); }},
        {"FetchTable", [&] { DB->FetchTable("SELECT 1"); }},
        {"BeginTrans", [&] { DB->BeginTrans(); }},
        {"GetVersion", [&] { DB->GetVersion(); }},
        {"SetVersion", [&] { DB->SetVersion(1); }},
        {"LastInsertRowId", [&] { DB->LastInsertRowId(); }},
        {"RowsAffected", [&] { DB->RowsAffected(); }},
        {"SetParamAsInt", [&] { DB->SetParamAsInt(1, 1); }},
        {"SetParamAsString", [&] { DB->SetParamAsString(1, "x"); }},
        {"ParamSetNull", [&] { DB->ParamSetNull(1); }},
        {"GetFieldAsInt", [&] { DB->GetFieldAsInt(0); }},
        {"GetFieldAsString", [&] { DB->GetFieldAsString(0); }},
        {"GetFieldIsNull", [&] { DB->GetFieldIsNull(0); }},
        {"GetFieldAsDateTime", [&] { DB->GetFieldAsDateTime(0); }},
    };
    for (const auto& [Name, Operation] : Operations) EXPECT_EQ(ErrorOf(Operation), Needed) << Name;

    // These two do not check.
    EXPECT_NO_THROW(DB->SetBusyTimeout(100));
    DB->Lock();
    DB->FetchTable("SELECT 'cell'");
    EXPECT_EQ(DB->GetResultSet(1), "cell");
    DB->Unlock();

    // More Unlock than Lock calls.
    DB->Unlock();
    EXPECT_EQ(ErrorOf([&] { DB->ExecSQL("SELECT 1"); }), "Database locking is not balanced");
    // One Lock brings the count back from minus one to zero. The count is balanced again but
    // nothing is held, so the ordinary missing-lock message returns.
    DB->Lock();  // back to balance
    EXPECT_EQ(ErrorOf([&] { DB->ExecSQL("SELECT 1"); }), Needed);
    DB->Unlock();
}

TEST_F(SQLiteLayer, OnlyTheHoldingThreadGetsIn) {
    std::atomic<bool> Locked{false}, Done{false};
    // The holder thread takes the lock and then keeps it until Done is set. The atomic flags order
    // the steps: this thread tests only after the lock is certainly held, and it releases the
    // holder only after the test.
    std::thread Holder([&] {
        DB->Lock();
        Locked = true;
        while (!Done) std::this_thread::yield();
        DB->Unlock();
    });
    while (!Locked) std::this_thread::yield();
    // The lock count is positive, but this thread does not hold the lock.
    EXPECT_EQ(ErrorOf([&] { DB->ExecSQL("SELECT 1"); }), "Database access requires locking");
    Done = true;
    Holder.join();
    // After the holder has unlocked and exited, this thread can take the lock itself, and the same
    // call now succeeds.
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    EXPECT_NO_THROW(DB->ExecSQL("SELECT 1"));
}

TEST_F(SQLiteLayer, BindingAndReading) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    // The columns have no declared types, so each stored value keeps the form it was bound with.
    // The dates are therefore stored as the text that the setters wrote.
    DB->ExecSQL("CREATE TABLE V (I, I64, F, B, S, D, DT, NUL)");
    DB->OpenQuery("INSERT INTO V VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const TDateTime When = EncodeDate(2023, 12, 24) + EncodeTime(18, 30, 15);
    DB->SetParamAsInt(1, -7);
    DB->SetParamAsInt64(2, 1LL << 40);
    DB->SetParamAsDouble(3, 2.5);
    DB->SetParamAsBool(4, true);
    // Non-ASCII text must come back byte for byte, which checks that strings pass through
    // unchanged in both directions.
    DB->SetParamAsString(5, "Grüße");
    DB->SetParamAsDate(6, When);
    DB->SetParamAsDateTime(7, When);
    DB->ParamSetNull(8);
    DB->Exec();
    EXPECT_EQ(DB->RowsAffected(), 1);
    DB->FreeQuery();

    DB->OpenQuery("SELECT I, I64, F, B, S, D, DT, NUL FROM V");
    EXPECT_EQ(DB->Columns(), (std::vector<std::string>{"I", "I64", "F", "B", "S", "D", "DT", "NUL"}));
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsInt(0), -7);
    EXPECT_EQ(DB->GetFieldAsInt64(1), 1LL << 40);
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDouble(2), 2.5);
    EXPECT_TRUE(DB->GetFieldAsBool(3));
    EXPECT_EQ(DB->GetFieldAsString(4), "Grüße");
    EXPECT_EQ(DB->GetFieldAsString(5), "2023-12-24");
    EXPECT_EQ(DB->GetFieldAsString(6), "2023-12-24 18:30:15");
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDateTime(6), When);
    // Reading the date-and-time text as a date drops the time of day: 18:30:15 on 24 December
    // gives that day at midnight.
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDate(6), EncodeDate(2023, 12, 24));
    EXPECT_TRUE(DB->GetFieldIsNull(7));
    EXPECT_FALSE(DB->GetFieldIsNull(0));
    // A NULL field reads as empty text and as date 0, not as an error.
    EXPECT_EQ(DB->GetFieldAsString(7), "");
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDateTime(7), 0);
    EXPECT_FALSE(DB->Next());
    DB->FreeQuery();
    // Column names belong to the open statement, so freeing the statement empties the list.
    EXPECT_TRUE(DB->Columns().empty());
}

TEST_F(SQLiteLayer, EmptyTextsAndZeroDatesBecomeNullOnlyWhenAsked) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->ExecSQL("CREATE TABLE W (S, SR, D, DT)");
    const std::string Empty;
    // The first pass stores empty text and the date-0 texts literally. The second pass, with both
    // flags set, binds NULL instead. The string-reference setter follows the same flag as the
    // copying one.
    for (const bool AsNull : {false, true}) {
        DB->SetNullEmptyStrings(AsNull);
        DB->SetNullZeroDateTime(AsNull);
        DB->OpenQuery("INSERT INTO W VALUES (?, ?, ?, ?)");
        DB->SetParamAsString(1, "");
        DB->SetParamAsStringRef(2, Empty);
        DB->SetParamAsDate(3, 0);
        DB->SetParamAsDateTime(4, 0);
        DB->Exec();
        DB->FreeQuery();
    }
    // The result set puts the header row first. With 4 columns, cells 0–3 are the names, cells 4–7
    // are the first row and cells 8–11 are the second row.
    DB->FetchTable("SELECT quote(S), quote(SR), quote(D), quote(DT) FROM W ORDER BY ROWID");
    EXPECT_EQ(DB->GetResultSet(4), "''");
    EXPECT_EQ(DB->GetResultSet(5), "''");
    EXPECT_EQ(DB->GetResultSet(6), "'1899-12-30'");
    EXPECT_EQ(DB->GetResultSet(7), "'1899-12-30 00:00:00'");
    for (int Cell = 8; Cell < 12; ++Cell) EXPECT_EQ(DB->GetResultSet(Cell), "NULL") << Cell;
}

TEST_F(SQLiteLayer, FailuresCarryCodeTextAndSQLiteMessage) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->OpenQuery("SELECT * FROM T WHERE ID = ?");
    // Failure messages are built as the code's text, then ": ", then SQLite's own message.
    // Parameter 2 of a one-parameter statement fails with code 25, which has no entry in the text
    // table.
    EXPECT_EQ(ErrorOf([&] { DB->SetParamAsInt(2, 1); }), "Unknown DB error (25): column index out of range");
    DB->FreeQuery();
    EXPECT_EQ(ErrorOf([&] { DB->OpenQuery("SELECT * FROM MISSING"); }),
              "SQL error or missing database: no such table: MISSING");
    EXPECT_EQ(ErrorOf([&] { DB->ExecSQL("INSERT INTO T (NAME) VALUES (NULL)"); }),
              "Abort due to constraint violation: NOT NULL constraint failed: T.NAME");
    EXPECT_EQ(ErrorOf([&] { DB->FetchTable("SELEC 1"); }),
              "SQL error or missing database: near \"SELEC\": syntax error");
    // With no statement open, field reads raise a misuse error instead of touching a null
    // statement.
    EXPECT_EQ(ErrorOf([&] { DB->GetFieldAsInt(0); }), "Library used incorrectly: no statement is open");
}

TEST_F(SQLiteLayer, NextEndsQuietlyOnAFailedStep) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    // The insert breaks the NOT NULL constraint on NAME. Next reports that only as the end of the
    // rows and does not raise.
    DB->OpenQuery("INSERT INTO T (NAME) VALUES (NULL)");
    bool Result = true;
    EXPECT_NO_THROW(Result = DB->Next());
    EXPECT_FALSE(Result);
    // The failure surfaces when the statement is freed; it is freed all the same.
    EXPECT_THROW(DB->FreeQuery(), ESQLiteException);
    EXPECT_EQ(OpenStatements(), 0);
}

TEST_F(SQLiteLayer, ExecRunsAStatementRepeatedly) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->OpenQuery("INSERT INTO T (NAME, N) VALUES (?, ?)");
    for (int I = 10; I < 13; ++I) {
        DB->SetParamAsString(1, "n" + std::to_string(I));
        DB->SetParamAsInt(2, I);
        DB->Exec();
        // The fixture's rows take IDs 1 to 3. So I = 10 inserts row 4 (10 − 6), and I = 11 and 12
        // insert rows 5 and 6.
        EXPECT_EQ(DB->LastInsertRowId(), I - 6);
    }
    DB->FreeQuery();
    DB->OpenQuery("SELECT COUNT(*) FROM T WHERE N >= ?");
    DB->SetParamAsInt(1, 10);
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsInt(0), 3);
    // Reset rewinds the statement but keeps the bound value 10. The same count of 3 therefore
    // comes back without binding again.
    DB->Reset();  // bindings stay
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsInt(0), 3);
    DB->FreeQuery();
}

TEST_F(SQLiteLayer, ResultTablesAndVersion) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->FetchTable("SELECT ID, D FROM T ORDER BY ID");
    // The row count leaves out the header row. Cells are numbered row × columns + column, with the
    // names in row 0. Cell 3 is row 1, column D, and cell 5 is row 2's NULL date, read as empty
    // text.
    EXPECT_EQ(DB->ResultRows(), 3);
    EXPECT_EQ(DB->ResultColumns(), 2);
    EXPECT_EQ(DB->GetResultSet(0), "ID");
    EXPECT_EQ(DB->GetResultSet(1), "D");
    EXPECT_EQ(DB->GetResultSet(3), "2024-01-31 10:00:00");
    EXPECT_EQ(DB->GetResultSet(5), "");  // null cell
    // Three rows plus the header at 2 columns give cells 0–7, so cell 8 is past the end. Negative
    // indexes also raise.
    EXPECT_THROW(DB->GetResultSet(8), ESQLiteException);
    EXPECT_THROW(DB->GetResultSet(-1), ESQLiteException);

    // A fresh file reports version 0.
    EXPECT_EQ(DB->GetVersion(), 0);
    DB->SetVersion(42);
    EXPECT_EQ(DB->Version(), 42);
}

TEST_F(SQLiteLayer, TransactionsCommitAndRollBack) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->BeginTrans();
    EXPECT_TRUE(DB->InTransaction());
    DB->ExecSQL("DELETE FROM T");
    // Rolling back restores all three deleted rows and clears the transaction flag.
    DB->RollbackTrans();
    EXPECT_FALSE(DB->InTransaction());
    DB->FetchTable("SELECT COUNT(*) FROM T");
    EXPECT_EQ(DB->GetResultSet(1), "3");
    DB->BeginTrans();
    DB->ExecSQL("DELETE FROM T WHERE ID = 1");
    DB->CommitTrans();
    EXPECT_FALSE(DB->InTransaction());
    DB->FetchTable("SELECT COUNT(*) FROM T");
    EXPECT_EQ(DB->GetResultSet(1), "2");
    // A failed COMMIT keeps the flag.
    EXPECT_THROW(DB->CommitTrans(), ESQLiteException);
}

// Another connection holds the write lock for a moment. A write transaction
// waits it out within the busy timeout; a deferred one that has read first
// cannot wait to upgrade and is refused at once, reported as busy.
TEST_F(SQLiteLayer, WriteTransactionWaitsOutAnotherConnectionsLock) {
    // A second, raw connection to the same file plays the other writer.
    sqlite3* Other = nullptr;
    ASSERT_EQ(sqlite3_open((Folder / "test.db").c_str(), &Other), SQLITE_OK);
    // BEGIN IMMEDIATE runs on the calling thread before the helper returns, so the write lock is
    // surely held before the test continues. The thread only sleeps for the given time and then
    // commits. For is captured by value because the helper's parameter is gone by the time the
    // thread runs.
    auto HoldLock = [&](std::chrono::milliseconds For) {
        EXPECT_EQ(sqlite3_exec(Other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        return std::thread([&, For] {
            std::this_thread::sleep_for(For);
            sqlite3_exec(Other, "COMMIT", nullptr, nullptr, nullptr);
        });
    };
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->SetBusyTimeout(5000);

    std::thread Holder = HoldLock(std::chrono::milliseconds(300));
    DB->BeginTrans();
    // The read inside a deferred transaction comes first. Because of that, the delete below must
    // upgrade to writing, which the existing comment explains is refused at once.
    DB->FetchTable("SELECT COUNT(*) FROM T");
    EXPECT_THROW(DB->ExecSQL("DELETE FROM T WHERE ID = 1"), ESQLiteException);
    EXPECT_TRUE(DB->LastErrorWasBusy());
    // The rollback ends the read transaction, so the next round starts with no snapshot held.
    DB->RollbackTrans();
    Holder.join();

    Holder = HoldLock(std::chrono::milliseconds(300));
    // The write transaction takes the write lock at its start. It therefore waits up to the 5000
    // ms timeout, and the other connection lets go after 300 ms.
    DB->BeginWriteTrans();
    EXPECT_TRUE(DB->InTransaction());
    DB->FetchTable("SELECT COUNT(*) FROM T");
    DB->ExecSQL("DELETE FROM T WHERE ID = 1");
    DB->CommitTrans();
    Holder.join();
    DB->FetchTable("SELECT COUNT(*) FROM T");
    EXPECT_EQ(DB->GetResultSet(1), "2");

    // Past the timeout the write transaction is refused, as busy.
    DB->SetBusyTimeout(100);
    // The lock is now held for 600 ms, longer than the 100 ms timeout, so the wait ends in a busy
    // failure. The transaction flag must stay false.
    Holder = HoldLock(std::chrono::milliseconds(600));
    EXPECT_THROW(DB->BeginWriteTrans(), ESQLiteException);
    EXPECT_TRUE(DB->LastErrorWasBusy());
    EXPECT_FALSE(DB->InTransaction());
    Holder.join();
    sqlite3_close(Other);
}

TEST_F(SQLiteLayer, DatesReadFromColumns) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->OpenQuery("SELECT D FROM T ORDER BY ID");
    ASSERT_TRUE(DB->Next());
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDateTime(0), EncodeDate(2024, 1, 31) + EncodeTime(10, 0, 0));
    ASSERT_TRUE(DB->Next());
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDateTime(0), 0);  // NULL
    ASSERT_TRUE(DB->Next());
    // The stored text "2024-02-30" has the right length but is not a real date, so it reads as 0.
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDate(0), 0);  // 30 February
    DB->FreeQuery();
}

TEST_F(SQLiteLayer, CaseFunctionsAndCollations) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    // Seven values give header cells 0–6 and values in cells 7–13. uupper applied to NULL returns
    // empty text rather than NULL, so the IS NULL test gives 0. "ß" becomes "SS", which makes the
    // result longer than the input.
    DB->FetchTable(
        "SELECT uupper(NULL) IS NULL, quote(uupper(NULL)), uupper('straße'), ulower('ÄÖÜ Ab'), "
        "'abc' = 'ABC' COLLATE USERNOCASE, 'abc' = 'ABC' COLLATE USER, 'é' = 'e' COLLATE USERNOCASE");
    EXPECT_EQ(DB->GetResultSet(7), "0");
    EXPECT_EQ(DB->GetResultSet(8), "''");
    EXPECT_EQ(DB->GetResultSet(9), "STRASSE");
    EXPECT_EQ(DB->GetResultSet(10), "äöü ab");
    EXPECT_EQ(DB->GetResultSet(11), "1");
    EXPECT_EQ(DB->GetResultSet(12), "0");
    EXPECT_EQ(DB->GetResultSet(13), "0");  // accents still count

    DB->ExecSQL("CREATE TABLE C (S TEXT); INSERT INTO C VALUES ('b'), ('B'), ('a'), ('Á'), ('c')");
    auto Order = [&](const char* Collation) {
        DB->FetchTable(std::string("SELECT S FROM C ORDER BY S COLLATE ") + Collation + ", ROWID");
        std::string Result;
        for (int I = 1; I <= DB->ResultRows(); ++I) Result += DB->GetResultSet(I);
        return Result;
    };
    // BINARY compares bytes, so the capital B sorts before the lowercase letters and the
    // multi-byte Á sorts after every ASCII letter. Both user collations put Á next to a. Where two
    // values compare equal, such as b and B under USERNOCASE, the ROWID tiebreak keeps their
    // insertion order.
    EXPECT_EQ(Order("BINARY"), "BabcÁ");
    EXPECT_EQ(Order("USER"), "aÁbBc");
    EXPECT_EQ(Order("USERNOCASE"), "aÁbBc");
    DB->FetchTable("SELECT COUNT(*) FROM C WHERE S = 'b' COLLATE USERNOCASE");
    EXPECT_EQ(DB->GetResultSet(1), "2");
}

TEST_F(SQLiteLayer, NestedUserKeepsTheCallersStatement) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->OpenQuery("SELECT NAME FROM T ORDER BY ID");
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsString(0), "one");
    {
        // A nested user: locks again, opens, runs and frees its own statement.
        TLockGuard<TSQLiteDBEx> Nested(*DB);
        DB->OpenQuery("INSERT INTO N (NAME) VALUES (?)");
        DB->SetParamAsString(1, "nested");
        DB->Exec();
        DB->FreeQuery();
        DB->FetchTable("SELECT COUNT(*) FROM N");
        EXPECT_EQ(DB->GetResultSet(1), "1");
    }
    // The caller's statement and its column names are intact.
    EXPECT_EQ(DB->Columns(), std::vector<std::string>{"NAME"});
    std::vector<std::string> Rest;
    while (DB->Next()) Rest.push_back(DB->GetFieldAsString(0));
    EXPECT_EQ(Rest, (std::vector<std::string>{"two", "three"}));
    DB->FreeQuery();

    // A nested Lock that opens nothing still reads the caller's statement.
    DB->OpenQuery("SELECT N FROM T WHERE ID = 2");
    ASSERT_TRUE(DB->Next());
    {
        TLockGuard<TSQLiteDBEx> Nested(*DB);
        EXPECT_EQ(DB->GetFieldAsInt(0), 2);
    }
    DB->FreeQuery();
}

TEST_F(SQLiteLayer, ForgottenStatementsAreFinalised) {
    DB->Lock();
    DB->OpenQuery("SELECT 1");
    // Opening a second statement without freeing the first finalises the first, so only one
    // statement remains open.
    DB->OpenQuery("SELECT 2");  // replaces the first, which is finalised
    EXPECT_EQ(OpenStatements(), 1);
    {
        // A statement the nested user leaves open is finalised by that user's Unlock. The outer
        // statement stays, and the outer Unlock finalises it in turn.
        TLockGuard<TSQLiteDBEx> Nested(*DB);
        DB->OpenQuery("SELECT 3");  // left open by a nested user
        EXPECT_EQ(OpenStatements(), 2);
    }
    EXPECT_EQ(OpenStatements(), 1);  // its Unlock finalised it
    DB->Unlock();
    EXPECT_EQ(OpenStatements(), 0);
}

TEST_F(SQLiteLayer, KeptStatementsAreCompiledOnceAndStartClean) {
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    const std::string Insert = "INSERT INTO T (NAME, N) VALUES (?, ?)";
    DB->OpenKeptQuery(Insert);
    // This is the only statement of the connection, so the first entry in the list is the kept
    // statement itself.
    sqlite3_stmt* First = sqlite3_next_stmt(DB->Handle(), nullptr);
    DB->SetParamAsString(1, "four");
    DB->SetParamAsInt(2, 4);
    DB->Exec();
    DB->FreeQuery();
    // Freed but kept: the same compiled statement comes back, its values gone
    // (N unbound is NULL, not the 4 of the last use).
    EXPECT_EQ(OpenStatements(), 1);
    // Reopening the same text hands back the same compiled statement with its bindings cleared.
    // That is why N is stored as NULL below.
    DB->OpenKeptQuery(Insert);
    EXPECT_EQ(sqlite3_next_stmt(DB->Handle(), nullptr), First);
    DB->SetParamAsString(1, "five");
    DB->Exec();
    DB->FreeQuery();
    EXPECT_EQ(DB->KeptStatements(), 1u);
    // Cells 2–3 hold "four" and 4, and cells 4–5 hold "five" and the NULL for N, read as empty
    // text.
    DB->FetchTable("SELECT NAME, N FROM T WHERE ID > 3 ORDER BY ID");
    ASSERT_EQ(DB->ResultRows(), 2);
    EXPECT_EQ(DB->GetResultSet(3), "4");
    EXPECT_EQ(DB->GetResultSet(5), "");
    DB->CloseTable();

    // A failing step is still reported when the kept statement is freed, and
    // the statement works again afterwards.
    DB->OpenKeptQuery("INSERT INTO T (ID, NAME) VALUES (?, 'x')");
    // Row ID 1 already exists, so the insert fails on the primary key. The error is raised by Exec
    // and again by FreeQuery, and the kept statement must then accept new bindings.
    DB->SetParamAsInt(1, 1);
    EXPECT_NE(ErrorOf([&] { DB->Exec(); }), "(no exception)");
    EXPECT_NE(ErrorOf([&] { DB->FreeQuery(); }), "(no exception)");
    DB->OpenKeptQuery("INSERT INTO T (ID, NAME) VALUES (?, 'x')");
    DB->SetParamAsInt(1, 100);
    DB->Exec();
    DB->FreeQuery();

    // A text that does not compile raises and keeps nothing.
    EXPECT_NE(ErrorOf([&] { DB->OpenKeptQuery("SELEKT 1"); }), "(no exception)");
    // The count stays at the two texts that compiled: the first insert and the ID insert.
    EXPECT_EQ(DB->KeptStatements(), 2u);
}

TEST_F(SQLiteLayer, KeptStatementUsedAgainByANestedUserLeavesTheCallersRows) {
    const std::string Select = "SELECT NAME FROM T ORDER BY ID";
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->OpenKeptQuery(Select);
    ASSERT_TRUE(DB->Next());
    {
        TLockGuard<TSQLiteDBEx> Nested(*DB);
        // The kept statement is still mid-way through the caller's rows, so the same text gets a
        // separate, freshly prepared statement starting at the first row.
        DB->OpenKeptQuery(Select);  // in use above: prepared afresh
        ASSERT_TRUE(DB->Next());
        EXPECT_EQ(DB->GetFieldAsString(0), "one");
        // Left open: the nested Unlock releases it without touching the kept one.
    }
    std::vector<std::string> Rest;
    while (DB->Next()) Rest.push_back(DB->GetFieldAsString(0));
    EXPECT_EQ(Rest, (std::vector<std::string>{"two", "three"}));
    DB->FreeQuery();
    // Only the kept select stays prepared. The nested copy was finalised by the nested Unlock.
    EXPECT_EQ(OpenStatements(), 1);

    // Past the limit statements are prepared and finalised as usual.
    for (size_t I = 0; I < TSQLiteDB::MaxKeptStatements + 3; ++I) {
        DB->OpenKeptQuery("SELECT " + std::to_string(I));
        ASSERT_TRUE(DB->Next());
        EXPECT_EQ(DB->GetFieldAsInt64(0), static_cast<int64_t>(I));
        DB->FreeQuery();
    }
    EXPECT_EQ(DB->KeptStatements(), TSQLiteDB::MaxKeptStatements);
    EXPECT_EQ(OpenStatements(), static_cast<int>(TSQLiteDB::MaxKeptStatements));
}

TEST_F(SQLiteLayer, LockKeepsOtherThreadsOut) {
    std::atomic<int> Inside{0};
    std::atomic<bool> Overlap{false};
    // Inside counts workers inside the guarded section. fetch_add returns the previous value, so
    // any value other than 0 means two threads were inside at once.
    auto Worker = [&](int Rounds) {
        for (int I = 0; I < Rounds; ++I) {
            TLockGuard<TSQLiteDBEx> Guard(*DB);
            if (Inside.fetch_add(1) != 0) Overlap = true;
            DB->OpenQuery("INSERT INTO T (NAME) VALUES ('w')");
            DB->Exec();
            DB->FreeQuery();
            Inside.fetch_sub(1);
        }
    };
    // Two workers run 200 rounds each, so 400 rows named 'w' must exist at the end.
    std::thread A(Worker, 200), B(Worker, 200);
    A.join();
    B.join();
    EXPECT_FALSE(Overlap);
    TLockGuard<TSQLiteDBEx> Guard(*DB);
    DB->FetchTable("SELECT COUNT(*) FROM T WHERE NAME = 'w'");
    EXPECT_EQ(DB->GetResultSet(1), "400");
}

TEST(SQLiteOpen, UnopenableFileRaisesWithTheReason) {
    TTempFolder Folder;
    try {
        // The parent folders do not exist, so the file cannot be created. The constructor raises,
        // and FAIL is reached only if it somehow succeeds.
        TPlainDB DB(Folder / "missing/sub/test.db");
        FAIL() << "opened";
    } catch (const ESQLiteException& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to open the database file: unable to open database file");
    }
}
