// The backend program `quorvel` run as CUPS runs it, without CUPS: a fake
// real backend in a private CUPS_SERVERBIN records what it was given. Each
// verdict of a test server, each down-policy with no server, each malformed
// answer and each bad invocation gives the exit status CUPS acts on, and the
// real backend runs (with the print data, the real URI and CUPS's rights)
// only when the job may print.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "CommonGate.h"
#include "CommonGatePolicy.h"
#include "GateServer.h"
#include "MonitoringTestSupport.h"

using namespace montest;

namespace {

struct TBackendRun {
    int Exit = -1;     // the exit status, -1 when a signal ended it
    int Signal = 0;    // the signal that ended it
    std::string Said;  // standard output and error
};

class GateBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Root / "serverbin" / "backend");
        std::filesystem::create_directories(Gate);
        std::filesystem::create_directories(Record);
        // The fake may run as lp.
        std::filesystem::permissions(Record, std::filesystem::perms::all);
        std::ofstream(Root / "print-data") << Data;
        InstallFake(0755);
    }
    void TearDown() override {
        Server.reset();
        std::error_code Ec;
        std::filesystem::remove_all(Root, Ec);
    }

    // The real backend of scheme "fake": records its rights, arguments,
    // device URI and standard input, then ends as FAKE_EXIT or FAKE_SIGNAL say.
    void InstallFake(mode_t Mode) {
        const auto Path = Root / "serverbin" / "backend" / "fake";
        std::ofstream(Path)
            << "#!/bin/sh\n"
               "r=\"" +
                   Record.string() +
                   "\"\n"
                   "id -u > \"$r/uid\"\n"
                   "echo \"$*\" > \"$r/args\"\n"
                   "echo \"$DEVICE_URI\" > \"$r/uri\"\n"
                   "cat > \"$r/data\"\n"
                   "[ -n \"$FAKE_SLEEP\" ] && { sleep \"$FAKE_SLEEP\" </dev/null >/dev/null 2>&1 & s=$!; "
                   "trap 'kill $s; trap - TERM; kill -TERM $$' TERM; echo $$ > \"$r/pid\"; wait; }\n"
                   "[ -n \"$FAKE_SIGNAL\" ] && kill -\"$FAKE_SIGNAL\" $$\n"
                   "exit \"${FAKE_EXIT:-0}\"\n";
        chmod(Path.c_str(), Mode);
    }
    std::string Recorded(const char* Name) {
        std::ifstream In(Record / Name);
        std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        if (!Text.empty() && Text.back() == '\n') Text.pop_back();
        return Text;
    }
    bool Printed() { return std::filesystem::exists(Record / "data"); }
    void Forget() {
        for (const char* Name : {"uid", "args", "uri", "data", "pid"}) std::filesystem::remove(Record / Name);
    }

    // Serves the gate with a fixed answer per job.
    void StartServer() {
        TGateHandlers Handlers;
        Handlers.Decide = [this](const TGateRequest& R) {
            std::lock_guard Lock(Mutex);
            Requests.push_back(R);
            return Answers.at(R.JobID);
        };
        Handlers.Finished = [this](const TGateOutcome& O) {
            std::lock_guard Lock(Mutex);
            Outcomes.push_back(O);
        };
        TGateServerOptions Options;
        Options.AllowedUids = {geteuid()};
        Server = std::make_unique<TGateServer>(Gate.string(), std::move(Handlers), Options);
    }
    std::vector<TGateOutcome> TakeOutcomes() {
        std::lock_guard Lock(Mutex);
        return std::exchange(Outcomes, {});
    }

    // Runs the backend with the arguments CUPS gives (job user title copies
    // options) and its environment, the print data on standard input.
    TBackendRun Run(const std::vector<std::string>& Arguments, const std::vector<std::string>& Extra = {},
                    const std::string& DeviceURI = "quorvel:fake://printer/queue",
                    const std::function<void(pid_t)>& WhileRunning = nullptr) {
        std::vector<std::string> Env = {"PATH=/usr/bin:/bin",
                                        "DEVICE_URI=" + DeviceURI,
                                        "PRINTER=Office",
                                        "CUPS_SERVERBIN=" + (Root / "serverbin").string(),
                                        "QUORVEL_GATE_DIR=" + Gate.string(),
                                        "QUORVEL_GATE_TIMEOUT=10"};
        Env.insert(Env.begin(), Extra.begin(), Extra.end());  // the first of a name counts
        std::vector<std::string> Argv = {DeviceURI};
        Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
        std::vector<char*> ArgvPointers, EnvPointers;
        for (std::string& A : Argv) ArgvPointers.push_back(A.data());
        ArgvPointers.push_back(nullptr);
        for (std::string& E : Env) EnvPointers.push_back(E.data());
        EnvPointers.push_back(nullptr);
        const std::string Input = (Root / "print-data").string();
        int Pipe[2];
        if (pipe2(Pipe, O_CLOEXEC) != 0) return {};
        const pid_t Child = fork();
        if (Child == 0) {
            const int In = open(Input.c_str(), O_RDONLY);
            dup2(In, 0);
            dup2(Pipe[1], 1);
            dup2(Pipe[1], 2);
            execve(QUORVEL_GATE_BACKEND_EXE, ArgvPointers.data(), EnvPointers.data());
            _exit(127);
        }
        close(Pipe[1]);
        std::thread Meddler;
        if (WhileRunning) Meddler = std::thread([&] { WhileRunning(Child); });
        TBackendRun Result;
        char Buffer[4096];
        ssize_t Got;
        while ((Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0) Result.Said.append(Buffer, Got);
        close(Pipe[0]);
        if (Meddler.joinable()) Meddler.join();
        int Status = 0;
        waitpid(Child, &Status, 0);
        if (WIFEXITED(Status)) Result.Exit = WEXITSTATUS(Status);
        if (WIFSIGNALED(Status)) Result.Signal = WTERMSIG(Status);
        return Result;
    }
    static std::vector<std::string> Job(uint32_t ID) {
        return {std::to_string(ID), "alice", "Quarterly report", "2", "sides=two-sided-long-edge"};
    }

    std::filesystem::path Root = ScratchDir("gate-backend");
    std::filesystem::path Gate = Root / "gate";
    std::filesystem::path Record = Root / "record";
    const std::string Data = "%PDF-1.4 print data\n";
    std::unique_ptr<TGateServer> Server;
    std::map<uint32_t, TGateAnswer> Answers;
    std::mutex Mutex;
    std::vector<TGateRequest> Requests;
    std::vector<TGateOutcome> Outcomes;
};

}  // namespace

