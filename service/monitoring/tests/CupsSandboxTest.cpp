// The CUPS spooler against a private print server: jobs submitted with lp end
// up as JOB rows, real jobs and queues are controlled, snapshots show the
// queue, new jobs are held on request, threads share a few connections to the
// server, and monitoring survives a server restart, a burst of events larger
// than the server keeps, job events that never arrive, a deleted queue and a
// queue that never existed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "CupsJobs.h"
#include "CupsSandbox.h"
#include "CupsSpooler.h"
#include "MonitoredPrinters.h"
#include "MonitoringThread.h"
#include "Settings.h"

using namespace montest;

namespace {

class CupsSandboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TCupsSandbox::Available()) Sandbox = std::make_unique<TCupsSandbox>();
    }
    static void TearDownTestSuite() { Sandbox.reset(); }
    void SetUp() override {
        if (!Sandbox) GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
        ASSERT_TRUE(Sandbox->Started) << "the sandbox did not start:\n" << Sandbox->StartLog;
        SetSpooler(CreateCupsSpooler(Options()));
        Pdf = WritePdf(Globals.Dir, "three-pages.pdf", 3);
        Config->PauseQueuedJobs = false;
    }
    void TearDown() override {
        List.reset();
        SetSpooler(nullptr);
        Config->PauseQueuedJobs = false;
    }
    virtual TCupsSpoolerOptions Options() { return TCupsSpoolerOptions(); }

    TMonitoredPrinter& Monitor(const std::string& Queue, double Base = 0, double Color = 0, double Large = 0,
                               double Duplex = 0) {
        const int32_t Id = Globals.AddPrinterRow(Queue, Base, Color, Large, Duplex);
        TLockGuard<TMonitoredPrinterList> Lock(*List);
        TCosts Costs;
        return List->AddPrinter(Id, Queue, Costs, nullptr, nullptr);
    }
    // Waits until the monitoring thread listens (its first refresh has run).
    void WaitForMonitoring(TMonitoredPrinter& Printer) {
        ASSERT_TRUE(WaitUntil([&] { return !Printer.MonitoringThread().Finished(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    static int JobState(uint32_t Job) { return ReadJob(Job).State; }

    static std::unique_ptr<TCupsSandbox> Sandbox;
    TServiceGlobals Globals;
    std::filesystem::path Pdf;
    std::unique_ptr<TMonitoredPrinterList> List = std::make_unique<TMonitoredPrinterList>();
};
std::unique_ptr<TCupsSandbox> CupsSandboxTest::Sandbox;

TEST_F(CupsSandboxTest, SubmittedJobBecomesOneCompleteJobRow) {
    TMonitoredPrinter& Printer = Monitor("Office", 0.10, 0.05, 0.20, 0.01);
    WaitForMonitoring(Printer);
    const uint32_t Job = TCupsSandbox::Lp(
        "-d Office -U alice -n 2 -o sides=two-sided-long-edge "
        "-o print-color-mode=color -o media=iso_a3_297x420mm -t Quarterly " +
        Pdf.string());
    ASSERT_NE(Job, 0u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto Rows = ReadJobs(*Database);
            return Rows.size() == 1 && Rows[0].PageCount == 3 && Rows[0].PageTotal == 3;
        },
        std::chrono::seconds(20)));
    const auto Rows = ReadJobs(*Database);
    ASSERT_EQ(Rows.size(), 1u);
    const TJobRow& R = Rows[0];
    EXPECT_EQ(R.JobID, Job);
    EXPECT_EQ(R.UserName, "alice");
    EXPECT_EQ(R.CompName, "localhost");
    EXPECT_EQ(R.DocumentName, "Quarterly");
    EXPECT_EQ(R.PageCount, 3);
    EXPECT_EQ(R.PageTotal, 3);
    EXPECT_EQ(R.Copies, 2);
    EXPECT_EQ(R.Duplex, 1);
    EXPECT_EQ(R.Color, 1);
    EXPECT_EQ(R.Width, 297);
    EXPECT_EQ(R.Height, 420);
    EXPECT_NEAR(R.Cost, (0.10 + 0.05 + 0.20 + 0.01) * 6, 1e-9);
    // The job finishes; the row stays one row.
    ASSERT_TRUE(WaitUntil([&] { return JobState(Job) == IPP_JSTATE_COMPLETED; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

// Every way a job names its paper, on the virtual printer (A3, A4, A5,
// Letter, Legal) and on the file queue: the recorded size and the price the
// cost trigger gives it (one page at 0.10, plus 0.60 on paper larger than A4).
TEST_F(CupsSandboxTest, MediaNamesAreRecordedWithTheirSizeAndPrice) {
    TMonitoredPrinter& Office = Monitor("Office", 0.10, 0, 0.60, 0);
    TMonitoredPrinter& Null = Monitor("Null", 0.10, 0, 0.60, 0);
    WaitForMonitoring(Office);
    WaitForMonitoring(Null);
    const std::filesystem::path OnePage = WritePdf(Globals.Dir, "one-page.pdf", 1);
    struct TCase {
        const char* Queue;
        const char* Options;  // as given to lp
        int64_t Width, Height;
        double Cost;
    };
    const TCase Cases[] = {
        {"Office", "-o media=A3", 297, 420, 0.70},
        {"Office", "-o media=a3", 297, 420, 0.70},
        {"Office", "-o media=iso_a3_297x420mm", 297, 420, 0.70},
        {"Office", "-o PageSize=A3", 297, 420, 0.70},
        {"Office", "-o media=A4", 210, 297, 0.10},
        {"Office", "-o media=A5", 148, 210, 0.10},
        {"Office", "-o media=Letter", 216, 279, 0.10},
        {"Office", "-o media=legal", 216, 356, 0.70},
        {"Office", "-o PageSize=Legal", 216, 356, 0.70},
        {"Office", "", 210, 297, 0.10},  // the queue's default, A4
        {"Null", "-o media=Tabloid", 279, 432, 0.70},
        {"Null", "-o media=11x17", 279, 432, 0.70},
        {"Null", "-o media=iso-a3", 297, 420, 0.70},
        {"Null", "", 216, 279, 0.10},  // the queue's default, Letter
    };
    std::vector<uint32_t> Jobs;
    for (const TCase& C : Cases) {
        Jobs.push_back(TCupsSandbox::Lp(std::string("-d ") + C.Queue + " " + C.Options + " -t media " +
                                        OnePage.string()));
        ASSERT_NE(Jobs.back(), 0u) << C.Options;
    }
    auto RowOf = [&](uint32_t Job) {
        const auto Rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Job));
        return Rows.size() == 1 ? Rows[0] : TJobRow();
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (uint32_t job : Jobs)
                if (RowOf(job).PageCount != 1 || !ReadJob(job).Final()) return false;
            return true;
        },
        std::chrono::seconds(60)));  // and ended: the queues are empty again for the tests that follow
    for (size_t I = 0; I < Jobs.size(); ++I) {
        const TCase& C = Cases[I];
        SCOPED_TRACE(std::string(C.Queue) + " " + C.Options);
        const TJobRow Row = RowOf(Jobs[I]);
        EXPECT_EQ(Row.Width, C.Width);
        EXPECT_EQ(Row.Height, C.Height);
        EXPECT_NEAR(Row.Cost, C.Cost, 1e-9);
    }
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(CupsSandboxTest, PrintersPapersAndNamesComeFromTheServer) {
    const auto Names = Spooler().EnumPrinterNames();
    EXPECT_NE(std::find(Names.begin(), Names.end(), "Office"), Names.end());
    EXPECT_NE(std::find(Names.begin(), Names.end(), "Null"), Names.end());
    const auto Codes = Spooler().GetPaperCodes("Office");
    const auto Sizes = Spooler().GetPaperSizes("Office");
    ASSERT_EQ(Codes.size(), Sizes.size());
    EXPECT_NE(std::find(Sizes.begin(), Sizes.end(), (TPaperSize{2970, 4200})), Sizes.end());
    EXPECT_NE(std::find(Sizes.begin(), Sizes.end(), (TPaperSize{2100, 2970})), Sizes.end());
    EXPECT_TRUE(Spooler().GetPaperCodes("NoSuchQueue").empty());
}

// Sockets this process holds open (connections to the print server here).
int OpenSockets() {
    int Sockets = 0;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Error;
        const std::string Target = std::filesystem::read_symlink(Entry.path(), Error).string();
        if (!Error && Target.rfind("socket:", 0) == 0) ++Sockets;
    }
    return Sockets;
}

// Every thread reading a queue goes through the shared connections: a
// thousand monitored queues must not hold a thousand connections, which the
// server (100 clients by default) holds back until connecting fails. A raw
// queue names no default size, so reading it also fetches its PPD.
TEST_F(CupsSandboxTest, ThreadsReadingQueuesShareAFewConnections) {
    TCupsSandbox::Run("lpadmin -p Raw -E -v file:///dev/null -m raw");
    constexpr int ThreadCount = 40;
    std::atomic<int> Read{0}, Failed{0};
    TEvent Release(true);
    std::vector<std::thread> Threads;
    for (int I = 0; I < ThreadCount; ++I)
        Threads.emplace_back([&] {
            try {
                ReadQueueInfo("Raw");
                ReadQueueInfo("Null");
            } catch (const ESpoolerError&) {
                ++Failed;
            }
            ++Read;
            // Still alive afterwards, as a monitoring thread is.
            Release.WaitFor(std::chrono::seconds(30));
        });
    const bool AllRead = WaitUntil([&] { return Read.load() == ThreadCount; }, std::chrono::seconds(30));
    const int Sockets = OpenSockets();
    Release.Set();
    for (std::thread& Thread : Threads) Thread.join();
    TCupsSandbox::Run("lpadmin -x Raw");
    ASSERT_TRUE(AllRead);
    EXPECT_EQ(Failed.load(), 0);
    EXPECT_LE(Sockets, 16);
}

TEST_F(CupsSandboxTest, ControlOfRealJobsAndQueuesAndSnapshotOfPausedQueue) {
    TMonitoredPrinter& Printer = Monitor("Office");
    TLockGuard<TMonitoredPrinterList> Lock(*List);
    TPrinterControl& Control = Printer.Control();
    ASSERT_TRUE(Control.Opened());
    ASSERT_FALSE(Control.IsPaused());
    Control.TogglePause();
    ASSERT_TRUE(Control.IsPaused());

    const uint32_t First = TCupsSandbox::Lp("-d Office -U alice -t First " + Pdf.string());
    const uint32_t Second = TCupsSandbox::Lp("-d Office -U bob -t Second " + Pdf.string());
    Control.ControlJob(First, JOB_CONTROL_PAUSE);
    EXPECT_EQ(JobState(First), IPP_JSTATE_HELD);

    TQueueSnapshot& Snapshot = Control.GetQueueSnapshot();
    ASSERT_EQ(Snapshot.Count(), 2);
    EXPECT_EQ(Snapshot.Items(0).JobID(), First);
    EXPECT_EQ(Snapshot.Items(0).UserName(), "alice");
    EXPECT_EQ(Snapshot.Items(0).DocumentTitle(), "First");
    EXPECT_EQ(Snapshot.Items(0).Status(), "Paused");
    EXPECT_EQ(Snapshot.Items(0).TotalPages(), 3u);
    EXPECT_EQ(Snapshot.Items(0).CompName(), "localhost");
    EXPECT_EQ(Snapshot.Items(1).JobID(), Second);
    EXPECT_EQ(Snapshot.Items(1).Position(), 2u);
    EXPECT_EQ(Snapshot.Items(1).DataType(), "application/pdf");
    EXPECT_GT(Snapshot.Items(1).Submitted(), 0);

    Control.ControlJob(First, JOB_CONTROL_RESUME);
    EXPECT_EQ(JobState(First), IPP_JSTATE_PENDING);
    Control.ControlJob(Second, JOB_CONTROL_DELETE);
    EXPECT_EQ(JobState(Second), IPP_JSTATE_CANCELED);
    Control.ControlJob(Second, JOB_CONTROL_RESTART);
    EXPECT_EQ(JobState(Second), IPP_JSTATE_PENDING);
    // Refused by the server: its error text reaches the caller.
    try {
        Control.ControlJob(First, JOB_CONTROL_RESUME);
        ADD_FAILURE() << "releasing a job that is not held was accepted";
    } catch (const EWarningError& E) {
        EXPECT_NE(std::string(E.what()).find("System Error.  Code: 1028."), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("is not held"), std::string::npos) << E.what();
    }
    Control.PurgeQueue();
    EXPECT_EQ(JobState(First), IPP_JSTATE_CANCELED);
    EXPECT_EQ(JobState(Second), IPP_JSTATE_CANCELED);
    EXPECT_EQ(Control.GetQueueSnapshot().Count(), 0);
    Control.TogglePause();
    EXPECT_FALSE(Control.IsPaused());
    // A job of another queue is not reachable through this one.
    const uint32_t Other = TCupsSandbox::Lp("-d Null -H hold -t Other " + Pdf.string());
    EXPECT_THROW(Control.ControlJob(Other, JOB_CONTROL_DELETE), EWarningError);
    EXPECT_EQ(JobState(Other), IPP_JSTATE_HELD);
    TCupsSandbox::Run("cancel " + std::to_string(Other));
}

TEST_F(CupsSandboxTest, PauseQueuedJobsHoldsANewJobBeforeItPrints) {
    Config->PauseQueuedJobs = true;
    TMonitoredPrinter& Printer = Monitor("Office");
    WaitForMonitoring(Printer);
    const uint32_t Job = TCupsSandbox::Lp("-d Office -U carol -t Held " + Pdf.string());
    ASSERT_TRUE(WaitUntil([&] { return JobState(Job) == IPP_JSTATE_HELD; }, std::chrono::seconds(10)))
        << "state " << JobState(Job)
        << "; warnings: " << ::testing::PrintToString(EventTexts(*Database, lmWarning));
    // Held, not completed: it waits for someone to release it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(JobState(Job), IPP_JSTATE_HELD);
    const std::string Where = "WHERE JOB_ID = " + std::to_string(Job);
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database, Where).size() == 1; }));
    EXPECT_EQ(ReadJobs(*Database, Where)[0].UserName, "carol");
    TCupsSandbox::Run("cancel " + std::to_string(Job));
}

