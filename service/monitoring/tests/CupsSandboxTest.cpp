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

    TCorePrinter& Monitor(const std::string& queue, double base = 0, double color = 0, double large = 0,
                          double duplex = 0) {
        const int32_t id = Globals.AddPrinterRow(queue, base, color, large, duplex);
        TLockGuard<TCorePrinterList> lock(*List);
        TCosts costs;
        return List->AddPrinter(id, queue, costs, nullptr, nullptr);
    }
    // Waits until the monitoring thread listens (its first refresh has run).
    void WaitForMonitoring(TCorePrinter& printer) {
        ASSERT_TRUE(WaitUntil([&] { return !printer.MonitoringThread().Finished(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    static int JobState(uint32_t job) { return ReadJob(job).State; }

    static std::unique_ptr<TCupsSandbox> Sandbox;
    TServiceGlobals Globals;
    std::filesystem::path Pdf;
    std::unique_ptr<TCorePrinterList> List = std::make_unique<TCorePrinterList>();
};
std::unique_ptr<TCupsSandbox> CupsSandboxTest::Sandbox;

TEST_F(CupsSandboxTest, SubmittedJobBecomesOneCompleteJobRow) {
    TCorePrinter& printer = Monitor("Office", 0.10, 0.05, 0.20, 0.01);
    WaitForMonitoring(printer);
    const uint32_t job = TCupsSandbox::Lp(
        "-d Office -U alice -n 2 -o sides=two-sided-long-edge "
        "-o print-color-mode=color -o media=iso_a3_297x420mm -t Quarterly " +
        Pdf.string());
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto rows = ReadJobs(*Database);
            return rows.size() == 1 && rows[0].PageCount == 3 && rows[0].PageTotal == 3;
        },
        std::chrono::seconds(20)));
    const auto rows = ReadJobs(*Database);
    ASSERT_EQ(rows.size(), 1u);
    const TJobRow& r = rows[0];
    EXPECT_EQ(r.JobID, job);
    EXPECT_EQ(r.UserName, "alice");
    EXPECT_EQ(r.CompName, "localhost");
    EXPECT_EQ(r.DocumentName, "Quarterly");
    EXPECT_EQ(r.PageCount, 3);
    EXPECT_EQ(r.PageTotal, 3);
    EXPECT_EQ(r.Copies, 2);
    EXPECT_EQ(r.Duplex, 1);
    EXPECT_EQ(r.Color, 1);
    EXPECT_EQ(r.Width, 297);
    EXPECT_EQ(r.Height, 420);
    EXPECT_NEAR(r.Cost, (0.10 + 0.05 + 0.20 + 0.01) * 6, 1e-9);
    // The job finishes; the row stays one row.
    ASSERT_TRUE(WaitUntil([&] { return JobState(job) == IPP_JSTATE_COMPLETED; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(ReadJobs(*Database).size(), 1u);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

// Every way a job names its paper, on the virtual printer (A3, A4, A5,
// Letter, Legal) and on the file queue: the recorded size and the price the
// cost trigger gives it (one page at 0.10, plus 0.60 on paper larger than A4).
TEST_F(CupsSandboxTest, MediaNamesAreRecordedWithTheirSizeAndPrice) {
    TCorePrinter& office = Monitor("Office", 0.10, 0, 0.60, 0);
    TCorePrinter& null = Monitor("Null", 0.10, 0, 0.60, 0);
    WaitForMonitoring(office);
    WaitForMonitoring(null);
    const std::filesystem::path onePage = WritePdf(Globals.Dir, "one-page.pdf", 1);
    struct TCase {
        const char* Queue;
        const char* Options;  // as given to lp
        int64_t Width, Height;
        double Cost;
    };
    const TCase cases[] = {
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
    std::vector<uint32_t> jobs;
    for (const TCase& c : cases) {
        jobs.push_back(TCupsSandbox::Lp(std::string("-d ") + c.Queue + " " + c.Options + " -t media " +
                                        onePage.string()));
        ASSERT_NE(jobs.back(), 0u) << c.Options;
    }
    auto rowOf = [&](uint32_t job) {
        const auto rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(job));
        return rows.size() == 1 ? rows[0] : TJobRow();
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (uint32_t job : jobs)
                if (rowOf(job).PageCount != 1 || !ReadJob(job).Final()) return false;
            return true;
        },
        std::chrono::seconds(60)));  // and ended: the queues are empty again for the tests that follow
    for (size_t i = 0; i < jobs.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(std::string(c.Queue) + " " + c.Options);
        const TJobRow row = rowOf(jobs[i]);
        EXPECT_EQ(row.Width, c.Width);
        EXPECT_EQ(row.Height, c.Height);
        EXPECT_NEAR(row.Cost, c.Cost, 1e-9);
    }
    EXPECT_TRUE(EventTexts(*Database, lmError).empty());
}

TEST_F(CupsSandboxTest, PrintersPapersAndNamesComeFromTheServer) {
    const auto names = Spooler().EnumPrinterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Office"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Null"), names.end());
    const auto codes = Spooler().GetPaperCodes("Office");
    const auto sizes = Spooler().GetPaperSizes("Office");
    ASSERT_EQ(codes.size(), sizes.size());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), (TPaperSize{2970, 4200})), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), (TPaperSize{2100, 2970})), sizes.end());
    EXPECT_TRUE(Spooler().GetPaperCodes("NoSuchQueue").empty());
}

