// Jobs printed while the service was not watching: the real QuorvelCore
// program monitors queues of a private print server, is stopped (SIGTERM) or
// killed (SIGKILL) while jobs print, and must record every job after its
// restart exactly once, with the server's final counts and the printer's
// prices, also across two restarts in a row, for held jobs and for a job that
// is still printing when the service comes back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "CupsJobs.h"
#include "CupsSandbox.h"

extern char** environ;

using namespace montest;

namespace {

// The service program on a data folder, started and ended by PID.
class TServiceProcess {
public:
    explicit TServiceProcess(std::filesystem::path dataFolder) : FDataFolder(std::move(dataFolder)) {}
    ~TServiceProcess() { Stop(); }

    // With a clock offset ("+1h", "-1h") the program runs on a clock moved
    // by that much.
    void Start(TSQLiteDBEx& db, const std::string& clockOffset = std::string()) {
        const int64_t startsBefore = Starts(db);
        const std::string exe = QUORVEL_CORE_EXE;
        const std::string port = std::to_string(FreePort());
        std::vector<std::string> args{exe, "--data-dir", FDataFolder.string(), "--port", port};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (FDataFolder / "program-output.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The test's own environment, with the clock's variables replacing any of the same name.
        std::vector<std::string> variables = TCupsSandbox::ClockEnvironment(clockOffset);
        for (char** e = environ; *e; ++e) {
            const std::string variable = *e;
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = false;
            for (const std::string& own : variables) replaced = replaced || own.rfind(name, 0) == 0;
            if (!replaced) variables.push_back(variable);
        }
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&FPid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << exe;
        ASSERT_TRUE(WaitUntil([&] { return Starts(db) > startsBefore; }, std::chrono::seconds(20)))
            << "the service did not log its start";
    }
    // SIGTERM and wait (a normal stop), or SIGKILL (a crash).
    void Stop(bool kill = false) {
        if (FPid <= 0) return;
        ::kill(FPid, kill ? SIGKILL : SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }

private:
    // A loopback port free at the moment (the intercom is not used here).
    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        if (s >= 0) close(s);
        return port;
    }
    static int64_t Starts(TSQLiteDBEx& db) {
        return Count(db,
                     "SELECT COUNT(*) FROM EVENT WHERE MESSAGE_TEXT LIKE '% monitoring service v% started'");
    }
    std::filesystem::path FDataFolder;
    pid_t FPid = -1;
};

class CatchUpProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TCupsSandbox::Available()) Sandbox = std::make_unique<TCupsSandbox>();
    }
    static void TearDownTestSuite() { Sandbox.reset(); }
    void SetUp() override {
        if (!Sandbox) GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
        ASSERT_TRUE(Sandbox->Started) << "the sandbox did not start:\n" << Sandbox->StartLog;
        Pdf = WritePdf(Globals.Dir, "three-pages.pdf", 3);
        LongPdf = WritePdf(Globals.Dir, "twenty-pages.pdf", 20);
        Service = std::make_unique<TServiceProcess>(Globals.Dir);
    }
    void TearDown() override { Service.reset(); }

    static uint32_t Lp(const std::string& arguments) { return TCupsSandbox::Lp(arguments); }
    static bool Finished(uint32_t job) { return ReadJob(job).Final(); }

    // The job has one row holding what the server reports for the finished
    // job, priced by the printer's rates.
    void ExpectFinalRow(uint32_t job, double base, double duplex) {
        SCOPED_TRACE("job " + std::to_string(job));
        const TCupsJobValues cups = ReadJob(job);
        ASSERT_TRUE(cups.Final());
        const auto rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(job));
        ASSERT_EQ(rows.size(), 1u);
        const TJobRow& r = rows[0];
        EXPECT_EQ(r.UserName, cups.UserName);
        EXPECT_EQ(r.DocumentName, cups.Document);
        EXPECT_EQ(r.PageCount, static_cast<int64_t>(cups.PagesPrinted()));
        EXPECT_GT(r.PageCount, 0);
        EXPECT_EQ(r.Copies, cups.Copies);
        const bool twoSided = cups.Sides.rfind("two-sided", 0) == 0;
        EXPECT_EQ(r.Duplex, twoSided ? 1 : 0);
        EXPECT_NEAR(r.Cost, (base + (twoSided ? duplex : 0)) * r.PageCount * r.Copies, 1e-9);
    }
    // Waits until every job has its one row with the server's final pages.
    bool AllRecorded(const std::vector<uint32_t>& jobs) {
        return WaitUntil(
            [&] {
                for (uint32_t job : jobs) {
                    const auto rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(job));
                    if (rows.size() != 1 ||
                        rows[0].PageCount != static_cast<int64_t>(ReadJob(job).PagesPrinted()))
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30));
    }

    static std::unique_ptr<TCupsSandbox> Sandbox;
    TServiceGlobals Globals;
    std::filesystem::path Pdf, LongPdf;
    std::unique_ptr<TServiceProcess> Service;
};
std::unique_ptr<TCupsSandbox> CatchUpProcessTest::Sandbox;

