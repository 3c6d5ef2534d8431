// Monitored printers over the in-memory spooler: the list, printer and job
// control, queue snapshots, loading from the PRINTER table and the end of a
// printer's monitoring.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MonitoredPrinters.h"
#include "MonitoringTestSupport.h"
#include "MonitoringThread.h"
#include "TestSpooler.h"

using namespace montest;

namespace {

class PrintersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Spooler = std::make_shared<TTestSpooler>();
        Spooler->AddQueue("Office");
        Spooler->AddQueue("Front");
        SetSpooler(Spooler);
    }
    void TearDown() override {
        List.reset();
        SetSpooler(nullptr);
    }
    TCorePrinter& Add(int32_t id, const std::string& name) {
        TLockGuard<TCorePrinterList> lock(*List);
        return List->AddPrinter(id, name, TCosts(), nullptr, nullptr);
    }
    std::string WarningOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const EWarningError& e) {
            return e.what();
        }
        return "(no warning)";
    }

    TServiceGlobals Globals;
    std::shared_ptr<TTestSpooler> Spooler;
    std::unique_ptr<TCorePrinterList> List = std::make_unique<TCorePrinterList>();
};

TEST_F(PrintersTest, ListFindsByIdAndReportsMissingIds) {
    EXPECT_TRUE(List->GetPrinters(AllPrinters).empty());
    EXPECT_EQ(WarningOf([&] { List->GetPrinters(7); }), "Printer with ID = 7 was not found");
    Add(3, "Office");
    Add(5, "Front");
    TCorePrinter& duplicate = Add(3, "Front");
    auto all = List->GetPrinters(AllPrinters);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->PrinterName(), "Office");
    EXPECT_EQ(all[1]->PrinterID(), 5);
    EXPECT_EQ(&List->FindPrinter(3), all[0]);  // first in list order
    EXPECT_NE(&List->FindPrinter(3), &duplicate);
    EXPECT_EQ(List->GetPrinters(5).at(0)->PrinterName(), "Front");
    List->RemovePrinter(5);
    EXPECT_EQ(WarningOf([&] { List->RemovePrinter(5); }), "Printer with ID = 5 was not found");
    EXPECT_EQ(List->Count(), 2);
}

TEST_F(PrintersTest, ControlOfPrinterAndJobs) {
    TSpoolerJobInfo job;
    job.JobId = 11;
    Spooler->AddJob("Office", job);
    TCorePrinter& printer = Add(1, "Office");
    TPrinterControl& control = printer.Control();
    ASSERT_TRUE(control.Opened());
    EXPECT_FALSE(control.IsPaused());
    control.TogglePause();
    EXPECT_TRUE(control.IsPaused());
    control.TogglePause();  // pausing a paused printer resumes it
    EXPECT_FALSE(control.IsPaused());
    for (uint32_t code : {JOB_CONTROL_PAUSE, JOB_CONTROL_RESUME, JOB_CONTROL_RESTART})
        control.ControlJob(11, code);
    control.ControlJob(11, JOB_CONTROL_DELETE);
    // A job that already left the queue: the spooler's error text.
    EXPECT_EQ(WarningOf([&] { control.ControlJob(11, JOB_CONTROL_DELETE); }),
              "System Error.  Code: 1030.\nJob #11 does not exist.");
    control.PurgeQueue();
    EXPECT_EQ(Spooler->PrinterControls("Office"),
              (std::vector<uint32_t>{PRINTER_CONTROL_PAUSE, PRINTER_CONTROL_RESUME, PRINTER_CONTROL_PURGE}));
    const auto jobs = Spooler->JobControls("Office");
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[3], std::make_pair(11u, JOB_CONTROL_DELETE));
    Spooler->Fail("Office", TTestSpooler::TOp::GetStatus, 0x0503, "Service unavailable");
    EXPECT_EQ(WarningOf([&] { control.IsPaused(); }), "System Error.  Code: 1283.\nService unavailable");
}