TEST_F(GateBackendTest, VerdictsOfTheService) {
    struct TCase {
        const char* What;
        TGateAnswer Answer;
        const char* FakeExit;
        int Exit;
        bool Prints;
        const char* Says;
    };
    const TCase Cases[] = {
        {"allow", {TGateVerdict::Allow, "", 501}, "0", 0, true, ""},
        {"allow, the printer asks to retry", {TGateVerdict::Allow, "", 502}, "6", 6, true, ""},
        {"deny",
         {TGateVerdict::Deny, "Quota exceeded: 12 of 100 pages left this week", 0},
         "0",
         5,
         false,
         "ERROR: Quota exceeded: 12 of 100 pages left this week"},
        {"deny without a reason",
         {TGateVerdict::Deny, "", 0},
         "0",
         5,
         false,
         "ERROR: Job refused by the quota service"},
        {"hold", {TGateVerdict::Hold, "Waiting for approval", 0}, "0", 3, false, "Waiting for approval"},
    };
    uint32_t JobID = 10;
    for (const TCase& C : Cases) Answers[++JobID] = C.Answer;
    StartServer();
    JobID = 10;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Forget();
        const TBackendRun R = Run(Job(++JobID), {std::string("FAKE_EXIT=") + C.FakeExit});
        EXPECT_EQ(R.Exit, C.Exit) << R.Said;
        EXPECT_EQ(Printed(), C.Prints);
        EXPECT_NE(R.Said.find(C.Says), std::string::npos) << R.Said;
        if (!C.Prints) continue;
        // The real backend got what CUPS gave, the real URI and the data.
        EXPECT_EQ(Recorded("args"),
                  std::to_string(JobID) + " alice Quarterly report 2 sides=two-sided-long-edge");
        EXPECT_EQ(Recorded("uri"), "fake://printer/queue");
        EXPECT_EQ(Recorded("data") + "\n", Data);
    }
    // Every request carried the job as CUPS described it.
    std::lock_guard Lock(Mutex);
    ASSERT_EQ(Requests.size(), std::size(Cases));
    const TGateRequest& First = Requests[0];
    EXPECT_EQ(First.JobID, 11u);
    EXPECT_EQ(First.User, "alice");
    EXPECT_EQ(First.Title, "Quarterly report");
    EXPECT_EQ(First.Copies, 2);
    EXPECT_EQ(First.Options, "sides=two-sided-long-edge");
    EXPECT_EQ(First.Queue, "Office");
    EXPECT_EQ(First.DeviceURI, "fake://printer/queue");
}