// Sockets this process holds open (connections to the print server here).
int OpenSockets() {
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
}

// Every thread reading a queue goes through the shared connections: a
// thousand monitored queues must not hold a thousand connections, which the
// server (100 clients by default) holds back until connecting fails. A raw
// queue names no default size, so reading it also fetches its PPD.
TEST_F(CupsSandboxTest, ThreadsReadingQueuesShareAFewConnections) {
    TCupsSandbox::Run("lpadmin -p Raw -E -v file:///dev/null -m raw");
    constexpr int Threads = 40;
    std::atomic<int> read{0}, failed{0};
    TEvent release(true);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&] {
            try {
                ReadQueueInfo("Raw");
                ReadQueueInfo("Null");
            } catch (const ESpoolerError&) {
                ++failed;
            }
            ++read;
            // Still alive afterwards, as a monitoring thread is.
            release.WaitFor(std::chrono::seconds(30));
        });
    const bool allRead = WaitUntil([&] { return read.load() == Threads; }, std::chrono::seconds(30));
    const int sockets = OpenSockets();
    release.Set();
    for (std::thread& thread : threads) thread.join();
    TCupsSandbox::Run("lpadmin -x Raw");
    ASSERT_TRUE(allRead);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_LE(sockets, 16);
}

TEST_F(CupsSandboxTest, ControlOfRealJobsAndQueuesAndSnapshotOfPausedQueue) {
    TCorePrinter& printer = Monitor("Office");
    TLockGuard<TCorePrinterList> lock(*List);
    TPrinterControl& control = printer.Control();
    ASSERT_TRUE(control.Opened());
    ASSERT_FALSE(control.IsPaused());
    control.TogglePause();
    ASSERT_TRUE(control.IsPaused());

    const uint32_t first = TCupsSandbox::Lp("-d Office -U alice -t First " + Pdf.string());
    const uint32_t second = TCupsSandbox::Lp("-d Office -U bob -t Second " + Pdf.string());
    control.ControlJob(first, JOB_CONTROL_PAUSE);
    EXPECT_EQ(JobState(first), IPP_JSTATE_HELD);

    TCoreQueueSnapshot& snapshot = control.GetQueueSnapshot();
    ASSERT_EQ(snapshot.Count(), 2);
    EXPECT_EQ(snapshot.Items(0).JobID(), first);
    EXPECT_EQ(snapshot.Items(0).UserName(), "alice");
    EXPECT_EQ(snapshot.Items(0).DocumentTitle(), "First");
    EXPECT_EQ(snapshot.Items(0).Status(), "Paused");
    EXPECT_EQ(snapshot.Items(0).TotalPages(), 3u);
    EXPECT_EQ(snapshot.Items(0).CompName(), "localhost");
    EXPECT_EQ(snapshot.Items(1).JobID(), second);
    EXPECT_EQ(snapshot.Items(1).Position(), 2u);
    EXPECT_EQ(snapshot.Items(1).DataType(), "application/pdf");
    EXPECT_GT(snapshot.Items(1).Submitted(), 0);

    control.ControlJob(first, JOB_CONTROL_RESUME);
    EXPECT_EQ(JobState(first), IPP_JSTATE_PENDING);
    control.ControlJob(second, JOB_CONTROL_DELETE);
    EXPECT_EQ(JobState(second), IPP_JSTATE_CANCELED);
    control.ControlJob(second, JOB_CONTROL_RESTART);
    EXPECT_EQ(JobState(second), IPP_JSTATE_PENDING);
    // Refused by the server: its error text reaches the caller.
    try {
        control.ControlJob(first, JOB_CONTROL_RESUME);
        ADD_FAILURE() << "releasing a job that is not held was accepted";
    } catch (const EWarningError& e) {
        EXPECT_NE(std::string(e.what()).find("System Error.  Code: 1028."), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("is not held"), std::string::npos) << e.what();
    }
    control.PurgeQueue();
    EXPECT_EQ(JobState(first), IPP_JSTATE_CANCELED);
    EXPECT_EQ(JobState(second), IPP_JSTATE_CANCELED);
    EXPECT_EQ(control.GetQueueSnapshot().Count(), 0);
    control.TogglePause();
    EXPECT_FALSE(control.IsPaused());
    // A job of another queue is not reachable through this one.
    const uint32_t other = TCupsSandbox::Lp("-d Null -H hold -t Other " + Pdf.string());
    EXPECT_THROW(control.ControlJob(other, JOB_CONTROL_DELETE), EWarningError);
    EXPECT_EQ(JobState(other), IPP_JSTATE_HELD);
    TCupsSandbox::Run("cancel " + std::to_string(other));
}

