// The service database: the layout a new file gets, upgrades of files written
// by earlier versions, the cost trigger, cascades and the settings store.
#include <gtest/gtest.h>

#include <cmath>

#include "Database.h"
#include "DatabaseSchema.h"
#include "ProgramSupport.h"

using namespace spine_test;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Builds a file as the version Version of the service left it, with a few rows.
void BuildHistoricDatabase(const std::string& FileName, int Version) {
    // Replays the current create statements and then each migration step whose From is below
    // Version, so the file holds the layout that version had. The break assumes Migrations is
    // ordered by From. For Version 3 the steps from 0, 1 and 2 run; for Version 0 none run.
    TRawDB Raw(FileName);
    for (const char* Statement : schema::CreateStatements) Raw.Exec(Statement);
    for (const schema::TMigration& Step : schema::Migrations) {
        if (Step.From >= Version) break;
        for (const char* Statement : Step.Statements) Raw.Exec(Statement);
    }
    // Stamped after the steps so the service reads the file as that version and runs only the
    // later steps.
    Raw.Exec("PRAGMA user_version = " + std::to_string(Version));
    Raw.Exec("INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) VALUES ('Office', 0.1)");
    Raw.Exec(
        "INSERT INTO JOB (USER_NAME, JOB_ID, PRINTER_ID, DOCUMENT_DATE) VALUES ('ann', 7, 1, '2020-05-01 "
        "10:00:00')");
    Raw.Exec("INSERT INTO REPORT (NAME, TYPE, PERIOD, PRINTER_ID) VALUES ('Monthly', 1, 2, 1)");
    Raw.Exec("INSERT INTO ALERT (NAME, TYPE, VALUE, ACTION, TARGET) VALUES ('Big', 0, '100', 0, 'a@b.c')");
    Raw.Exec("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('IntercomPort', 9000)");
    // SCHEDULE is created by the step 3 -> 4, so earlier files get no schedule row.
    if (Version >= 4)
        Raw.Exec(
            "INSERT INTO SCHEDULE (NAME, FREQUENCY, TYPE, FORMAT, TARGET, REPORT_ID) VALUES ('Weekly', 1, 0, "
            "0, '/tmp/x', 1)");
}

// Column names of a table, in order.
std::string ColumnsOf(TRawDB& Raw, const std::string& Table) {
    std::string Result;
    for (const auto& Row : Raw.Query("PRAGMA table_info(" + Table + ")"))
        Result += (Result.empty() ? "" : ",") + Row[1];
    return Result;
}

TRows SchemaObjects(TRawDB& Raw) {
    // Leaves out SQLite's own objects, such as automatic indexes, and sorts by type then name, the
    // order CurrentObjects is written in.
    return Raw.Query(
        "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
}

// Every table, index and trigger a current file holds. A new schema object needs its row here, in
// type-then-name order, or every layout and upgrade test fails.
const TRows CurrentObjects = {
    {"index", "FAST_JOB_LOOKUP", "JOB"},
    {"index", "JOB_DATE_LOOKUP", "JOB"},
    {"index", "JOB_PRINTER_DATE_LOOKUP", "JOB"},
    {"index", "LEDGER_CHARGE_ONCE", "LEDGER"},
    {"index", "LEDGER_REFUND_ONCE", "LEDGER"},
    {"index", "LEDGER_USER_DATE", "LEDGER"},
    {"index", "RESERVATION_JOB", "RESERVATION"},
    {"index", "RESERVATION_USER_DATE", "RESERVATION"},
    {"table", "ACCOUNT", "ACCOUNT"},
    {"table", "ALERT", "ALERT"},
    {"table", "CONFIG", "CONFIG"},
    {"table", "EVENT", "EVENT"},
    {"table", "JOB", "JOB"},
    {"table", "LEDGER", "LEDGER"},
    {"table", "OUTBOX", "OUTBOX"},
    {"table", "OUTBOX_STATE", "OUTBOX_STATE"},
    {"table", "PRINTER", "PRINTER"},
    {"table", "QUOTA", "QUOTA"},
    {"table", "REPORT", "REPORT"},
    {"table", "RESERVATION", "RESERVATION"},
    {"table", "SCHEDULE", "SCHEDULE"},
    {"table", "SITE_BALANCE", "SITE_BALANCE"},
    {"trigger", "COMPUTE_COST", "JOB"},
    {"trigger", "LEDGER_NO_DELETE", "LEDGER"},
    {"trigger", "LEDGER_NO_UPDATE", "LEDGER"},
    {"trigger", "OUTBOX_EVENT_INSERT", "EVENT"},
    {"trigger", "OUTBOX_JOB_INSERT", "JOB"},
    {"trigger", "OUTBOX_JOB_UPDATE", "JOB"},
    {"trigger", "OUTBOX_LEDGER_INSERT", "LEDGER"},
    {"trigger", "OUTBOX_STATE_DELETE", "CONFIG"},
    {"trigger", "OUTBOX_STATE_INSERT", "CONFIG"},
    {"trigger", "OUTBOX_STATE_UPDATE", "CONFIG"},
};

// Returns the what() text of a std::exception thrown by Action, or "(no exception)" when it
// returns normally, so tests can compare error messages exactly. Other thrown types pass through.
std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no exception)";
}

}  // namespace

