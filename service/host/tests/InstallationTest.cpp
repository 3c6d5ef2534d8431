// Installation as a systemd unit: the unit text, the path quoting, and the
// INSTALL / UNINSTALL / sinstall / suninstall switches of the real program
// against a unit folder and systemctl and adduser stand-ins that record their
// calls. The service account is "nobody", which every machine has.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "Installation.h"
#include "ProgramSupport.h"

using namespace spine_test;

namespace {

// Checks how the program installs itself as a systemd unit, from the unit text and path quoting up
// to whole-program runs of the install and uninstall switches. The InstallTest fixture builds a
// temporary folder holding a units folder and two shell scripts that stand in for systemctl and
// adduser. The scripts append their arguments to the "calls" and "accounts" files, and marker
// files (never-starts, fail-enable, fail-adduser) make them fail on demand. Run hands the program
// QUORVEL_* variables pointing at these, while Env() gives the same settings to the in-process
// functions. Each test compares the written unit with BuildUnitFile's text and the recorded call
// logs with the exact command order.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Install writes quorvel.service here, so the folder must exist first;
        // UnwritableUnitFolderIsReported instead points the program at a folder that is never
        // created.
        std::filesystem::create_directory(Folder / "units");
        // Records every call; keeps the unit's state in a file; "enable" fails on request.
        WriteFile(Folder / "systemctl",
                  "#!/bin/sh\n"
                  "D='" +
                      Folder.Path().string() +
                      "'\n"
                      "echo \"$*\" >> \"$D/calls\"\n"
                      "case \"$1\" in\n"
                      "  show) if [ -f \"$D/state\" ]; then cat \"$D/state\"; else echo inactive; fi ;;\n"
                      "  start) [ -f \"$D/never-starts\" ] || echo active > \"$D/state\" ;;\n"
                      "  stop) echo inactive > \"$D/state\" ;;\n"
                      "  enable) [ -f \"$D/fail-enable\" ] && exit 1 ;;\n"
                      "esac\n"
                      "exit 0\n");
        std::filesystem::permissions(Folder / "systemctl", std::filesystem::perms::owner_all);
        // Records its calls; fails on request.
        WriteFile(Folder / "adduser",
                  "#!/bin/sh\n"
                  "echo \"$*\" >> '" +
                      Folder.Path().string() +
                      "/accounts'\n"
                      "[ -f '" +
                      Folder.Path().string() +
                      "/fail-adduser' ] && exit 1\n"
                      "exit 0\n");
        std::filesystem::permissions(Folder / "adduser", std::filesystem::perms::owner_all);
        // The order is relied on: UnwritableUnitFolderIsReported replaces element 0 (the unit
        // folder) and RefusedInstallLeavesNothing replaces the last one (the account). Folder/data
        // is never created, and the tests check that an install leaves it absent.
        Environment = {"QUORVEL_UNIT_DIR=" + (Folder / "units"),
                       "QUORVEL_SYSTEMCTL=" + (Folder / "systemctl"), "QUORVEL_DATA_DIR=" + (Folder / "data"),
                       "QUORVEL_ADDUSER=" + (Folder / "adduser"), "QUORVEL_SERVICE_ACCOUNT=nobody"};
        char Resolved[PATH_MAX];
        // The tests expect the unit to name the resolved path, so a relative or symlinked
        // QUORVEL_CORE_EXE is resolved first; if realpath fails, the macro's text is used as it
        // stands.
        Executable = ::realpath(QUORVEL_CORE_EXE, Resolved) ? Resolved : QUORVEL_CORE_EXE;
    }
    TProgramResult Run(std::vector<std::string> Args) {
        return RunProgramToEnd(std::move(Args), Environment);
    }
    // Tests expect "" after deleting the log, so a log that was never written must read as empty.
    std::string Calls() { return ReadFile(Folder / "calls"); }
    std::string AccountCalls() { return ReadFile(Folder / "accounts"); }
    std::string Unit(const TUnitArguments& Arguments = {}) {
        // The expected unit text for the resolved executable and the "nobody" account, for
        // comparison with what the program wrote.
        return BuildUnitFile(Executable, Arguments, "nobody");
    }
    std::string UnitFile() { return Folder / "units/quorvel.service"; }
    TInstallEnvironment Env() {
        TInstallEnvironment Result;
        Result.UnitFolder = Folder / "units";
        Result.Systemctl = Folder / "systemctl";
        Result.Adduser = Folder / "adduser";
        Result.Account = "nobody";
        Result.ExecutablePath = Executable;
        // One millisecond keeps StateIsPolledAtMostThirtyTimes fast even though it waits through
        // every poll.
        Result.PollInterval = std::chrono::milliseconds(1);
        return Result;
    }

    TTempFolder Folder;
    std::vector<std::string> Environment;
    std::string Executable;
};

}  // namespace