TEST_F(CupsSandboxTest, PauseQueuedJobsHoldsANewJobBeforeItPrints) {
    Config->PauseQueuedJobs = true;
    TCorePrinter& printer = Monitor("Office");
    WaitForMonitoring(printer);
    const uint32_t job = TCupsSandbox::Lp("-d Office -U carol -t Held " + Pdf.string());
    ASSERT_TRUE(WaitUntil([&] { return JobState(job) == IPP_JSTATE_HELD; }, std::chrono::seconds(10)))
        << "state " << JobState(job)
        << "; warnings: " << ::testing::PrintToString(EventTexts(*Database, lmWarning));
    // Held, not completed: it waits for someone to release it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(JobState(job), IPP_JSTATE_HELD);
    const std::string where = "WHERE JOB_ID = " + std::to_string(job);
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database, where).size() == 1; }));
    EXPECT_EQ(ReadJobs(*Database, where)[0].UserName, "carol");
    TCupsSandbox::Run("cancel " + std::to_string(job));
}

TEST_F(CupsSandboxTest, ServerRestartWhileMonitoringLosesNoLaterJob) {
    TCorePrinter& printer = Monitor("Null");
    WaitForMonitoring(printer);
    const uint32_t before = TCupsSandbox::Lp("-d Null -U dave -t Before " + Pdf.string());
    ASSERT_TRUE(WaitUntil([&] { return ReadJobs(*Database).size() == 1; }));
    Sandbox->RestartCupsd();
    const uint32_t after = TCupsSandbox::Lp("-d Null -U erin -t After " + Pdf.string());
    ASSERT_NE(after, 0u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(after));
            return rows.size() == 1 && rows[0].UserName == "erin" && rows[0].PageCount > 0;
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(printer.MonitoringThread().Finished()) << printer.MonitoringThread().ErrorMessage();
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(before)).size(), 1u);
}

