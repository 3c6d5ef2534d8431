// The service's end of the quota gate over real Unix sockets: an allowed peer
// is answered and its outcome reaches Finished; other accounts are refused
// and logged; malformed and oversized messages get a refusal and never reach
// Decide; a slow decision does not hold up the others; a failing decider
// refuses; a live socket is not taken over and a stale one is; stopping does
// not wait for silent peers.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "CommonGate.h"
#include "GateServer.h"
#include "MonitoringTestSupport.h"

using namespace montest;

namespace {

class GateServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        Server.reset();
        std::error_code Ec;
        std::filesystem::remove_all(Root, Ec);
    }
    // Serves this process's own account (whoever runs the tests).
    TGateServerOptions Options() {
        TGateServerOptions O;
        O.AllowedUids = {geteuid()};
        return O;
    }
    void Start(TGateServerOptions O) {
        TGateHandlers Handlers;
        Handlers.Decide = [this](const TGateRequest& Request) {
            ++Decided;
            TGateAnswer Answer;
            Answer.Verdict = Request.Copies == 1 ? TGateVerdict::Allow : TGateVerdict::Deny;
            Answer.Reason = "for " + Request.User + " on " + Request.Queue;
            Answer.Ticket = Request.JobID * 10ull;
            return Answer;
        };
        Handlers.Finished = [this](const TGateOutcome& Outcome) {
            std::lock_guard Lock(Mutex);
            Outcomes.push_back(Outcome);
        };
        Start(std::move(Handlers), std::move(O));
    }
    void Start(TGateHandlers Handlers, TGateServerOptions O) {
        Server = std::make_unique<TGateServer>(Folder, std::move(Handlers), std::move(O));
    }
    static TGateRequest Request(uint32_t Job, int32_t Copies = 1) {
        TGateRequest R;
        R.JobID = Job;
        R.User = "alice";
        R.Copies = Copies;
        R.Queue = "Office";
        R.DeviceURI = "ipp://localhost/ipp/print";
        return R;
    }
    std::vector<std::string> Warnings() { return EventTexts(*Database, lmWarning); }

    TServiceGlobals Globals;  // the logger the server writes to
    std::filesystem::path Root = ScratchDir("gate");
    std::string Folder = (Root / "gate").string();
    std::unique_ptr<TGateServer> Server;
    std::atomic<int> Decided{0};
    std::mutex Mutex;
    std::vector<TGateOutcome> Outcomes;
    static constexpr std::chrono::seconds Wait{10};
};

}  // namespace

TEST_F(GateServerTest, AllowedPeerIsAnsweredAndItsOutcomeArrives) {
    Start(Options());
    const TGateAnswer Allowed = AskGate(Server->SocketPath(), Request(7), Wait);
    EXPECT_EQ(Allowed, (TGateAnswer{TGateVerdict::Allow, "for alice on Office", 70}));
    const TGateAnswer Denied = AskGate(Server->SocketPath(), Request(8, 3), Wait);
    EXPECT_EQ(Denied.Verdict, TGateVerdict::Deny);

    const TGateOutcome Outcome{70, 7, "Office", 0};
    TellGate(Server->SocketPath(), Outcome, Wait);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard Lock(Mutex);
        return !Outcomes.empty();
    }));
    std::lock_guard Lock(Mutex);
    EXPECT_EQ(Outcomes, std::vector<TGateOutcome>{Outcome});
    EXPECT_EQ(Decided, 2);
}

// Mode 0660 and folder 0750, in the group given; root reaches them anyway.
TEST_F(GateServerTest, SocketAndFolderAreClosedToOthers) {
    TGateServerOptions O = Options();
    O.SocketGroup = getegid();
    Start(O);
    struct stat Socket {
    }, Dir{};
    ASSERT_EQ(lstat(Server->SocketPath().c_str(), &Socket), 0);
    ASSERT_EQ(stat(Folder.c_str(), &Dir), 0);
    EXPECT_TRUE(S_ISSOCK(Socket.st_mode));
    EXPECT_EQ(Socket.st_mode & 07777, 0660u);
    EXPECT_EQ(Dir.st_mode & 07777, 0750u);
    EXPECT_EQ(Socket.st_gid, getegid());
    EXPECT_EQ(Socket.st_uid, geteuid());
    // The socket goes with the server.
    Server.reset();
    EXPECT_FALSE(std::filesystem::exists(GateSocketPath(Folder)));
}

