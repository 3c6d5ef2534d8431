// The folding of notification batches into JOB rows: one INSERT and one
// UPDATE per job naming only the changed columns, the 10-minute rule, the
// device-mode rules, the pause rule, renames and the rollback on failure.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "JobRecorder.h"
#include "MonitoringTestSupport.h"
#include "Settings.h"
#include "TestSpooler.h"

using namespace montest;

namespace {

// Drives TJobRecorder against a test spooler and the test database, feeding it notification
// batches and checking the rows, SQL texts, spooler job controls and logged events that follow.
// SetUp makes one queue "Office", its PRINTER row with four prices and a three-entry paper table,
// then traces every top-level SQLite statement into Statements so tests can assert the exact
// INSERT and UPDATE texts of a batch. Most tests call ProcessBatch; the lock test calls Fold and
// WriteJobs apart so one folded cache can be written twice. These paper codes key the table built
// in SetUp.
constexpr uint16_t PaperA4 = 9, PaperA3 = 8, PaperLetter = 1;

class JobRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office");
        Printer = Spooler->OpenPrinter("Office");
        // The four prices are the ones the cost trigger adds up per page, as the first test works
        // out; the returned ID is what OnJobUpdated must report back.
        Record.PrinterID = Globals.AddPrinterRow("Office", 0.10, 0.05, 0.20, 0.01);
        Record.PrinterName = "Office";
        // Codes and sizes pair by position and are in tenths of a millimetre, so A3 becomes 297 x
        // 420 in the JOB row.
        Papers = MakePaperSizes({PaperLetter, PaperA3, PaperA4}, {{2159, 2794}, {2970, 4200}, {2100, 2970}});
        // The recorder keeps Record by reference: the rename test reads the new name back from
        // this fixture member.
        Recorder = std::make_unique<TJobRecorder>(Record, *Database, *Printer, Papers, nullptr);
        // The lambda reads PauseQueued at each call, so a test can change the setting between
        // batches without building a new recorder.
        Recorder->PauseQueuedJobs = [this] { return PauseQueued; };
        // Tracing starts after the PRINTER row is written, so Statements holds only what the
        // recorder and the tests run.
        sqlite3_trace_v2(Database->Handle(), SQLITE_TRACE_STMT, &JobRecorderTest::Trace, this);
    }
    // The trace callback points at this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { sqlite3_trace_v2(Database->Handle(), 0, nullptr, nullptr); }

    // With SQLITE_TRACE_STMT the last argument is the statement's unexpanded SQL text, and the
    // callback's return value is ignored.
    static int Trace(unsigned, void* Ctx, void*, void* X) {
        auto* Self = static_cast<JobRecorderTest*>(Ctx);
        const char* Sql = static_cast<const char*>(X);
        std::string Text = Sql ? Sql : "";
        // SQLite reports statements run inside a trigger with a leading "--", so skipping them
        // keeps the cost trigger's own UPDATE out of Writes().
        if (Text.rfind("--", 0) != 0)  // statements of the trigger
            Self->Statements.push_back(Text);
        return 0;
    }
    // Keeps only statements starting with INSERT or UPDATE, so BEGIN, SELECT and COMMIT never
    // count as writes.
    std::vector<std::string> Writes() const {
        std::vector<std::string> Out;
        for (const auto& S : Statements)
            if (S.rfind("INSERT", 0) == 0 || S.rfind("UPDATE", 0) == 0) Out.push_back(S);
        return Out;
    }
    // Moves the date of every JOB row back by the given minutes, to put rows on either side of the
    // 10-minute lookup window.
    void AgeRows(int Minutes) {
        Exec(*Database, "UPDATE JOB SET DOCUMENT_DATE = datetime(CURRENT_TIMESTAMP, 'localtime', '-" +
                            std::to_string(Minutes) + " minutes')");
    }

    TServiceGlobals Globals;
    std::shared_ptr<TTestSpooler> Spooler;
    std::unique_ptr<ISpoolerPrinter> Printer;
    TPrinterInfo Record;
    TPaperSizes Papers;
    std::unique_ptr<TJobRecorder> Recorder;
    bool PauseQueued = false;
    std::vector<std::string> Statements;
};

