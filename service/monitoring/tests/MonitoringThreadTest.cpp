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
        auto thread = std::make_unique<TMonitoringThread>(Record, Spooler, Database.get(), Clock);
        return thread;
    }
    static TNotifyBatch UserBatch(uint32_t job, const std::string& user, uint32_t flags = 0) {
        TNotifyBatch batch;
        batch.Flags = flags;
        batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, job, user)};
        return batch;
    }

    TServiceGlobals Globals;
    std::shared_ptr<TTestSpooler> Spooler;
    TPrinterInfo Record;
    TMonitoringClock Clock;
};

TEST_F(MonitoringThreadTest, RecordsPostedBatchesAndStopsQuietly) {
    auto thread = MakeThread();
    std::atomic<int> updates{0};
    thread->OnJobUpdated = [&](ISpoolerPrinter& printer, const TPrinterInfo& record, int64_t) {
        EXPECT_EQ(printer.Name(), "Office");
        EXPECT_EQ(record.PrinterName, "Office");
        ++updates;
    };
    thread->Start();
    Spooler->Post("Office", UserBatch(1, "alice"));
    Spooler->Post("Office", UserBatch(2, "bob"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }));
    EXPECT_EQ(updates.load(), 2);
    thread.reset();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(MonitoringThreadTest, DiscardedBatchIsFollowedByRefresh) {
    TNotifyBatch refresh = UserBatch(5, "carol");
    refresh.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, 5, 4));
    Spooler->SetRefresh("Office", refresh);
    auto thread = MakeThread();
    thread->Start();
    Spooler->Post("Office", UserBatch(4, "dave", PRINTER_NOTIFY_INFO_DISCARDED));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }));
    EXPECT_EQ(Spooler->RefreshesAsked("Office"), 1);
    const auto rows = ReadJobs(*Database, "WHERE JOB_ID = 5");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].UserName, "carol");
    EXPECT_EQ(rows[0].PageCount, 4);
    // An ordinary batch asks for no refresh.
    Spooler->Post("Office", UserBatch(6, "erin"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 3; }));
    EXPECT_EQ(Spooler->RefreshesAsked("Office"), 1);
}

TEST_F(MonitoringThreadTest, HourOfSilenceReopensTheNotificationAndAFailureThenEndsTheThread) {
    Spooler->SetInstantTimeouts(true);
    auto thread = MakeThread();
    thread->Start();
    ASSERT_TRUE(
        WaitUntil([&] { return Spooler->NotificationsOpened("Office") >= 2; }, std::chrono::seconds(60)));
    // Idle waits may be long: what counts is an hour of them without a change.
    EXPECT_GE(Spooler->TimeoutTimeAnswered("Office"), std::chrono::hours(1));
    EXPECT_FALSE(thread->Finished());
    Spooler->Fail("Office", TOp::OpenNotification, 0x0406, "The printer or class does not exist.");
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(thread->ErrorMessage(),
              "Initial monitoring request failed: 1030 The printer or class does not exist.");
    const auto errors = EventTexts(*Database, lmError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Office error: Initial monitoring request failed: 1030 The printer or class does not exist.");
}

TEST_F(MonitoringThreadTest, TickRunsAtOnceThenEveryTenSeconds) {
    std::atomic<uint32_t> now{500000};
    Clock.TickCount = [&] { return now.load(); };
    Spooler->SetInstantTimeouts(true);
    auto thread = MakeThread();
    std::atomic<int> ticks{0};
    thread->OnTick = [&](ISpoolerPrinter&, const TPrinterInfo&) { ++ticks; };
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() == 1; }));
    const int waits = Spooler->TimeoutsAnswered("Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->TimeoutsAnswered("Office") > waits + 50; }));
    EXPECT_EQ(ticks.load(), 1);
    now += 10000;  // not more than ten seconds
    const int waits2 = Spooler->TimeoutsAnswered("Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->TimeoutsAnswered("Office") > waits2 + 50; }));
    EXPECT_EQ(ticks.load(), 1);
    now += 1;
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() == 2; }));
    // Unsigned arithmetic: the counter wrapping round is no problem.
    now = 0xFFFFFFF0u;
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() == 3; }));
    now = 20000;
    ASSERT_TRUE(WaitUntil([&] { return ticks.load() == 4; }));
}

