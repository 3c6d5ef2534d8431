// The monitoring thread over the in-memory spooler: recording, overflow
// refresh, the hourly re-arm, the ten-second tick and every way it can end.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include "MonitoringTestSupport.h"
#include "MonitoringThread.h"
#include "TestSpooler.h"

using namespace montest;
using TOp = TTestSpooler::TOp;

namespace {

class MonitoringThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office", {9}, {{2100, 2970}});
        Record.PrinterID = Globals.AddPrinterRow("Office");
        Record.PrinterName = "Office";
        Clock = SystemMonitoringClock();
    }
    std::unique_ptr<TMonitoringThread> MakeThread() {
        auto Thread = std::make_unique<TMonitoringThread>(Record, Spooler, Database.get(), Clock);
        return Thread;
    }
    static TNotifyBatch UserBatch(uint32_t Job, const std::string& User, uint32_t Flags = 0) {
        TNotifyBatch Batch;
        Batch.Flags = Flags;
        Batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, Job, User)};
        return Batch;
    }

    TServiceGlobals Globals;
    std::shared_ptr<TTestSpooler> Spooler;
    TPrinterInfo Record;
    TMonitoringClock Clock;
};

TEST_F(MonitoringThreadTest, RecordsPostedBatchesAndStopsQuietly) {
    auto Thread = MakeThread();
    std::atomic<int> Updates{0};
    Thread->OnJobUpdated = [&](ISpoolerPrinter& Printer, const TPrinterInfo& Record, int64_t) {
        EXPECT_EQ(Printer.Name(), "Office");
        EXPECT_EQ(Record.PrinterName, "Office");
        ++Updates;
    };
    Thread->Start();
    Spooler->Post("Office", UserBatch(1, "alice"));
    Spooler->Post("Office", UserBatch(2, "bob"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }));
    EXPECT_EQ(Updates.load(), 2);
    Thread.reset();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(MonitoringThreadTest, DiscardedBatchIsFollowedByRefresh) {
    TNotifyBatch Refresh = UserBatch(5, "carol");
    Refresh.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 4));
    Spooler->SetRefresh("Office", Refresh);
    auto Thread = MakeThread();
    Thread->Start();
    Spooler->Post("Office", UserBatch(4, "dave", PRINTER_NOTIFY_INFO_DISCARDED));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }));
    EXPECT_EQ(Spooler->RefreshesAsked("Office"), 1);
    const auto Rows = ReadJobs(*Database, "WHERE JOB_ID = 5");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].UserName, "carol");
    EXPECT_EQ(Rows[0].PageCount, 4);
    // An ordinary batch asks for no refresh.
    Spooler->Post("Office", UserBatch(6, "erin"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 3; }));
    EXPECT_EQ(Spooler->RefreshesAsked("Office"), 1);
}

TEST_F(MonitoringThreadTest, HourOfSilenceReopensTheNotificationAndAFailureThenEndsTheThread) {
    Spooler->SetInstantTimeouts(true);
    auto Thread = MakeThread();
    Thread->Start();
    ASSERT_TRUE(
        WaitUntil([&] { return Spooler->NotificationsOpened("Office") >= 2; }, std::chrono::seconds(60)));
    // Idle waits may be long: what counts is an hour of them without a change.
    EXPECT_GE(Spooler->TimeoutTimeAnswered("Office"), std::chrono::hours(1));
    EXPECT_FALSE(Thread->Finished());
    Spooler->Fail("Office", TOp::OpenNotification, 0x0406, "The printer or class does not exist.");
    ASSERT_TRUE(WaitUntil([&] { return Thread->Finished(); }));
    EXPECT_EQ(Thread->ErrorMessage(),
              "Initial monitoring request failed: 1030 The printer or class does not exist.");
    const auto Errors = EventTexts(*Database, lmError);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0],
              "Office error: Initial monitoring request failed: 1030 The printer or class does not exist.");
}