TNotifyEntry JobStr(uint16_t Field, uint32_t Job, const std::string& Text) {
    return TNotifyEntry::Str(JOB_NOTIFY_TYPE, Field, Job, Text);
}
TNotifyEntry JobNum(uint16_t Field, uint32_t Job, uint32_t Value) {
    return TNotifyEntry::Num(JOB_NOTIFY_TYPE, Field, Job, Value);
}
// Sets all four flagged fields; with the fixture's paper table it yields 2 copies, colour 1,
// duplex 1 and 297 x 420.
TDevMode FullDevMode() {
    TDevMode Dm;
    Dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR | DM_PAPERSIZE;
    Dm.Copies = 2;
    Dm.Duplex = DMDUP_VERTICAL;
    Dm.Color = DMCOLOR_COLOR;
    Dm.PaperSize = PaperA3;
    return Dm;
}

TEST_F(JobRecorderTest, NewJobFirstBatchIsOneInsertAndOneUpdateNamingAllColumns) {
    TNotifyBatch Batch;
    // The machine name literal holds two leading backslashes, which the stored COMPUTER_NAME drops
    // to "PC01". Status and status string change no JOB column, so they do not appear in the
    // UPDATE.
    Batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 7, "alice"),
                     JobStr(JOB_NOTIFY_FIELD_MACHINE_NAME, 7, "\\\\PC01"),
                     JobStr(JOB_NOTIFY_FIELD_DOCUMENT, 7, "Quarterly"),
                     TNotifyEntry::Dev(7, FullDevMode()),
                     JobNum(JOB_NOTIFY_FIELD_TOTAL_PAGES, 7, 3),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 7, 3),
                     JobNum(JOB_NOTIFY_FIELD_STATUS, 7, JOB_STATUS_PRINTING),
                     JobStr(JOB_NOTIFY_FIELD_STATUS_STRING, 7, "Printing.")};
    std::vector<int64_t> Updated;
    // Called once for each job row the batch wrote, with the printer record the recorder was built
    // with.
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo& Rec, int64_t Row) {
        EXPECT_EQ(Rec.PrinterID, Record.PrinterID);
        Updated.push_back(Row);
    };
    Recorder->ProcessBatch(Batch);

    const auto Written = Writes();
    // A new job is one INSERT of the key columns and then one UPDATE naming every changed column,
    // never one write per entry.
    ASSERT_EQ(Written.size(), 2u);
    EXPECT_EQ(Written[0], "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)");
    // Columns come in a fixed order that does not follow the order of the entries in the batch.
    EXPECT_EQ(Written[1],
              "UPDATE JOB SET\nUSER_NAME = ?,\nCOMPUTER_NAME = ?,\nDOCUMENT_NAME = ?,\nPAGE_COUNT = ?,\n"
              "PAGE_TOTAL = ?,\nJOB_COLOR = ?,\nPAGE_WIDTH = ?,\nPAGE_HEIGHT = ?,\nPAGE_COPIES = ?,\n"
              "JOB_DUPLEX = ?\nWHERE ROWID = ?");
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    const TJobRow& R = Rows[0];
    EXPECT_EQ(R.UserName, "alice");
    EXPECT_EQ(R.CompName, "PC01");
    EXPECT_EQ(R.DocumentName, "Quarterly");
    EXPECT_EQ(R.PageCount, 3);
    EXPECT_EQ(R.PageTotal, 3);
    EXPECT_EQ(R.Copies, 2);
    EXPECT_EQ(R.Color, 1);
    EXPECT_EQ(R.Duplex, 1);
    EXPECT_EQ(R.Width, 297);
    EXPECT_EQ(R.Height, 420);
    EXPECT_EQ(R.JobID, 7);
    // Trigger: (base + colour + large + duplex) x pages x copies.
    EXPECT_NEAR(R.Cost, (0.10 + 0.05 + 0.20 + 0.01) * 3 * 2, 1e-9);
    EXPECT_EQ(Updated, std::vector<int64_t>{R.RowID});
    // One transaction for the batch, taking the write lock at once (a deferred
    // one could not wait for another program's lock).
    EXPECT_EQ(std::count(Statements.begin(), Statements.end(), "BEGIN IMMEDIATE"), 1);
    EXPECT_EQ(std::count(Statements.begin(), Statements.end(), "BEGIN"), 0);
}

