/*
 * Registers and removes the program as a systemd service by running systemctl and adduser through
 * RunProgram, which spawns without a shell, gathers standard output and reports start, completion
 * in time and exit code. InstallService prepares the account and data folder, writes the
 * BuildUnitFile text through a temporary file into the unit folder, then reloads and enables it,
 * deleting the file if either step fails. The silent routines start the program itself as a child
 * with /INSTALL or /UNINSTALL and start or stop the unit around it by polling its ActiveState.
 * TInstallEnvironment carries every path, program name and timing used.
 */
#include "Installation.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "CommonException.h"
#include "DataFolder.h"

// The process's own environment, the base that RunProgram copies and selectively overrides for
// each child.
extern char** environ;

namespace {

// With the default one-second PollInterval, this bounds a start or stop wait to about 30 seconds
// after the first check.
constexpr int MaxStatePolls = 30;

std::string EnvironmentOr(const char* Name, const std::string& Default) {
    const char* Value = std::getenv(Name);
    // An empty variable counts as unset, so QUORVEL_UNIT_DIR set to nothing keeps the default
    // folder.
    return Value && *Value ? Value : Default;
}

std::string RunningExecutable() {
    std::array<char, 4096> Buffer{};
    // readlink does not terminate the text, so one byte is held back and the returned length
    // bounds the string; a failure gives "", which InstallService and RunChild treat as an unknown
    // program path.
    const ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
    if (Length <= 0) return "";
    return std::string(Buffer.data(), static_cast<size_t>(Length));
}

bool FileExists(const std::string& Name) {
    struct stat Info {};
    // Any stat failure, not only a missing file, counts as absent; stat follows links, so a
    // dangling link also counts as absent.
    return ::stat(Name.c_str(), &Info) == 0;
}

// Closes both ends of a pipe on every path.
struct TPipe {
    int Fd[2] = {-1, -1};
    ~TPipe() {
        for (int F : Fd)
            if (F >= 0) ::close(F);
    }
    // The slot is set to -1 so the destructor does not close the same descriptor a second time.
    void CloseEnd(int Index) {
        if (Fd[Index] >= 0) ::close(Fd[Index]);
        Fd[Index] = -1;
    }
};

// Args is taken by value so the program name can be put in front without touching the caller's
// list.
TRunResult Systemctl(const TInstallEnvironment& Env, std::vector<std::string> Args) {
    Args.insert(Args.begin(), Env.Systemctl);
    return RunProgram(Args, Env.ChildTimeout);
}

// Each failure kind becomes an EWarningError that names the whole command, e.g. systemctl enable
// quorvel.service failed with exit code 1.
void CheckSystemctl(const TInstallEnvironment& Env, const std::vector<std::string>& Args) {
    const TRunResult Result = Systemctl(Env, Args);
    std::string Command = Env.Systemctl;
    for (const std::string& Arg : Args) Command += " " + Arg;
    if (!Result.Started) throw EWarningError("Cannot run \"" + Command + "\"");
    if (!Result.Finished) throw EWarningError("\"" + Command + "\" did not finish in time");
    if (Result.ExitCode != 0)
        throw EWarningError("\"" + Command + "\" failed with exit code " + std::to_string(Result.ExitCode));
}

// The unit's ActiveState ("active", "inactive", "failed", "activating" ...).
std::string ActiveState(const TInstallEnvironment& Env) {
    // With --value systemctl prints only the state text; an unfinished or failing call gives "",
    // which neither "active" nor IsStopped accepts.
    const TRunResult Result = Systemctl(Env, {"show", "--property=ActiveState", "--value", UnitName});
    if (!Result.Finished || Result.ExitCode != 0) return "";
    std::string State = Result.Output;
    // Trailing newlines, carriage returns and blanks are cut so the text compares equal to the
    // plain state names.
    while (!State.empty() && (State.back() == '\n' || State.back() == '\r' || State.back() == ' '))
        State.pop_back();
    return State;
}

// "failed" counts as stopped, so a unit that fails while stopping still ends a stop wait with
// true.
bool IsStopped(const std::string& State) { return State == "inactive" || State == "failed"; }

// Tests the state, then polls at most 30 times, one interval apart.
bool WaitForState(const TInstallEnvironment& Env, bool (*Reached)(const std::string&)) {
    // The first check comes before any sleep, so a unit already in the state returns at once;
    // otherwise up to 30 more checks follow, 31 in all.
    std::string State = ActiveState(Env);
    for (int Polls = 0; !Reached(State) && Polls < MaxStatePolls; ++Polls) {
        std::this_thread::sleep_for(Env.PollInterval);
        State = ActiveState(Env);
    }
    return Reached(State);
}

// Starts the program itself with the switches and waits for it at most the child time-out.
bool RunChild(const TInstallEnvironment& Env, const char* Switch) {
    // Without a known program path no child can be started, and the caller sees false.
    if (Env.ExecutablePath.empty()) return false;
    // The child gets the same --data-dir and --port as this process's command line, only when
    // given, so it builds the same unit arguments.
    std::vector<std::string> Args{Env.ExecutablePath, Switch, "/SILENT"};
    if (!Env.Arguments.DataFolder.empty()) Args.insert(Args.end(), {"--data-dir", Env.Arguments.DataFolder});
    if (Env.Arguments.IntercomPort)
        Args.insert(Args.end(), {"--port", std::to_string(*Env.Arguments.IntercomPort)});
    // The child works on the same unit folder, programs and account as this process.
    const TRunResult Result =
        RunProgram(Args, Env.ChildTimeout,
                   {"QUORVEL_UNIT_DIR=" + Env.UnitFolder, "QUORVEL_SYSTEMCTL=" + Env.Systemctl,
                    "QUORVEL_ADDUSER=" + Env.Adduser, "QUORVEL_SERVICE_ACCOUNT=" + Env.Account});
    // Only completion within the time-out is reported; the exit code is not examined, so callers
    // check ServiceInstalled afterwards.
    return Result.Finished;
}

void CheckAdduser(const TInstallEnvironment& Env, std::vector<std::string> Args) {
    Args.insert(Args.begin(), Env.Adduser);
    // The adduser program is put first, so the messages below name it, e.g. adduser --quiet
    // quorvel lpadmin.
    const TRunResult Result = RunProgram(Args, Env.ChildTimeout);
    std::string Command;
    for (const std::string& Arg : Args) Command += (Command.empty() ? "" : " ") + Arg;
    if (!Result.Started) throw EWarningError("Cannot run \"" + Command + "\"");
    if (!Result.Finished) throw EWarningError("\"" + Command + "\" did not finish in time");
    if (Result.ExitCode != 0)
        throw EWarningError("\"" + Command + "\" failed with exit code " + std::to_string(Result.ExitCode));
}

// The unit's sandbox hides these folders (ProtectHome=, PrivateTmp=): a data
// folder there would be empty or missing for the service. A unit line cannot
// carry a control character.
void CheckDataFolderUsable(const std::string& Folder) {
    // Bytes are read unsigned so bytes above 0x7f pass; only 0x00 to 0x1f and DEL are refused.
    for (unsigned char C : Folder)
        if (C < 0x20 || C == 0x7f) throw EWarningError("The data folder name holds a control character");
    for (const char* Hidden : {"/home", "/root", "/run/user", "/tmp", "/var/tmp"}) {
        const std::string Prefix = Hidden;
        // The prefix must match whole or be followed by '/', so /tmpdata passes while /tmp and
        // /tmp/x are refused.
        if (Folder == Prefix || Folder.rfind(Prefix + "/", 0) == 0)
            throw EWarningError(
                "The data folder " + Folder + " lies under " + Prefix +
                ", which the service's sandbox hides from it; choose a folder such as /srv/quorvel");
    }
}

bool IsGroupMember(const std::string& Account, const group& Group) {
    // gr_mem is a null-terminated list of names; a null list counts as no members.
    for (char** Member = Group.gr_mem; Member && *Member; ++Member)
        if (Account == *Member) return true;
    return false;
}

// Gives Folder and everything in it to the account, without following links.
void GiveFolderTo(const std::string& Folder, uid_t User, gid_t Group) {
    // The iterator reports read errors through Error instead of throwing, while a failed lchown
    // throws at once through Give.
    std::error_code Error;
    auto Give = [&](const std::filesystem::path& Path) {
        // lchown changes a link itself, and the iterator does not descend into linked folders by
        // default, so nothing outside Folder changes owner.
        if (::lchown(Path.c_str(), User, Group) != 0)
            throw EWarningError("Cannot give " + Path.string() +
                                " to the service account: " + std::strerror(errno));
    };
    Give(Folder);
    for (std::filesystem::recursive_directory_iterator It(Folder, Error), End; !Error && It != End;
         It.increment(Error))
        Give(It->path());
    // A read error stops the walk part-way; whatever was already handed over keeps the new owner.
    if (Error) throw EWarningError("Cannot read " + Folder + ": " + Error.message());
}

}  // namespace