TEST_F(PrintersTest, PrinterThatDoesNotExistIsListedButNeitherControlledNorMonitored) {
    TCorePrinter& printer = Add(9, "Nowhere");
    TPrinterControl& control = printer.Control();
    EXPECT_FALSE(control.Opened());
    EXPECT_FALSE(control.IsPaused());
    EXPECT_EQ(control.GetQueueSnapshot().Count(), 0);
    for (auto op :
         std::vector<std::function<void()>>{[&] { control.ControlJob(1, JOB_CONTROL_PAUSE); },
                                            [&] { control.TogglePause(); }, [&] { control.PurgeQueue(); }})
        EXPECT_EQ(WarningOf(op), "Printer was not opened due to an error");
    ASSERT_TRUE(WaitUntil([&] { return EventTexts(*Database, lmError).size() == 2; }));
    EXPECT_EQ(EventTexts(*Database, lmError),
              (std::vector<std::string>{
                  "Nowhere error: Opening printer failed: 1030 The printer or class does not exist.",
                  "Monitoring thread abnormally terminated"}));
    // The thread marks itself failed just after the outage is logged.
    EXPECT_TRUE(WaitUntil([&] { return printer.MonitoringThread().Finished(); }));
    List->RemovePrinter(9);
}

// A printer whose monitoring failed shows inactive until its thread has
// started over, and its outage is logged once.
TEST_F(PrintersTest, PrinterIsInactiveWhileItsMonitoringWaitsToStartOver) {
    struct TClockGuard {
        TMonitoringClock Saved = DefaultMonitoringClock();
        ~TClockGuard() { DefaultMonitoringClock() = Saved; }
    } restore;
    DefaultMonitoringClock().RestartDelay = std::chrono::milliseconds(300);
    Spooler->Fail("Office", TTestSpooler::TOp::Wait, 3, "broken");
    TCorePrinter& printer = Add(1, "Office");
    ASSERT_TRUE(WaitUntil([&] { return printer.MonitoringThread().Finished(); }));
    {
        TLockGuard<TCorePrinterList> lock(*List);
        EXPECT_TRUE(printer.Control().Opened());
        EXPECT_FALSE(printer.Active());
    }
    ASSERT_TRUE(WaitUntil([&] { return printer.MonitoringThread().Restarts() == 1 && printer.Active(); }));
    EXPECT_EQ(EventTexts(*Database, lmError),
              (std::vector<std::string>{"Office error: Waiting for events failed",
                                        "Monitoring thread abnormally terminated"}));
}

TEST_F(PrintersTest, NormalStopLogsNothing) {
    Add(1, "Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    List->RemovePrinter(1);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(PrintersTest, RemovingAPrinterWaitsForTheBatchBeingWritten) {
    const int32_t id = Globals.AddPrinterRow("Office");
    std::atomic<bool> entered{false}, release{false};
    {
        TLockGuard<TCorePrinterList> lock(*List);
        List->AddPrinter(id, "Office", TCosts(), nullptr,
                         [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
                             entered = true;
                             while (!release.load())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         });
    }
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    TNotifyBatch batch;
    batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, 1, std::string("alice"))};
    Spooler->Post("Office", batch);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    List->RemovePrinter(id);  // returns only after the batch was committed
    releaser.join();
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(PrintersTest, RenameReachesThePrinter) {
    TCorePrinter& printer = Add(Globals.AddPrinterRow("Office"), "Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    TNotifyBatch batch;
    batch.Entries = {TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0,
                                       std::string("Office 2"))};
    Spooler->Post("Office", batch);
    ASSERT_TRUE(
        WaitUntil([&] { return printer.MonitoringThread().PrinterRecord().PrinterName == "Office 2"; }));
    ASSERT_TRUE(WaitUntil([&] { return printer.PrinterName() == "Office 2"; }));
}

