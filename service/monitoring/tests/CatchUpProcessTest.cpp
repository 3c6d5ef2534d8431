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
    explicit TServiceProcess(std::filesystem::path DataFolder) : FDataFolder(std::move(DataFolder)) {}
    ~TServiceProcess() { Stop(); }

    // With a clock offset ("+1h", "-1h") the program runs on a clock moved
    // by that much.
    void Start(TSQLiteDBEx& Db, const std::string& ClockOffset = std::string()) {
        const int64_t StartsBefore = Starts(Db);
        const std::string Exe = QUORVEL_CORE_EXE;
        const std::string Port = std::to_string(FreePort());
        std::vector<std::string> Args{Exe, "--data-dir", FDataFolder.string(), "--port", Port};
        std::vector<char*> Argv;
        for (auto& A : Args) Argv.push_back(A.data());
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        const std::string Output = (FDataFolder / "program-output.txt").string();
        posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        // The test's own environment, with the clock's variables replacing any of the same name.
        std::vector<std::string> Variables = TCupsSandbox::ClockEnvironment(ClockOffset);
        for (char** E = environ; *E; ++E) {
            const std::string Variable = *E;
            const std::string Name = Variable.substr(0, Variable.find('=') + 1);
            bool Replaced = false;
            for (const std::string& Own : Variables) Replaced = Replaced || Own.rfind(Name, 0) == 0;
            if (!Replaced) Variables.push_back(Variable);
        }
        std::vector<char*> Envp;
        for (auto& V : Variables) Envp.push_back(V.data());
        Envp.push_back(nullptr);
        const int Rc = posix_spawn(&FPid, Exe.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
        posix_spawn_file_actions_destroy(&Actions);
        ASSERT_EQ(Rc, 0) << "cannot start " << Exe;
        ASSERT_TRUE(WaitUntil([&] { return Starts(Db) > StartsBefore; }, std::chrono::seconds(20)))
            << "the service did not log its start";
    }
    // SIGTERM and wait (a normal stop), or SIGKILL (a crash).
    void Stop(bool Kill = false) {
        if (FPid <= 0) return;
        ::kill(FPid, Kill ? SIGKILL : SIGTERM);
        int Status = 0;
        waitpid(FPid, &Status, 0);
        FPid = -1;
    }

private:
    // A loopback port free at the moment (the intercom is not used here).
    static int FreePort() {
        const int S = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr{};
        Addr.sin_family = AF_INET;
        Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof(Addr);
        int Port = 0;
        if (S >= 0 && bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0 &&
            getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len) == 0)
            Port = ntohs(Addr.sin_port);
        if (S >= 0) close(S);
        return Port;
    }
    static int64_t Starts(TSQLiteDBEx& Db) {
        return Count(Db,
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

    static uint32_t Lp(const std::string& Arguments) { return TCupsSandbox::Lp(Arguments); }
    static bool Finished(uint32_t Job) { return ReadJob(Job).Final(); }

    // The job has one row holding what the server reports for the finished
    // job, priced by the printer's rates.
    void ExpectFinalRow(uint32_t Job, double Base, double Duplex) {
        SCOPED_TRACE("job " + std::to_string(Job));
        const TCupsJobValues Cups = ReadJob(Job);
        ASSERT_TRUE(Cups.Final());
        const auto Rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Job));
        ASSERT_EQ(Rows.size(), 1u);
        const TJobRow& R = Rows[0];
        EXPECT_EQ(R.UserName, Cups.UserName);
        EXPECT_EQ(R.DocumentName, Cups.Document);
        EXPECT_EQ(R.PageCount, static_cast<int64_t>(Cups.PagesPrinted()));
        EXPECT_GT(R.PageCount, 0);
        EXPECT_EQ(R.Copies, Cups.Copies);
        const bool TwoSided = Cups.Sides.rfind("two-sided", 0) == 0;
        EXPECT_EQ(R.Duplex, TwoSided ? 1 : 0);
        EXPECT_NEAR(R.Cost, (Base + (TwoSided ? Duplex : 0)) * R.PageCount * R.Copies, 1e-9);
    }
    // Waits until every job has its one row with the server's final pages.
    bool AllRecorded(const std::vector<uint32_t>& Jobs) {
        return WaitUntil(
            [&] {
                for (uint32_t Job : Jobs) {
                    const auto Rows = ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Job));
                    if (Rows.size() != 1 ||
                        Rows[0].PageCount != static_cast<int64_t>(ReadJob(Job).PagesPrinted()))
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
    const double Base = 0.10, Duplex = 0.02;
    Globals.AddPrinterRow("Null", Base, 0, 0, Duplex);
    Service->Start(*Database);
    const uint32_t Live = Lp("-d Null -U alice -t Live " + Pdf.string());
    ASSERT_TRUE(AllRecorded({Live}));

    struct TOutage {
        const char* Name;
        bool Kill;
    };
    // Two outages of each kind, one straight after the other.
    const std::vector<TOutage> Outages = {
        {"stop", false}, {"kill -9", true}, {"kill -9 again", true}, {"stop again", false}};
    std::vector<uint32_t> Jobs{Live};
    int N = 0;
    for (const TOutage& Outage : Outages) {
        SCOPED_TRACE(Outage.Name);
        Service->Stop(Outage.Kill);
        std::vector<uint32_t> Printed = {
            Lp("-d Null -U bob -n 2 -t Away" + std::to_string(++N) + " " + Pdf.string()),
            Lp("-d Null -U carol -o sides=two-sided-long-edge -t Away" + std::to_string(++N) + " " +
               Pdf.string())};
        ASSERT_TRUE(WaitUntil([&] { return Finished(Printed[0]) && Finished(Printed[1]); }));
        // The outage outlasts the jobs by more than a moment.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Service->Start(*Database);
        Jobs.insert(Jobs.end(), Printed.begin(), Printed.end());
        ASSERT_TRUE(AllRecorded(Jobs));
    }
    for (uint32_t Job : Jobs) ExpectFinalRow(Job, Base, Duplex);
    EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), static_cast<int64_t>(Jobs.size()));
    EXPECT_TRUE(EventTexts(*Database, lmError).empty())
        << ::testing::PrintToString(EventTexts(*Database, lmError));
}

