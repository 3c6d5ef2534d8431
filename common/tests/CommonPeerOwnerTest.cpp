// The owner of the other end of a loopback connection, from the kernel, and
// the server's rule for an empty access password: only root, the server's
// own account and members of the print administrators' groups.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "CommonCommands.h"
#include "CommonHttpServer.h"
#include "CommonHttpTestSupport.h"
#include "CommonPeerOwner.h"

using namespace httptest;

namespace {

// A loopback connection to a listener of this process, both ends open.
struct TLoopbackPair {
    int Listener = socket(AF_INET, SOCK_STREAM, 0), Accepted = -1;
    std::unique_ptr<RawConn> Owned;
    TLoopbackPair() {
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(Listener, 1);
        socklen_t Len = sizeof A;
        getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
        Owned = std::make_unique<RawConn>(ntohs(A.sin_port));
        Accepted = accept(Listener, nullptr, nullptr);
    }
    ~TLoopbackPair() {
        close(Accepted);
        close(Listener);
    }
};

void Handler(TCommandReader& R, TCommandWriter& W) {
    W.SetCommand(R.Command());
    W.SetStatus(true);
    W.SaveToStream();
}

}  // namespace

TEST(CommonPeerOwner, KernelNamesThePeersAccount) {
    TLoopbackPair Pair;
    ASSERT_GE(Pair.Accepted, 0);
    EXPECT_EQ(PeerUidFromSockDiag(Pair.Accepted), std::optional<uint32_t>(geteuid()));
    EXPECT_EQ(PeerUidFromProcNetTcp(Pair.Accepted), std::optional<uint32_t>(geteuid()));
    EXPECT_EQ(LoopbackPeerUid(Pair.Accepted), std::optional<uint32_t>(geteuid()));
    // Not found: refused by the caller.
    EXPECT_EQ(PeerUidFromProcNetTcp(Pair.Accepted, "/nonexistent"), std::nullopt);
    EXPECT_EQ(LoopbackPeerUid(Pair.Listener), std::nullopt);
    // A peer that closed its socket (the kernel then says root) names no one.
    Pair.Owned->Close();
    EXPECT_EQ(PeerUidFromSockDiag(Pair.Accepted), std::nullopt);
    EXPECT_EQ(PeerUidFromProcNetTcp(Pair.Accepted), std::nullopt);
}

TEST(CommonPeerOwner, SystemGroupsOfCupsFilesConf) {
    char Dir[] = "/tmp/quorvel_cupsfilesXXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    const std::string File = std::string(Dir) + "/cups-files.conf";
    struct Case {
        std::string Content;
        std::vector<std::string> Groups;
    } Cases[] = {
        {"SystemGroup lpadmin\n", {"lpadmin"}},
        {"# SystemGroup wheel\nsystemgroup root lpadmin # the admins\nUser lp\n", {"root", "lpadmin"}},
        {"SystemGroup sys\nSystemGroup adm\n", {"sys", "adm"}},
        {"User lp\n", {"lpadmin"}},
    };
    for (const auto& C : Cases) {
        std::ofstream(File) << C.Content;
        EXPECT_EQ(CupsSystemGroups(File), C.Groups) << C.Content;
    }
    EXPECT_EQ(CupsSystemGroups(std::string(Dir) + "/missing"), std::vector<std::string>{"lpadmin"});
    std::remove(File.c_str());
    rmdir(Dir);

    EXPECT_TRUE(UidInGroups(0, {"no-such-group", "root"}));
    EXPECT_FALSE(UidInGroups(0, {"no-such-group"}));
    EXPECT_FALSE(UidInGroups(4000000000u, {"root"}));  // no such account
}