TEST(UnitFile, PathQuoting) {
    // Plain paths pass through unchanged. '%' and '$' are doubled. A space or a single quote
    // forces double quotes, and inside those quotes '"' and '\' are escaped with a backslash while
    // the single quote is not.
    const std::pair<const char*, const char*> Cases[] = {
        {"/usr/sbin/QuorvelCore", "/usr/sbin/QuorvelCore"},
        {"/opt/Quorvel Service/QuorvelCore", "\"/opt/Quorvel Service/QuorvelCore\""},
        {"/opt/100%/QuorvelCore", "/opt/100%%/QuorvelCore"},
        {"/opt/$HOME/QuorvelCore", "/opt/$$HOME/QuorvelCore"},
        {"/opt/a\"b/QuorvelCore", "\"/opt/a\\\"b/QuorvelCore\""},
        {"/opt/a\\b/QuorvelCore", "\"/opt/a\\\\b/QuorvelCore\""},
        {"/opt/it's/QuorvelCore", "\"/opt/it's/QuorvelCore\""},
    };
    // Streaming Path names the failing case in the report.
    for (const auto& [Path, Expected] : Cases) EXPECT_EQ(QuoteUnitPath(Path), Expected) << Path;
}

// The lines of Text that start with Key.
std::vector<std::string> LinesOf(const std::string& Text, const std::string& Key) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        if (Line.rfind(Key, 0) == 0) Lines.push_back(Line);
    return Lines;
}

TEST(UnitFile, CommandLineAndWritableFolders) {
    struct TCase {
        const char* Program;
        TUnitArguments Arguments;
        const char* ExecStart;
        std::vector<std::string> Writable;
    };
    // The cases cover: empty arguments give no switches and only the default writable folder; a
    // data folder equal to the default adds neither --data-dir nor a second ReadWritePaths; an
    // empty data folder with a port gives only --port.
    const TCase Cases[] = {
        {"/opt/My Apps/QuorvelCore",
         {},
         "ExecStart=\"/opt/My Apps/QuorvelCore\"",
         {"ReadWritePaths=/var/lib/quorvel"}},
        {"/usr/sbin/QuorvelCore",
         {"/var/lib/quorvel", std::nullopt},
         "ExecStart=/usr/sbin/QuorvelCore",
         {"ReadWritePaths=/var/lib/quorvel"}},
        {"/usr/sbin/QuorvelCore",
         {"/srv/print data", 9100},
         "ExecStart=/usr/sbin/QuorvelCore --data-dir \"/srv/print data\" --port 9100",
         {"ReadWritePaths=/var/lib/quorvel", "ReadWritePaths=\"/srv/print data\""}},
        // '$' is a variable only on the command line; '%' is a specifier in both.
        {"/usr/sbin/QuorvelCore",
         {"/srv/$q%1", std::nullopt},
         "ExecStart=/usr/sbin/QuorvelCore --data-dir /srv/$$q%%1",
         {"ReadWritePaths=/var/lib/quorvel", "ReadWritePaths=/srv/$q%%1"}},
        {"/usr/sbin/QuorvelCore",
         {"", 8703},
         "ExecStart=/usr/sbin/QuorvelCore --port 8703",
         {"ReadWritePaths=/var/lib/quorvel"}},
    };
    for (const TCase& Case : Cases) {
        // Called without an account argument, unlike the fixture's Unit().
        const std::string Text = BuildUnitFile(Case.Program, Case.Arguments);
        EXPECT_EQ(LinesOf(Text, "ExecStart="), std::vector<std::string>{Case.ExecStart}) << Text;
        EXPECT_EQ(LinesOf(Text, "ReadWritePaths="), Case.Writable) << Text;
    }
}