TEST(ServiceDatabase, NewFileGetsTheCurrentLayout) {
    TTempFolder Folder;
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    // The braced scope above closes the service's connection before the file is read raw.
    TRawDB Raw(Folder / "Quorvel.db");
    // A new file is stamped with the current version too, so the next open runs no upgrade step.
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
    // The service leaves the file in write-ahead-log mode, a setting SQLite keeps in the file
    // itself.
    EXPECT_EQ(Raw.Value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(SchemaObjects(Raw), CurrentObjects);
    EXPECT_EQ(ColumnsOf(Raw, "EVENT"), "ID,MESSAGE_TEXT,MESSAGE_DATE,MESSAGE_TYPE");
    EXPECT_EQ(ColumnsOf(Raw, "PRINTER"), "ID,PRINTER_NAME,BASE_COST,COLOR_COST,LARGE_COST,DUPLEX_COST");
    EXPECT_EQ(
        ColumnsOf(Raw, "JOB"),
        "ID,USER_NAME,COMPUTER_NAME,DOCUMENT_NAME,DOCUMENT_DATE,PAGE_COUNT,PAGE_COPIES,PAGE_TOTAL,JOB_COLOR,"
        "JOB_DUPLEX,JOB_ID,JOB_COST,PAGE_WIDTH,PAGE_HEIGHT,PRINTER_ID");
    EXPECT_EQ(ColumnsOf(Raw, "CONFIG"), "PARAM,VALUE");
    EXPECT_EQ(
        ColumnsOf(Raw, "REPORT"),
        "ID,NAME,CUSTOM_DATE_FROM,CUSTOM_DATE_TO,TYPE,PERIOD,PRINTER_ID,UNGROUPED,SORT,ROWS,CHART,SITE");
    EXPECT_EQ(ColumnsOf(Raw, "ALERT"), "ID,NAME,TYPE,VALUE,ACTION,TARGET,PRINTER_ID");
    EXPECT_EQ(ColumnsOf(Raw, "SCHEDULE"), "ID,NAME,FREQUENCY,TYPE,FORMAT,TARGET,DUE,REPORT_ID,OFFSET");
    // The stored CREATE TRIGGER text has no closing semicolon, so one is appended before
    // comparing.
    EXPECT_EQ(Raw.Value("SELECT sql FROM sqlite_master WHERE name = 'COMPUTE_COST'") + ";",
              schema::NullSafeCostTrigger);
    EXPECT_EQ(Raw.Value("SELECT sql FROM sqlite_master WHERE name = 'FAST_JOB_LOOKUP'"),
              "CREATE UNIQUE INDEX FAST_JOB_LOOKUP ON JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE)");
}

TEST(ServiceDatabase, OptionsOfTheConnection) {
    TTempFolder Folder;
    TServiceDatabase DB(Folder / "Quorvel.db");
    TLockGuard<TSQLiteDBEx> Guard(DB);
    // These are per-connection settings, so they are read through the service's own connection.
    // temp_store 1 means FILE and synchronous 1 means NORMAL.
    const std::pair<const char*, const char*> Pragmas[] = {{"PRAGMA foreign_keys", "1"},
                                                           {"PRAGMA temp_store", "1"},
                                                           {"PRAGMA synchronous", "1"},
                                                           {"PRAGMA recursive_triggers", "0"}};
    for (const auto& [Pragma, Expected] : Pragmas) {
        DB.FetchTable(Pragma);
        // GetResultSet indexes a flat array whose first cells hold the column names. With one
        // column, index 1 is the first row's value.
        EXPECT_EQ(DB.GetResultSet(1), Expected) << Pragma;
    }
    // The connection's own busy handler, which PRAGMA busy_timeout does not show.
    EXPECT_EQ(DB.BusyTimeout(), 10000);
}

TEST(ServiceDatabase, EarlierVersionsAreUpgradedInPlace) {
    // Each version from 0 to 7 gets a fresh folder and file, so no upgrade sees another's
    // leftovers.
    for (int Version = 0; Version <= 7; ++Version) {
        SCOPED_TRACE("version " + std::to_string(Version));
        TTempFolder Folder;
        BuildHistoricDatabase(Folder / "Quorvel.db", Version);
        { TServiceDatabase DB(Folder / "Quorvel.db"); }
        TRawDB Raw(Folder / "Quorvel.db");
        // Whatever version the file starts at, the upgrade ends at the current one.
        EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
        EXPECT_EQ(SchemaObjects(Raw), CurrentObjects);
        // The sample rows written by BuildHistoricDatabase must come through every step unchanged.
        EXPECT_EQ(Raw.Query("SELECT USER_NAME, JOB_ID, DOCUMENT_DATE FROM JOB"),
                  (TRows{{"ann", "7", "2020-05-01 10:00:00"}}));
        EXPECT_EQ(Raw.Query("SELECT NAME, UNGROUPED, SORT, ROWS, CHART, SITE FROM REPORT"),
                  (TRows{{"Monthly", "0", "2", "0", "0", "0"}}));
        EXPECT_EQ(Raw.Value("SELECT NAME FROM ALERT"), "Big");
        EXPECT_EQ(Raw.Value("SELECT VALUE FROM CONFIG WHERE PARAM = 'IntercomPort'"), "9000");
        // Only files of version 4 or later have the schedule row. Its OFFSET column gets 0 from
        // the upgrade.
        EXPECT_EQ(Raw.Query("SELECT NAME, OFFSET FROM SCHEDULE"),
                  (Version >= 4 ? TRows{{"Weekly", "0"}} : TRows{}));
        EXPECT_EQ(Raw.Value("SELECT sql FROM sqlite_master WHERE name = 'COMPUTE_COST'") + ";",
                  schema::NullSafeCostTrigger);
    }
}

TEST(ServiceDatabase, FirstTriggerIsReplacedByTheNullSafeOne) {
    TTempFolder Folder;
    BuildHistoricDatabase(Folder / "Quorvel.db", 0);
    {
        // Under the first trigger a job without a page count cannot be updated at all.
        TRawDB Raw(Folder / "Quorvel.db");
        // Opened raw, the version 0 file still has its first cost trigger, and this update of a
        // job with a null page count fails through it.
        EXPECT_THROW(Raw.Exec("UPDATE JOB SET USER_NAME = 'bob'"), std::runtime_error);
    }
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    Raw.Exec("UPDATE JOB SET USER_NAME = 'bob'");
    // quote() shows an integer 0, which tells it apart from NULL and from a real 0.0.
    EXPECT_EQ(Raw.Value("SELECT quote(JOB_COST) FROM JOB"), "0");
}

TEST(ServiceDatabase, NewerVersionIsOpenedAsItIs) {
    TTempFolder Folder;
    BuildHistoricDatabase(Folder / "Quorvel.db", 5);
    { TRawDB(Folder / "Quorvel.db").Exec("PRAGMA user_version = 99"); }
    // schema_version changes with any change of the schema, so an equal value after opening shows
    // the service altered nothing.
    std::string SchemaBefore = TRawDB(Folder / "Quorvel.db").Value("PRAGMA schema_version");
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    // A version above CurrentDatabaseVersion is neither lowered nor upgraded.
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), "99");
    EXPECT_EQ(Raw.Value("PRAGMA schema_version"), SchemaBefore);
}