TEST_F(MonitoringThreadTest, TickRunsAtOnceThenEveryTenSeconds) {
    std::atomic<uint32_t> Now{500000};
    Clock.TickCount = [&] { return Now.load(); };
    Spooler->SetInstantTimeouts(true);
    auto Thread = MakeThread();
    std::atomic<int> Ticks{0};
    Thread->OnTick = [&](ISpoolerPrinter&, const TPrinterInfo&) { ++Ticks; };
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Ticks.load() == 1; }));
    const int Waits = Spooler->TimeoutsAnswered("Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->TimeoutsAnswered("Office") > Waits + 50; }));
    EXPECT_EQ(Ticks.load(), 1);
    Now += 10000;  // not more than ten seconds
    const int Waits2 = Spooler->TimeoutsAnswered("Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->TimeoutsAnswered("Office") > Waits2 + 50; }));
    EXPECT_EQ(Ticks.load(), 1);
    Now += 1;
    ASSERT_TRUE(WaitUntil([&] { return Ticks.load() == 2; }));
    // Unsigned arithmetic: the counter wrapping round is no problem.
    Now = 0xFFFFFFF0u;
    ASSERT_TRUE(WaitUntil([&] { return Ticks.load() == 3; }));
    Now = 20000;
    ASSERT_TRUE(WaitUntil([&] { return Ticks.load() == 4; }));
}

TEST_F(MonitoringThreadTest, IdleThreadSleepsUntilItsNextTick) {
    // A thousand idle queues must not wake a thousand threads every second:
    // with nothing to do the wait lasts until the tick is due.
    std::atomic<uint32_t> Now{500000};
    Clock.TickCount = [&] { return Now.load(); };
    auto Thread = MakeThread();
    std::atomic<int> Ticks{0};
    Thread->OnTick = [&](ISpoolerPrinter&, const TPrinterInfo&) { ++Ticks; };
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->LastTimeoutAsked("Office").count() > 0; }));
    EXPECT_EQ(Ticks.load(), 1);
    EXPECT_EQ(Spooler->LastTimeoutAsked("Office"), std::chrono::milliseconds(10001));
    // A change still wakes it at once.
    Spooler->Post("Office", UserBatch(1, "alice"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }, std::chrono::seconds(2)));
    // Seven seconds into the interval it sleeps the three that are left.
    Now += 7000;
    Spooler->Post("Office", UserBatch(2, "bob"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }, std::chrono::seconds(2)));
    ASSERT_TRUE(
        WaitUntil([&] { return Spooler->LastTimeoutAsked("Office") == std::chrono::milliseconds(3001); }));
    EXPECT_EQ(Ticks.load(), 1);
}