TEST_F(CupsSandboxTest, ServerRestartWhileMonitoringLosesNoLaterJob) {
    TMonitoredPrinter& Printer = Monitor("Null");
    WaitForMonitoring(Printer);
    const uint32_t Before = TCupsSandbox::Lp("-d Null -U dave -t Before " + Pdf.string());
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));
    Sandbox->RestartCupsd();
    const uint32_t After = TCupsSandbox::Lp("-d Null -U erin -t After " + Pdf.string());
    ASSERT_NE(After, 0u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto Rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(After));
            return Rows.size() == 1 && Rows[0].UserName == "erin" && Rows[0].PageCount > 0;
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(Printer.MonitoringThread().Finished()) << Printer.MonitoringThread().ErrorMessage();
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Before)).size(), 1u);
}

// A server that lost its job files numbers new jobs from 1 again. A job is
// its number and its creation time: the new jobs get rows of their own with
// their own page totals, and the old jobs keep theirs.
TEST_F(CupsSandboxTest, JobNumbersGivenAgainByAServerThatLostItsJobFilesAreNewJobs) {
    const auto OnePage = WritePdf(Globals.Dir, "one-page.pdf", 1);
    Sandbox->RestartCupsdWithoutJobs();
    TMonitoredPrinter& Printer = Monitor("Null", 0.10);
    WaitForMonitoring(Printer);
    auto RowsOf = [&](const std::string& User) {
        return ReadJobs(*Database, "WHERE USER_NAME = '" + User + "'");
    };
    auto Recorded = [&](const std::string& User, int64_t Pages) {
        const auto Rows = RowsOf(User);
        return Rows.size() == 1 && Rows[0].PageCount == Pages && Rows[0].PageTotal == Pages;
    };
    const std::vector<uint32_t> Old = {TCupsSandbox::Lp("-d Null -U alice -t Old1 " + Pdf.string()),
                                       TCupsSandbox::Lp("-d Null -U bob -t Old2 " + Pdf.string())};
    auto RowsText = [&] {
        std::string Rows;
        for (const auto& Row : ReadJobs(*Database))
            Rows += Row.UserName + " job " + std::to_string(Row.JobID) + " pages " +
                    std::to_string(Row.PageCount) + "/" + std::to_string(Row.PageTotal) + " " +
                    Row.DocumentDate + "; ";
        for (int Type : {lmWarning, lmError})
            for (const auto& Text : EventTexts(*Database, Type)) Rows += " | " + Text;
        return Rows;
    };
    ASSERT_TRUE(
        WaitUntil([&] { return Recorded("alice", 3) && Recorded("bob", 3); }, std::chrono::seconds(20)))
        << RowsText();
    // Within the same minute, but not the same second: a number given again
    // in the second of the older job's creation cannot be told from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Sandbox->RestartCupsdWithoutJobs();
    const std::vector<uint32_t> Again = {TCupsSandbox::Lp("-d Null -U carol -t New1 " + OnePage.string()),
                                         TCupsSandbox::Lp("-d Null -U dave -t New2 " + OnePage.string())};
    ASSERT_EQ(Again, Old) << "the server did not number its jobs from 1 again";
    ASSERT_TRUE(
        WaitUntil([&] { return Recorded("carol", 1) && Recorded("dave", 1); }, std::chrono::seconds(20)))
        << RowsText();
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), 4);
    for (const char* User : {"alice", "bob"}) {
        SCOPED_TRACE(User);
        const auto Rows = RowsOf(User);
        ASSERT_EQ(Rows.size(), 1u);
        EXPECT_EQ(Rows[0].PageCount, 3);
        EXPECT_EQ(Rows[0].PageTotal, 3);
        EXPECT_NEAR(Rows[0].Cost, 0.30, 1e-9);
    }
    for (const char* User : {"carol", "dave"}) EXPECT_NEAR(RowsOf(User)[0].Cost, 0.10, 1e-9) << User;
    EXPECT_FALSE(Printer.MonitoringThread().Finished()) << Printer.MonitoringThread().ErrorMessage();
}