// The request runs from curl as root (this process) or as nobody (setpriv).
TEST(CommonPeerOwner, EmptyPasswordOnlyForTrustedLocalAccounts) {
    if (geteuid() != 0) GTEST_SKIP() << "runs requests as nobody, which needs root";
    struct Case {
        const char* Title;
        std::string Password, Account, Sent;
        std::vector<std::string> AdminGroups;
        const char* Code;
    } Cases[] = {
        {"root, empty password", "", "", "", {}, "200"},
        {"nobody, empty password", "", "nobody", "", {}, "401"},
        {"nobody in an administrators' group", "", "nobody", "", {"nogroup"}, "200"},
        {"nobody with the set password", "pw", "nobody", "pw", {}, "200"},
        {"root without the set password", "pw", "", "", {}, "401"},
    };
    for (const auto& C : Cases) {
        TCommHttpServer Server(0);
        Server.SetOnAuth([&](std::string& Pw) { Pw = C.Password; });
        Server.SetOnData(Handler);
        Server.SetOnError([](const std::string&) {});
        Server.SetWaitIntervalMs(20);
        const std::vector<std::string> Groups = C.AdminGroups;
        Server.SetLocalPeerPolicy([Groups](uint32_t Uid) { return Uid == 0 || UidInGroups(Uid, Groups); });
        Server.Start();
        const std::string As =
            C.Account.empty() ? "" : "setpriv --reuid=" + C.Account + " --regid=nogroup --clear-groups ";
        const std::string Cmd =
            As + "curl -s -0 --max-time 10 -u 'admin:" + C.Sent +
            "' -H 'Content-Type: text/xml' --data-binary '<root><args/><command>XmlGetRunTimeInfo"
            "</command><status/></root>' -o /dev/null -w '%{http_code}' http://127.0.0.1:" +
            std::to_string(Server.Port()) + "/";
        std::unique_ptr<FILE, decltype(&pclose)> Pipe(popen(Cmd.c_str(), "r"), pclose);
        ASSERT_TRUE(Pipe);
        char Out[16] = "";
        Out[fread(Out, 1, sizeof Out - 1, Pipe.get())] = '\0';
        EXPECT_STREQ(Out, C.Code) << C.Title;
    }
}

// Failed logins from a loopback peer count against the local account on the
// other end, not the address every local user shares: wrong guesses from
// nobody do not lock root out, and guesses from other 127.x.y.z sources still
// count against nobody.
TEST(CommonPeerOwner, FailedLoginsCountPerLocalAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "runs requests as nobody, which needs root";
    TCommHttpServer Server(0);
    Server.SetOnAuth([](std::string& Password) { Password = "right"; });
    Server.SetOnData(Handler);
    Server.SetOnError([](const std::string&) {});
    std::mutex Mutex;
    std::vector<std::string> Warnings;
    Server.SetOnWarning([&](const std::string& Message) {
        std::lock_guard<std::mutex> Guard(Mutex);
        Warnings.push_back(Message);
    });
    Server.SetWaitIntervalMs(20);
    Server.Start();
    // The HTTP code for one request as the account (empty: root) from the source address.
    auto Code = [&](const std::string& Account, const std::string& Password, const std::string& Source) {
        const std::string As =
            Account.empty() ? "" : "setpriv --reuid=" + Account + " --regid=nogroup --clear-groups ";
        const std::string Command =
            As + "curl -s -0 --max-time 10 --interface " + Source + " -u 'admin:" + Password +
            "' -H 'Content-Type: text/xml' --data-binary '<root><args/><command>XmlGetRunTimeInfo"
            "</command><status/></root>' -o /dev/null -w '%{http_code}' http://127.0.0.1:" +
            std::to_string(Server.Port()) + "/";
        std::unique_ptr<FILE, decltype(&pclose)> Pipe(popen(Command.c_str(), "r"), pclose);
        if (!Pipe) return std::string("cannot run curl");
        char Out[16] = "";
        Out[fread(Out, 1, sizeof Out - 1, Pipe.get())] = '\0';
        return std::string(Out);
    };
    for (int I = 0; I < 6; ++I) EXPECT_EQ(Code("nobody", "guess" + std::to_string(I), "127.0.0.1"), "401");
    EXPECT_EQ(Code("", "right", "127.0.0.1"), "200") << "root from the same address is not locked out";
    // Rotating sources do not escape the count: nobody is refused even with
    // the right password, from an address it has not used before.
    for (int I = 2; I < 8; ++I) EXPECT_EQ(Code("nobody", "guess", "127.0.0." + std::to_string(I)), "401");
    EXPECT_EQ(Code("nobody", "right", "127.0.0.20"), "401") << "nobody is still within its delay";
    EXPECT_EQ(Code("", "right", "127.0.0.21"), "200");
    const passwd* Nobody = getpwnam("nobody");
    ASSERT_NE(Nobody, nullptr);
    std::lock_guard<std::mutex> Guard(Mutex);
    EXPECT_EQ(Warnings, std::vector<std::string>{"Repeated failed logins from local account nobody (uid " +
                                                 std::to_string(Nobody->pw_uid) +
                                                 "): 5 within a minute; further attempts are refused for up "
                                                 "to a minute"});
}
