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
        // The list goes first so the printers it owns are destroyed while the spooler is still
        // set; the spooler is unset only after that.
        List.reset();
        SetSpooler(nullptr);
    }
    // Adds under the list's own lock, as the other tests do when they call AddPrinter, with
    // default costs and no callbacks.
    TMonitoredPrinter& Add(int32_t Id, const std::string& Name) {
        TLockGuard<TMonitoredPrinterList> Lock(*List);
        return List->AddPrinter(Id, Name, TCosts(), nullptr, nullptr);
    }
    // Returns the text of an EWarningError thrown by F, or "(no warning)" so that a call that
    // throws nothing fails the EXPECT_EQ visibly; any other exception passes through.
    std::string WarningOf(const std::function<void()>& F) {
        try {
            F();
        } catch (const EWarningError& E) {
            return E.what();
        }
        return "(no warning)";
    }

    TServiceGlobals Globals;
    std::shared_ptr<TTestSpooler> Spooler;
    // Each test starts with a fresh, empty list, and TearDown releases it.
    std::unique_ptr<TMonitoredPrinterList> List = std::make_unique<TMonitoredPrinterList>();
};

TEST_F(PrintersTest, ListFindsByIdAndReportsMissingIds) {
    EXPECT_TRUE(List->GetPrinters(AllPrinters).empty());
    EXPECT_EQ(WarningOf([&] { List->GetPrinters(7); }), "Printer with ID = 7 was not found");
    Add(3, "Office");
    Add(5, "Front");
    // A second printer with ID 3 is accepted, so IDs are not unique in the list.
    TMonitoredPrinter& Duplicate = Add(3, "Front");
    auto All = List->GetPrinters(AllPrinters);
    ASSERT_EQ(All.size(), 3u);
    EXPECT_EQ(All[0]->PrinterName(), "Office");
    EXPECT_EQ(All[1]->PrinterID(), 5);
    // With two entries for ID 3, FindPrinter gives the one added first, Office, not the later
    // duplicate.
    EXPECT_EQ(&List->FindPrinter(3), All[0]);  // first in list order
    EXPECT_NE(&List->FindPrinter(3), &Duplicate);
    EXPECT_EQ(List->GetPrinters(5).at(0)->PrinterName(), "Front");
    List->RemovePrinter(5);
    // Removing ID 5 a second time finds nothing and warns, like GetPrinters on an unknown ID.
    EXPECT_EQ(WarningOf([&] { List->RemovePrinter(5); }), "Printer with ID = 5 was not found");
    EXPECT_EQ(List->Count(), 2);
}

TEST_F(PrintersTest, ControlOfPrinterAndJobs) {
    TSpoolerJobInfo Job;
    Job.JobId = 11;
    Spooler->AddJob("Office", Job);
    TMonitoredPrinter& Printer = Add(1, "Office");
    TPrinterControl& Control = Printer.Control();
    ASSERT_TRUE(Control.Opened());
    EXPECT_FALSE(Control.IsPaused());
    Control.TogglePause();
    EXPECT_TRUE(Control.IsPaused());
    Control.TogglePause();  // pausing a paused printer resumes it
    EXPECT_FALSE(Control.IsPaused());
    // These three job controls and the two deletes below make five recorded job controls.
    for (uint32_t Code : {JOB_CONTROL_PAUSE, JOB_CONTROL_RESUME, JOB_CONTROL_RESTART})
        Control.ControlJob(11, Code);
    Control.ControlJob(11, JOB_CONTROL_DELETE);
    // A job that already left the queue: the spooler's error text.
    EXPECT_EQ(WarningOf([&] { Control.ControlJob(11, JOB_CONTROL_DELETE); }),
              "System Error.  Code: 1030.\nJob #11 does not exist.");
    Control.PurgeQueue();
    // The two TogglePause calls record PAUSE then RESUME, and PurgeQueue adds PURGE, in call
    // order.
    EXPECT_EQ(Spooler->PrinterControls("Office"),
              (std::vector<uint32_t>{PRINTER_CONTROL_PAUSE, PRINTER_CONTROL_RESUME, PRINTER_CONTROL_PURGE}));
    const auto Jobs = Spooler->JobControls("Office");
    // Pause, resume, restart, delete and the failed delete give five entries, so index 3 is the
    // first delete of job 11.
    ASSERT_EQ(Jobs.size(), 5u);
    EXPECT_EQ(Jobs[3], std::make_pair(11u, JOB_CONTROL_DELETE));
    // A failing status query makes IsPaused throw a warning, showing the code in decimal: 0x0503
    // is 1283.
    Spooler->Fail("Office", TTestSpooler::TOp::GetStatus, 0x0503, "Service unavailable");
    EXPECT_EQ(WarningOf([&] { Control.IsPaused(); }), "System Error.  Code: 1283.\nService unavailable");
}