TEST_F(CupsSandboxTest, DeletedQueueEndsItsMonitoringWithAnError) {
    TCupsSandbox::Run(
        "lpadmin -p Temp -E -v file:///dev/null -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    TMonitoredPrinter& Printer = Monitor("Temp");
    WaitForMonitoring(Printer);
    TCupsSandbox::Run("lpadmin -x Temp");
    ASSERT_TRUE(WaitUntil([&] { return Printer.MonitoringThread().Finished(); }, std::chrono::seconds(20)));
    const auto Errors = EventTexts(*Database, lmError);
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0].rfind("Temp error: Next monitoring request", 0), 0u) << Errors[0];
    EXPECT_NE(Errors[0].find("1030"), std::string::npos) << Errors[0];
    EXPECT_EQ(Errors[1], "Monitoring thread abnormally terminated");
    // Still listed; control now reports the server's answer.
    TLockGuard<TMonitoredPrinterList> Lock(*List);
    EXPECT_THROW(Printer.Control().TogglePause(), EWarningError);
}

TEST_F(CupsSandboxTest, PrinterThatDoesNotExistFailsToOpen) {
    TMonitoredPrinter& Printer = Monitor("NoSuchQueue");
    ASSERT_TRUE(WaitUntil([&] { return EventTexts(*Database, lmError).size() == 2; }));
    const auto Errors = EventTexts(*Database, lmError);
    EXPECT_EQ(Errors[0],
              "NoSuchQueue error: Opening printer failed: 1030 The printer or class does not exist.");
    EXPECT_EQ(Errors[1], "Monitoring thread abnormally terminated");
    TLockGuard<TMonitoredPrinterList> Lock(*List);
    EXPECT_FALSE(Printer.Control().Opened());
}

