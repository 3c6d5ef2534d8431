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

constexpr uint16_t PaperA4 = 9, PaperA3 = 8, PaperLetter = 1;

class JobRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office");
        Printer = Spooler->OpenPrinter("Office");
        Record.PrinterID = Globals.AddPrinterRow("Office", 0.10, 0.05, 0.20, 0.01);
        Record.PrinterName = "Office";
        Papers = MakePaperSizes({PaperLetter, PaperA3, PaperA4}, {{2159, 2794}, {2970, 4200}, {2100, 2970}});
        Recorder = std::make_unique<TJobRecorder>(Record, *Database, *Printer, Papers, nullptr);
        Recorder->PauseQueuedJobs = [this] { return PauseQueued; };
        sqlite3_trace_v2(Database->Handle(), SQLITE_TRACE_STMT, &JobRecorderTest::Trace, this);
    }
    void TearDown() override { sqlite3_trace_v2(Database->Handle(), 0, nullptr, nullptr); }

    static int Trace(unsigned, void* ctx, void*, void* x) {
        auto* self = static_cast<JobRecorderTest*>(ctx);
        const char* sql = static_cast<const char*>(x);
        std::string text = sql ? sql : "";
        if (text.rfind("--", 0) != 0)  // statements of the trigger
            self->Statements.push_back(text);
        return 0;
    }
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const auto& s : Statements)
            if (s.rfind("INSERT", 0) == 0 || s.rfind("UPDATE", 0) == 0) out.push_back(s);
        return out;
    }
    void AgeRows(int minutes) {
        Exec(*Database, "UPDATE JOB SET DOCUMENT_DATE = datetime(CURRENT_TIMESTAMP, 'localtime', '-" +
                            std::to_string(minutes) + " minutes')");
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

TNotifyEntry JobStr(uint16_t field, uint32_t job, const std::string& text) {
    return TNotifyEntry::Str(JOB_NOTIFY_TYPE, field, job, text);
}
TNotifyEntry JobNum(uint16_t field, uint32_t job, uint32_t value) {
    return TNotifyEntry::Num(JOB_NOTIFY_TYPE, field, job, value);
}
TDevMode FullDevMode() {
    TDevMode dm;
    dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR | DM_PAPERSIZE;
    dm.Copies = 2;
    dm.Duplex = DMDUP_VERTICAL;
    dm.Color = DMCOLOR_COLOR;
    dm.PaperSize = PaperA3;
    return dm;
}

TEST_F(JobRecorderTest, NewJobFirstBatchIsOneInsertAndOneUpdateNamingAllColumns) {
    TNotifyBatch batch;
    batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 7, "alice"),
                     JobStr(JOB_NOTIFY_FIELD_MACHINE_NAME, 7, "\\\\PC01"),
                     JobStr(JOB_NOTIFY_FIELD_DOCUMENT, 7, "Quarterly"),
                     TNotifyEntry::Dev(7, FullDevMode()),
                     JobNum(JOB_NOTIFY_FIELD_TOTAL_PAGES, 7, 3),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 7, 3),
                     JobNum(JOB_NOTIFY_FIELD_STATUS, 7, JOB_STATUS_PRINTING),
                     JobStr(JOB_NOTIFY_FIELD_STATUS_STRING, 7, "Printing.")};
    std::vector<int64_t> updated;
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo& rec, int64_t row) {
        EXPECT_EQ(rec.PrinterID, Record.PrinterID);
        updated.push_back(row);
    };
    Recorder->ProcessBatch(batch);

    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)");
    EXPECT_EQ(writes[1],
              "UPDATE JOB SET\nUSER_NAME = ?,\nCOMPUTER_NAME = ?,\nDOCUMENT_NAME = ?,\nPAGE_COUNT = ?,\n"
              "PAGE_TOTAL = ?,\nJOB_COLOR = ?,\nPAGE_WIDTH = ?,\nPAGE_HEIGHT = ?,\nPAGE_COPIES = ?,\n"
              "JOB_DUPLEX = ?\nWHERE ROWID = ?");
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    const TJobRow& r = rows[0];
    EXPECT_EQ(r.UserName, "alice");
    EXPECT_EQ(r.CompName, "PC01");
    EXPECT_EQ(r.DocumentName, "Quarterly");
    EXPECT_EQ(r.PageCount, 3);
    EXPECT_EQ(r.PageTotal, 3);
    EXPECT_EQ(r.Copies, 2);
    EXPECT_EQ(r.Color, 1);
    EXPECT_EQ(r.Duplex, 1);
    EXPECT_EQ(r.Width, 297);
    EXPECT_EQ(r.Height, 420);
    EXPECT_EQ(r.JobID, 7);
    // Trigger: (base + colour + large + duplex) x pages x copies.
    EXPECT_NEAR(r.Cost, (0.10 + 0.05 + 0.20 + 0.01) * 3 * 2, 1e-9);
    EXPECT_EQ(updated, std::vector<int64_t>{r.RowID});
    // One transaction for the batch, taking the write lock at once (a deferred
    // one could not wait for another program's lock).
    EXPECT_EQ(std::count(Statements.begin(), Statements.end(), "BEGIN IMMEDIATE"), 1);
    EXPECT_EQ(std::count(Statements.begin(), Statements.end(), "BEGIN"), 0);
}

