// scripts/run-queues (the part of scripts/run that adds the sandbox's queues)
// against the real program and a private print server, once an access
// password is set: it uses QUORVEL_PASSWORD, skips what is configured,
// sends no call the service would refuse (so a console is not locked out by
// the failed-login limit) and says what really happened.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CupsShell.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"
#include "TempFolder.h"

using montest::RunShell;
using spine_test::TRawDB;

namespace {

const std::string Runtime = TServiceProgram::RequestDocument("XmlGetRunTimeInfo", "");

struct TScriptRun {
    int Status = -1;
    std::string Output;
};

TScriptRun RunQueues(const std::string& Data, int Port, const std::string& PasswordSetting,
                     const std::string& ServicePid = "") {
    TScriptRun Run;
    Run.Output = RunShell("env " + PasswordSetting + " " + std::string(QUORVEL_SOURCE_ROOT) +
                              "/scripts/run-queues '" + Data + "' " + std::to_string(Port) + " " + ServicePid,
                          &Run.Status);
    return Run;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

}  // namespace

TEST(RunQueuesScript, PasswordSetNeverLocksTheConsoleOut) {
    if (!std::filesystem::exists("/usr/sbin/cupsd") || !std::filesystem::exists("/usr/sbin/ippeveprinter") ||
        !std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/sqlite3"))
        GTEST_SKIP() << "no CUPS to run a private print server, or no sqlite3";
    TTempFolder Folder;
    const montest::TScriptSandbox Sandbox(QUORVEL_SOURCE_ROOT, Folder.File("cups"));
    const std::string& Server = Sandbox.Server;
    ASSERT_TRUE(std::filesystem::exists(Server)) << Sandbox.Output;

    // A database whose access password was set in a console earlier.
    const std::string Data = Folder.File("data");
    std::filesystem::create_directories(Data);
    TServiceProgram Program(Data);
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Server};
    Program.Start();
    ASSERT_TRUE(Program.Stop());
    TRawDB(Data + "/Quorvel.db")
        .Exec("INSERT OR REPLACE INTO CONFIG VALUES ('AccessPassword', 'Right pass')");
    Program.Start();

    struct TCase {
        const char* Title;
        std::string Password;  // the QUORVEL_PASSWORD setting given to env
        std::string Said;
    };
    const TCase NothingSent[] = {
        {"no QUORVEL_PASSWORD", "-u QUORVEL_PASSWORD",
         "Not adding Office Null: the service has an access password."},
        {"empty QUORVEL_PASSWORD", "QUORVEL_PASSWORD=",
         "Not adding Office Null: QUORVEL_PASSWORD is not the service's access password"},
        {"wrong QUORVEL_PASSWORD", "'QUORVEL_PASSWORD=Wrong pass'",
         "Not adding Office Null: QUORVEL_PASSWORD is not the service's access password"},
    };
    // Each run three times: the old script's calls were refused five times
    // within a minute at the latest, which holds back every login.
    for (const TCase& Case : NothingSent)
        for (int Run = 0; Run < 3; ++Run) {
            const TScriptRun Result = RunQueues(Data, Program.Port(), Case.Password);
            EXPECT_EQ(Result.Status, 0) << Case.Title << "\n" << Result.Output;
            EXPECT_TRUE(Contains(Result.Output, Case.Said)) << Case.Title << "\n" << Result.Output;
            EXPECT_FALSE(Contains(Result.Output, "Monitoring the queue")) << Case.Title;
        }
    // Not one refused login from the script: four more wrong ones still
    // leave the right password accepted (the fifth would hold it back).
    Program.Password = "wrong";
    for (int I = 0; I < 4; ++I) EXPECT_EQ(Program.Post(Runtime).Code, 401);
    Program.Password = "Right pass";
    EXPECT_EQ(Program.Post(Runtime).Code, 200) << "the console's right password is held back";
    EXPECT_EQ(TRawDB(Data + "/Quorvel.db").Value("SELECT COUNT(*) FROM PRINTER"), "0");

    // The right password: both queues with their prices, said as such.
    TScriptRun Result = RunQueues(Data, Program.Port(), "'QUORVEL_PASSWORD=Right pass'");
    EXPECT_EQ(Result.Status, 0) << Result.Output;
    EXPECT_TRUE(
        Contains(Result.Output, "Monitoring the queue Office (added over the intercom, with prices)."))
        << Result.Output;
    EXPECT_TRUE(Contains(Result.Output, "Monitoring the queue Null (added over the intercom, with prices)."))
        << Result.Output;
    EXPECT_EQ(TRawDB(Data + "/Quorvel.db")
                  .Value("SELECT group_concat(PRINTER_NAME || '=' || BASE_COST, ' ') FROM "
                         "(SELECT * FROM PRINTER ORDER BY PRINTER_NAME)"),
              "Null=0.02 Office=0.1");

    // Configured already: nothing added, with or without a password.
    for (const std::string Password : {"'QUORVEL_PASSWORD=Right pass'", "-u QUORVEL_PASSWORD"}) {
        Result = RunQueues(Data, Program.Port(), Password);
        EXPECT_EQ(Result.Status, 0) << Result.Output;
        EXPECT_TRUE(Contains(Result.Output, "The queue Office is monitored already.")) << Result.Output;
        EXPECT_TRUE(Contains(Result.Output, "The queue Null is monitored already.")) << Result.Output;
        EXPECT_FALSE(Contains(Result.Output, "Not adding")) << Result.Output;
    }
    EXPECT_EQ(TRawDB(Data + "/Quorvel.db").Value("SELECT COUNT(*) FROM PRINTER"), "2");

    // A service that ended before it listened is reported at once.
    const pid_t Ended = fork();
    if (Ended == 0) _exit(0);
    waitpid(Ended, nullptr, 0);
    Result = RunQueues(Folder.File("none"), 1, "-u QUORVEL_PASSWORD", std::to_string(Ended));
    EXPECT_NE(Result.Status, 0);
    EXPECT_TRUE(Contains(Result.Output, "did not start listening on port")) << Result.Output;
    EXPECT_TRUE(Program.Stop());
}