TEST_F(MonitoringThreadTest, IdleThreadSleepsUntilItsNextTick) {
    // A thousand idle queues must not wake a thousand threads every second:
    // with nothing to do the wait lasts until the tick is due.
    std::atomic<uint32_t> now{500000};
    Clock.TickCount = [&] { return now.load(); };
    auto thread = MakeThread();
    std::atomic<int> ticks{0};
    thread->OnTick = [&](ISpoolerPrinter&, const TPrinterInfo&) { ++ticks; };
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->LastTimeoutAsked("Office").count() > 0; }));
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_EQ(Spooler->LastTimeoutAsked("Office"), std::chrono::milliseconds(10001));
    // A change still wakes it at once.
    Spooler->Post("Office", UserBatch(1, "alice"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }, std::chrono::seconds(2)));
    // Seven seconds into the interval it sleeps the three that are left.
    now += 7000;
    Spooler->Post("Office", UserBatch(2, "bob"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 2; }, std::chrono::seconds(2)));
    ASSERT_TRUE(
        WaitUntil([&] { return Spooler->LastTimeoutAsked("Office") == std::chrono::milliseconds(3001); }));
    EXPECT_EQ(ticks.load(), 1);
}

TEST_F(MonitoringThreadTest, EveryFailureEndsTheThreadWithItsMessage) {
    struct TCase {
        const char* Name;
        std::function<void(TTestSpooler&)> Arrange;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"printer cannot be opened", [](TTestSpooler& s) { s.RemoveQueue("Office"); },
         "Opening printer failed: 1030 The printer or class does not exist."},
        {"notification cannot be opened",
         [](TTestSpooler& s) { s.Fail("Office", TOp::OpenNotification, 1, "refused"); },
         "Initial monitoring request failed: 1 refused"},
        {"reading a batch fails",
         [](TTestSpooler& s) {
             s.Fail("Office", TOp::Next, 0x0406, "gone");
             s.Post("Office", UserBatch(1, "a"));
         },
         "Next monitoring request failed: 1030 gone"},
        {"refresh fails",
         [](TTestSpooler& s) {
             s.Fail("Office", TOp::Refresh, 2, "no refresh");
             s.Post("Office", UserBatch(1, "a", PRINTER_NOTIFY_INFO_DISCARDED));
         },
         "Next monitoring request after overflow failed: 2 no refresh"},
        {"wait fails", [](TTestSpooler& s) { s.Fail("Office", TOp::Wait, 3, "broken"); },
         "Waiting for events failed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office");
        c.Arrange(*Spooler);
        Exec(*Database, "DELETE FROM EVENT");
        auto thread = MakeThread();
        std::atomic<bool> terminated{false};
        thread->SetOnTerminate([&] { terminated = true; });
        thread->Start();
        ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
        EXPECT_EQ(thread->ErrorMessage(), c.Message);
        EXPECT_TRUE(terminated.load());
        EXPECT_EQ(EventTexts(*Database, lmError), std::vector<std::string>{"Office error: " + c.Message});
    }
}

TEST_F(MonitoringThreadTest, DatabaseOrAlertFailureEndsTheThreadAndKeepsNothingOfTheBatch) {
    auto thread = MakeThread();
    thread->OnJobUpdated = [](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
        throw ESQLiteException("database is locked");
    };
    thread->Start();
    Spooler->Post("Office", UserBatch(1, "a"));
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(thread->ErrorMessage(), "database is locked");
    EXPECT_TRUE(ReadJobs(*Database).empty());
}