// Each default is replaced only by a non-empty variable, e.g. QUORVEL_UNIT_DIR=/tmp/units gives
// the unit file /tmp/units/quorvel.service.
TInstallEnvironment TInstallEnvironment::FromProcess(const TCommandLine& CommandLine) {
    TInstallEnvironment Env;
    Env.UnitFolder = EnvironmentOr("QUORVEL_UNIT_DIR", Env.UnitFolder);
    Env.Systemctl = EnvironmentOr("QUORVEL_SYSTEMCTL", Env.Systemctl);
    Env.Adduser = EnvironmentOr("QUORVEL_ADDUSER", Env.Adduser);
    Env.Account = EnvironmentOr("QUORVEL_SERVICE_ACCOUNT", Env.Account);
    Env.ExecutablePath = RunningExecutable();
    // The unit runs from another working folder: a relative data folder is made absolute here.
    if (!CommandLine.DataFolder.empty())
        Env.Arguments.DataFolder =
            GetDataFolder(std::filesystem::absolute(CommandLine.DataFolder).lexically_normal().string());
    Env.Arguments.IntercomPort = CommandLine.IntercomPort;
    return Env;
}

std::string TInstallEnvironment::UnitFileName() const { return UnitFolder + "/" + UnitName; }

// For example, /opt/my app/x%y becomes "/opt/my app/x%%y": the '%' is doubled and the blank forces
// the quotes.
std::string QuoteUnitPath(const std::string& Path) {
    bool NeedsQuotes = false;
    std::string Escaped;
    for (char C : Path) {
        if (C == '%' || C == '$') Escaped += C;  // specifier and variable signs are doubled
        if (C == '\\' || C == '"') {
            Escaped += '\\';
            NeedsQuotes = true;
        }
        if (C == ' ' || C == '\t' || C == '\'') NeedsQuotes = true;
        Escaped += C;
    }
    return NeedsQuotes ? "\"" + Escaped + "\"" : Escaped;
}