TEST_F(JobRecorderTest, LaterBatchUpdatesOnlyChangedColumnsOfTheSameRow) {
    TNotifyBatch First;
    // The first batch creates the row; clearing Statements afterwards leaves only the second
    // batch's writes.
    First.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 4, "bob"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 0)};
    Recorder->ProcessBatch(First);
    Statements.clear();
    TNotifyBatch Progress;
    Progress.Entries = {JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 1),
                        JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 2)};
    Recorder->ProcessBatch(Progress);
    const auto Written = Writes();
    ASSERT_EQ(Written.size(), 1u);
    // Two progress entries fold into one change of one column, so the UPDATE names PAGE_COUNT
    // alone and keeps the same ROWID.
    EXPECT_EQ(Written[0], "UPDATE JOB SET\nPAGE_COUNT = ?\nWHERE ROWID = ?");
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].PageCount, 2);  // the last value of the batch wins
    EXPECT_EQ(Rows[0].UserName, "bob");
}

TEST_F(JobRecorderTest, JobsOfOneBatchKeepTheOrderTheyWereFirstSeenIn) {
    TNotifyBatch Batch;
    // Job 9 is seen first, then 3, then 9 again; the rows must come out 9 then 3, with job 9's
    // later document folded into its own row.
    Batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 9, "first"),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 3, "second"),
                     JobStr(JOB_NOTIFY_FIELD_DOCUMENT, 9, "doc9"), JobNum(JOB_NOTIFY_FIELD_STATUS, 5, 0)};
    Recorder->ProcessBatch(Batch);
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 2u);  // job 5 changed no stored field
    EXPECT_EQ(Rows[0].JobID, 9);
    EXPECT_EQ(Rows[0].DocumentName, "doc9");
    EXPECT_EQ(Rows[1].JobID, 3);
}

TEST_F(JobRecorderTest, AbsentStringIsStoredAsEmptyText) {
    TNotifyBatch Batch;
    // An entry whose text is absent still counts as a change and is written as '' rather than
    // NULL.
    Batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, 2, std::nullopt)};
    Recorder->ProcessBatch(Batch);
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_FALSE(Rows[0].DocNull);
    EXPECT_EQ(Rows[0].DocumentName, "");
}

TEST_F(JobRecorderTest, TenMinuteRuleDecidesBetweenOldRowAndNewRow) {
    struct TCase {
        const char* Name;
        int AgeMinutes;
        std::vector<TNotifyEntry> Entries;
        size_t RowsAfter;
    };
    const std::vector<TCase> Cases = {
        {"page progress finds an old row", 30, {JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 1, 5)}, 1},
        {"total pages finds an old row", 30, {JobNum(JOB_NOTIFY_FIELD_TOTAL_PAGES, 1, 5)}, 1},
        {"user name 30 minutes later makes a second row",
         30,
         {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "x")},
         2},
        {"pages with computer name make a new row",
         30,
         {JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 1, 5), JobStr(JOB_NOTIFY_FIELD_MACHINE_NAME, 1, "PC")},
         2},
        {"document alone is limited too", 11, {JobStr(JOB_NOTIFY_FIELD_DOCUMENT, 1, "d")}, 2},
        {"a recent row is found by the user name", 5, {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "x")}, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case starts from an empty JOB table, since the recorder and the database carry over
        // from the previous case.
        Exec(*Database, "DELETE FROM JOB");
        TNotifyBatch First;
        First.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "alice")};
        Recorder->ProcessBatch(First);
        AgeRows(C.AgeMinutes);
        TNotifyBatch Later;
        Later.Entries = C.Entries;
        Recorder->ProcessBatch(Later);
        EXPECT_EQ(ReadJobs(*Database).size(), C.RowsAfter);
    }
}