// The server keeps 100 events; pulling rarely while many jobs arrive loses
// events on purpose. The refresh must still record every job.
class CupsBurstTest : public CupsSandboxTest {
protected:
    TCupsSpoolerOptions Options() override {
        TCupsSpoolerOptions Options;
        Options.PollInterval = std::chrono::milliseconds(2500);
        return Options;
    }
};

TEST_F(CupsBurstTest, BurstLargerThanTheServersEventBufferLosesNoJob) {
    TMonitoredPrinter& Printer = Monitor("Null");
    ASSERT_TRUE(WaitUntil([&] { return !Printer.MonitoringThread().Finished(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int Jobs = 60;
    const std::string Out = TCupsSandbox::Run("for i in $(seq 1 " + std::to_string(Jobs) +
                                              "); do lp -d Null -U burst -t burst$i " + Pdf.string() +
                                              " >/dev/null || echo FAILED; done");
    ASSERT_EQ(Out.find("FAILED"), std::string::npos) << Out;
    ASSERT_TRUE(WaitUntil(
        [&] { return Count(*Database, "SELECT COUNT(*) FROM JOB WHERE USER_NAME = 'burst'") == Jobs; },
        std::chrono::seconds(30)))
        << Count(*Database, "SELECT COUNT(*) FROM JOB WHERE USER_NAME = 'burst'");
    EXPECT_EQ(Count(*Database, "SELECT COUNT(DISTINCT DOCUMENT_NAME) FROM JOB WHERE USER_NAME = 'burst'"),
              Jobs);
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), Jobs);
}

// Job events that never arrive (here: not subscribed to) are made up for by
// the resync, which lists the server's jobs and has each queue read its own.
class CupsMissedEventTest : public CupsSandboxTest {
protected:
    TCupsSpoolerOptions Options() override {
        TCupsSpoolerOptions Options;
        Options.Events = {"printer-state-changed", "printer-deleted"};
        Options.ResyncInterval = std::chrono::seconds(2);
        return Options;
    }
};

TEST_F(CupsMissedEventTest, ResyncRecordsJobsWithoutEventsUnderTheirOwnQueue) {
    TCupsSandbox::Run("lpadmin -p Spare -E -v file:///dev/null -m raw");
    TMonitoredPrinter& Null = Monitor("Null");
    TMonitoredPrinter& Spare = Monitor("Spare");
    WaitForMonitoring(Null);
    WaitForMonitoring(Spare);
    // Both submitted after monitoring started: no refresh of the start sees them.
    const uint32_t OnNull = TCupsSandbox::Lp("-d Null -U frank -t Missed " + Pdf.string());
    const uint32_t OnSpare = TCupsSandbox::Lp("-d Spare -U grace -t AlsoMissed " + Pdf.string());
    auto RowsOf = [&](uint32_t Job) { return ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Job)); };
    // Null counts pages; the raw queue prints none.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto A = RowsOf(OnNull), B = RowsOf(OnSpare);
            return A.size() == 1 && A[0].PageCount > 0 && B.size() == 1 && B[0].UserName == "grace";
        },
        std::chrono::seconds(20)));
    auto RecordedOn = [&](uint32_t Job, const std::string& Queue) {
        return Count(*Database,
                     "SELECT COUNT(*) FROM JOB J JOIN PRINTER P ON P.ID = J.PRINTER_ID WHERE J.JOB_ID = " +
                         std::to_string(Job) + " AND P.PRINTER_NAME = '" + Queue + "'");
    };
    EXPECT_EQ(RecordedOn(OnNull, "Null"), 1);
    EXPECT_EQ(RecordedOn(OnSpare, "Spare"), 1);
    const auto Rows = RowsOf(OnNull);
    EXPECT_EQ(Rows[0].UserName, "frank");
    EXPECT_EQ(Rows[0].DocumentName, "Missed");
    // Later resyncs add no second row.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), 2);
    EXPECT_FALSE(Null.MonitoringThread().Finished()) << Null.MonitoringThread().ErrorMessage();
    EXPECT_FALSE(Spare.MonitoringThread().Finished()) << Spare.MonitoringThread().ErrorMessage();
    List.reset();
    TCupsSandbox::Run("lpadmin -x Spare");
}

}  // namespace