// Differs from QuoteUnitPath only in leaving '$' single, e.g. /srv/a$b stays as it is here but
// becomes /srv/a$$b on the ExecStart line.
std::string QuoteUnitSettingPath(const std::string& Path) {
    bool NeedsQuotes = false;
    std::string Escaped;
    for (char C : Path) {
        if (C == '%') Escaped += C;
        if (C == '\\' || C == '"') {
            Escaped += '\\';
            NeedsQuotes = true;
        }
        if (C == ' ' || C == '\t' || C == '\'') NeedsQuotes = true;
        Escaped += C;
    }
    return NeedsQuotes ? "\"" + Escaped + "\"" : Escaped;
}

std::string BuildUnitFile(const std::string& ExecutablePath, const TUnitArguments& Arguments,
                          const std::string& Account) {
    std::string ExecStart = QuoteUnitPath(ExecutablePath);
    std::string ExtraWritable;
    // The default folder (or none) adds nothing; another folder is passed with --data-dir and gets
    // its own ReadWritePaths line, since ProtectSystem=strict leaves the rest read-only.
    if (!Arguments.DataFolder.empty() && Arguments.DataFolder != DefaultDataFolder) {
        ExecStart += " --data-dir " + QuoteUnitPath(Arguments.DataFolder);
        ExtraWritable = "ReadWritePaths=" + QuoteUnitSettingPath(Arguments.DataFolder) + "\n";
    }
    if (Arguments.IntercomPort) ExecStart += " --port " + std::to_string(*Arguments.IntercomPort);
    return std::string("[Unit]\n") + "Description=" + ServiceDescription + "\n" +
           "Documentation=man:QuorvelCore(8)\n"
           "After=network.target cups.service\n"
           "Wants=cups.service\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           ExecStart + "\n" +
           "Restart=on-failure\n"
           "# Its own account: membership of CUPS's system group (lpadmin) shows it job\n"
           "# titles and owners and lets it control jobs. systemd creates the data\n"
           "# folder for it (or hands an existing one over) with mode 0700.\n"
           "User=" +
           Account + "\n" +
           "UMask=0077\n"
           "StateDirectory=quorvel\n"
           "StateDirectoryMode=0700\n"
           "# The file system is read-only but for the data folder; programs started by\n"
           "# alerts run under the same rules. More writable folders (report files)\n"
           "# come from a drop-in: systemctl edit quorvel.service, then\n"
           "# [Service] ReadWritePaths=/srv/reports\n"
           "ProtectSystem=strict\n"
           "ReadWritePaths=" +
           DefaultDataFolder + "\n" + ExtraWritable +
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "PrivateDevices=yes\n"
           "PrivateMounts=yes\n"
           "ProtectProc=invisible\n"
           "RemoveIPC=yes\n"
           "NoNewPrivileges=yes\n"
           "CapabilityBoundingSet=\n"
           "# unix: CUPS and the system log; inet: intercom, mail, name lookups;\n"
           "# netlink: the intercom's peer-owner lookup.\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectKernelLogs=yes\n"
           "ProtectControlGroups=yes\n"
           "ProtectClock=yes\n"
           "ProtectHostname=yes\n"
           "RestrictNamespaces=yes\n"
           "RestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\n"
           "LockPersonality=yes\n"
           "SystemCallArchitectures=native\n"
           "SystemCallFilter=@system-service\n"
           "SystemCallErrorNumber=EPERM\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

// Returns at the first failure with Started false; once spawned, Started is true and ExitCode is
// set only when the child ended within Timeout.
TRunResult RunProgram(const std::vector<std::string>& Args, std::chrono::milliseconds Timeout,
                      const std::vector<std::string>& Environment) {
    TRunResult Result;
    if (Args.empty()) return Result;
    std::vector<char*> Argv;
    // Argv points into the strings of Args, which live until the spawn is done.
    for (const std::string& Arg : Args) Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // The process's environment with the given entries put over it.
    std::vector<char*> Envp;
    for (char** Entry = environ; *Entry; ++Entry) {
        // The entry's name runs up to its first '='; a given entry with the same name, e.g.
        // PATH=/x, drops the inherited PATH.
        const std::string_view Name(*Entry, std::strcspn(*Entry, "="));
        bool Replaced = false;
        for (const std::string& Own : Environment)
            if (Own.compare(0, Name.size() + 1, std::string(Name) + "=") == 0) Replaced = true;
        if (!Replaced) Envp.push_back(*Entry);
    }
    // The given entries go after the kept inherited ones.
    for (const std::string& Own : Environment) Envp.push_back(const_cast<char*>(Own.c_str()));
    Envp.push_back(nullptr);

    TPipe Output;
    // O_CLOEXEC keeps both pipe ends out of the child except as the standard output set up by
    // dup2, which does not carry the flag.
    if (::pipe2(Output.Fd, O_CLOEXEC) != 0) return Result;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Output.Fd[1], STDOUT_FILENO);
    pid_t Child = 0;
    // posix_spawnp searches PATH when the name has no slash, so plain "systemctl" and "adduser"
    // are found; standard error is inherited unchanged.
    const int SpawnResult = ::posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    // The write end is closed here right after the spawn, whether it worked or not, so only the
    // child holds it.
    Output.CloseEnd(1);
    if (SpawnResult != 0) return Result;
    Result.Started = true;

    // Read what it writes while waiting; the pipe ends when the child (and any
    // child of its own holding the pipe) ends.
    ::fcntl(Output.Fd[0], F_SETFL, O_NONBLOCK);
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    int Status = 0;
    for (;;) {
        char Buffer[512];
        ssize_t Count;
        while ((Count = ::read(Output.Fd[0], Buffer, sizeof Buffer)) > 0)
            Result.Output.append(Buffer, static_cast<size_t>(Count));
        const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
        if (Done == Child) {
            Result.Finished = true;
            break;
        }
        // A waitpid error other than EINTR leaves the loop with Finished still false.
        if (Done < 0 && errno != EINTR) break;
        // Finished stays false and ExitCode stays -1; Output keeps what was read so far.
        if (std::chrono::steady_clock::now() >= Deadline) return Result;  // left running
        // Polls every 10 ms, so a 30000 ms time-out allows about 3000 rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char Buffer[512];
    ssize_t Count;
    // Output written between the last read and the child's exit is collected here.
    while ((Count = ::read(Output.Fd[0], Buffer, sizeof Buffer)) > 0)
        Result.Output.append(Buffer, static_cast<size_t>(Count));
    // A child ended by a signal gives -1, the same as one that never ran; Started and Finished
    // tell these cases apart.
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

void PrepareServiceAccount(const TInstallEnvironment& Env) {
    // The steps run in order (name check, account, CUPS group, folder), and an exception in any of
    // them skips the rest.
    CheckDataFolderUsable(Env.Arguments.DataFolder);
    // An existing account (or group of that name) is reused as it is.
    if (!::getpwnam(Env.Account.c_str())) {
        // When a group of the account's name already exists, the account joins it with --ingroup;
        // otherwise --group creates the account and its group together. The home is the default
        // folder and is not created.
        if (::getgrnam(Env.Account.c_str()))
            CheckAdduser(Env, {"--system", "--quiet", "--ingroup", Env.Account, "--home", DefaultDataFolder,
                               "--no-create-home", Env.Account});
        else
            CheckAdduser(Env, {"--system", "--quiet", "--group", "--home", DefaultDataFolder,
                               "--no-create-home", Env.Account});
    }
    // Runs only when lpadmin exists on this machine and the account is not already listed among
    // its members.
    if (const group* Cups = ::getgrnam(CupsSystemGroup); Cups && !IsGroupMember(Env.Account, *Cups))
        CheckAdduser(Env, {"--quiet", Env.Account, CupsSystemGroup});

    // The default folder is created by systemd at start (StateDirectory=); another
    // one is made here, and an existing one is handed over with what it holds.
    if (Env.Arguments.DataFolder.empty() || Env.Arguments.DataFolder == DefaultDataFolder) return;
    // The account is looked up again because adduser may have just created it.
    const passwd* Account = ::getpwnam(Env.Account.c_str());
    if (!Account) throw EWarningError("The service account " + Env.Account + " does not exist");
    CreateDataFolder(Env.Arguments.DataFolder);
    struct stat Info {};
    if (::stat(Env.Arguments.DataFolder.c_str(), &Info) != 0)
        throw EWarningError("Cannot create the data folder " + Env.Arguments.DataFolder + ": " +
                            std::strerror(errno));
    if (!S_ISDIR(Info.st_mode))
        throw EWarningError("The data folder " + Env.Arguments.DataFolder + " is not a folder");
    // Ownership is handed over only when the top folder belongs to another user; the contents of a
    // folder the account already owns are not checked.
    if (Info.st_uid != Account->pw_uid)
        GiveFolderTo(Env.Arguments.DataFolder, Account->pw_uid, Account->pw_gid);
}

void InstallService(const TInstallEnvironment& Env) {
    if (Env.ExecutablePath.empty()) throw EWarningError("The path of the running program is not known");
    const std::string FileName = Env.UnitFileName();
    // An existing unit file stops the install before any account or folder is touched.
    if (FileExists(FileName))
        throw EWarningError("The service " + std::string(UnitName) + " is already installed");
    PrepareServiceAccount(Env);
    // The text goes to a temporary file first, and rename then replaces the name in one step, so
    // the unit folder never holds a half-written unit.
    const std::string Temporary = FileName + ".tmp";
    {
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        Out << BuildUnitFile(Env.ExecutablePath, Env.Arguments, Env.Account);
        // close flushes the stream, so a write error shows in the stream state tested next.
        Out.close();
        if (!Out) {
            ::unlink(Temporary.c_str());
            throw EWarningError("Cannot write " + FileName + ": " + std::strerror(errno));
        }
    }
    ::chmod(Temporary.c_str(), 0644);
    if (::rename(Temporary.c_str(), FileName.c_str()) != 0) {
        const std::string Reason = std::strerror(errno);
        ::unlink(Temporary.c_str());
        throw EWarningError("Cannot write " + FileName + ": " + Reason);
    }
    try {
        CheckSystemctl(Env, {"daemon-reload"});
        CheckSystemctl(Env, {"enable", UnitName});
    } catch (...) {
        // The registration is undone when the steps after it fail.
        ::unlink(FileName.c_str());
        // The reload's result is ignored; the first failure is what gets rethrown.
        Systemctl(Env, {"daemon-reload"});
        throw;
    }
}

void UninstallService(const TInstallEnvironment& Env) {
    const std::string FileName = Env.UnitFileName();
    if (!FileExists(FileName))
        throw EWarningError("The service " + std::string(UnitName) + " is not installed");
    // The unit is disabled before its file is removed.
    Systemctl(Env, {"disable", UnitName});  // a failure here is ignored
    if (::unlink(FileName.c_str()) != 0)
        throw EWarningError("Cannot remove " + FileName + ": " + std::strerror(errno));
    // After the file is gone, the reload makes systemd drop the unit; a failure here is reported
    // even though the file is already removed.
    CheckSystemctl(Env, {"daemon-reload"});
}

bool ServiceInstalled(const TInstallEnvironment& Env) { return FileExists(Env.UnitFileName()); }

// Any state other than "active", including "" from a failed query, counts as not running.
bool ServiceRunning(const TInstallEnvironment& Env) { return ActiveState(Env) == "active"; }

bool StartServiceAndWait(const TInstallEnvironment& Env) {
    // With --no-block systemctl returns once the job is queued, and the wait polls ActiveState, so
    // a unit still "activating" after the polls gives false.
    const TRunResult Result = Systemctl(Env, {"start", "--no-block", UnitName});
    if (!Result.Finished || Result.ExitCode != 0) return false;
    return WaitForState(Env, [](const std::string& State) { return State == "active"; });
}

bool StopServiceAndWait(const TInstallEnvironment& Env) {
    const TRunResult Result = Systemctl(Env, {"stop", "--no-block", UnitName});
    if (!Result.Finished || Result.ExitCode != 0) return false;
    return WaitForState(Env, IsStopped);
}

void InstallSilently(const TInstallEnvironment& Env) {
    try {
        if (ServiceInstalled(Env)) return;  // an installed service is not started either
        // The service is started only when the child finished in time and the unit file now
        // exists; the start's result is ignored.
        if (RunChild(Env, "/INSTALL") && ServiceInstalled(Env)) StartServiceAndWait(Env);
    } catch (...) {
    }
}

void UninstallSilently(const TInstallEnvironment& Env) {
    try {
        if (!ServiceInstalled(Env)) return;
        // A failed stop does not prevent the uninstall child from running.
        if (ServiceRunning(Env)) StopServiceAndWait(Env);
        RunChild(Env, "/UNINSTALL");
    } catch (...) {
    }
}

int RunFrameworkInstall(const TCommandLine& CommandLine) {
    const bool Install = CommandLine.Action == TProgramAction::Install, Silent = CommandLine.Silent;
    const TInstallEnvironment Env = TInstallEnvironment::FromProcess(CommandLine);
    try {
        if (Install)
            InstallService(Env);
        else
            UninstallService(Env);
    } catch (const std::exception& E) {
        if (!Silent) std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    if (!Silent)
        std::printf("%s\n",
                    Install ? "Service installed successfully." : "Service uninstalled successfully.");
    return 0;
}