TEST(ServiceDatabase, FailedMigrationStepLeavesNoHalfOfIt) {
    TTempFolder Folder;
    BuildHistoricDatabase(Folder / "Quorvel.db", 3);
    // A table in the way of the step 3 -> 4 makes its last statement fail.
    { TRawDB(Folder / "Quorvel.db").Exec("CREATE TABLE SCHEDULE (X)"); }
    // Opening throws with SQLite's message for the statement that ran into the existing table.
    EXPECT_EQ(MessageOf([&] { TServiceDatabase DB(Folder / "Quorvel.db"); }),
              "SQL error or missing database: table SCHEDULE already exists");
    {
        TRawDB Raw(Folder / "Quorvel.db");
        // The version stays 3 and REPORT keeps the version 3 columns, so whatever the step did
        // before its failing statement is undone.
        EXPECT_EQ(Raw.Value("PRAGMA user_version"), "3");
        EXPECT_EQ(ColumnsOf(Raw, "REPORT"),
                  "ID,NAME,CUSTOM_DATE_FROM,CUSTOM_DATE_TO,TYPE,PERIOD,PRINTER_ID,UNGROUPED,SORT");
        Raw.Exec("DROP TABLE SCHEDULE");
    }
    // With the obstacle gone the step runs again from its first statement.
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
    EXPECT_EQ(SchemaObjects(Raw), CurrentObjects);
}