TEST_F(JobRecorderTest, LaterBatchUpdatesOnlyChangedColumnsOfTheSameRow) {
    TNotifyBatch first;
    first.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 4, "bob"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 0)};
    Recorder->ProcessBatch(first);
    Statements.clear();
    TNotifyBatch progress;
    progress.Entries = {JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 1),
                        JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 4, 2)};
    Recorder->ProcessBatch(progress);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "UPDATE JOB SET\nPAGE_COUNT = ?\nWHERE ROWID = ?");
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PageCount, 2);  // the last value of the batch wins
    EXPECT_EQ(rows[0].UserName, "bob");
}

TEST_F(JobRecorderTest, JobsOfOneBatchKeepTheOrderTheyWereFirstSeenIn) {
    TNotifyBatch batch;
    batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 9, "first"),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 3, "second"),
                     JobStr(JOB_NOTIFY_FIELD_DOCUMENT, 9, "doc9"), JobNum(JOB_NOTIFY_FIELD_STATUS, 5, 0)};
    Recorder->ProcessBatch(batch);
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 2u);  // job 5 changed no stored field
    EXPECT_EQ(rows[0].JobID, 9);
    EXPECT_EQ(rows[0].DocumentName, "doc9");
    EXPECT_EQ(rows[1].JobID, 3);
}

TEST_F(JobRecorderTest, AbsentStringIsStoredAsEmptyText) {
    TNotifyBatch batch;
    batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, 2, std::nullopt)};
    Recorder->ProcessBatch(batch);
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].DocNull);
    EXPECT_EQ(rows[0].DocumentName, "");
}

TEST_F(JobRecorderTest, TenMinuteRuleDecidesBetweenOldRowAndNewRow) {
    struct TCase {
        const char* Name;
        int AgeMinutes;
        std::vector<TNotifyEntry> Entries;
        size_t RowsAfter;
    };
    const std::vector<TCase> cases = {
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
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(*Database, "DELETE FROM JOB");
        TNotifyBatch first;
        first.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "alice")};
        Recorder->ProcessBatch(first);
        AgeRows(c.AgeMinutes);
        TNotifyBatch later;
        later.Entries = c.Entries;
        Recorder->ProcessBatch(later);
        EXPECT_EQ(ReadJobs(*Database).size(), c.RowsAfter);
    }
}