TEST_F(PrintersTest, SnapshotListsTheQueueInOrderWithStatusTexts) {
    TSpoolerJobInfo a;
    a.JobId = 4;
    a.MachineName = "\\\\PC01";
    a.UserName = "alice";
    a.Document = "Report";
    a.Datatype = "application/pdf";
    a.Status = JOB_STATUS_PAUSED | JOB_STATUS_PRINTING;
    a.TotalPages = 3;
    a.PagesPrinted = 1;
    a.Priority = 50;
    a.Submitted = 1700000000;
    TSpoolerJobInfo b;
    b.JobId = 2;
    b.MachineName = "\\PC02";
    b.StatusText = "Waiting for the printer.";
    b.Status = JOB_STATUS_ERROR;
    TSpoolerJobInfo c;
    c.JobId = 3;
    c.StatusText = "";
    c.Status = JOB_STATUS_PRINTING;
    for (const auto& j : {a, b, c}) Spooler->AddJob("Front", j);
    TCorePrinter& printer = Add(2, "Front");
    TCoreQueueSnapshot& snapshot = printer.Control().GetQueueSnapshot();
    EXPECT_EQ(snapshot.PrinterID(), 2);
    ASSERT_EQ(snapshot.Count(), 3);
    EXPECT_EQ(snapshot.Items(0).JobID(), 4u);
    EXPECT_EQ(snapshot.Items(0).CompName(), "PC01");
    EXPECT_EQ(snapshot.Items(0).Status(), "Paused - Printing");
    EXPECT_EQ(snapshot.Items(0).Submitted(), UnixToDateTime(1700000000));
    EXPECT_EQ(snapshot.Items(0).Position(), 1u);
    EXPECT_EQ(snapshot.Items(0).TotalPages(), 3u);
    EXPECT_EQ(snapshot.Items(0).PrintedPages(), 1u);
    EXPECT_EQ(snapshot.Items(0).DataType(), "application/pdf");
    EXPECT_EQ(snapshot.Items(1).CompName(), "\\PC02");
    EXPECT_EQ(snapshot.Items(1).Status(), "Waiting for the printer.");
    EXPECT_EQ(snapshot.Items(2).Status(), "");  // an empty text is still the spooler's text
    // A failing spooler gives an empty snapshot, no error.
    Spooler->Fail("Front", TTestSpooler::TOp::EnumJobs, 1, "x");
    EXPECT_EQ(printer.Control().GetQueueSnapshot().Count(), 0);
}

TEST(QueueSnapshotStatus, WordsInFixedOrder) {
    struct TCase {
        uint32_t Bits;
        const char* Text;
    };
    const TCase cases[] = {
        {0, ""},
        {JOB_STATUS_PAUSED | JOB_STATUS_PRINTING, "Paused - Printing"},
        {JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION, "Blocked - Intervention"},
        {JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED, "Complete - Printed"},
        {JOB_STATUS_DELETED | JOB_STATUS_DELETING | JOB_STATUS_ERROR, "Deleted - Deleting - Error"},
        {JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT, "Offline - Out of paper"},
        {JOB_STATUS_RESTART | JOB_STATUS_RETAINED | JOB_STATUS_SPOOLING, "Restarted - Retained - Spooling"},
        {0x4000, ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(TCoreQueueSnapshot::StatusText(c.Bits), c.Text) << c.Bits;
}

TEST_F(PrintersTest, LoadPrintersReadsRowsInIdOrderWithCosts) {
    Exec(*Database,
         "INSERT INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
         "VALUES (7, 'Front', 0.1, 0.25, 0.00005, 0.0123), (3, 'Office', 1, 0, 0, 0)");
    LoadPrinters(*List, nullptr, nullptr);
    ASSERT_EQ(List->Count(), 2);
    EXPECT_EQ(List->Items(0).PrinterID(), 3);
    EXPECT_EQ(List->Items(1).PrinterName(), "Front");
    const TCosts& costs = List->Items(1).Costs();
    EXPECT_EQ(costs.BaseCost.Raw(), 1000);
    EXPECT_EQ(costs.ColorCost.Raw(), 2500);
    EXPECT_EQ(costs.LargeCost.Raw(), 0);  // 0.5 rounds to even
    EXPECT_EQ(costs.DuplexCost.Raw(), 123);
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Front") == 1; }));
}

}  // namespace