TEST(ServiceDatabase, FileThatIsNotADatabaseIsLeftAlone) {
    TTempFolder Folder;
    const std::string Content =
        std::string("This is a text file, not a database.\n") + std::string(5000, 'x');
    WriteFile(Folder / "Quorvel.db", Content);
    // SQLite's error code 26 reaches the caller in the service's error text.
    EXPECT_EQ(MessageOf([&] { TServiceDatabase DB(Folder / "Quorvel.db"); }),
              "Unknown DB error (26): file is not a database");
    // The file is unchanged byte for byte: opening wrote no header, journal setting or table into
    // it.
    EXPECT_EQ(ReadFile(Folder / "Quorvel.db"), Content);
}

TEST(ServiceDatabase, CostTriggerPricesEveryUpdate) {
    // One job's page settings as SQL literals, spliced into the UPDATE so NULL can be written, and
    // the cost the trigger must give. Plain A4 costs 2 pages × 1 copy × 1.00 = 2.0. Colour is 2 ×
    // 1.50 = 3.0. An area of 62371 mm² exceeds 210 × 297 = 62370 and adds 2.00. A null size is not
    // large, but a negative one is. A null page count or null copies gives 0. The case with
    // everything is 3 × 2 = 6 pages at 1.00 + 0.50 + 2.00 + 0.25 = 3.75, giving 22.5.
    struct TCase {
        const char* Name;
        const char* Color;
        const char* Duplex;
        const char* Width;
        const char* Height;
        const char* Count;
        const char* Copies;
        double Cost;
    };
    // Base 1.00, colour 0.50, large 2.00, duplex 0.25 per page.
    const TCase Cases[] = {
        {"plain A4", "0", "0", "210", "297", "2", "1", 2.0},
        {"colour", "1", "0", "210", "297", "2", "1", 3.0},
        {"duplex", "0", "1", "210", "297", "2", "1", 2.5},
        {"62370 mm2 is not large", "0", "0", "62370", "1", "1", "1", 1.0},
        {"62371 mm2 is large", "0", "0", "62371", "1", "1", "1", 3.0},
        {"211 wide is large", "0", "0", "211", "297", "1", "1", 3.0},
        {"negative size is large", "0", "0", "-210", "297", "1", "1", 3.0},
        {"negative height is large", "0", "0", "210", "-1", "1", "1", 3.0},
        {"null sizes", "0", "0", "NULL", "NULL", "1", "1", 1.0},
        {"null width", "0", "0", "NULL", "99999", "1", "1", 1.0},
        {"null colour and duplex", "NULL", "NULL", "210", "297", "1", "1", 1.0},
        {"null page count", "1", "1", "210", "297", "NULL", "3", 0.0},
        {"null copies", "1", "1", "210", "297", "3", "NULL", 0.0},
        {"everything, 3 pages, 2 copies", "1", "1", "420", "297", "3", "2", 22.5},
        {"zero pages", "1", "0", "210", "297", "0", "5", 0.0},
    };
    TTempFolder Folder;
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    Raw.Exec(
        "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
        "VALUES ('P', 1.0, 0.5, 2.0, 0.25)");
    // Each case gets its own job row, numbered by JobID, so no case reprices another's.
    int JobID = 0;
    for (const TCase& Case : Cases) {
        ++JobID;
        Raw.Exec("INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (" + std::to_string(JobID) + ", 1)");
        // A freshly inserted job costs integer 0. The price comes from the UPDATE that follows.
        EXPECT_EQ(Raw.Value("SELECT quote(JOB_COST) FROM JOB WHERE JOB_ID = " + std::to_string(JobID)), "0")
            << Case.Name;
        Raw.Exec(std::string("UPDATE JOB SET JOB_COLOR = ") + Case.Color + ", JOB_DUPLEX = " + Case.Duplex +
                 ", PAGE_WIDTH = " + Case.Width + ", PAGE_HEIGHT = " + Case.Height + ", PAGE_COUNT = " +
                 Case.Count + ", PAGE_COPIES = " + Case.Copies + " WHERE JOB_ID = " + std::to_string(JobID));
        EXPECT_DOUBLE_EQ(
            std::stod(Raw.Value("SELECT JOB_COST FROM JOB WHERE JOB_ID = " + std::to_string(JobID))),
            Case.Cost)
            << Case.Name;
    }
    // A change of rates reprices a job at its next update only.
    Raw.Exec("UPDATE PRINTER SET BASE_COST = 10.0");
    // The rate change alone leaves job 1 at its old 2.0.
    EXPECT_DOUBLE_EQ(std::stod(Raw.Value("SELECT JOB_COST FROM JOB WHERE JOB_ID = 1")), 2.0);
    Raw.Exec("UPDATE JOB SET USER_NAME = 'x' WHERE JOB_ID = 1");
    // Any later update of the job, even of USER_NAME alone, reprices it: 2 pages × 10.00 = 20.0.
    EXPECT_DOUBLE_EQ(std::stod(Raw.Value("SELECT JOB_COST FROM JOB WHERE JOB_ID = 1")), 20.0);
}