// With the creation time the spooler gives, a job is its row however long it
// waited (the 10-minute rule no longer splits it), while a reused job number
// is a new job. The first report plays the job being seen when it was
// created; the second one a refresh after a restart, which names the user
// again and carries the final counts.
TEST_F(JobRecorderTest, CreationTimeIdentifiesTheJobWhateverItsAge) {
    const std::time_t now = std::time(nullptr);
    struct TCase {
        const char* Name;
        std::time_t FirstCreated, LaterCreated;
        size_t RowsAfter;
    };
    const std::vector<TCase> cases = {
        {"seen again at once", now - 5, now - 5, 1},
        {"held for eleven minutes", now - 660, now - 660, 1},
        {"held for three days", now - 3 * 86400, now - 3 * 86400, 1},
        {"number reused an hour later", now - 3600, now - 10, 2},
        // The server lost its job files and numbers from 1 again at once.
        {"number reused within the minute", now - 40, now - 10, 2},
        {"number reused a second later", now - 11, now - 10, 2},
    };
    auto report = [](std::time_t created, const std::string& user, uint32_t pages) {
        TNotifyBatch batch;
        batch.Entries = {
            JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 3, static_cast<uint32_t>(created)),
            JobStr(JOB_NOTIFY_FIELD_USER_NAME, 3, user), JobStr(JOB_NOTIFY_FIELD_MACHINE_NAME, 3, "pc"),
            JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 3, pages), TNotifyEntry::Dev(3, FullDevMode())};
        return batch;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(*Database, "DELETE FROM JOB");
        Recorder->ProcessBatch(report(c.FirstCreated, "alice", 0));
        Recorder->ProcessBatch(report(c.LaterCreated, "alice", 4));
        const auto rows = ReadJobs(*Database);
        ASSERT_EQ(rows.size(), c.RowsAfter);
        // The newest row has the final counts and its price; an older job
        // with the same number keeps its own.
        EXPECT_EQ(rows.back().PageCount, 4);
        if (rows.size() == 2) {
            EXPECT_EQ(rows.front().PageCount, 0);
        }
        EXPECT_NEAR(rows.back().Cost, (0.10 + 0.05 + 0.20 + 0.01) * 4 * 2, 1e-9);
        // Rows are dated by the job's creation, not by when they were written.
        EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB WHERE DOCUMENT_DATE = datetime(" +
                                       std::to_string(c.LaterCreated) + ", 'unixepoch', 'localtime')"),
                  1);
    }
}

TEST_F(JobRecorderTest, RowFirstSeenByAnOlderVersionIsFoundByItsCreationTime) {
    // An older version dated the row when it first saw the job, a little after
    // its creation; the job has waited twenty minutes since.
    const std::time_t created = std::time(nullptr) - 1200;
    Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, USER_NAME, DOCUMENT_DATE) VALUES (" +
                        std::to_string(Record.PrinterID) + ", 8, 'bob', datetime(" +
                        std::to_string(created + 2) + ", 'unixepoch', 'localtime'))");
    TNotifyBatch batch;
    batch.Entries = {JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 8, static_cast<uint32_t>(created)),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 8, "bob"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 8, 2)};
    Recorder->ProcessBatch(batch);
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PageCount, 2);
}

TEST_F(JobRecorderTest, ReportOfWhatTheRowHoldsWritesNothingAndRaisesNoAlert) {
    int alerts = 0;
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) { ++alerts; };
    const uint32_t created = static_cast<uint32_t>(std::time(nullptr) - 100);
    TNotifyBatch batch;
    batch.Entries = {JobNum(JOB_NOTIFY_FIELD_SUBMITTED, 5, created),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 5, "carol"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 3), TNotifyEntry::Dev(5, FullDevMode())};
    Recorder->ProcessBatch(batch);
    ASSERT_EQ(alerts, 1);
    const size_t writes = Writes().size();
    Recorder->ProcessBatch(batch);  // read again after a restart
    EXPECT_EQ(Writes().size(), writes);
    EXPECT_EQ(alerts, 1);
    batch.Entries.push_back(JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 6));  // a real change
    Recorder->ProcessBatch(batch);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(ReadJobs(*Database)[0].PageCount, 6);
}

// Another program holds the write lock: the transaction waits the busy
// timeout out, then says so with ESQLiteBusy and keeps nothing; the same
// jobs are written once the lock is gone.
TEST_F(JobRecorderTest, LockedDatabaseIsReportedAsBusyAndTheSameJobsWriteLater) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((Globals.Dir / "Quorvel.db").string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Database->SetBusyTimeout(200);
    TDataCache cache;
    TNotifyBatch batch;
    batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 2, "dave"),
                     JobNum(JOB_NOTIFY_FIELD_PAGES_PRINTED, 2, 1)};
    Recorder->Fold(batch, cache);
    EXPECT_THROW(Recorder->WriteJobs(cache), ESQLiteBusy);
    EXPECT_FALSE(Database->InTransaction());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(ReadJobs(*Database).empty());
    Recorder->WriteJobs(cache);
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UserName, "dave");
}