// With the creation time the spooler gives, a job is its row however long it
// waited (the 10-minute rule no longer splits it), while a reused job number
// is a new job. The first report plays the job being seen when it was
// created; the second one a refresh after a restart, which names the user
// again and carries the final counts.
TEST_F(JobRecorderTest, CreationTimeIdentifiesTheJobWhateverItsAge) {
    const std::time_t Now = std::time(nullptr);
    struct TCase {
        const char* Name;
        std::time_t FirstCreated, LaterCreated;
        size_t RowsAfter;
    };
    const std::vector<TCase> Cases = {
        {"seen again at once", Now - 5, Now - 5, 1},
        {"held for eleven minutes", Now - 660, Now - 660, 1},
        {"held for three days", Now - 3 * 86400, Now - 3 * 86400, 1},
        {"number reused an hour later", Now - 3600, Now - 10, 2},
        // The server lost its job files and numbers from 1 again at once.
        {"number reused within the minute", Now - 40, Now - 10, 2},
        {"number reused a second later", Now - 11, Now - 10, 2},
    };
    // Every report names the user and computer again, which outside the SUBMITTED field would
    // trigger the 10-minute split; the creation time in SUBMITTED must win.
    auto Report = [](std::time_t Created, const std::string& User, uint32_t Pages) {
        TNotifyBatch Batch;
        Batch.Entries = {
            JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 3, static_cast<uint32_t>(Created)),
            JobStr(JOB_NOTIFY_FIELD_USER_NAME, 3, User), JobStr(JOB_NOTIFY_FIELD_MACHINE_NAME, 3, "pc"),
            JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 3, Pages), TNotifyEntry::Dev(3, FullDevMode())};
        return Batch;
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Exec(*Database, "DELETE FROM JOB");
        Recorder->ProcessBatch(Report(C.FirstCreated, "alice", 0));
        Recorder->ProcessBatch(Report(C.LaterCreated, "alice", 4));
        const auto Rows = ReadJobs(*Database);
        ASSERT_EQ(Rows.size(), C.RowsAfter);
        // The newest row has the final counts and its price; an older job
        // with the same number keeps its own.
        EXPECT_EQ(Rows.back().PageCount, 4);
        if (Rows.size() == 2) {
            EXPECT_EQ(Rows.front().PageCount, 0);
        }
        // Worked: 0.36 per page, times 4 pages, times 2 copies gives 2.88 for the newest row.
        EXPECT_NEAR(Rows.back().Cost, (0.10 + 0.05 + 0.20 + 0.01) * 4 * 2, 1e-9);
        // Rows are dated by the job's creation, not by when they were written.
        EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB WHERE DOCUMENT_DATE = datetime(" +
                                       std::to_string(C.LaterCreated) + ", 'unixepoch', 'localtime')"),
                  1);
    }
}

TEST_F(JobRecorderTest, RowFirstSeenByAnOlderVersionIsFoundByItsCreationTime) {
    // An older version dated the row when it first saw the job, a little after
    // its creation; the job has waited twenty minutes since.
    const std::time_t Created = std::time(nullptr) - 1200;
    // The row is dated two seconds after the creation time and twenty minutes back, outside the
    // 10-minute window and not equal to the creation time.
    Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, USER_NAME, DOCUMENT_DATE) VALUES (" +
                        std::to_string(Record.PrinterID) + ", 8, 'bob', datetime(" +
                        std::to_string(Created + 2) + ", 'unixepoch', 'localtime'))");
    TNotifyBatch Batch;
    Batch.Entries = {JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 8, static_cast<uint32_t>(Created)),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 8, "bob"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 8, 2)};
    // The user name would normally start a new row here; finding this row shows the creation-time
    // lookup tolerates a date slightly after the creation time.
    Recorder->ProcessBatch(Batch);
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].PageCount, 2);
}