TEST(ServiceDatabase, DeletingAPrinterCascades) {
    TTempFolder Folder;
    TServiceDatabase DB(Folder / "Quorvel.db");
    TLockGuard<TSQLiteDBEx> Guard(DB);
    // Printer A is ID 1 and printer B is ID 2. Report 1 and alert 1 point at printer A, while
    // report 2 and alert 2 have no printer. Schedule 1 hangs off report 1 and schedule 2 off
    // report 2.
    DB.ExecSQL("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('A'), ('B')");
    DB.ExecSQL("INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (1, 1), (2, 2)");
    DB.ExecSQL("INSERT INTO REPORT (TYPE, PERIOD, PRINTER_ID) VALUES (0, 0, 1), (0, 0, NULL)");
    DB.ExecSQL(
        "INSERT INTO ALERT (TYPE, VALUE, ACTION, TARGET, PRINTER_ID) VALUES (0, 1, 0, 't', 1), (0, 1, 0, "
        "'t', NULL)");
    DB.ExecSQL(
        "INSERT INTO SCHEDULE (FREQUENCY, TYPE, FORMAT, TARGET, REPORT_ID) VALUES (0, 0, 0, 't', 1), (0, 0, "
        "0, 't', 2)");
    // Foreign keys are on for the service's connection, so this removes job 1, report 1 and alert
    // 1, and through report 1 also schedule 1.
    DB.ExecSQL("DELETE FROM PRINTER WHERE ID = 1");
    DB.FetchTable(
        "SELECT (SELECT COUNT(*) FROM JOB), (SELECT COUNT(*) FROM REPORT), (SELECT COUNT(*) FROM ALERT), "
        "(SELECT COUNT(*) FROM SCHEDULE), (SELECT REPORT_ID FROM SCHEDULE)");
    // Five header cells come first in the flat result, so cells 5 to 9 are the one row's values.
    EXPECT_EQ(DB.GetResultSet(5), "1");
    EXPECT_EQ(DB.GetResultSet(6), "1");
    EXPECT_EQ(DB.GetResultSet(7), "1");
    EXPECT_EQ(DB.GetResultSet(8), "1");
    // The schedule left is the one of report 2, whose printer was null.
    EXPECT_EQ(DB.GetResultSet(9), "2");
    DB.ExecSQL("DELETE FROM REPORT");
    DB.FetchTable("SELECT COUNT(*) FROM SCHEDULE");
    // Deleting the reports cascades to every schedule.
    EXPECT_EQ(DB.GetResultSet(1), "0");
}

