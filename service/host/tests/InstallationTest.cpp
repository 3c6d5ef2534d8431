// Installation as a systemd unit: the unit text, the path quoting, and the
// INSTALL / UNINSTALL / sinstall / suninstall switches of the real program
// against a unit folder and a systemctl stand-in that records its calls.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "Installation.h"
#include "ProgramSupport.h"

using namespace SpineTest;

namespace {

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(Folder / "units");
        // Records every call; keeps the unit's state in a file; "enable" fails on request.
        WriteFile(Folder / "systemctl",
                  "#!/bin/sh\n"
                  "D='" + Folder.Path().string() + "'\n"
                  "echo \"$*\" >> \"$D/calls\"\n"
                  "case \"$1\" in\n"
                  "  show) if [ -f \"$D/state\" ]; then cat \"$D/state\"; else echo inactive; fi ;;\n"
                  "  start) [ -f \"$D/never-starts\" ] || echo active > \"$D/state\" ;;\n"
                  "  stop) echo inactive > \"$D/state\" ;;\n"
                  "  enable) [ -f \"$D/fail-enable\" ] && exit 1 ;;\n"
                  "esac\n"
                  "exit 0\n");
        std::filesystem::permissions(Folder / "systemctl", std::filesystem::perms::owner_all);
        Environment = {"QUORVEL_UNIT_DIR=" + (Folder / "units"), "QUORVEL_SYSTEMCTL=" + (Folder / "systemctl"),
                       "QUORVEL_DATA_DIR=" + (Folder / "data")};
        char Resolved[PATH_MAX];
        Executable = ::realpath(QUORVEL_CORE_EXE, Resolved) ? Resolved : QUORVEL_CORE_EXE;
    }
    TProgramResult Run(std::vector<std::string> Args) { return RunProgramToEnd(std::move(Args), Environment); }
    std::string Calls() { return ReadFile(Folder / "calls"); }
    std::string UnitFile() { return Folder / "units/quorvel.service"; }
    TInstallEnvironment Env() {
        TInstallEnvironment Result;
        Result.UnitFolder = Folder / "units";
        Result.Systemctl = Folder / "systemctl";
        Result.ExecutablePath = Executable;
        Result.PollInterval = std::chrono::milliseconds(1);
        return Result;
    }

    TTempFolder Folder;
    std::vector<std::string> Environment;
    std::string Executable;
};

}  // namespace

TEST(UnitFile, PathQuoting) {
    const std::pair<const char*, const char*> Cases[] = {
        {"/usr/sbin/QuorvelCore", "/usr/sbin/QuorvelCore"},
        {"/opt/Quorvel Service/QuorvelCore", "\"/opt/Quorvel Service/QuorvelCore\""},
        {"/opt/100%/QuorvelCore", "/opt/100%%/QuorvelCore"},
        {"/opt/$HOME/QuorvelCore", "/opt/$$HOME/QuorvelCore"},
        {"/opt/a\"b/QuorvelCore", "\"/opt/a\\\"b/QuorvelCore\""},
        {"/opt/a\\b/QuorvelCore", "\"/opt/a\\\\b/QuorvelCore\""},
        {"/opt/it's/QuorvelCore", "\"/opt/it's/QuorvelCore\""},
    };
    for (const auto& [Path, Expected] : Cases) EXPECT_EQ(QuoteUnitPath(Path), Expected) << Path;
}