TEST_F(CatchUpProcessTest, HeldJobAndJobStillPrintingAtTheRestartEndWithTheirFinalCounts) {
    const double Base = 0.05;
    Globals.AddPrinterRow("Office", Base);
    Service->Start(*Database);
    // Held while the service runs: recorded at once, with nothing printed yet.
    const uint32_t Held = Lp("-d Office -U dave -H hold -t Held " + Pdf.string());
    ASSERT_TRUE(
        WaitUntil([&] { return ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Held)).size() == 1; }));
    // Two restarts in a row while it stays held: still one row.
    Service->Stop();
    Service->Start(*Database);
    Service->Stop(true);
    Service->Start(*Database);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Held)).size(), 1u);

    // Released while the service is stopped; a long job is still printing
    // when the service comes back.
    Service->Stop();
    TCupsSandbox::Run("lp -i " + std::to_string(Held) + " -H resume");
    ASSERT_TRUE(WaitUntil([&] { return Finished(Held); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint32_t Printing = Lp("-d Office -U erin -t Long " + LongPdf.string());
    ASSERT_TRUE(WaitUntil([&] { return ReadJob(Printing).State == IPP_JSTATE_PROCESSING; }));
    Service->Start(*Database);
    EXPECT_FALSE(Finished(Printing)) << "the long job ended before the service came back";
    ASSERT_TRUE(WaitUntil([&] { return Finished(Printing); }, std::chrono::seconds(60)));
    ASSERT_TRUE(AllRecorded({Held, Printing}));
    ExpectFinalRow(Held, Base, 0);
    ExpectFinalRow(Printing, Base, 0);
    EXPECT_EQ(ReadJobs(*Database, "WHERE JOB_ID = " + std::to_string(Printing))[0].PageTotal,
              ReadJob(Printing).PagesPrinted());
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
    const std::vector<TCase> Cases = {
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
    } RealClockAtEnd;
    Globals.AddPrinterRow("Clock", 0.10);
    std::vector<uint32_t> Jobs;
    int N = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Sandbox->RestartCupsd(C.Before);
        Service->Start(*Database, C.Before);
        Jobs.push_back(Lp("-d Clock -U alice -t Live" + std::to_string(++N) + " " + Pdf.string()));
        ASSERT_TRUE(AllRecorded(Jobs));
        Service->Stop();
        Sandbox->RestartCupsd(C.After);
        const std::vector<uint32_t> Printed = {
            Lp("-d Clock -U bob -t Away" + std::to_string(++N) + " " + Pdf.string()),
            Lp("-d Clock -U carol -n 2 -t Away" + std::to_string(++N) + " " + Pdf.string())};
        ASSERT_TRUE(WaitUntil([&] { return Finished(Printed[0]) && Finished(Printed[1]); }));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Service->Start(*Database, C.After);
        Jobs.insert(Jobs.end(), Printed.begin(), Printed.end());
        ASSERT_TRUE(AllRecorded(Jobs));
        Service->Stop();
        Service->Start(*Database, C.After);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Service->Stop();
        EXPECT_EQ(Count(*Database, "SELECT COUNT(*) FROM JOB"), static_cast<int64_t>(Jobs.size()));
    }
    for (uint32_t Job : Jobs) ExpectFinalRow(Job, 0.10, 0);
    EXPECT_TRUE(EventTexts(*Database, lmError).empty())
        << ::testing::PrintToString(EventTexts(*Database, lmError));
}

}  // namespace