TEST_F(GateBackendTest, OutcomesReachTheService) {
    Answers[21] = {TGateVerdict::Allow, "", 2100};
    Answers[22] = {TGateVerdict::Allow, "", 2200};
    Answers[23] = {TGateVerdict::Deny, "no", 0};
    StartServer();
    EXPECT_EQ(Run(Job(21)).Exit, 0);
    EXPECT_EQ(Run(Job(22), {"FAKE_EXIT=1"}).Exit, 1);
    EXPECT_EQ(Run(Job(23)).Exit, 5);
    // A real backend ended by a signal: this program ends the same way.
    Answers[24] = {TGateVerdict::Allow, "", 2400};
    const TBackendRun Killed = Run(Job(24), {"FAKE_SIGNAL=TERM"});
    EXPECT_EQ(Killed.Signal, SIGTERM) << Killed.Said;
    // A job cancelled while it prints: CUPS stops this program, which stops
    // the real backend.
    Answers[25] = {TGateVerdict::Allow, "", 2500};
    const TBackendRun Cancelled =
        Run(Job(25), {"FAKE_SLEEP=60"}, "quorvel:fake://printer/queue", [&](pid_t Backend) {
            if (WaitUntil([&] { return std::filesystem::exists(Record / "pid"); })) kill(Backend, SIGTERM);
        });
    EXPECT_EQ(Cancelled.Signal, SIGTERM) << Cancelled.Said;
    std::vector<TGateOutcome> All;
    ASSERT_TRUE(WaitUntil([&] {
        for (TGateOutcome& O : TakeOutcomes()) All.push_back(O);
        return All.size() >= 4;
    }));
    std::sort(All.begin(), All.end(), [](const auto& A, const auto& B) { return A.Ticket < B.Ticket; });
    const std::vector<TGateOutcome> Expected = {{2100, 21, "Office", 0},
                                                {2200, 22, "Office", 1},
                                                {2400, 24, "Office", -SIGTERM},
                                                {2500, 25, "Office", -SIGTERM}};
    EXPECT_EQ(All, Expected);  // none for the denied job
}

TEST_F(GateBackendTest, DownPolicyAppliesWithoutTheService) {
    struct TCase {
        const char* What;
        const char* Policies;  // the policies file; null: none
        int Exit;
        bool Prints;
        const char* Says;
    };
    const TCase Cases[] = {
        {"no policies: allow", nullptr, 0, true,
         "INFO: Quota service unavailable; printing without a quota check"},
        {"allow", "Office down=allow\n", 0, true, "printing without a quota check"},
        {"hold", "Office down=hold counting-failure=deny\n", 3, false, "Quota service unavailable; job held"},
        {"deny", "Other down=allow\nOffice down=deny\n", 5, false, "ERROR: Quota service unavailable"},
        {"broken line: default", "Office down=never\n", 0, true, "WARNING: Gate policies: "},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Forget();
        std::filesystem::remove(GatePolicyPath(Gate.string()));
        if (C.Policies) std::ofstream(GatePolicyPath(Gate.string())) << C.Policies;
        const TBackendRun R = Run(Job(30));
        EXPECT_EQ(R.Exit, C.Exit) << R.Said;
        EXPECT_EQ(Printed(), C.Prints);
        EXPECT_NE(R.Said.find(C.Says), std::string::npos) << R.Said;
    }
}