TEST_F(MonitoringThreadTest, EveryFailureEndsTheThreadWithItsMessage) {
    struct TCase {
        const char* Name;
        std::function<void(TTestSpooler&)> Arrange;
        std::string Message;
    };
    const std::vector<TCase> Cases = {
        {"printer cannot be opened", [](TTestSpooler& S) { S.RemoveQueue("Office"); },
         "Opening printer failed: 1030 The printer or class does not exist."},
        {"notification cannot be opened",
         [](TTestSpooler& S) { S.Fail("Office", TOp::OpenNotification, 1, "refused"); },
         "Initial monitoring request failed: 1 refused"},
        {"reading a batch fails",
         [](TTestSpooler& S) {
             S.Fail("Office", TOp::Next, 0x0406, "gone");
             S.Post("Office", UserBatch(1, "a"));
         },
         "Next monitoring request failed: 1030 gone"},
        {"refresh fails",
         [](TTestSpooler& S) {
             S.Fail("Office", TOp::Refresh, 2, "no refresh");
             S.Post("Office", UserBatch(1, "a", PRINTER_NOTIFY_INFO_DISCARDED));
         },
         "Next monitoring request after overflow failed: 2 no refresh"},
        {"wait fails", [](TTestSpooler& S) { S.Fail("Office", TOp::Wait, 3, "broken"); },
         "Waiting for events failed"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office");
        C.Arrange(*Spooler);
        Exec(*Database, "DELETE FROM EVENT");
        auto Thread = MakeThread();
        std::atomic<bool> Terminated{false};
        Thread->SetOnTerminate([&] { Terminated = true; });
        Thread->Start();
        ASSERT_TRUE(WaitUntil([&] { return Thread->Finished(); }));
        EXPECT_EQ(Thread->ErrorMessage(), C.Message);
        EXPECT_TRUE(Terminated.load());
        EXPECT_EQ(EventTexts(*Database, lmError), std::vector<std::string>{"Office error: " + C.Message});
    }
}

TEST_F(MonitoringThreadTest, DatabaseOrAlertFailureEndsTheThreadAndKeepsNothingOfTheBatch) {
    auto Thread = MakeThread();
    Thread->OnJobUpdated = [](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
        throw ESQLiteException("database is locked");
    };
    Thread->Start();
    Spooler->Post("Office", UserBatch(1, "a"));
    ASSERT_TRUE(WaitUntil([&] { return Thread->Finished(); }));
    EXPECT_EQ(Thread->ErrorMessage(), "database is locked");
    EXPECT_TRUE(ReadJobs(*Database).empty());
}

// Another program holds the database's write lock for 15 s, far longer than
// the busy timeout, while jobs keep coming: nothing is lost, every job is written
// once the lock ends, and the thread never stops.
TEST_F(MonitoringThreadTest, JobsArrivingWhileAnotherProgramLocksTheDatabaseAreAllRecordedAfterwards) {
    // SQLite counts the busy timeout in the sleeps it asks for, which run
    // long on a loaded machine; a short one keeps the lock well beyond it.
    Database->SetBusyTimeout(2000);
    auto Thread = MakeThread();
    Thread->Start();
    Spooler->Post("Office", UserBatch(1, "before"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));

    sqlite3* Other = nullptr;
    ASSERT_EQ(sqlite3_open((Globals.Dir / "Quorvel.db").string().c_str(), &Other), SQLITE_OK);
    // The thread may still be writing after the first row (its log lines,
    // the checkpoint), so the lock is waited for like any other writer does.
    sqlite3_busy_timeout(Other, 10000);
    ASSERT_EQ(sqlite3_exec(Other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread Holder([&] {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        sqlite3_exec(Other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const auto Locked = std::chrono::steady_clock::now();
    for (uint32_t Job = 2; Job <= 6; ++Job) {
        Spooler->Post("Office", UserBatch(Job, "during" + std::to_string(Job)));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    Holder.join();
    sqlite3_close(Other);
    const bool Recorded =
        WaitUntil([&] { return ReadJobs(*Database).size() == 6; }, std::chrono::seconds(40));
    EXPECT_TRUE(Recorded) << ReadJobs(*Database).size() << " rows";
    EXPECT_GE(std::chrono::steady_clock::now() - Locked, std::chrono::seconds(15));
    EXPECT_EQ(Count(*Database, "SELECT COUNT(DISTINCT JOB_ID) FROM JOB"), 6);
    EXPECT_FALSE(Thread->Finished()) << Thread->ErrorMessage();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
    ASSERT_TRUE(WaitUntil([&] { return !EventTexts(*Database, lmWarning).empty(); }));
    const auto Warnings = EventTexts(*Database, lmWarning);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0].rfind("Jobs of printer 'Office' were recorded ", 0), 0u) << Warnings[0];
    // And it goes on as before.
    Spooler->Post("Office", UserBatch(7, "after"));
    EXPECT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 7; }));
}

// A forced failure ends the monitoring for a moment only: the error and the
// end are logged once, the thread starts over after its pause (failing again
// while it tries is not logged again), logs that it runs again, and records.
TEST_F(MonitoringThreadTest, FailedThreadStartsOverAfterAPauseAndLogsTheOutageOnce) {
    Clock.RestartDelay = std::chrono::milliseconds(200);
    auto Thread = MakeThread();
    std::atomic<int> Terminated{0};
    Thread->SetOnTerminate([&] { ++Terminated; });
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    Spooler->Fail("Office", TOp::Next, 0x0406, "gone");
    Spooler->Fail("Office", TOp::OpenNotification, 5, "still gone", 2);
    Spooler->Post("Office", UserBatch(1, "waiting"));
    ASSERT_TRUE(WaitUntil([&] { return Thread->Finished(); }));
    EXPECT_EQ(Thread->ErrorMessage(), "Next monitoring request failed: 1030 gone");
    // Two more failed starts, then it runs again.
    ASSERT_TRUE(WaitUntil([&] { return !Thread->Finished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Thread->Restarts(), 3);
    EXPECT_EQ(Terminated.load(), 1);
    EXPECT_EQ(EventTexts(*Database, lmError),
              std::vector<std::string>{"Office error: Next monitoring request failed: 1030 gone"});
    EXPECT_EQ(EventTexts(*Database, lmInfo),
              std::vector<std::string>{"Monitoring of printer 'Office' was started again"});
    // The batch that could not be read is taken by the new start.
    Spooler->Post("Office", UserBatch(2, "recorded"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }));
    EXPECT_EQ(ReadJobs(*Database)[0].UserName, "waiting");
    EXPECT_EQ(ReadJobs(*Database)[1].UserName, "recorded");
    // A new outage after it ran again is reported again.
    Spooler->Fail("Office", TOp::Wait, 3, "broken");
    ASSERT_TRUE(WaitUntil([&] { return Terminated.load() == 2; }));
    EXPECT_EQ(EventTexts(*Database, lmError).size(), 2u);
}

// A first start that fails records nothing; the start after the pause must
// look back to the first one, or jobs that ended in between wait for the
// once-a-minute safety net.
TEST_F(MonitoringThreadTest, StartAfterAFailedFirstStartLooksBackToTheFirst) {
    Clock.RestartDelay = std::chrono::milliseconds(2500);
    auto Thread = MakeThread();
    Spooler->Fail("Office", TOp::OpenNotification, 5, "not yet", 1);
    const std::time_t FirstStart = std::time(nullptr);
    Thread->Start();
    ASSERT_TRUE(
        WaitUntil([&] { return Thread->Restarts() == 1 && Spooler->NotificationsOpened("Office") >= 1; },
                  std::chrono::seconds(10)));
    ASSERT_TRUE(WaitUntil([&] { return !Thread->Finished(); }));
    EXPECT_LE(Spooler->LastFinishedSince("Office"), FirstStart);
}

// Where the look-back for jobs finished while nobody watched starts.
TEST_F(MonitoringThreadTest, LookBackStartsAtTheSavedMomentOrTheNewestJobWithinTheDayLimit) {
    const std::time_t Now = 1'800'000'000;
    const int32_t Id = Record.PrinterID;
    const std::string Key = MonitoredUntilKey(Id);
    auto Set = [&](const std::string& K, int64_t V) {
        Exec(*Database,
             "INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('" + K + "', " + std::to_string(V) + ")");
    };
    auto AddJobAt = [&](std::time_t T) {
        Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (" + std::to_string(Id) +
                            ", 1, datetime(" + std::to_string(T) + ", 'unixepoch', 'localtime'))");
    };
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::time_t Expected;
    };
    const std::vector<TCase> Cases = {
        {"new printer: nothing before now", [] {}, Now - 1},
        {"saved moment, less the margin", [&] { Set(Key, Now - 3600); }, Now - 3600 - CatchUpMargin},
        {"saved moment beats the newest job",
         [&] {
             Set(Key, Now - 100);
             AddJobAt(Now - 5000);
         },
         Now - 100 - CatchUpMargin},
        {"database without a saved moment: the newest job",
         [&] {
             AddJobAt(Now - 7200);
             AddJobAt(Now - 9000);
         },
         Now - 7200 - CatchUpMargin},
        {"never before the day limit", [&] { Set(Key, Now - 30 * 86400); }, Now - DefaultCatchUpDays * 86400},
        {"a shorter day limit",
         [&] {
             Set(Key, Now - 3 * 86400);
             Set(CatchUpDaysKey, 1);
         },
         Now - 86400},
        {"no look-back at all",
         [&] {
             Set(Key, Now - 3600);
             Set(CatchUpDaysKey, 0);
         },
         Now - 1},
        {"another printer's moment does not count", [&] { Set(MonitoredUntilKey(Id + 1), Now - 600); },
         Now - 1},
        // Saved while the clock ran an hour ahead (then corrected), or the
        // clock was set back an hour since: never from a moment still to come.
        {"a moment ahead of the clock: the newest job instead",
         [&] {
             Set(Key, Now + 3600);
             AddJobAt(Now - 7200);
         },
         Now - 7200 - CatchUpMargin},
        {"a moment ahead of the clock and newer jobs: now", [&] { Set(Key, Now + 3600); }, Now - 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM JOB");
        C.Arrange();
        EXPECT_EQ(CatchUpFrom(*Database, Id, Now).Since, C.Expected);
    }
}

// The look-back by the spooler's numbers: every job numbered after the one
// recorded last, which holds whatever the clock did.
TEST_F(MonitoringThreadTest, LookBackByNumberStartsAfterTheJobRecordedLast) {
    const std::time_t Now = 1'800'000'000;
    const int32_t Id = Record.PrinterID;
    const int32_t Other = Globals.AddPrinterRow("Other");
    auto AddJob = [&](int32_t Printer, uint32_t Job, std::time_t Created) {
        Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (" +
                            std::to_string(Printer) + ", " + std::to_string(Job) + ", datetime(" +
                            std::to_string(Created) + ", 'unixepoch', 'localtime'))");
    };
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        uint32_t AfterJob;
        std::time_t Floor;
    };
    const std::vector<TCase> Cases = {
        {"nothing recorded: nothing by number", [] {}, 0, Now - DefaultCatchUpDays * 86400},
        {"the job recorded last, not the newest by date (the clock was ahead)",
         [&] {
             AddJob(Id, 40, Now + 3600);
             AddJob(Id, 41, Now - 60);
         },
         41, Now - DefaultCatchUpDays * 86400},
        {"the job recorded last after the server numbered from 1 again",
         [&] {
             AddJob(Id, 500, Now - 600);
             AddJob(Id, 2, Now - 300);
         },
         2, Now - DefaultCatchUpDays * 86400},
        {"another printer's jobs do not count",
         [&] {
             AddJob(Id, 7, Now - 600);
             AddJob(Other, 9, Now - 300);
         },
         7, Now - DefaultCatchUpDays * 86400},
        {"within the day limit",
         [&] {
             AddJob(Id, 7, Now - 600);
             Exec(*Database,
                  std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', 2)");
         },
         7, Now - 2 * 86400},
        {"no look-back at all",
         [&] {
             AddJob(Id, 7, Now - 600);
             Exec(*Database,
                  std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', 0)");
         },
         0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM JOB");
        C.Arrange();
        const TLookBack LookBack = CatchUpFrom(*Database, Id, Now);
        EXPECT_EQ(LookBack.AfterJob, C.AfterJob);
        EXPECT_EQ(LookBack.Floor, C.Floor);
    }
    // What the spooler then reports: by time or by number, within the floor.
    TLookBack LookBack;
    LookBack.Since = Now - 60;
    LookBack.AfterJob = 41;
    LookBack.Floor = Now - 86400;
    EXPECT_TRUE(LookBack.Covers(30, Now - 30, Now - 20));                     // by time
    EXPECT_TRUE(LookBack.Covers(42, Now - 3000, Now - 2990));                 // by number, the clock set back
    EXPECT_FALSE(LookBack.Covers(41, Now - 3000, Now - 2990));                // recorded
    EXPECT_FALSE(LookBack.Covers(42, Now - 2 * 86400, Now - 2 * 86400 + 5));  // beyond the day limit
    EXPECT_FALSE(TLookBack().Covers(42, Now, Now));
}

// A CatchUpDays value that is not a whole number of days, 0 or more, must not
// turn catching up off unnoticed: the default applies and a warning names it.
TEST_F(MonitoringThreadTest, CatchUpDaysThatIsNoWholeNumberCountsAsTheDefaultWithAWarning) {
    const std::time_t Now = 1'800'000'000;
    const int32_t Id = Record.PrinterID;
    const std::time_t Saved = Now - 3 * 86400;
    const std::time_t ByDefault = Saved - CatchUpMargin;
    struct TCase {
        const char* Value;  // as written into the table by sqlite3
        std::time_t Expected;
        const char* Warned;  // the value as the warning names it; nullptr: no warning
    };
    const std::vector<TCase> Cases = {
        {"'abc'", ByDefault, "'abc'"},       {"''", ByDefault, "''"},       {"'-5'", ByDefault, "'-5'"},
        {"-3", ByDefault, "'-3'"},           {"0.5", ByDefault, "'0.5'"},   {"'1.5'", ByDefault, "'1.5'"},
        {"'2 days'", ByDefault, "'2 days'"}, {"0", Now - 1, nullptr},       {"'0'", Now - 1, nullptr},
        {"1", Now - 86400, nullptr},         {"'1'", Now - 86400, nullptr}, {"' 1 '", Now - 86400, nullptr},
        {"1.0", Now - 86400, nullptr},       {"30", ByDefault, nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Value);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM EVENT");
        Exec(*Database, "INSERT INTO CONFIG (PARAM, VALUE) VALUES ('" + MonitoredUntilKey(Id) + "', " +
                            std::to_string(Saved) + ")");
        Exec(*Database, std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', " +
                            C.Value + ")");
        EXPECT_EQ(CatchUpFrom(*Database, Id, Now).Since, C.Expected);
        const auto Warnings = EventTexts(*Database, lmWarning);
        if (!C.Warned) {
            EXPECT_TRUE(Warnings.empty()) << ::testing::PrintToString(Warnings);
            continue;
        }
        ASSERT_EQ(Warnings.size(), 1u) << ::testing::PrintToString(Warnings);
        EXPECT_NE(Warnings[0].find(std::string("CatchUpDays ") + C.Warned), std::string::npos) << Warnings[0];
        // Once per value, not once per printer.
        CatchUpFrom(*Database, Id + 1, Now);
        EXPECT_EQ(EventTexts(*Database, lmWarning).size(), 1u);
    }
}

// The thread saves its moment when it stops and asks for the look-back from
// it at the next start.
TEST_F(MonitoringThreadTest, MomentSavedAtStopIsWhereTheNextStartLooksBackFrom) {
    auto Thread = MakeThread();
    // A first start looks back one second from its own start, which may lie
    // on either side of a second's turn from the test's view.
    const std::time_t Started = std::time(nullptr);
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    EXPECT_GE(Spooler->LastFinishedSince("Office"), Started - 2);
    EXPECT_LE(Spooler->LastFinishedSince("Office"), std::time(nullptr));
    Spooler->Post("Office", UserBatch(1, "alice"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));
    Thread.reset();
    const std::time_t Stopped = std::time(nullptr);
    const int64_t Saved = Count(
        *Database, "SELECT VALUE FROM CONFIG WHERE PARAM = '" + MonitoredUntilKey(Record.PrinterID) + "'");
    EXPECT_LE(std::abs(Saved - Stopped), 1);
    Thread = MakeThread();
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 2; }));
    EXPECT_EQ(Spooler->LastFinishedSince("Office"), Saved - CatchUpMargin);
}

TEST_F(MonitoringThreadTest, StopEventWakesTheWait) {
    // A wait that would last an hour: only the stop event can end it.
    Clock.WaitTimeout = std::chrono::hours(1);
    auto Thread = MakeThread();
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    Thread.reset();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(MonitoringThreadTest, RenameIsCopiedIntoTheThreadRecord) {
    auto Thread = MakeThread();
    std::string Renamed;
    std::atomic<bool> Done{false};
    Thread->OnRenamed = [&](const std::string& Name) {
        Renamed = Name;
        Done = true;
    };
    Thread->Start();
    TNotifyBatch Batch;
    Batch.Entries = {
        TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string("Office2"))};
    Spooler->Post("Office", Batch);
    ASSERT_TRUE(WaitUntil([&] { return Done.load(); }));
    EXPECT_EQ(Renamed, "Office2");
    EXPECT_EQ(Thread->PrinterRecord().PrinterName, "Office2");
}

}  // namespace