TEST_F(JobRecorderTest, ReportOfWhatTheRowHoldsWritesNothingAndRaisesNoAlert) {
    int Alerts = 0;
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) { ++Alerts; };
    const uint32_t Created = static_cast<uint32_t>(std::time(nullptr) - 100);
    TNotifyBatch Batch;
    Batch.Entries = {JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 5, Created),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 5, "carol"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 3), TNotifyEntry::Dev(5, FullDevMode())};
    Recorder->ProcessBatch(Batch);
    // The first batch writes a new row, so exactly one alert is raised.
    ASSERT_EQ(Alerts, 1);
    const size_t Written = Writes().size();
    // The same values folded over the row they already match change no column, so no UPDATE runs
    // and OnJobUpdated is not called.
    Recorder->ProcessBatch(Batch);  // read again after a restart
    EXPECT_EQ(Writes().size(), Written);
    EXPECT_EQ(Alerts, 1);
    // Folded after the earlier PAGES_PRINTED of 3 in the same batch, the later 6 wins and differs
    // from the row, so one update and one alert follow.
    Batch.Entries.push_back(JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 6));  // a real change
    Recorder->ProcessBatch(Batch);
    EXPECT_EQ(Alerts, 2);
    EXPECT_EQ(ReadJobs(*Database)[0].PageCount, 6);
}

// Another program holds the write lock: the transaction waits the busy
// timeout out, then says so with ESQLiteBusy and keeps nothing; the same
// jobs are written once the lock is gone.
TEST_F(JobRecorderTest, LockedDatabaseIsReportedAsBusyAndTheSameJobsWriteLater) {
    sqlite3* Other = nullptr;
    // A second connection to the same database file takes the write lock with BEGIN IMMEDIATE and
    // holds it until the COMMIT below.
    ASSERT_EQ(sqlite3_open((Globals.Dir / "Quorvel.db").string().c_str(), &Other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(Other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A short busy timeout keeps the wait before ESQLiteBusy brief.
    Database->SetBusyTimeout(200);
    TDataCache Cache;
    TNotifyBatch Batch;
    Batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 2, "dave"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 2, 1)};
    // Fold only fills Cache; writing is a separate step, so the same Cache can be written again
    // after the failure.
    Recorder->Fold(Batch, Cache);
    EXPECT_THROW(Recorder->WriteJobs(Cache), ESQLiteBusy);
    // The failed write must leave no open transaction behind, or the retry below would run inside
    // a stale one.
    EXPECT_FALSE(Database->InTransaction());
    sqlite3_exec(Other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(Other);
    EXPECT_TRUE(ReadJobs(*Database).empty());
    // Retrying with the same folded Cache writes the jobs in full once the lock is released.
    Recorder->WriteJobs(Cache);
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].UserName, "dave");
}