TEST_F(PrintersTest, PrinterThatDoesNotExistIsListedButNeitherControlledNorMonitored) {
    TMonitoredPrinter& Printer = Add(9, "Nowhere");
    TPrinterControl& Control = Printer.Control();
    // Opening fails for a queue the spooler does not have, yet the printer stays in the list.
    EXPECT_FALSE(Control.Opened());
    EXPECT_FALSE(Control.IsPaused());
    // An unopened printer gives an empty snapshot instead of a warning.
    EXPECT_EQ(Control.GetQueueSnapshot().Count(), 0);
    for (auto Op :
         std::vector<std::function<void()>>{[&] { Control.ControlJob(1, JOB_CONTROL_PAUSE); },
                                            [&] { Control.TogglePause(); }, [&] { Control.PurgeQueue(); }})
        EXPECT_EQ(WarningOf(Op), "Printer was not opened due to an error");
    // The monitoring thread logs on its own, so the test waits for both error events before
    // comparing them.
    ASSERT_TRUE(WaitUntil([&] { return EventTexts(*Database, lmError).size() == 2; }));
    EXPECT_EQ(EventTexts(*Database, lmError),
              (std::vector<std::string>{
                  "Nowhere error: Opening printer failed: 1030 The printer or class does not exist.",
                  "Monitoring thread abnormally terminated"}));
    // The thread marks itself failed just after the outage is logged.
    EXPECT_TRUE(WaitUntil([&] { return Printer.MonitoringThread().Finished(); }));
    // Removing a printer whose thread has already finished must not block or throw.
    List->RemovePrinter(9);
}

// A printer whose monitoring failed shows inactive until its thread has
// started over, and its outage is logged once.
TEST_F(PrintersTest, PrinterIsInactiveWhileItsMonitoringWaitsToStartOver) {
    // Restores the shared default clock on every exit, including an ASSERT's early return, so the
    // shorter restart delay does not reach later tests.
    struct TClockGuard {
        TMonitoringClock Saved = DefaultMonitoringClock();
        ~TClockGuard() { DefaultMonitoringClock() = Saved; }
    } Restore;
    // The 300 ms pause leaves a window in which the finished thread can be seen before it starts
    // over.
    DefaultMonitoringClock().RestartDelay = std::chrono::milliseconds(300);
    Spooler->Fail("Office", TTestSpooler::TOp::Wait, 3, "broken");
    TMonitoredPrinter& Printer = Add(1, "Office");
    ASSERT_TRUE(WaitUntil([&] { return Printer.MonitoringThread().Finished(); }));
    {
        TLockGuard<TMonitoredPrinterList> Lock(*List);
        EXPECT_TRUE(Printer.Control().Opened());
        // The control is open, but the printer reports inactive while its thread has finished.
        EXPECT_FALSE(Printer.Active());
    }
    // After one restart the printer is active again, and the logged errors are still just the
    // first pair.
    ASSERT_TRUE(WaitUntil([&] { return Printer.MonitoringThread().Restarts() == 1 && Printer.Active(); }));
    EXPECT_EQ(EventTexts(*Database, lmError),
              (std::vector<std::string>{"Office error: Waiting for events failed",
                                        "Monitoring thread abnormally terminated"}));
}