TEST_F(JobRecorderTest, DeviceModeRules) {
    struct TCase {
        const char* Name;
        std::optional<TDevMode> DevMode;
        int64_t Copies, Width, Height;
        int Color, Duplex;
    };
    auto dm = [](uint32_t fields, int16_t copies, int16_t duplex, int16_t color, int16_t paper, int16_t w,
                 int16_t l) {
        TDevMode d;
        d.Fields = fields;
        d.Copies = copies;
        d.Duplex = duplex;
        d.Color = color;
        d.PaperSize = paper;
        d.PaperWidth = w;
        d.PaperLength = l;
        return std::optional<TDevMode>(d);
    };
    const std::vector<TCase> cases = {
        {"all fields, A3 from the paper table", FullDevMode(), 2, 297, 420, 1, 1},
        {"short-edge duplex, monochrome",
         dm(DM_DUPLEX | DM_COLOR, 0, DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME, 0, 0, 0), -1, -1, -1, 0, 1},
        {"simplex", dm(DM_DUPLEX, 0, DMDUP_SIMPLEX, 0, 0, 0, 0), -1, -1, -1, -1, 0},
        {"paper code unknown to the driver gives 0 x 0", dm(DM_PAPERSIZE, 0, 0, 0, 77, 0, 0), -1, 0, 0, -1,
         -1},
        {"custom size in tenths of a millimetre", dm(DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, 0, 2100, 2970),
         -1, 210, 297, -1, -1},
        {"custom size overrides the paper code",
         dm(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, PaperA3, 1000, 1500), -1, 100, 150, -1,
         -1},
        {"only the width: no custom size", dm(DM_PAPERWIDTH, 0, 0, 0, 0, 1000, 1500), -1, -1, -1, -1, -1},
        {"halves round to even", dm(DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 0, 0, 2105, 2115), -1, 210, 212, -1,
         -1},
        {"copies only", dm(DM_COPIES, 5, 0, 0, 0, 0, 0), 5, -1, -1, -1, -1},
        {"absent device mode changes nothing", std::nullopt, -1, -1, -1, -1, -1},
    };
    uint32_t job = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++job;
        TNotifyBatch batch;
        batch.Entries = {JobStr(JOB_NOTIFY_FIELD_DOCUMENT, job, "d"), TNotifyEntry::Dev(job, c.DevMode)};
        Recorder->ProcessBatch(batch);
        const auto rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(job));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Copies, c.Copies);
        EXPECT_EQ(rows[0].Width, c.Width);
        EXPECT_EQ(rows[0].Height, c.Height);
        EXPECT_EQ(rows[0].Color, c.Color);
        EXPECT_EQ(rows[0].Duplex, c.Duplex);
    }
}

TEST_F(JobRecorderTest, PaperTableNeedsMatchingCounts) {
    EXPECT_TRUE(MakePaperSizes({1, 2}, {{10, 20}}).empty());
    EXPECT_TRUE(MakePaperSizes({}, {}).empty());
    const auto sizes = MakePaperSizes({1, 2}, {{10, 20}, {30, 40}});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.at(2), (TPaperSize{30, 40}));
}