// Whatever comes back that is not a well-formed answer refuses the job; a
// connection closed before a byte is no answer (the down-policy applies).
TEST_F(GateBackendTest, MalformedAnswersRefuse) {
    std::ofstream(GatePolicyPath(Gate.string())) << "Office down=allow\n";
    const std::string Good = EncodeGateMessage(TGateAnswer{TGateVerdict::Allow, "", 1});
    std::string BadVerdict = Good;
    BadVerdict[GateHeaderBytes] = 9;
    std::string OtherVersion = Good;
    OtherVersion[2] = 7;
    struct TCase {
        const char* What;
        std::string Reply;
        int Exit;
        bool Silent = false;  // keeps the connection open without a word
    };
    const TCase Cases[] = {
        {"garbage", "HTTP/1.1 200 OK\r\n\r\n", 5},
        {"unknown verdict", BadVerdict, 5},
        {"other version", OtherVersion, 5},
        {"cut short", Good.substr(0, Good.size() - 3), 5},
        {"a request instead of an answer", EncodeGateMessage(TGateRequest()), 5},
        {"closed unanswered: the down-policy", "", 0},
        {"no answer in time: the down-policy", "", 0, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Forget();
        // A server that answers this, whatever it is asked.
        const std::string Path = GateSocketPath(Gate.string());
        std::filesystem::remove(Path);
        TUniqueFd Listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::strcpy(Address.sun_path, Path.c_str());
        ASSERT_EQ(bind(Listener.Get(), reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
        ASSERT_EQ(listen(Listener.Get(), 1), 0);
        std::thread Answerer([&] {
            TUniqueFd Connection(accept(Listener.Get(), nullptr, nullptr));
            char Buffer[512];
            (void)!recv(Connection.Get(), Buffer, sizeof Buffer, 0);
            if (!C.Reply.empty()) (void)!send(Connection.Get(), C.Reply.data(), C.Reply.size(), MSG_NOSIGNAL);
            if (C.Silent) {
                pollfd Closed{Connection.Get(), POLLIN, 0};
                poll(&Closed, 1, 30000);  // until the backend gives up and closes
            }
        });
        const TBackendRun R = Run(Job(40), {"QUORVEL_GATE_TIMEOUT=1"});
        Answerer.join();
        EXPECT_EQ(R.Exit, C.Exit) << R.Said;
        EXPECT_EQ(Printed(), C.Exit == 0);
        if (C.Exit == 5) {
            EXPECT_NE(R.Said.find("ERROR: Quota check failed: "), std::string::npos) << R.Said;
        }
    }
}

// The password of the device URI goes to the real backend only, not to the
// service.
TEST_F(GateBackendTest, CredentialsReachOnlyTheRealBackend) {
    Answers[60] = {TGateVerdict::Allow, "", 6000};
    StartServer();
    const TBackendRun R = Run(Job(60), {}, "quorvel:fake://bob:secret@printer/queue");
    EXPECT_EQ(R.Exit, 0) << R.Said;
    EXPECT_EQ(Recorded("uri"), "fake://bob:secret@printer/queue");
    std::lock_guard Lock(Mutex);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].DeviceURI, "fake://bob@printer/queue");
}

TEST_F(GateBackendTest, InvocationsCupsDoesNotMakeFailWithoutPrinting) {
    // Device discovery: one line, nothing asked.
    const TBackendRun Discovery = Run({});
    EXPECT_EQ(Discovery.Exit, 0);
    EXPECT_EQ(Discovery.Said, "network quorvel \"Unknown\" \"Quorvel quota gate\"\n");
    struct TCase {
        const char* What;
        std::vector<std::string> Arguments;
        std::string DeviceURI;
        int Exit;
    };
    const TCase Cases[] = {
        {"too few arguments", {"1", "alice", "t"}, "quorvel:fake://p", 1},
        {"too many arguments", {"1", "alice", "t", "1", "", "file", "more"}, "quorvel:fake://p", 1},
        {"no gate prefix", Job(1), "fake://p", 1},
        {"nothing after the prefix", Job(1), "quorvel:", 1},
        {"the gate twice", Job(1), "quorvel:quorvel:fake://p", 1},
        {"a path for a scheme", Job(1), "quorvel:../../../bin/sh:x", 1},
        {"not a job number", {"x1", "alice", "t", "1", ""}, "quorvel:fake://p", 5},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const TBackendRun R = Run(C.Arguments, {}, C.DeviceURI);
        EXPECT_EQ(R.Exit, C.Exit) << R.Said;
        EXPECT_FALSE(Printed());
    }
    // A scheme without a backend program: a failure, not a print.
    const TBackendRun Missing = Run(Job(2), {}, "quorvel:nosuch://p");
    EXPECT_EQ(Missing.Exit, 1) << Missing.Said;
    EXPECT_NE(Missing.Said.find("ERROR: No backend for \"nosuch\""), std::string::npos) << Missing.Said;
}

// The real backend gets the rights CUPS would give it: root when others may
// not execute it, CUPS's backend user lp otherwise.
TEST_F(GateBackendTest, RealBackendRunsWithTheRightsCupsGivesIt) {
    const passwd* Lp = getpwnam("lp");
    if (geteuid() != 0 || !Lp) GTEST_SKIP() << "needs root and the account lp";
    const std::string LpUid = std::to_string(Lp->pw_uid);
    std::ofstream(GatePolicyPath(Gate.string())) << "Office down=allow\n";
    struct TCase {
        mode_t Mode;
        std::string Uid;
    };
    for (const TCase& C : {TCase{0700, "0"}, TCase{0500, "0"}, TCase{0744, "0"}, TCase{0755, LpUid}}) {
        SCOPED_TRACE(C.Mode);
        Forget();
        InstallFake(C.Mode);
        const TBackendRun R = Run(Job(50));
        EXPECT_EQ(R.Exit, 0) << R.Said;
        EXPECT_EQ(Recorded("uid"), C.Uid);
        EXPECT_EQ(Recorded("data") + "\n", Data);
    }
}