// A server that lost its job files numbers new jobs from 1 again. A job is
// its number and its creation time: the new jobs get rows of their own with
// their own page totals, and the old jobs keep theirs.
TEST_F(CupsSandboxTest, JobNumbersGivenAgainByAServerThatLostItsJobFilesAreNewJobs) {
    const auto onePage = WritePdf(Globals.Dir, "one-page.pdf", 1);
    Sandbox->RestartCupsdWithoutJobs();
    TCorePrinter& printer = Monitor("Null", 0.10);
    WaitForMonitoring(printer);
    auto rowsOf = [&](const std::string& user) {
        return ReadJobs(*Database, "WHERE USER_NAME = '" + user + "'");
    };
    auto recorded = [&](const std::string& user, int64_t pages) {
        const auto rows = rowsOf(user);
        return rows.size() == 1 && rows[0].PageCount == pages && rows[0].PageTotal == pages;
    };
    const std::vector<uint32_t> old = {TCupsSandbox::Lp("-d Null -U alice -t Old1 " + Pdf.string()),
                                       TCupsSandbox::Lp("-d Null -U bob -t Old2 " + Pdf.string())};
    ASSERT_TRUE(
        WaitUntil([&] { return recorded("alice", 3) && recorded("bob", 3); }, std::chrono::seconds(20)));
    // Within the same minute, but not the same second: a number given again
    // in the second of the older job's creation cannot be told from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Sandbox->RestartCupsdWithoutJobs();
    const std::vector<uint32_t> again = {TCupsSandbox::Lp("-d Null -U carol -t New1 " + onePage.string()),
                                         TCupsSandbox::Lp("-d Null -U dave -t New2 " + onePage.string())};
    ASSERT_EQ(again, old) << "the server did not number its jobs from 1 again";
    ASSERT_TRUE(
        WaitUntil([&] { return recorded("carol", 1) && recorded("dave", 1); }, std::chrono::seconds(20)))
        << [&] {
               std::string Rows;
               for (const auto& Row : ReadJobs(*Database))
                   Rows += Row.UserName + " job " + std::to_string(Row.JobID) + " pages " +
                           std::to_string(Row.PageCount) + "/" + std::to_string(Row.PageTotal) + " " +
                           Row.DocumentDate + "; ";
               for (const auto& Text : EventTexts(*Database, lmWarning)) Rows += " | " + Text;
               return Rows;
           }();
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), 4);
    for (const char* user : {"alice", "bob"}) {
        SCOPED_TRACE(user);
        const auto rows = rowsOf(user);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].PageCount, 3);
        EXPECT_EQ(rows[0].PageTotal, 3);
        EXPECT_NEAR(rows[0].Cost, 0.30, 1e-9);
    }
    for (const char* user : {"carol", "dave"}) EXPECT_NEAR(rowsOf(user)[0].Cost, 0.10, 1e-9) << user;
    EXPECT_FALSE(printer.MonitoringThread().Finished()) << printer.MonitoringThread().ErrorMessage();
}