TEST_F(JobRecorderTest, PauseRuleHoldsOnlySpoolingJobsWhenAskedTo) {
    struct TCase {
        const char* Name;
        bool Setting;
        uint32_t Status;
        bool Paused;
    };
    const std::vector<TCase> cases = {
        {"spooling job with the setting on", true, JOB_STATUS_SPOOLING, true},
        {"spooling job with the setting off", false, JOB_STATUS_SPOOLING, false},
        {"printing job", true, JOB_STATUS_PRINTING, false},
        {"spooling and paused is not exactly spooling", true, JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED, false},
    };
    uint32_t job = 200;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++job;
        TSpoolerJobInfo info;
        info.JobId = job;
        Spooler->AddJob("Office", info);
        PauseQueued = c.Setting;
        TNotifyBatch batch;
        batch.Entries = {JobNum(JOB_NOTIFY_FIELD_STATUS, job, c.Status)};
        Statements.clear();
        Recorder->ProcessBatch(batch);
        EXPECT_TRUE(Writes().empty());  // status alone writes nothing
        const auto controls = Spooler->JobControls("Office");
        const bool paused = std::find(controls.begin(), controls.end(),
                                      std::make_pair(job, JOB_CONTROL_PAUSE)) != controls.end();
        EXPECT_EQ(paused, c.Paused);
    }
}

TEST_F(JobRecorderTest, FailedPauseIsAWarningAndTheBatchGoesOn) {
    PauseQueued = true;
    Spooler->Fail("Office", TTestSpooler::TOp::SetJob, 0x0404, "Job #12 is not possible.");
    TNotifyBatch batch;
    batch.Entries = {JobNum(JOB_NOTIFY_FIELD_STATUS, 12, JOB_STATUS_SPOOLING),
                     JobStr(JOB_NOTIFY_FIELD_USER_NAME, 12, "u")};
    Recorder->ProcessBatch(batch);
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    const auto warnings = EventTexts(*Database, lmWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Failed to suspend job created on Office: Job #12 is not possible.");
}

TEST_F(JobRecorderTest, RenameUpdatesPrinterRowRecordAndOwner) {
    std::vector<std::string> renamed;
    Recorder->OnRenamed = [&](const std::string& n) { renamed.push_back(n); };
    for (const char* name : {"Office", ""}) {  // same name, empty name: nothing
        TNotifyBatch batch;
        batch.Entries = {
            TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string(name))};
        Recorder->ProcessBatch(batch);
    }
    EXPECT_TRUE(renamed.empty());
    TNotifyBatch batch;
    batch.Entries = {
        TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string("office")),
        TNotifyEntry::Num(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS, 0, 1)};
    Recorder->ProcessBatch(batch);
    EXPECT_EQ(renamed, std::vector<std::string>{"office"});
    EXPECT_EQ(Record.PrinterName, "office");
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM PRINTER WHERE PRINTER_NAME = 'office'"), 1);
    const auto infos = EventTexts(*Database, lmInfo);
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back(), "Printer 'Office' was renamed to 'office'");
    EXPECT_TRUE(ReadJobs(*Database).empty());
}

TEST_F(JobRecorderTest, FailureInTheBatchRollsEverythingBack) {
    int calls = 0;
    Recorder->OnJobUpdated = [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
        if (++calls == 2) throw ESeriousError("alert evaluation failed");
    };
    TNotifyBatch batch;
    batch.Entries = {JobStr(JOB_NOTIFY_FIELD_USER_NAME, 1, "a"), JobStr(JOB_NOTIFY_FIELD_USER_NAME, 2, "b")};
    EXPECT_THROW(
        {
            try {
                Recorder->ProcessBatch(batch);
            } catch (const ESeriousError& e) {
                EXPECT_STREQ(e.what(), "alert evaluation failed");
                throw;
            }
        },
        ESeriousError);
    EXPECT_TRUE(ReadJobs(*Database).empty());
    EXPECT_FALSE(Database->InTransaction());
}

TEST(JobRecorderSql, LookupAndUpdateTexts) {
    EXPECT_EQ(BuildJobLookup(true),
              "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?\nAND DOCUMENT_DATE > \n"
              "datetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes')\nORDER BY ID DESC LIMIT 1");
    EXPECT_EQ(BuildJobLookup(false),
              "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?\nORDER BY ID DESC LIMIT 1");
    TDataCacheItem item;
    item.ChangedFields = {jfDuplex, jfUserName};
    EXPECT_EQ(BuildJobUpdate(item), "UPDATE JOB SET\nUSER_NAME = ?,\nJOB_DUPLEX = ?\nWHERE ROWID = ?");
}

}  // namespace