TEST(SettingsStore, ValuesKeepTheirKinds) {
    TTempFolder Folder;
    TServiceDatabase DB(Folder / "Quorvel.db");
    TLockGuard<TSQLiteDBEx> Guard(DB);
    DB.OpenConfigWriter();
    // Word, Integer and Boolean values are stored as SQLite integers, Double as real and String as
    // text, as the typeof() check below shows.
    DB.WriteConfig("Int", TConfigValue::Word(8703));
    DB.WriteConfig("Flag", TConfigValue::Boolean(true));
    DB.WriteConfig("Text", TConfigValue::String("pä ss"));
    DB.WriteConfig("Real", TConfigValue::Double(1.25));
    DB.WriteConfig("Big", TConfigValue::Integer(70000));
    // Writing an existing PARAM again replaces its row, so Int ends up as one row holding 9000.
    DB.WriteConfig("Int", TConfigValue::Word(9000));  // replaces
    DB.CloseConfig();
    DB.FetchTable("SELECT PARAM, typeof(VALUE), VALUE FROM CONFIG ORDER BY PARAM");
    std::vector<std::string> Cells;
    // There are three columns, so cells 0 to 2 are the headers and the 5 rows fill cells 3 to 17.
    // The loop therefore stops before 3 × (5 + 1) = 18.
    for (int I = 3; I < 3 * (DB.ResultRows() + 1); ++I) Cells.push_back(DB.GetResultSet(I));
    EXPECT_EQ(Cells,
              (std::vector<std::string>{"Big", "integer", "70000", "Flag", "integer", "1", "Int", "integer",
                                        "9000", "Real", "real", "1.25", "Text", "text", "pä ss"}));

    DB.OpenConfigReader();
    const TConfigValue Port = DB.ReadConfig("Int", TConfigValue::Word(8703));
    EXPECT_EQ(Port.Kind, varInteger);  // a stored integer comes back as 32-bit signed
    EXPECT_EQ(Port.IntValue, 9000);
    const TConfigValue Missing = DB.ReadConfig("Missing", TConfigValue::Word(8703));
    EXPECT_EQ(Missing.Kind, varWord);  // the default, unchanged
    EXPECT_EQ(Missing.IntValue, 8703);
    EXPECT_TRUE(DB.ReadConfig("Flag", TConfigValue::Boolean(false)).BoolValue);
    EXPECT_EQ(DB.ReadConfig("Text", TConfigValue::String("")).Text, "pä ss");
    EXPECT_DOUBLE_EQ(DB.ReadConfig("Real", TConfigValue::Double(0)).FloatValue, 1.25);
    // With a Word default, the stored 70000 is cut to 16 bits: 70000 − 65536 = 4464.
    EXPECT_EQ(static_cast<uint16_t>(DB.ReadConfig("Big", TConfigValue::Word(0)).IntValue), 4464);
    // Another stored type is converted the way SQLite converts it.
    EXPECT_EQ(DB.ReadConfig("Text", TConfigValue::Word(1)).IntValue, 0);
    EXPECT_FALSE(DB.ReadConfig("Text", TConfigValue::Boolean(true)).BoolValue);
    EXPECT_EQ(DB.ReadConfig("Int", TConfigValue::String("")).Text, "9000");
    // The reader rejects kind 7 with this exact message, and the writer below rejects kind 8.
    EXPECT_EQ(MessageOf([&] { DB.ReadConfig("Int", TConfigValue::OfInt(7, 0)); }),
              "Unknown variant type to be written: 7");
    DB.CloseConfig();

    DB.OpenConfigWriter();
    EXPECT_EQ(MessageOf([&] { DB.WriteConfig("Int", TConfigValue::OfInt(8, 0)); }),
              "Unknown variant type to be read: 8");
    DB.CloseConfig();
    // The catch closes the open reader before rethrowing, so the failing read leaves no config
    // access open. The exception that escapes must be an ESeriousError.
    EXPECT_THROW(
        {
            DB.OpenConfigReader();
            try {
                DB.ReadConfig("Int", TConfigValue::OfInt(7, 0));
            } catch (...) {
                DB.CloseConfig();
                throw;
            }
        },
        ESeriousError);
}

TEST(ServiceDatabase, FileWithTheQueryIndexesStaysReadableByTheVersionBefore) {
    TTempFolder Folder;
    BuildHistoricDatabase(Folder / "Quorvel.db", 5);
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    // No version step for the indexes.
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
    // integrity_check returns the single word ok only when it finds no problem in the file or its
    // indexes.
    EXPECT_EQ(Raw.Value("PRAGMA integrity_check"), "ok");
    // What the version before runs at its start, then its date filter.
    for (const char* Statement : schema::CreateStatements) Raw.Exec(Statement);
    // The current create statements must also run without error against the upgraded file.
    EXPECT_EQ(
        Raw.Query(
            "SELECT USER_NAME FROM JOB WHERE date(DOCUMENT_DATE) BETWEEN '2020-05-01' AND '2020-05-01'"),
        (TRows{{"ann"}}));
    // With no DOCUMENT_DATE, the new row takes the column's default. INDEXED BY makes SQLite fail
    // the statement unless JOB_DATE_LOOKUP can serve it, and the query must count both rows.
    Raw.Exec("INSERT INTO JOB (USER_NAME, JOB_ID, PRINTER_ID) VALUES ('bob', 8, 1)");
    EXPECT_EQ(
        Raw.Value("SELECT COUNT(*) FROM JOB INDEXED BY JOB_DATE_LOOKUP WHERE DOCUMENT_DATE >= '2020-01-01'"),
        "2");
}