TEST_F(JobRecorderTest, DeviceModeRules) {
    struct TCase {
        const char* Name;
        std::optional<TDevMode> DevMode;
        int64_t Copies, Width, Height;
        int Color, Duplex;
    };
    // Builds a device mode from the raw field flags and values; only fields whose flag is set
    // should reach the row.
    auto Dm = [](uint32_t Fields, int16_t Copies, int16_t Duplex, int16_t Color, int16_t Paper, int16_t W,
                 int16_t L) {
        TDevMode D;
        D.Fields = Fields;
        D.Copies = Copies;
        D.Duplex = Duplex;
        D.Color = Color;
        D.PaperSize = Paper;
        D.PaperWidth = W;
        D.PaperLength = L;
        return std::optional<TDevMode>(D);
    };
    const std::vector<TCase> Cases = {
        {"all fields, A3 from the paper table", FullDevMode(), 2, 297, 420, 1, 1},
        {"short-edge duplex, monochrome",
         Dm(DM_DUPLEX | DM_COLOR, 0, DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME, 0, 0, 0), -1, -1, -1, 0, 1},
        {"simplex", Dm(DM_DUPLEX, 0, DMDUP_SIMPLEX, 0, 0, 0, 0), -1, -1, -1, -1, 0},
        {"paper code unknown to the driver gives 0 x 0", Dm(DM_PAPERSIZE, 0, 0, 0, 77, 0, 0), -1, 0, 0, -1,
         -1},
        {"custom size in tenths of a millimetre", Dm(DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, 0, 2100, 2970),
         -1, 210, 297, -1, -1},
        {"custom size overrides the paper code",
         Dm(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, PaperA3, 1000, 1500), -1, 100, 150, -1,
         -1},
        {"only the width: no custom size", Dm(DM_PAPERWIDTH, 0, 0, 0, 0, 1000, 1500), -1, -1, -1, -1, -1},
        {"halves round to even", Dm(DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, 0, 2105, 2115), -1, 210, 212, -1,
         -1},
        {"copies only", Dm(DM_COPIES, 5, 0, 0, 0, 0, 0), 5, -1, -1, -1, -1},
        {"absent device mode changes nothing", std::nullopt, -1, -1, -1, -1, -1},
    };
    uint32_t Job = 100;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ++Job;
        TNotifyBatch Batch;
        // The document entry makes sure each job gets a row even when the device mode is absent
        // and changes nothing.
        Batch.Entries = {JobStr(JOB_NOTIFY_FIELD_DOCUMENT, Job, "d"), TNotifyEntry::Dev(Job, C.DevMode)};
        Recorder->ProcessBatch(Batch);
        const auto Rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Job));
        ASSERT_EQ(Rows.size(), 1u);
        EXPECT_EQ(Rows[0].Copies, C.Copies);
        EXPECT_EQ(Rows[0].Width, C.Width);
        EXPECT_EQ(Rows[0].Height, C.Height);
        EXPECT_EQ(Rows[0].Color, C.Color);
        EXPECT_EQ(Rows[0].Duplex, C.Duplex);
    }
}

TEST_F(JobRecorderTest, PaperTableNeedsMatchingCounts) {
    // When the counts of codes and sizes differ, the whole table is empty rather than partly
    // paired.
    EXPECT_TRUE(MakePaperSizes({1, 2}, {{10, 20}}).empty());
    EXPECT_TRUE(MakePaperSizes({}, {}).empty());
    const auto Sizes = MakePaperSizes({1, 2}, {{10, 20}, {30, 40}});
    ASSERT_EQ(Sizes.size(), 2u);
    // Code 2 pairs with the second size by position.
    EXPECT_EQ(Sizes.at(2), (TPaperSize{30, 40}));
}

TEST_F(JobRecorderTest, PauseRuleHoldsOnlySpoolingJobsWhenAskedTo) {
    struct TCase {
        const char* Name;
        bool Setting;
        uint32_t Status;
        bool Paused;
    };
    const std::vector<TCase> Cases = {
        {"spooling job with the setting on", true, JOB_STATUS_SPOOLING, true},
        {"spooling job with the setting off", false, JOB_STATUS_SPOOLING, false},
        {"printing job", true, JOB_STATUS_PRINTING, false},
        {"spooling and paused is not exactly spooling", true, JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED, false},
    };
    uint32_t Job = 200;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ++Job;
        TSpoolerJobInfo Info;
        Info.JobId = Job;
        // Registers the job with the test spooler so a pause control on it can be recorded and
        // checked.
        Spooler->AddJob("Office", Info);
        PauseQueued = C.Setting;
        TNotifyBatch Batch;
        Batch.Entries = {JobNum(JOB_NOTIFY_FIELD_STATUS, Job, C.Status)};
        Statements.clear();
        Recorder->ProcessBatch(Batch);
        EXPECT_TRUE(Writes().empty());  // status alone writes nothing
        // JobControls lists each (job, control) pair the recorder sent to that queue.
        const auto Controls = Spooler->JobControls("Office");
        const bool Paused = std::find(Controls.begin(), Controls.end(),
                                      std::make_pair(Job, JOB_CONTROL_PAUSE)) != Controls.end();
        EXPECT_EQ(Paused, C.Paused);
    }
}