TEST_F(PrintersTest, NormalStopLogsNothing) {
    Add(1, "Office");
    // Removal is only tested once monitoring is running, so the stop is a normal one rather than a
    // failed start.
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    List->RemovePrinter(1);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(PrintersTest, RemovingAPrinterWaitsForTheBatchBeingWritten) {
    const int32_t Id = Globals.AddPrinterRow("Office");
    std::atomic<bool> Entered{false}, Release{false};
    {
        TLockGuard<TMonitoredPrinterList> Lock(*List);
        // The job-updated callback blocks until Release is set, holding the thread in the middle
        // of writing a batch.
        List->AddPrinter(Id, "Office", TCosts(), nullptr,
                         [&](ISpoolerPrinter&, const TPrinterInfo&, int64_t) {
                             Entered = true;
                             while (!Release.load())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         });
    }
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    TNotifyBatch Batch;
    Batch.Entries = {TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, 1, std::string("alice"))};
    Spooler->Post("Office", Batch);
    ASSERT_TRUE(WaitUntil([&] { return Entered.load(); }));
    // The release comes 100 ms later from another thread, while RemovePrinter is already waiting
    // on the main thread.
    std::thread Releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Release = true;
    });
    List->RemovePrinter(Id);  // returns only after the batch was committed
    Releaser.join();
    // The blocked batch was written, not dropped, even though the printer was removed meanwhile.
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(PrintersTest, RenameReachesThePrinter) {
    TMonitoredPrinter& Printer = Add(Globals.AddPrinterRow("Office"), "Office");
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Office") == 1; }));
    TNotifyBatch Batch;
    Batch.Entries = {TNotifyEntry::Str(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PRINTER_NAME, 0,
                                       std::string("Office 2"))};
    Spooler->Post("Office", Batch);
    ASSERT_TRUE(
        WaitUntil([&] { return Printer.MonitoringThread().PrinterRecord().PrinterName == "Office 2"; }));
    ASSERT_TRUE(WaitUntil([&] { return Printer.PrinterName() == "Office 2"; }));
}

TEST_F(PrintersTest, SnapshotListsTheQueueInOrderWithStatusTexts) {
    TSpoolerJobInfo A;
    A.JobId = 4;
    // The two leading backslashes are removed, giving PC01; B below has only one and keeps it.
    A.MachineName = "\\\\PC01";
    A.UserName = "alice";
    A.Document = "Report";
    A.Datatype = "application/pdf";
    A.Status = JOB_STATUS_PAUSED | JOB_STATUS_PRINTING;
    A.TotalPages = 3;
    A.PagesPrinted = 1;
    A.Priority = 50;
    A.Submitted = 1700000000;
    TSpoolerJobInfo B;
    B.JobId = 2;
    B.MachineName = "\\PC02";
    // When a job has status text, the snapshot shows that text rather than words built from its
    // status bits.
    B.StatusText = "Waiting for the printer.";
    B.Status = JOB_STATUS_ERROR;
    TSpoolerJobInfo C;
    C.JobId = 3;
    // An empty but set text still replaces the bits, so C shows "" even though it is printing.
    C.StatusText = "";
    C.Status = JOB_STATUS_PRINTING;
    for (const auto& J : {A, B, C}) Spooler->AddJob("Front", J);
    TMonitoredPrinter& Printer = Add(2, "Front");
    TQueueSnapshot& Snapshot = Printer.Control().GetQueueSnapshot();
    EXPECT_EQ(Snapshot.PrinterID(), 2);
    ASSERT_EQ(Snapshot.Count(), 3);
    // Items keep the spooler's order, not JobId order: job 4 is first although job 2 follows it.
    EXPECT_EQ(Snapshot.Items(0).JobID(), 4u);
    EXPECT_EQ(Snapshot.Items(0).CompName(), "PC01");
    EXPECT_EQ(Snapshot.Items(0).Status(), "Paused - Printing");
    EXPECT_EQ(Snapshot.Items(0).Submitted(), UnixToDateTime(1700000000));
    EXPECT_EQ(Snapshot.Items(0).Position(), 1u);
    EXPECT_EQ(Snapshot.Items(0).TotalPages(), 3u);
    EXPECT_EQ(Snapshot.Items(0).PrintedPages(), 1u);
    EXPECT_EQ(Snapshot.Items(0).DataType(), "application/pdf");
    EXPECT_EQ(Snapshot.Items(1).CompName(), "\\PC02");
    EXPECT_EQ(Snapshot.Items(1).Status(), "Waiting for the printer.");
    EXPECT_EQ(Snapshot.Items(2).Status(), "");  // an empty text is still the spooler's text
    // A failing spooler gives an empty snapshot, no error.
    Spooler->Fail("Front", TTestSpooler::TOp::EnumJobs, 1, "x");
    EXPECT_EQ(Printer.Control().GetQueueSnapshot().Count(), 0);
}