TEST_F(CupsSandboxTest, DeletedQueueEndsItsMonitoringWithAnError) {
    TCupsSandbox::Run(
        "lpadmin -p Temp -E -v file:///dev/null -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    TCorePrinter& printer = Monitor("Temp");
    WaitForMonitoring(printer);
    TCupsSandbox::Run("lpadmin -x Temp");
    ASSERT_TRUE(WaitUntil([&] { return printer.MonitoringThread().Finished(); }, std::chrono::seconds(20)));
    const auto errors = EventTexts(*Database, lmError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Temp error: Next monitoring request", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("1030"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "Monitoring thread abnormally terminated");
    // Still listed; control now reports the server's answer.
    TLockGuard<TCorePrinterList> lock(*List);
    EXPECT_THROW(printer.Control().TogglePause(), EWarningError);
}

TEST_F(CupsSandboxTest, PrinterThatDoesNotExistFailsToOpen) {
    TCorePrinter& printer = Monitor("NoSuchQueue");
    ASSERT_TRUE(WaitUntil([&] { return EventTexts(*Database, lmError).size() == 2; }));
    const auto errors = EventTexts(*Database, lmError);
    EXPECT_EQ(errors[0],
              "NoSuchQueue error: Opening printer failed: 1030 The printer or class does not exist.");
    EXPECT_EQ(errors[1], "Monitoring thread abnormally terminated");
    TLockGuard<TCorePrinterList> lock(*List);
    EXPECT_FALSE(printer.Control().Opened());
}

// The server keeps 100 events; pulling rarely while many jobs arrive loses
// events on purpose. The refresh must still record every job.
class CupsBurstTest : public CupsSandboxTest {
protected:
    TCupsSpoolerOptions Options() override {
        TCupsSpoolerOptions options;
        options.PollInterval = std::chrono::milliseconds(2500);
        return options;
    }
};

TEST_F(CupsBurstTest, BurstLargerThanTheServersEventBufferLosesNoJob) {
    TCorePrinter& printer = Monitor("Null");
    ASSERT_TRUE(WaitUntil([&] { return !printer.MonitoringThread().Finished(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int jobs = 60;
    const std::string out = TCupsSandbox::Run("for i in $(seq 1 " + std::to_string(jobs) +
                                              "); do lp -d Null -U burst -t burst$i " + Pdf.string() +
                                              " >/dev/null || echo FAILED; done");
    ASSERT_EQ(out.find("FAILED"), std::string::npos) << out;
    ASSERT_TRUE(WaitUntil(
        [&] { return Count(*Database, "SELECT COUNT(*) FROM JOB WHERE USER_NAME = 'burst'") == jobs; },
        std::chrono::seconds(30)))
        << Count(*Database, "SELECT COUNT(*) FROM JOB WHERE USER_NAME = 'burst'");
    EXPECT_EQ(Count(*Database, "SELECT COUNT(DISTINCT DOCUMENT_NAME) FROM JOB WHERE USER_NAME = 'burst'"),
              jobs);
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), jobs);
}

// Job events that never arrive (here: not subscribed to) are made up for by
// the resync, which lists the server's jobs and has each queue read its own.
class CupsMissedEventTest : public CupsSandboxTest {
protected:
    TCupsSpoolerOptions Options() override {
        TCupsSpoolerOptions options;
        options.Events = {"printer-state-changed", "printer-deleted"};
        options.ResyncInterval = std::chrono::seconds(2);
        return options;
    }
};

TEST_F(CupsMissedEventTest, ResyncRecordsJobsWithoutEventsUnderTheirOwnQueue) {
    TCupsSandbox::Run("lpadmin -p Spare -E -v file:///dev/null -m raw");
    TCorePrinter& null = Monitor("Null");
    TCorePrinter& spare = Monitor("Spare");
    WaitForMonitoring(null);
    WaitForMonitoring(spare);
    // Both submitted after monitoring started: no refresh of the start sees them.
    const uint32_t onNull = TCupsSandbox::Lp("-d Null -U frank -t Missed " + Pdf.string());
    const uint32_t onSpare = TCupsSandbox::Lp("-d Spare -U grace -t AlsoMissed " + Pdf.string());
    auto rowsOf = [&](uint32_t job) { return ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(job)); };
    // Null counts pages; the raw queue prints none.
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto a = rowsOf(onNull), b = rowsOf(onSpare);
            return a.size() == 1 && a[0].PageCount > 0 && b.size() == 1 && b[0].UserName == "grace";
        },
        std::chrono::seconds(20)));
    auto recordedOn = [&](uint32_t job, const std::string& queue) {
        return Count(*Database,
                     "SELECT COUNT(*) FROM JOB J JOIN PRINTER P ON P.ID = J.PRINTER_ID WHERE J.JOB_ID = " +
                         std::to_string(job) + " AND P.PRINTER_NAME = '" + queue + "'");
    };
    EXPECT_EQ(recordedOn(onNull, "Null"), 1);
    EXPECT_EQ(recordedOn(onSpare, "Spare"), 1);
    const auto rows = rowsOf(onNull);
    EXPECT_EQ(rows[0].UserName, "frank");
    EXPECT_EQ(rows[0].DocumentName, "Missed");
    // Later resyncs add no second row.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), 2);
    EXPECT_FALSE(null.MonitoringThread().Finished()) << null.MonitoringThread().ErrorMessage();
    EXPECT_FALSE(spare.MonitoringThread().Finished()) << spare.MonitoringThread().ErrorMessage();
    List.reset();
    TCupsSandbox::Run("lpadmin -x Spare");
}

}  // namespace
