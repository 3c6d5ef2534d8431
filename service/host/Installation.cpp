#include "Installation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include "CommonException.h"

extern char** environ;

namespace {

constexpr int MaxStatePolls = 30;

std::string EnvironmentOr(const char* Name, const std::string& Default) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : Default;
}

std::string RunningExecutable() {
    std::array<char, 4096> Buffer{};
    const ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
    if (Length <= 0) return "";
    return std::string(Buffer.data(), static_cast<size_t>(Length));
}

bool FileExists(const std::string& Name) {
    struct stat Info {};
    return ::stat(Name.c_str(), &Info) == 0;
}

// Closes both ends of a pipe on every path.
struct TPipe {
    int Fd[2] = {-1, -1};
    ~TPipe() {
        for (int F : Fd)
            if (F >= 0) ::close(F);
    }
    void CloseEnd(int Index) {
        if (Fd[Index] >= 0) ::close(Fd[Index]);
        Fd[Index] = -1;
    }
};

TRunResult Systemctl(const TInstallEnvironment& Env, std::vector<std::string> Args) {
    Args.insert(Args.begin(), Env.Systemctl);
    return RunProgram(Args, Env.ChildTimeout);
}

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
    const TRunResult Result = Systemctl(Env, {"show", "--property=ActiveState", "--value", UnitName});
    if (!Result.Finished || Result.ExitCode != 0) return "";
    std::string State = Result.Output;
    while (!State.empty() && (State.back() == '\n' || State.back() == '\r' || State.back() == ' ')) State.pop_back();
    return State;
}

bool IsStopped(const std::string& State) { return State == "inactive" || State == "failed"; }

// Tests the state, then polls at most 30 times, one interval apart.
bool WaitForState(const TInstallEnvironment& Env, bool (*Reached)(const std::string&)) {
    std::string State = ActiveState(Env);
    for (int Polls = 0; !Reached(State) && Polls < MaxStatePolls; ++Polls) {
        std::this_thread::sleep_for(Env.PollInterval);
        State = ActiveState(Env);
    }
    return Reached(State);
}

// Starts the program itself with the switches and waits for it at most the child time-out.
bool RunChild(const TInstallEnvironment& Env, const char* Switch) {
    if (Env.ExecutablePath.empty()) return false;
    // The child works on the same unit folder and systemctl as this process.
    const TRunResult Result = RunProgram({Env.ExecutablePath, Switch, "/SILENT"}, Env.ChildTimeout,
                                         {"QUORVEL_UNIT_DIR=" + Env.UnitFolder, "QUORVEL_SYSTEMCTL=" + Env.Systemctl});
    return Result.Finished;
}

}  // namespace

TInstallEnvironment TInstallEnvironment::FromProcess() {
    TInstallEnvironment Env;
    Env.UnitFolder = EnvironmentOr("QUORVEL_UNIT_DIR", Env.UnitFolder);
    Env.Systemctl = EnvironmentOr("QUORVEL_SYSTEMCTL", Env.Systemctl);
    Env.ExecutablePath = RunningExecutable();
    return Env;
}

std::string TInstallEnvironment::UnitFileName() const { return UnitFolder + "/" + UnitName; }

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

std::string BuildUnitFile(const std::string& ExecutablePath) {
    return std::string("[Unit]\n") + "Description=" + ServiceDescription + "\n" +
           "After=cups.service\n"
           "Wants=cups.service\n"
           "\n"
           "[Service]\n"
           "# Runs as root: CUPS shows job titles and owners only to root and to its\n"
           "# system group.\n"
           "Type=notify\n"
           "ExecStart=" + QuoteUnitPath(ExecutablePath) + "\n" +
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

TRunResult RunProgram(const std::vector<std::string>& Args, std::chrono::milliseconds Timeout,
                      const std::vector<std::string>& Environment) {
    TRunResult Result;
    if (Args.empty()) return Result;
    std::vector<char*> Argv;
    for (const std::string& Arg : Args) Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // The process's environment with the given entries put over it.
    std::vector<char*> Envp;
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string_view Name(*Entry, std::strcspn(*Entry, "="));
        bool Replaced = false;
        for (const std::string& Own : Environment)
            if (Own.compare(0, Name.size() + 1, std::string(Name) + "=") == 0) Replaced = true;
        if (!Replaced) Envp.push_back(*Entry);
    }
    for (const std::string& Own : Environment) Envp.push_back(const_cast<char*>(Own.c_str()));
    Envp.push_back(nullptr);

    TPipe Output;
    if (::pipe2(Output.Fd, O_CLOEXEC) != 0) return Result;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Output.Fd[1], STDOUT_FILENO);
    pid_t Child = 0;
    const int SpawnResult = ::posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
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
        while ((Count = ::read(Output.Fd[0], Buffer, sizeof Buffer)) > 0) Result.Output.append(Buffer, static_cast<size_t>(Count));
        const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
        if (Done == Child) {
            Result.Finished = true;
            break;
        }
        if (Done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= Deadline) return Result;  // left running
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char Buffer[512];
    ssize_t Count;
    while ((Count = ::read(Output.Fd[0], Buffer, sizeof Buffer)) > 0) Result.Output.append(Buffer, static_cast<size_t>(Count));
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

void InstallService(const TInstallEnvironment& Env) {
    if (Env.ExecutablePath.empty()) throw EWarningError("The path of the running program is not known");
    const std::string FileName = Env.UnitFileName();
    if (FileExists(FileName)) throw EWarningError("The service " + std::string(UnitName) + " is already installed");
    const std::string Temporary = FileName + ".tmp";
    {
        std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
        Out << BuildUnitFile(Env.ExecutablePath);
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
        Systemctl(Env, {"daemon-reload"});
        throw;
    }
}

void UninstallService(const TInstallEnvironment& Env) {
    const std::string FileName = Env.UnitFileName();
    if (!FileExists(FileName))
        throw EWarningError("The service " + std::string(UnitName) + " is not installed");
    Systemctl(Env, {"disable", UnitName});  // a failure here is ignored
    if (::unlink(FileName.c_str()) != 0)
        throw EWarningError("Cannot remove " + FileName + ": " + std::strerror(errno));
    CheckSystemctl(Env, {"daemon-reload"});
}

bool ServiceInstalled(const TInstallEnvironment& Env) { return FileExists(Env.UnitFileName()); }

bool ServiceRunning(const TInstallEnvironment& Env) { return ActiveState(Env) == "active"; }

bool StartServiceAndWait(const TInstallEnvironment& Env) {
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
        if (RunChild(Env, "/INSTALL") && ServiceInstalled(Env)) StartServiceAndWait(Env);
    } catch (...) {
    }
}

void UninstallSilently(const TInstallEnvironment& Env) {
    try {
        if (!ServiceInstalled(Env)) return;
        if (ServiceRunning(Env)) StopServiceAndWait(Env);
        RunChild(Env, "/UNINSTALL");
    } catch (...) {
    }
}

int RunFrameworkInstall(bool Install, bool Silent) {
    const TInstallEnvironment Env = TInstallEnvironment::FromProcess();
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
        std::printf("%s\n", Install ? "Service installed successfully." : "Service uninstalled successfully.");
    return 0;
}