TEST_F(JobRecorderTest, FailedPauseIsAWarningAndTheBatchGoesOn) {
    PauseQueued = true;
    // Makes every SetJob call on the queue fail with this code and message, so the pause attempt
    // fails.
    Spooler->Fail("Office", TTestSpooler::TOp::SetJob, 0x0404, "Job #12 is not possible.");
    TNotifyBatch Batch;
    Batch.Entries = {JobNum(JOB_NOTIFY_FIELD_STATUS, 12, JOB_STATUS_SPOOLING),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 12, "u")};
    Recorder->ProcessBatch(Batch);
    // The failed pause does not stop the batch: job 12 still gets its row from the user name.
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    const auto Warnings = EventTexts(*Database, lmWarning);
    ASSERT_EQ(Warnings.size(), 1u);
    // The warning joins the queue name and the spooler's message into one logged event.
    EXPECT_EQ(Warnings[0], "Failed to suspend job created on Office: Job #12 is not possible.");
}

TEST_F(JobRecorderTest, RenameUpdatesPrinterRowRecordAndOwner) {
    std::vector<std::string> Renamed;
    Recorder->OnRenamed = [&](const std::string& N) { Renamed.push_back(N); };
    // A name equal to the current one, or an empty name, is not a rename: no callback, no PRINTER
    // change.
    for (const char* Name : {"Office", ""}) {  // same name, empty name: nothing
        TNotifyBatch Batch;
        Batch.Entries = {
            TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string(Name))};
        Recorder->ProcessBatch(Batch);
    }
    EXPECT_TRUE(Renamed.empty());
    TNotifyBatch Batch;
    // "office" differs from "Office" only in case and still counts as a rename, so the comparison
    // is case-sensitive.
    Batch.Entries = {
        TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string("office")),
        TNotifyEntry::Num(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS, 0, 1)};
    Recorder->ProcessBatch(Batch);
    EXPECT_EQ(Renamed, std::vector<std::string>{"office"});
    // Record is shared with the recorder, so the fixture's copy shows the new name too.
    EXPECT_EQ(Record.PrinterName, "office");
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM PRINTER WHERE PRINTER_NAME = 'office'"), 1);
    const auto Infos = EventTexts(*Database, lmInfo);
    ASSERT_FALSE(Infos.empty());
    EXPECT_EQ(Infos.back(), "Printer 'Office' was renamed to 'office'");
    // Printer name and printer status entries add no JOB row.
    EXPECT_TRUE(ReadJobs(*Database).empty());
}

TEST_F(JobRecorderTest, FailureInTheBatchRollsEverythingBack) {
    int Calls = 0;
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
        // The first job's callback succeeds and its row is already written when the second call
        // throws.
        if (++Calls == 2) throw ESeriousError("alert evaluation failed");
    };
    TNotifyBatch Batch;
    Batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "a"), JobStr(JOB_NOTIFY_FIELD_USER_NAME, 2, "b")};
    // The inner catch checks the error reaches the caller unchanged before rethrowing it for
    // EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                Recorder->ProcessBatch(Batch);
            } catch (const ESeriousError& e) {
                EXPECT_STREQ(e.what(), "alert evaluation failed");
                throw;
            }
        },
        ESeriousError);
    // The first job's row is gone too: the whole batch is one transaction that is rolled back on
    // any exception.
    EXPECT_TRUE(ReadJobs(*Database).empty());
    EXPECT_FALSE(Database->InTransaction());
}

TEST(JobRecorderSql, LookupAndUpdateTexts) {
    // The limited lookup only accepts rows dated within the last 10 minutes; both forms pick the
    // newest matching row through ORDER BY ID DESC LIMIT 1.
    EXPECT_EQ(BuildJobLookup(true),
              "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?\nAND DOCUMENT_DATE > \n"
              "datetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes')\nORDER BY ID DESC LIMIT 1");
    EXPECT_EQ(BuildJobLookup(false),
              "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?\nORDER BY ID DESC LIMIT 1");
    TDataCacheItem Item;
    // Fields are given duplex first, yet USER_NAME comes first in the text, so the column order is
    // fixed and ChangedFields' order does not matter.
    Item.ChangedFields = {jfDuplex, jfUserName};
    EXPECT_EQ(BuildJobUpdate(Item), "UPDATE JOB SET\nUSER_NAME = ?,\nJOB_DUPLEX = ?\nWHERE ROWID = ?");
}

}  // namespace