// The step 5 -> 6 only adds the money tables: every JOB row keeps every value,
// the cost trigger still prices the rows, and the ledger refuses changes.
TEST(ServiceDatabase, VersionFiveGainsTheQuotaTablesAndKeepsItsJobs) {
    TTempFolder Folder;
    BuildHistoricDatabase(Folder / "Quorvel.db", 5);
    const std::string AllJobs = "SELECT * FROM JOB ORDER BY ID";
    TRows JobsBefore;
    {
        TRawDB Raw(Folder / "Quorvel.db");
        Raw.Exec(
            "INSERT INTO JOB (USER_NAME, JOB_ID, PRINTER_ID, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES) VALUES "
            "('bob', 8, 1, '2021-02-03 04:05:06', 3, 2)");
        // The UPDATE fires the cost trigger for both rows: bob's 3 pages × 2 copies at 0.1 give
        // the 0.6 checked below.
        Raw.Exec("UPDATE JOB SET JOB_COLOR = 0");  // the trigger prices both rows
        JobsBefore = Raw.Query(AllJobs);
    }
    ASSERT_EQ(JobsBefore.size(), 2u);
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
    EXPECT_EQ(SchemaObjects(Raw), CurrentObjects);
    // SELECT * compares every column, so the step may add tables but must not touch a JOB value.
    EXPECT_EQ(Raw.Query(AllJobs), JobsBefore);
    EXPECT_EQ(Raw.Value("SELECT JOB_COST FROM JOB WHERE USER_NAME = 'bob'"), "0.6");
    EXPECT_EQ(ColumnsOf(Raw, "QUOTA"),
              "ID,SCOPE,TARGET,PRINTER_ID,PAGE_LIMIT,MONEY_LIMIT,PERIOD,DATE_FROM,DATE_TO,HARD");
    EXPECT_EQ(ColumnsOf(Raw, "ACCOUNT"),
              "USER_NAME,OVERDRAFT,LOW_THRESHOLD,TOP_UP_AMOUNT,TOP_UP_PERIOD,TOP_UP_CAP,TOP_UP_DONE,"
              "LOW_NOTICE_DONE");
    EXPECT_EQ(ColumnsOf(Raw, "LEDGER"),
              "ID,ENTRY_DATE,USER_NAME,KIND,AMOUNT,PAGES,PRINTER_ID,JOB_ID,JOB_DATE,REASON,CONSOLE_USER");
    EXPECT_EQ(ColumnsOf(Raw, "RESERVATION"),
              "ID,CREATED,USER_NAME,GROUP_NAMES,PRINTER_ID,JOB_ID,JOB_DATE,PAGES,AMOUNT");
    Raw.Exec(
        "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT) VALUES ('2021-02-03 04:05:06', 'bob', "
        "'top-up', 50000)");
    // LEDGER rows cannot be changed or deleted once written, and a KIND such as 'gift' is refused
    // on insert.
    EXPECT_THROW(Raw.Exec("UPDATE LEDGER SET AMOUNT = 0"), std::runtime_error);
    EXPECT_THROW(Raw.Exec("DELETE FROM LEDGER"), std::runtime_error);
    EXPECT_THROW(Raw.Exec("INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT) VALUES ('2021-02-03', "
                          "'bob', 'gift', 1)"),
                 std::runtime_error);
    // Deleting a printer takes its jobs but leaves the money rows.
    Raw.Exec("PRAGMA foreign_keys = ON");
    // The only LEDGER row has no printer, so its 50000 must stay when the printers and their jobs
    // go.
    Raw.Exec("DELETE FROM PRINTER");
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM JOB"), "0");
    EXPECT_EQ(Raw.Value("SELECT SUM(AMOUNT) FROM LEDGER"), "50000");
}