TEST(QueueSnapshotStatus, WordsInFixedOrder) {
    struct TCase {
        uint32_t Bits;
        const char* Text;
    };
    // Set bits become words joined by " - " in a fixed order, and 0x4000 matches no word, so it
    // gives "".
    const TCase Cases[] = {
        {0, ""},
        {JOB_STATUS_PAUSED | JOB_STATUS_PRINTING, "Paused - Printing"},
        {JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION, "Blocked - Intervention"},
        {JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED, "Complete - Printed"},
        {JOB_STATUS_DELETED | JOB_STATUS_DELETING | JOB_STATUS_ERROR, "Deleted - Deleting - Error"},
        {JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT, "Offline - Out of paper"},
        {JOB_STATUS_RESTART | JOB_STATUS_RETAINED | JOB_STATUS_SPOOLING, "Restarted - Retained - Spooling"},
        {0x4000, ""},
    };
    for (const TCase& C : Cases) EXPECT_EQ(TQueueSnapshot::StatusText(C.Bits), C.Text) << C.Bits;
}

TEST_F(PrintersTest, LoadPrintersReadsRowsInIdOrderWithCosts) {
    Exec(*Database,
         "INSERT INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
         "VALUES (7, 'Front', 0.1, 0.25, 0.00005, 0.0123), (3, 'Office', 1, 0, 0, 0)");
    // Rows come in ID order, so ID 3 (Office) comes before ID 7 (Front) although Front was
    // inserted first.
    LoadPrinters(*List, nullptr, nullptr);
    ASSERT_EQ(List->Count(), 2);
    EXPECT_EQ(List->Items(0).PrinterID(), 3);
    EXPECT_EQ(List->Items(1).PrinterName(), "Front");
    const TCosts& Costs = List->Items(1).Costs();
    // Costs are kept to four decimal places: 0.1 gives 1000, 0.25 gives 2500 and 0.0123 gives 123.
    EXPECT_EQ(Costs.BaseCost.Raw(), 1000);
    EXPECT_EQ(Costs.ColorCost.Raw(), 2500);
    // 0.00005 times 10000 is exactly 0.5, which rounds to the even value 0.
    EXPECT_EQ(Costs.LargeCost.Raw(), 0);  // 0.5 rounds to even
    EXPECT_EQ(Costs.DuplexCost.Raw(), 123);
    // Loading also starts monitoring for each loaded printer.
    ASSERT_TRUE(WaitUntil([&] { return Spooler->NotificationsOpened("Front") == 1; }));
}

}  // namespace