TEST(UnitFile, RunsUnprivilegedInASandbox) {
    const std::string Text = BuildUnitFile("/usr/sbin/QuorvelCore", {}, "quorvel");
    // The settings whose loss would give the service root or a writable system.
    for (const char* Line :
         {"User=quorvel", "Type=notify", "NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes",
          "PrivateTmp=yes",
          "CapabilityBoundingSet=", "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK",
          "StateDirectory=quorvel", "StateDirectoryMode=0700", "UMask=0077", "WantedBy=multi-user.target"})
        EXPECT_EQ(LinesOf(Text, std::string(Line).substr(0, std::string(Line).find('=') + 1)),
                  std::vector<std::string>{Line});
    EXPECT_TRUE(LinesOf(Text, "Group=").empty());  // the account's own groups, CUPS's among them
}

TEST_F(InstallTest, InstallAndUninstallSwitches) {
    // The first install writes the unit, reloads systemd and enables the unit, but starts nothing.
    TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(Result.Output, "Service installed successfully.\n");
    EXPECT_EQ(ReadFile(UnitFile()), Unit());
    EXPECT_EQ(Calls(), "daemon-reload\nenable quorvel.service\n");
    EXPECT_FALSE(std::filesystem::exists(Folder / "data"));  // no log file, no database
    // "nobody" exists: it is only added to CUPS's system group when that group is there.
    const group* Cups = ::getgrnam("lpadmin");
    // An empty string means adduser was never called, so the account is not created again.
    EXPECT_EQ(AccountCalls(), Cups ? "--quiet nobody lpadmin\n" : "");

    // Switches match with '/', '-' or no prefix and in any letter case; installing a second time
    // is refused with exit code 1.
    Result = Run({"/install"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "The service quorvel.service is already installed\n");
    // /SILENT keeps the same failure but prints nothing.
    Result = Run({"-Install", "/SILENT"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "");

    // The log is cleared so that only the uninstall's calls are compared; the unit is disabled
    // before systemd reloads.
    std::filesystem::remove(Folder / "calls");
    Result = Run({"UNINSTALL"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(Result.Output, "Service uninstalled successfully.\n");
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Calls(), "disable quorvel.service\ndaemon-reload\n");

    // A second uninstall fails, and -silent suppresses the message.
    Result = Run({"-uninstall", "-silent"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_FALSE(std::filesystem::exists(Folder / "data"));
}

// A folder outside /tmp and /home, which the unit's sandbox would hide.
class TServerFolder {
public:
    // mkdtemp replaces the XXXXXX in place; on failure FPath stays empty, which the test asserts
    // against.
    TServerFolder() {
        std::string Pattern = "/srv/quorvel-install-test-XXXXXX";
        if (::mkdtemp(Pattern.data())) FPath = Pattern;
    }
    ~TServerFolder() {
        std::error_code Ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        if (!FPath.empty()) std::filesystem::remove_all(FPath, Ignored);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TServerFolder(const TServerFolder&) = delete;
    TServerFolder& operator=(const TServerFolder&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

uid_t OwnerOf(const std::string& Name) {
    struct stat Info {};
    // lstat does not follow a symlink, so the owner of the link itself is checked; uid_t(-1) is
    // returned when lstat fails.
    return ::lstat(Name.c_str(), &Info) == 0 ? Info.st_uid : static_cast<uid_t>(-1);
}

TEST_F(InstallTest, DataFolderAndPortGoIntoTheUnit) {
    // Handing the folder to another account needs chown, which only root may do.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the data folder to the account needs root";
    TServerFolder Server;
    ASSERT_FALSE(Server.Path().empty());
    const std::string Data = Server.Path() + "/data";
    const passwd* Nobody = ::getpwnam("nobody");
    ASSERT_NE(Nobody, nullptr);

    // A new folder is created for the account; the relative form is made absolute.
    TProgramResult Result =
        Run({"INSTALL", "--data-dir", std::filesystem::relative(Server.Path()).string() + "/x/../data/",
             "--port", "9100"});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(ReadFile(UnitFile()), Unit({Data, 9100}));
    EXPECT_EQ(OwnerOf(Data), Nobody->pw_uid);
    struct stat Info {};
    ASSERT_EQ(::stat(Data.c_str(), &Info), 0);
    // Masking with 07777 also covers the setuid, setgid and sticky bits, so the mode must be
    // exactly 0700.
    EXPECT_EQ(Info.st_mode & 07777, 0700u);
    EXPECT_EQ(Run({"UNINSTALL"}).ExitCode, 0);

    // An existing folder keeps what it holds and is handed over with it; the
    // silent install passes both switches on to its child.
    ASSERT_EQ(::lchown(Data.c_str(), 0, 0), 0);
    WriteFile(Data + "/Quorvel.db", "kept");
    ASSERT_EQ(OwnerOf(Data + "/Quorvel.db"), 0u);
    // The "=" forms and the port-before-folder order are accepted just like the separate-argument
    // forms.
    Result = Run({"sinstall", "--port=9200", "--data-dir=" + Data});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Output;
    EXPECT_EQ(ReadFile(UnitFile()), Unit({Data, 9200}));
    EXPECT_EQ(ReadFile(Data + "/Quorvel.db"), "kept");
    EXPECT_EQ(OwnerOf(Data), Nobody->pw_uid);
    EXPECT_EQ(OwnerOf(Data + "/Quorvel.db"), Nobody->pw_uid);
}

TEST_F(InstallTest, RefusedInstallLeavesNothing) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Account;
        bool AdduserFails;
        std::string Message;
    };
    // The cases are: a folder under /home; /tmp itself, which counts as lying under /tmp; a
    // newline that would add a line to the unit; and an absent account whose creation by adduser
    // fails.
    const TCase Cases[] = {
        {{"INSTALL", "--data-dir", "/home/print/quorvel"},
         "nobody",
         false,
         "The data folder /home/print/quorvel lies under /home, which the service's sandbox hides from it; "
         "choose a "
         "folder such as /srv/quorvel\n"},
        {{"INSTALL", "--data-dir=/tmp"},
         "nobody",
         false,
         "The data folder /tmp lies under /tmp, which the service's sandbox hides from it; choose a folder "
         "such as "
         "/srv/quorvel\n"},
        {{"INSTALL", "--data-dir", "/srv/a\nExecStartPre=/bin/sh"},
         "nobody",
         false,
         "The data folder name holds a control character\n"},
        {{"INSTALL"},
         "quorvel-absent-test-account",
         true,
         "\"" + (Folder / "adduser") +
             " --system --quiet --group --home /var/lib/quorvel --no-create-home "
             "quorvel-absent-test-account\" failed "
             "with exit code 1\n"},
    };
    for (const TCase& Case : Cases) {
        // The trace names the case by its last argument.
        SCOPED_TRACE(Case.Args.back());
        std::filesystem::remove(Folder / "fail-adduser");
        if (Case.AdduserFails) WriteFile(Folder / "fail-adduser", "");
        // Relies on the account variable being the last entry of Environment.
        Environment.back() = std::string("QUORVEL_SERVICE_ACCOUNT=") + Case.Account;
        const TProgramResult Result = Run(Case.Args);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Output, Case.Message);
        EXPECT_FALSE(std::filesystem::exists(UnitFile()));
        // A refusal writes no unit and makes no systemctl call, so nothing has to be undone.
        EXPECT_EQ(Calls(), "");
    }
}

TEST_F(InstallTest, FailedEnableRemovesTheUnitAgain) {
    WriteFile(Folder / "fail-enable", "");
    const TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 1);
    // The failing enable is reported with the full command line and its exit code.
    EXPECT_EQ(Result.Output,
              "\"" + (Folder / "systemctl") + " enable quorvel.service\" failed with exit code 1\n");
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    // After the failed enable the unit is deleted and systemd reloads a second time, so it forgets
    // the unit again.
    EXPECT_EQ(Calls(), "daemon-reload\nenable quorvel.service\ndaemon-reload\n");
}

TEST_F(InstallTest, UnwritableUnitFolderIsReported) {
    // Element 0 is QUORVEL_UNIT_DIR; the folder it names is never created.
    Environment[0] = "QUORVEL_UNIT_DIR=" + (Folder / "missing");
    const TProgramResult Result = Run({"INSTALL"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output,
              "Cannot write " + (Folder / "missing/quorvel.service") + ": No such file or directory\n");
    EXPECT_EQ(Calls(), "");
}

TEST_F(InstallTest, SilentInstallInstallsAndStartsOnce) {
    for (const char* Switch : {"sinstall", "-SINSTALL", "/sInstall"}) {
        SCOPED_TRACE(Switch);
        // Each spelling starts clean, because an installed unit would make the silent install do
        // nothing.
        std::filesystem::remove(Folder / "calls");
        std::filesystem::remove(Folder / "state");
        std::filesystem::remove(UnitFile());
        const TProgramResult Result = Run({Switch});
        EXPECT_EQ(Result.ExitCode, 0);
        EXPECT_EQ(Result.Output, "");  // reports nothing
        EXPECT_EQ(ReadFile(UnitFile()), Unit());
        EXPECT_EQ(Calls(),
                  "daemon-reload\nenable quorvel.service\nstart --no-block quorvel.service\n"
                  "show --property=ActiveState --value quorvel.service\n");
        EXPECT_EQ(ReadFile(Folder / "state"), "active\n");
    }
    // Installed already: nothing happens, a stopped service stays stopped.
    WriteFile(Folder / "state", "inactive\n");
    std::filesystem::remove(Folder / "calls");
    // A silent install of an installed unit succeeds without even querying the state, so a stopped
    // service stays stopped.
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
    // The state is read, the unit is stopped without blocking and read again, and only then
    // disabled and reloaded.
    EXPECT_EQ(Calls(),
              "show --property=ActiveState --value quorvel.service\n"
              "stop --no-block quorvel.service\n"
              "show --property=ActiveState --value quorvel.service\n"
              "disable quorvel.service\ndaemon-reload\n");
    // Not installed: nothing happens.
    std::filesystem::remove(Folder / "calls");
    // Unlike UNINSTALL, the silent form succeeds when nothing is installed.
    EXPECT_EQ(Run({"suninstall"}).ExitCode, 0);
    EXPECT_EQ(Calls(), "");
}

TEST_F(InstallTest, StateIsPolledAtMostThirtyTimes) {
    // With this marker, start leaves the state inactive, so every poll fails.
    WriteFile(Folder / "never-starts", "");
    EXPECT_FALSE(StartServiceAndWait(Env()));
    const std::string Log = Calls();
    size_t Queries = 0;
    // Pos is advanced past each match so the same "show " is not counted twice.
    for (size_t Pos = 0; (Pos = Log.find("show ", Pos)) != std::string::npos; ++Pos) ++Queries;
    EXPECT_EQ(Queries, 31u);  // the first test, then thirty polls

    std::filesystem::remove(Folder / "never-starts");
    // Without the marker, start makes the state active and stop makes it inactive, so both waits
    // succeed.
    EXPECT_TRUE(StartServiceAndWait(Env()));
    EXPECT_TRUE(ServiceRunning(Env()));
    EXPECT_TRUE(StopServiceAndWait(Env()));
    EXPECT_FALSE(ServiceRunning(Env()));

    TInstallEnvironment Missing = Env();
    Missing.Systemctl = Folder / "no-such-program";
    // A systemctl path that does not exist makes both waits report failure.
    EXPECT_FALSE(StartServiceAndWait(Missing));
    EXPECT_FALSE(StopServiceAndWait(Missing));
    // The child installs into this unit folder with this systemctl: it cannot
    // enable the unit, so it takes the unit away again and nothing is reported.
    EXPECT_NO_THROW(InstallSilently(Missing));
    // The unit this child wrote has been taken away again after the failed enable.
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
}

TEST_F(InstallTest, ChildGetsTheCallersUnitFolderAndSystemctl) {
    // The test process itself has neither variable set.
    ASSERT_EQ(std::getenv("QUORVEL_UNIT_DIR"), nullptr);
    InstallSilently(Env());
    EXPECT_EQ(ReadFile(UnitFile()), Unit());
    // A silent install also starts the service, and a silent uninstall stops it.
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
    // The listed variables override the inherited ones, so HOME shows the given value.
    Result = RunProgram({"/bin/sh", "-c", "echo \"$HOME|$QUORVEL_TEST_VALUE\""}, std::chrono::seconds(10),
                        {"HOME=/nowhere", "QUORVEL_TEST_VALUE=set"});
    EXPECT_EQ(Result.Output, "/nowhere|set\n");
    // A program that cannot be started gives Started false.
    Result = RunProgram({"/nonexistent/program"}, std::chrono::seconds(10));
    EXPECT_FALSE(Result.Started);
    // exec makes sleep the child itself, and a 50 ms limit on a five-second sleep must return with
    // Finished false.
    Result = RunProgram({"/bin/sh", "-c", "exec sleep 5 2>/dev/null"}, std::chrono::milliseconds(50));
    EXPECT_TRUE(Result.Started);
    EXPECT_FALSE(Result.Finished);
}