TEST_F(CatchUpProcessTest, JobsPrintedDuringAStopOrAKillAreRecordedOnceAfterEachRestart) {
    const double base = 0.10, duplex = 0.02;
    Globals.AddPrinterRow("Null", base, 0, 0, duplex);
    Service->Start(*Database);
    const uint32_t live = Lp("-d Null -U alice -t Live " + Pdf.string());
    ASSERT_TRUE(AllRecorded({live}));

    struct TOutage {
        const char* Name;
        bool Kill;
    };
    // Two outages of each kind, one straight after the other.
    const std::vector<TOutage> outages = {
        {"stop", false}, {"kill -9", true}, {"kill -9 again", true}, {"stop again", false}};
    std::vector<uint32_t> jobs{live};
    int n = 0;
    for (const TOutage& outage : outages) {
        SCOPED_TRACE(outage.Name);
        Service->Stop(outage.Kill);
        std::vector<uint32_t> printed = {
            Lp("-d Null -U bob -n 2 -t Away" + std::to_string(++n) + " " + Pdf.string()),
            Lp("-d Null -U carol -o sides=two-sided-long-edge -t Away" + std::to_string(++n) + " " +
               Pdf.string())};
        ASSERT_TRUE(WaitUntil([&] { return Finished(printed[0]) && Finished(printed[1]); }));
        // The outage outlasts the jobs by more than a moment.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Service->Start(*Database);
        jobs.insert(jobs.end(), printed.begin(), printed.end());
        ASSERT_TRUE(AllRecorded(jobs));
    }
    for (uint32_t job : jobs) ExpectFinalRow(job, base, duplex);
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), static_cast<int64_t>(jobs.size()));
    EXPECT_TRUE(EventTexts(*Database, lmError).empty())
        << ::testing::PrintToString(EventTexts(*Database, lmError));
}

TEST_F(CatchUpProcessTest, HeldJobAndJobStillPrintingAtTheRestartEndWithTheirFinalCounts) {
    const double base = 0.05;
    Globals.AddPrinterRow("Office", base);
    Service->Start(*Database);
    // Held while the service runs: recorded at once, with nothing printed yet.
    const uint32_t held = Lp("-d Office -U dave -H hold -t Held " + Pdf.string());
    ASSERT_TRUE(
        WaitUntil([&] { return ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(held)).size() == 1; }));
    // Two restarts in a row while it stays held: still one row.
    Service->Stop();
    Service->Start(*Database);
    Service->Stop(true);
    Service->Start(*Database);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(held)).size(), 1u);

    // Released while the service is stopped; a long job is still printing
    // when the service comes back.
    Service->Stop();
    TCupsSandbox::Run("lp -i " + std::to_string(held) + " -H resume");
    ASSERT_TRUE(WaitUntil([&] { return Finished(held); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint32_t printing = Lp("-d Office -U erin -t Long " + LongPdf.string());
    ASSERT_TRUE(WaitUntil([&] { return ReadJob(printing).State == IPP_JSTATE_PROCESSING; }));
    Service->Start(*Database);
    EXPECT_FALSE(Finished(printing)) << "the long job ended before the service came back";
    ASSERT_TRUE(WaitUntil([&] { return Finished(printing); }, std::chrono::seconds(60)));
    ASSERT_TRUE(AllRecorded({held, printing}));
    ExpectFinalRow(held, base, 0);
    ExpectFinalRow(printing, base, 0);
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(printing))[0].PageTotal,
              ReadJob(printing).PagesPrinted());
}

// The clock moved under the service and the print server: it ran an hour
// ahead while the moment was saved and was then corrected, or it was set back
// an hour while the service was stopped. Either way the saved moment lies
// ahead of the clock at the next start, and the jobs printed meanwhile were
// created before it; they are found by the server's job numbers, once, also
// after a further restart.
TEST_F(CatchUpProcessTest, JobsOfAnOutageAreRecordedAfterTheClockJumped) {
    if (TCupsSandbox::FakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime (package libfaketime) is not installed";
    struct TCase {
        const char* Name;
        const char* Before;  // the clock's offset while the service ran
        const char* After;   // and from the stop on
    };
    const std::vector<TCase> cases = {
        {"an hour ahead, then corrected", "+1h", ""},
        {"set back an hour while stopped", "", "-1h"},
    };
    // A queue of its own: the jobs of earlier tests lie within the minute
    // that every start looks at again. Later tests get the real clock back,
    // whatever happens here.
    TCupsSandbox::Run(
        "lpadmin -p Clock -E -v file:///dev/null -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    struct TRealClockAtEnd {
        ~TRealClockAtEnd() {
            Sandbox->RestartCupsd();
            TCupsSandbox::Run("lpadmin -x Clock");
        }
    } realClockAtEnd;
    Globals.AddPrinterRow("Clock", 0.10);
    std::vector<uint32_t> jobs;
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sandbox->RestartCupsd(c.Before);
        Service->Start(*Database, c.Before);
        jobs.push_back(Lp("-d Clock -U alice -t Live" + std::to_string(++n) + " " + Pdf.string()));
        ASSERT_TRUE(AllRecorded(jobs));
        Service->Stop();
        Sandbox->RestartCupsd(c.After);
        const std::vector<uint32_t> printed = {
            Lp("-d Clock -U bob -t Away" + std::to_string(++n) + " " + Pdf.string()),
            Lp("-d Clock -U carol -n 2 -t Away" + std::to_string(++n) + " " + Pdf.string())};
        ASSERT_TRUE(WaitUntil([&] { return Finished(printed[0]) && Finished(printed[1]); }));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Service->Start(*Database, c.After);
        jobs.insert(jobs.end(), printed.begin(), printed.end());
        ASSERT_TRUE(AllRecorded(jobs));
        Service->Stop();
        Service->Start(*Database, c.After);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Service->Stop();
        EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), static_cast<int64_t>(jobs.size()));
    }
    for (uint32_t job : jobs) ExpectFinalRow(job, 0.10, 0);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty())
        << ::testing::PrintToString(EventTexts(*Database, lmError));
}

}  // namespace