TEST(UnitFile, Text) {
    EXPECT_EQ(BuildUnitFile("/opt/My Apps/QuorvelCore"),
              "[Unit]\n"
              "Description=Monitors printers, spooler jobs and printing activity.\n"
              "After=cups.service\n"
              "Wants=cups.service\n"
              "\n"
              "[Service]\n"
              "# Runs as root: CUPS shows job titles and owners only to root and to its\n"
              "# system group.\n"
              "Type=notify\n"
              "ExecStart=\"/opt/My Apps/QuorvelCore\"\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST_F(InstallTest, InstallAndUninstallSwitches) {
    TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(Result.Output, "Service installed successfully.\n");
    EXPECT_EQ(ReadFile(UnitFile()), BuildUnitFile(Executable));
    EXPECT_EQ(Calls(), "daemon-reload\nenable quorvel.service\n");
    EXPECT_FALSE(std::filesystem::exists(Folder / "data"));  // no log file, no database

    Result = Run({"/install"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "The service quorvel.service is already installed\n");
    Result = Run({"-Install", "/SILENT"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "");

    std::filesystem::remove(Folder / "calls");
    Result = Run({"UNINSTALL"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(Result.Output, "Service uninstalled successfully.\n");
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Calls(), "disable quorvel.service\ndaemon-reload\n");

    Result = Run({"-uninstall", "-silent"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_FALSE(std::filesystem::exists(Folder / "data"));
}

TEST_F(InstallTest, FailedEnableRemovesTheUnitAgain) {
    WriteFile(Folder / "fail-enable", "");
    const TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "\"" + (Folder / "systemctl") + " enable quorvel.service\" failed with exit code 1\n");
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Calls(), "daemon-reload\nenable quorvel.service\ndaemon-reload\n");
}

TEST_F(InstallTest, UnwritableUnitFolderIsReported) {
    Environment[0] = "QUORVEL_UNIT_DIR=" + (Folder / "missing");
    const TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "Cannot write " + (Folder / "missing/quorvel.service") + ": No such file or directory\n");
    EXPECT_EQ(Calls(), "");
}

TEST_F(InstallTest, SilentInstallInstallsAndStartsOnce) {
    for (const char* Switch : {"sinstall", "-SINSTALL", "/sInstall"}) {
        SCOPED_TRACE(Switch);
        std::filesystem::remove(Folder / "calls");
        std::filesystem::remove(Folder / "state");
        std::filesystem::remove(UnitFile());
        const TProgramResult Result = Run({Switch});
        EXPECT_EQ(Result.ExitCode, 0);
        EXPECT_EQ(Result.Output, "");  // reports nothing
        EXPECT_EQ(ReadFile(UnitFile()), BuildUnitFile(Executable));
        EXPECT_EQ(Calls(),
                  "daemon-reload\nenable quorvel.service\nstart --no-block quorvel.service\n"
                  "show --property=ActiveState --value quorvel.service\n");
        EXPECT_EQ(ReadFile(Folder / "state"), "active\n");
    }
    // Installed already: nothing happens, a stopped service stays stopped.
    WriteFile(Folder / "state", "inactive\n");
    std::filesystem::remove(Folder / "calls");
    EXPECT_EQ(Run({"sinstall"}).ExitCode, 0);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(ReadFile(Folder / "state"), "inactive\n");
}

TEST_F(InstallTest, SilentUninstallStopsFirst) {
    ASSERT_EQ(Run({"sinstall"}).ExitCode, 0);
    std::filesystem::remove(Folder / "calls");
    const TProgramResult Result = Run({"SUNINSTALL"});
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Output, "");
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Calls(),
              "show --property=ActiveState --value quorvel.service\n"
              "stop --no-block quorvel.service\n"
              "show --property=ActiveState --value quorvel.service\n"
              "disable quorvel.service\ndaemon-reload\n");
    // Not installed: nothing happens.
    std::filesystem::remove(Folder / "calls");
    EXPECT_EQ(Run({"suninstall"}).ExitCode, 0);
    EXPECT_EQ(Calls(), "");
}

TEST_F(InstallTest, StateIsPolledAtMostThirtyTimes) {
    WriteFile(Folder / "never-starts", "");
    EXPECT_FALSE(StartServiceAndWait(Env()));
    const std::string Log = Calls();
    size_t Queries = 0;
    for (size_t Pos = 0; (Pos = Log.find("show ", Pos)) != std::string::npos; ++Pos) ++Queries;
    EXPECT_EQ(Queries, 31u);  // the first test, then thirty polls

    std::filesystem::remove(Folder / "never-starts");
    EXPECT_TRUE(StartServiceAndWait(Env()));
    EXPECT_TRUE(ServiceRunning(Env()));
    EXPECT_TRUE(StopServiceAndWait(Env()));
    EXPECT_FALSE(ServiceRunning(Env()));

    TInstallEnvironment Missing = Env();
    Missing.Systemctl = Folder / "no-such-program";
    EXPECT_FALSE(StartServiceAndWait(Missing));
    EXPECT_FALSE(StopServiceAndWait(Missing));
    // The child installs into this unit folder with this systemctl: it cannot
    // enable the unit, so it takes the unit away again and nothing is reported.
    EXPECT_NO_THROW(InstallSilently(Missing));
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
}

TEST_F(InstallTest, ChildGetsTheCallersUnitFolderAndSystemctl) {
    // The test process itself has neither variable set.
    ASSERT_EQ(std::getenv("QUORVEL_UNIT_DIR"), nullptr);
    InstallSilently(Env());
    EXPECT_EQ(ReadFile(UnitFile()), BuildUnitFile(Executable));
    EXPECT_EQ(ReadFile(Folder / "state"), "active\n");
    UninstallSilently(Env());
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(ReadFile(Folder / "state"), "inactive\n");
}

TEST(RunProgram, ExitCodesOutputEnvironmentAndTimeOut) {
    TRunResult Result = RunProgram({"/bin/sh", "-c", "echo out; exit 3"}, std::chrono::seconds(10));
    EXPECT_TRUE(Result.Started);
    EXPECT_TRUE(Result.Finished);
    EXPECT_EQ(Result.ExitCode, 3);
    EXPECT_EQ(Result.Output, "out\n");
    Result = RunProgram({"/bin/sh", "-c", "echo \"$HOME|$QUORVEL_TEST_VALUE\""}, std::chrono::seconds(10),
                        {"HOME=/nowhere", "QUORVEL_TEST_VALUE=set"});
    EXPECT_EQ(Result.Output, "/nowhere|set\n");
    Result = RunProgram({"/nonexistent/program"}, std::chrono::seconds(10));
    EXPECT_FALSE(Result.Started);
    Result = RunProgram({"/bin/sh", "-c", "exec sleep 5 2>/dev/null"}, std::chrono::milliseconds(50));
    EXPECT_TRUE(Result.Started);
    EXPECT_FALSE(Result.Finished);
}