// Another program holds the database's write lock for 15 s, far longer than
// the busy timeout, while jobs keep coming: nothing is lost, every job is written
// once the lock ends, and the thread never stops.
TEST_F(MonitoringThreadTest, JobsArrivingWhileAnotherProgramLocksTheDatabaseAreAllRecordedAfterwards) {
    // SQLite counts the busy timeout in the sleeps it asks for, which run
    // long on a loaded machine; a short one keeps the lock well beyond it.
    Database->SetBusyTimeout(2000);
    auto thread = MakeThread();
    thread->Start();
    Spooler->Post("Office", UserBatch(1, "before"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((Globals.Dir / "Quorvel.db").string().c_str(), &other), SQLITE_OK);
    // The thread may still be writing after the first row (its log lines,
    // the checkpoint), so the lock is waited for like any other writer does.
    sqlite3_busy_timeout(other, 10000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const auto locked = std::chrono::steady_clock::now();
    for (uint32_t job = 2; job <= 6; ++job) {
        Spooler->Post("Office", UserBatch(job, "during" + std::to_string(job)));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    holder.join();
    sqlite3_close(other);
    const bool recorded =
        WaitUntil([&] { return ReadJobs(*Database).size() == 6; }, std::chrono::seconds(40));
    EXPECT_TRUE(recorded) << ReadJobs(*Database).size() << " rows";
    EXPECT_GE(std::chrono::steady_clock::now() - locked, std::chrono::seconds(15));
    EXPECT_EQ(Count(*Database, "SELECT COUNT(DISTINCT JOB_ID) FROM JOB"), 6);
    EXPECT_FALSE(thread->Finished()) << thread->ErrorMessage();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
    ASSERT_TRUE(WaitUntil([&] { return !EventTexts(*Database, lmWarning).empty(); }));
    const auto warnings = EventTexts(*Database, lmWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Jobs of printer 'Office' were recorded ", 0), 0u) << warnings[0];
    // And it goes on as before.
    Spooler->Post("Office", UserBatch(7, "after"));
    EXPECT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 7; }));
}

// A forced failure ends the monitoring for a moment only: the error and the
// end are logged once, the thread starts over after its pause (failing again
// while it tries is not logged again), logs that it runs again, and records.
TEST_F(MonitoringThreadTest, FailedThreadStartsOverAfterAPauseAndLogsTheOutageOnce) {
    Clock.RestartDelay = std::chrono::milliseconds(200);
    auto thread = MakeThread();
    std::atomic<int> terminated{0};
    thread->SetOnTerminate([&] { ++terminated; });
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    Spooler->Fail("Office", TOp::Next, 0x0406, "gone");
    Spooler->Fail("Office", TOp::OpenNotification, 5, "still gone", 2);
    Spooler->Post("Office", UserBatch(1, "waiting"));
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(thread->ErrorMessage(), "Next monitoring request failed: 1030 gone");
    // Two more failed starts, then it runs again.
    ASSERT_TRUE(WaitUntil([&] { return !thread->Finished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(thread->Restarts(), 3);
    EXPECT_EQ(terminated.load(), 1);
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
    ASSERT_TRUE(WaitUntil([&] { return terminated.load() == 2; }));
    EXPECT_EQ(EventTexts(*Database, lmError).size(), 2u);
}

// Where the look-back for jobs finished while nobody watched starts.
TEST_F(MonitoringThreadTest, LookBackStartsAtTheSavedMomentOrTheNewestJobWithinTheDayLimit) {
    const std::time_t now = 1'800'000'000;
    const int32_t id = Record.PrinterID;
    const std::string key = MonitoredUntilKey(id);
    auto set = [&](const std::string& k, int64_t v) {
        Exec(*Database,
             "INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('" + k + "', " + std::to_string(v) + ")");
    };
    auto addJobAt = [&](std::time_t t) {
        Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (" + std::to_string(id) +
                            ", 1, datetime(" + std::to_string(t) + ", 'unixepoch', 'localtime'))");
    };
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::time_t Expected;
    };
    const std::vector<TCase> cases = {
        {"new printer: nothing before now", [] {}, now - 1},
        {"saved moment, less the margin", [&] { set(key, now - 3600); }, now - 3600 - CatchUpMargin},
        {"saved moment beats the newest job",
         [&] {
             set(key, now - 100);
             addJobAt(now - 5000);
         },
         now - 100 - CatchUpMargin},
        {"database without a saved moment: the newest job",
         [&] {
             addJobAt(now - 7200);
             addJobAt(now - 9000);
         },
         now - 7200 - CatchUpMargin},
        {"never before the day limit", [&] { set(key, now - 30 * 86400); }, now - DefaultCatchUpDays * 86400},
        {"a shorter day limit",
         [&] {
             set(key, now - 3 * 86400);
             set(CatchUpDaysKey, 1);
         },
         now - 86400},
        {"no look-back at all",
         [&] {
             set(key, now - 3600);
             set(CatchUpDaysKey, 0);
         },
         now - 1},
        {"another printer's moment does not count", [&] { set(MonitoredUntilKey(id + 1), now - 600); },
         now - 1},
        // Saved while the clock ran an hour ahead (then corrected), or the
        // clock was set back an hour since: never from a moment still to come.
        {"a moment ahead of the clock: the newest job instead",
         [&] {
             set(key, now + 3600);
             addJobAt(now - 7200);
         },
         now - 7200 - CatchUpMargin},
        {"a moment ahead of the clock and newer jobs: now", [&] { set(key, now + 3600); }, now - 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM JOB");
        c.Arrange();
        EXPECT_EQ(CatchUpFrom(*Database, id, now).Since, c.Expected);
    }
}

// The look-back by the spooler's numbers: every job numbered after the one
// recorded last, which holds whatever the clock did.
TEST_F(MonitoringThreadTest, LookBackByNumberStartsAfterTheJobRecordedLast) {
    const std::time_t now = 1'800'000'000;
    const int32_t id = Record.PrinterID;
    const int32_t other = Globals.AddPrinterRow("Other");
    auto addJob = [&](int32_t printer, uint32_t job, std::time_t created) {
        Exec(*Database, "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (" +
                            std::to_string(printer) + ", " + std::to_string(job) + ", datetime(" +
                            std::to_string(created) + ", 'unixepoch', 'localtime'))");
    };
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        uint32_t AfterJob;
        std::time_t Floor;
    };
    const std::vector<TCase> cases = {
        {"nothing recorded: nothing by number", [] {}, 0, now - DefaultCatchUpDays * 86400},
        {"the job recorded last, not the newest by date (the clock was ahead)",
         [&] {
             addJob(id, 40, now + 3600);
             addJob(id, 41, now - 60);
         },
         41, now - DefaultCatchUpDays * 86400},
        {"the job recorded last after the server numbered from 1 again",
         [&] {
             addJob(id, 500, now - 600);
             addJob(id, 2, now - 300);
         },
         2, now - DefaultCatchUpDays * 86400},
        {"another printer's jobs do not count",
         [&] {
             addJob(id, 7, now - 600);
             addJob(other, 9, now - 300);
         },
         7, now - DefaultCatchUpDays * 86400},
        {"within the day limit",
         [&] {
             addJob(id, 7, now - 600);
             Exec(*Database,
                  std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', 2)");
         },
         7, now - 2 * 86400},
        {"no look-back at all",
         [&] {
             addJob(id, 7, now - 600);
             Exec(*Database,
                  std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', 0)");
         },
         0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM JOB");
        c.Arrange();
        const TLookBack lookBack = CatchUpFrom(*Database, id, now);
        EXPECT_EQ(lookBack.AfterJob, c.AfterJob);
        EXPECT_EQ(lookBack.Floor, c.Floor);
    }
    // What the spooler then reports: by time or by number, within the floor.
    TLookBack lookBack;
    lookBack.Since = now - 60;
    lookBack.AfterJob = 41;
    lookBack.Floor = now - 86400;
    EXPECT_TRUE(lookBack.Covers(30, now - 30, now - 20));                     // by time
    EXPECT_TRUE(lookBack.Covers(42, now - 3000, now - 2990));                 // by number, the clock set back
    EXPECT_FALSE(lookBack.Covers(41, now - 3000, now - 2990));                // recorded
    EXPECT_FALSE(lookBack.Covers(42, now - 2 * 86400, now - 2 * 86400 + 5));  // beyond the day limit
    EXPECT_FALSE(TLookBack().Covers(42, now, now));
}

// A CatchUpDays value that is not a whole number of days, 0 or more, must not
// turn catching up off unnoticed: the default applies and a warning names it.
TEST_F(MonitoringThreadTest, CatchUpDaysThatIsNoWholeNumberCountsAsTheDefaultWithAWarning) {
    const std::time_t now = 1'800'000'000;
    const int32_t id = Record.PrinterID;
    const std::time_t saved = now - 3 * 86400;
    const std::time_t byDefault = saved - CatchUpMargin;
    struct TCase {
        const char* Value;  // as written into the table by sqlite3
        std::time_t Expected;
        const char* Warned;  // the value as the warning names it; nullptr: no warning
    };
    const std::vector<TCase> cases = {
        {"'abc'", byDefault, "'abc'"},       {"''", byDefault, "''"},       {"'-5'", byDefault, "'-5'"},
        {"-3", byDefault, "'-3'"},           {"0.5", byDefault, "'0.5'"},   {"'1.5'", byDefault, "'1.5'"},
        {"'2 days'", byDefault, "'2 days'"}, {"0", now - 1, nullptr},       {"'0'", now - 1, nullptr},
        {"1", now - 86400, nullptr},         {"'1'", now - 86400, nullptr}, {"' 1 '", now - 86400, nullptr},
        {"1.0", now - 86400, nullptr},       {"30", byDefault, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        Exec(*Database, "DELETE FROM CONFIG; DELETE FROM EVENT");
        Exec(*Database, "INSERT INTO CONFIG (PARAM, VALUE) VALUES ('" + MonitoredUntilKey(id) + "', " +
                            std::to_string(saved) + ")");
        Exec(*Database, std::string("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('") + CatchUpDaysKey + "', " +
                            c.Value + ")");
        EXPECT_EQ(CatchUpFrom(*Database, id, now).Since, c.Expected);
        const auto warnings = EventTexts(*Database, lmWarning);
        if (!c.Warned) {
            EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(std::string("CatchUpDays ") + c.Warned), std::string::npos) << warnings[0];
        // Once per value, not once per printer.
        CatchUpFrom(*Database, id + 1, now);
        EXPECT_EQ(EventTexts(*Database, lmWarning).size(), 1u);
    }
}

// The thread saves its moment when it stops and asks for the look-back from
// it at the next start.
TEST_F(MonitoringThreadTest, MomentSavedAtStopIsWhereTheNextStartLooksBackFrom) {
    auto thread = MakeThread();
    // A first start looks back one second from its own start, which may lie
    // on either side of a second's turn from the test's view.
    const std::time_t started = std::time(nullptr);
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    EXPECT_GE(Spooler->LastFinishedSince("Office"), started - 2);
    EXPECT_LE(Spooler->LastFinishedSince("Office"), std::time(nullptr));
    Spooler->Post("Office", UserBatch(1, "alice"));
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));
    thread.reset();
    const std::time_t stopped = std::time(nullptr);
    const int64_t saved = Count(
        *Database, "SELECT VALUE FROM CONFIG WHERE PARAM = '" + MonitoredUntilKey(Record.PrinterID) + "'");
    EXPECT_LE(std::abs(saved - stopped), 1);
    thread = MakeThread();
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 2; }));
    EXPECT_EQ(Spooler->LastFinishedSince("Office"), saved - CatchUpMargin);
}

TEST_F(MonitoringThreadTest, StopEventWakesTheWait) {
    // A wait that would last an hour: only the stop event can end it.
    Clock.WaitTimeout = std::chrono::hours(1);
    auto thread = MakeThread();
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    thread.reset();
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(MonitoringThreadTest, RenameIsCopiedIntoTheThreadRecord) {
    auto thread = MakeThread();
    std::string renamed;
    std::atomic<bool> done{false};
    thread->OnRenamed = [&](const std::string& name) {
        renamed = name;
        done = true;
    };
    thread->Start();
    TNotifyBatch batch;
    batch.Entries = {
        TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string("Office2"))};
    Spooler->Post("Office", batch);
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_EQ(renamed, "Office2");
    EXPECT_EQ(thread->PrinterRecord().PrinterName, "Office2");
}

}  // namespace