// The central store's outbox: the triggers queue a row in its own transaction,
// only while a central store is set, and never a delete.
TEST(ServiceDatabase, OutboxQueuesRowsOnlyWithACentralStore) {
    TTempFolder Folder;
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    const std::string Outbox = "SELECT KIND, ROW_ID FROM OUTBOX ORDER BY SEQ";
    Raw.Exec("INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) VALUES ('P', 0.5)");
    struct TStep {
        const char* Name;
        const char* SQL;
        TRows Queued;  // the outbox after the step
    };
    // An empty CentralStore counts as unset, and the switch follows inserts, updates and deletes
    // of that CONFIG row. The PAGE_COUNT update queues two entries: its own, and the cost
    // trigger's second update of the row. An update that leaves every value as it was queues none.
    // The info event (type 0) is skipped, while the warning and error, events 2 and 3, are queued.
    const TStep Steps[] = {
        {"no central store: nothing", "INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (1, 1)", {}},
        {"an empty setting is none", "INSERT OR REPLACE INTO CONFIG VALUES ('CentralStore', '')", {}},
        {"still nothing", "UPDATE JOB SET USER_NAME = 'ann'", {}},
        {"set", "INSERT OR REPLACE INTO CONFIG VALUES ('CentralStore', 'host=db')", {}},
        // Once: the cost trigger's update leaves the cost as it was.
        {"job update", "UPDATE JOB SET USER_NAME = 'bob'", {{"job", "1"}}},
        {"an update that changes the cost is queued with the cost trigger's",
         "UPDATE JOB SET PAGE_COUNT = 2, PAGE_COPIES = 1",
         {{"job", "1"}, {"job", "1"}, {"job", "1"}}},
        {"an update that changes nothing is not queued",
         "UPDATE JOB SET USER_NAME = 'bob'",
         {{"job", "1"}, {"job", "1"}, {"job", "1"}}},
        {"job insert",
         "DELETE FROM OUTBOX; INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (2, 1)",
         {{"job", "2"}}},
        {"info event not shipped",
         "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES ('hi', 0)",
         {{"job", "2"}}},
        {"warning and error",
         "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES ('w', 1), ('e', 2)",
         {{"job", "2"}, {"event", "2"}, {"event", "3"}}},
        {"ledger",
         "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT) VALUES ('2024-01-01', 'ann', 'top-up', 5)",
         {{"job", "2"}, {"event", "2"}, {"event", "3"}, {"ledger", "1"}}},
        {"a delete is not queued",
         "DELETE FROM JOB WHERE JOB_ID = 2",
         {{"job", "2"}, {"event", "2"}, {"event", "3"}, {"ledger", "1"}}},
        {"a rolled back row takes its entry with it",
         "BEGIN; INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (3, 1); ROLLBACK",
         {{"job", "2"}, {"event", "2"}, {"event", "3"}, {"ledger", "1"}}},
        {"unset again", "DELETE FROM OUTBOX; UPDATE CONFIG SET VALUE = '' WHERE PARAM = 'CentralStore'", {}},
        {"nothing while unset", "UPDATE JOB SET USER_NAME = 'cid'", {}},
        {"set by an update", "UPDATE CONFIG SET VALUE = 'host=db' WHERE PARAM = 'CentralStore'", {}},
        {"queued again", "UPDATE JOB SET USER_NAME = 'dan'", {{"job", "1"}}},
        {"setting removed", "DELETE FROM OUTBOX; DELETE FROM CONFIG WHERE PARAM = 'CentralStore'", {}},
        {"nothing once removed", "UPDATE JOB SET USER_NAME = 'eve'", {}},
        {"another setting changes nothing", "INSERT INTO CONFIG VALUES ('ServerName', 'x')", {}},
        {"still nothing", "UPDATE JOB SET USER_NAME = 'fay'", {}},
    };
    // Every step runs on the same file, and Queued is the whole outbox after it. A step's rows
    // therefore include those of earlier steps until a step clears them with DELETE FROM OUTBOX.
    for (const TStep& Step : Steps) {
        Raw.Exec(Step.SQL);
        EXPECT_EQ(Raw.Query(Outbox), Step.Queued) << Step.Name;
    }
    // Entries carry the time they were queued, and sequence numbers are never reused.
    Raw.Exec("INSERT OR REPLACE INTO CONFIG VALUES ('CentralStore', 'host=db')");
    Raw.Exec("INSERT INTO JOB (JOB_ID, PRINTER_ID) VALUES (4, 1)");
    // Counting the sequence numbers: 1 to 3 come before the first clear and 4 to 7 after it. The
    // rolled-back insert uses none, and 8 goes to the update queued again. Job 4 therefore gets 9,
    // even though the outbox was emptied three times. QUEUED holds a date-and-time text.
    EXPECT_EQ(Raw.Value("SELECT SEQ = 9 AND QUEUED LIKE '____-__-__ __:__:__' FROM OUTBOX"), "1");
}

// A file whose central store was set before the outbox existed queues from
// the upgrade on; a settings table that cannot be read does not stop the
// event log (the triggers read the switch, not the settings).
TEST(ServiceDatabase, OutboxFollowsTheSettingOfAnUpgradedFile) {
    TTempFolder Folder;
    // A version 6 file, written before the outbox existed, with CentralStore already set.
    BuildHistoricDatabase(Folder / "Quorvel.db", 6);
    { TRawDB(Folder / "Quorvel.db").Exec("INSERT INTO CONFIG VALUES ('CentralStore', 'host=db')"); }
    { TServiceDatabase DB(Folder / "Quorvel.db"); }
    TRawDB Raw(Folder / "Quorvel.db");
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM OUTBOX"), "0");  // what was there is the shipper's backfill
    Raw.Exec("UPDATE JOB SET USER_NAME = 'bob'");
    // The upgrade takes the switch from the setting, so the first update already queues job 1.
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) > 0 FROM OUTBOX WHERE KIND = 'job' AND ROW_ID = 1"), "1");
    // CONFIG becomes a view without VALUE, so any read of the settings fails. The error event must
    // still be queued.
    Raw.Exec("DROP TABLE CONFIG; CREATE VIEW CONFIG AS SELECT 1 AS PARAM");
    Raw.Exec("INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES ('broken', 2)");
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM OUTBOX WHERE KIND = 'event'"), "1");
}
