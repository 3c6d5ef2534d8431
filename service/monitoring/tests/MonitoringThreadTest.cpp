// The monitoring thread over the in-memory spooler: recording, overflow
// refresh, the hourly re-arm, the ten-second tick and every way it can end.
#include "MonitoringThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "TestSpooler.h"
#include "MonitoringTestSupport.h"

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
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") >= 2; }, std::chrono::seconds(60)));
    EXPECT_GE(Spooler->TimeoutsAnswered("Office"), 3600);
    EXPECT_FALSE(thread->Finished());
    Spooler->Fail("Office", TOp::OpenNotification, 0x0406, "The printer or class does not exist.");
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(thread->ErrorMessage(), "Initial monitoring request failed: 1030 The printer or class does not exist.");
    const auto errors = EventTexts(*Database, lmError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Office error: Initial monitoring request failed: 1030 The printer or class does not exist.");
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
        {"wait fails", [](TTestSpooler& s) { s.Fail("Office", TOp::Wait, 3, "broken"); }, "Waiting for events failed"},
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
    batch.Entries = {TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0, std::string("Office2"))};
    Spooler->Post("Office", batch);
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_EQ(renamed, "Office2");
    EXPECT_EQ(thread->PrinterRecord().PrinterName, "Office2");
}

}  // namespace