TEST_F(GateServerTest, DefaultsServeRootAndLp) {
    const TGateServerOptions O = TGateServerOptions::Defaults();
    EXPECT_NE(std::find(O.AllowedUids.begin(), O.AllowedUids.end(), 0u), O.AllowedUids.end());
    if (const passwd* Lp = getpwnam("lp")) {
        EXPECT_NE(std::find(O.AllowedUids.begin(), O.AllowedUids.end(), Lp->pw_uid), O.AllowedUids.end());
        EXPECT_EQ(O.SocketGroup, std::optional<gid_t>(Lp->pw_gid));
    }
    EXPECT_EQ(O.AllowedUids.size(), getpwnam("lp") ? 2u : 1u);
}

// A peer the kernel names as another account: the connection is closed
// unanswered (the caller sees no answer at all) and the refusal is logged.
TEST_F(GateServerTest, OtherAccountsAreRefusedAndLogged) {
    TGateServerOptions O = Options();
    O.AllowedUids = {geteuid() + 1000};
    Start(O);
    EXPECT_THROW(AskGate(Server->SocketPath(), Request(1), Wait), EGateUnreachable);
    EXPECT_EQ(Decided, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Warnings().empty(); }));
    EXPECT_NE(Warnings()[0].find("refused a connection from user " + std::to_string(geteuid())),
              std::string::npos)
        << Warnings()[0];
}

// The same from a process that really runs as nobody.
TEST_F(GateServerTest, NobodyIsRefused) {
    const passwd* Nobody = getpwnam("nobody");
    if (geteuid() != 0 || !Nobody) GTEST_SKIP() << "needs root and the account nobody";
    // Copied before getpwnam runs again (in Defaults) over the same buffer.
    const uid_t Uid = Nobody->pw_uid;
    const gid_t Gid = Nobody->pw_gid;
    TGateServerOptions O = TGateServerOptions::Defaults();
    O.SocketGroup = Gid;  // so that nobody reaches the socket at all
    Start(O);
    const std::string Path = Server->SocketPath();
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0) _exit(10);
        try {
            AskGate(Path, Request(1), std::chrono::seconds(10));
            _exit(11);  // answered
        } catch (const EGateUnreachable&) {
            _exit(0);  // connected, then closed unanswered
        } catch (...) {
            _exit(12);
        }
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_EQ(Decided, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Warnings().empty(); }));
    EXPECT_NE(Warnings()[0].find("from user " + std::to_string(Uid)), std::string::npos) << Warnings()[0];
}

TEST_F(GateServerTest, MalformedMessagesAreRefusedWithoutADecision) {
    TGateServerOptions O = Options();
    O.ReadTimeout = std::chrono::milliseconds(500);
    Start(O);
    const std::string Good = EncodeGateMessage(Request(1));
    std::string Oversized = Good;
    Oversized[4] = 0x7f;  // 2 GiB announced
    std::string OtherVersion = Good;
    OtherVersion[2] = 2;
    const std::string AnAnswer = EncodeGateMessage(TGateAnswer{TGateVerdict::Allow, "", 1});
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    const TCase Cases[] = {
        {"garbage", "GET / HTTP/1.0\r\n\r\n"},
        {"oversized", Oversized},
        {"other version", OtherVersion},
        {"trailing bytes", Good.substr(0, 7) + char(Good[7] + 1) + Good.substr(8) + "x"},
        {"an answer instead of a request", AnAnswer},
    };
    for (const TCase& C : Cases) {
        const TUniqueFd Socket = ConnectGate(Server->SocketPath());
        ASSERT_EQ(send(Socket.Get(), C.Bytes.data(), C.Bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(C.Bytes.size()));
        shutdown(Socket.Get(), SHUT_WR);
        const TGateMessage Reply = ReceiveGateMessage(Socket.Get(), Wait);
        const auto* Answer = std::get_if<TGateAnswer>(&Reply);
        ASSERT_NE(Answer, nullptr) << C.What;
        EXPECT_EQ(Answer->Verdict, TGateVerdict::Deny) << C.What;
        EXPECT_EQ(Answer->Reason, "Malformed quota gate request") << C.What;
    }
    EXPECT_EQ(Decided, 0);
    ASSERT_TRUE(WaitUntil([&] { return Warnings().size() == std::size(Cases); }));
    // A peer that says nothing is dropped after the read time-out, unanswered.
    const TUniqueFd Silent = ConnectGate(Server->SocketPath());
    EXPECT_THROW(ReceiveGateMessage(Silent.Get(), Wait), EGateUnreachable);
    // The server still serves.
    EXPECT_EQ(AskGate(Server->SocketPath(), Request(2), Wait).Verdict, TGateVerdict::Allow);
}

// While one decision takes long, the others are answered.
TEST_F(GateServerTest, SlowDecisionDoesNotHoldUpOthers) {
    std::atomic<bool> Release{false};
    std::atomic<int> Answered{0};
    TGateHandlers Handlers;
    Handlers.Decide = [&](const TGateRequest& R) {
        if (R.JobID == 1)
            while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return TGateAnswer{TGateVerdict::Allow, "", R.JobID};
    };
    TGateServerOptions O = Options();
    O.MaxConnections = 4;
    Start(std::move(Handlers), O);
    std::thread Slow(
        [&] { EXPECT_EQ(AskGate(Server->SocketPath(), Request(1), std::chrono::seconds(60)).Ticket, 1u); });
    // More requests than connections at a time: they queue, none is lost.
    std::vector<std::thread> Others;
    for (uint32_t Job = 2; Job <= 12; ++Job)
        Others.emplace_back([&, Job] {
            EXPECT_EQ(AskGate(Server->SocketPath(), Request(Job), std::chrono::seconds(60)).Ticket, Job);
            ++Answered;
        });
    for (std::thread& T : Others) T.join();
    EXPECT_EQ(Answered, 11);
    EXPECT_FALSE(Release);  // all answered while job 1 was still being decided
    Release = true;
    Slow.join();
}

TEST_F(GateServerTest, FailingDecisionRefuses) {
    TGateHandlers Handlers;
    Handlers.Decide = [](const TGateRequest&) -> TGateAnswer { throw ESeriousError("database is locked"); };
    Start(std::move(Handlers), Options());
    const TGateAnswer Answer = AskGate(Server->SocketPath(), Request(5), Wait);
    EXPECT_EQ(Answer.Verdict, TGateVerdict::Deny);
    EXPECT_EQ(Answer.Reason, "Quota check failed");
    ASSERT_TRUE(WaitUntil([&] { return !EventTexts(*Database, lmError).empty(); }));
    EXPECT_NE(EventTexts(*Database, lmError)[0].find("job 5 on Office: database is locked"),
              std::string::npos);
}

TEST_F(GateServerTest, LiveSocketIsKeptStaleOneReplaced) {
    Start(Options());
    EXPECT_THROW(TGateServer(Folder, TGateHandlers(), Options()), ESeriousError);
    EXPECT_EQ(AskGate(Server->SocketPath(), Request(3), Wait).Verdict, TGateVerdict::Allow);
    // A socket file left by a server that died.
    Server.reset();
    {
        const TUniqueFd Stale(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::strcpy(Address.sun_path, GateSocketPath(Folder).c_str());
        ASSERT_EQ(bind(Stale.Get(), reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(GateSocketPath(Folder)));
    Start(Options());
    EXPECT_EQ(AskGate(Server->SocketPath(), Request(4), Wait).Verdict, TGateVerdict::Allow);
    // Something else in its place is not removed.
    Server.reset();
    std::ofstream(GateSocketPath(Folder)) << "not a socket";
    EXPECT_THROW(Start(Options()), ESeriousError);
}

// Stopping does not wait for peers that send nothing.
TEST_F(GateServerTest, StoppingClosesWaitingConnections) {
    TGateServerOptions O = Options();
    O.ReadTimeout = std::chrono::hours(1);
    Start(O);
    std::vector<TUniqueFd> Silent;
    for (int I = 0; I < 3; ++I) Silent.push_back(ConnectGate(Server->SocketPath()));
    ASSERT_EQ(AskGate(Server->SocketPath(), Request(9), Wait).Verdict, TGateVerdict::Allow);
    Server.reset();  // returns: the silent connections are closed, not waited for
    for (const TUniqueFd& Socket : Silent)
        EXPECT_THROW(ReceiveGateMessage(Socket.Get(), Wait), EGateUnreachable);
}

// The backend went while its job was decided: the Allow is handed back to
// Finished as not delivered, so what it reserved is let go.
TEST_F(GateServerTest, UndeliveredAllowComesBackAsNotDelivered) {
    std::atomic<bool> Gone{false};
    TGateHandlers Handlers;
    Handlers.Decide = [&](const TGateRequest& R) {
        WaitUntil([&] { return Gone.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return TGateAnswer{R.Copies == 1 ? TGateVerdict::Allow : TGateVerdict::Deny, "", R.JobID * 10ull};
    };
    Handlers.Finished = [this](const TGateOutcome& O) {
        std::lock_guard Lock(Mutex);
        Outcomes.push_back(O);
    };
    Start(std::move(Handlers), Options());
    for (const int32_t Copies : {2, 1}) {  // a Deny first: nothing comes back for it
        Gone = false;
        {
            const TUniqueFd Socket = ConnectGate(Server->SocketPath());
            SendGateMessage(Socket.Get(), Request(6, Copies), Wait);
        }
        Gone = true;
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard Lock(Mutex);
        return !Outcomes.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard Lock(Mutex);
    EXPECT_EQ(Outcomes, (std::vector<TGateOutcome>{{60, 6, "Office", GateAnswerNotDelivered}}));
}
