#include "DocumentCounterGhostscript.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

class TFileDescriptor {
public:
    explicit TFileDescriptor(int Fd = -1) : FFd(Fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() { Close(); }
    int Get() const { return FFd; }
    void Close() {
        if (FFd >= 0) close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

class TSpawnActions {
public:
    TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
    TSpawnActions(const TSpawnActions&) = delete;
    TSpawnActions& operator=(const TSpawnActions&) = delete;
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

class TSpawnAttributes {
public:
    TSpawnAttributes() { posix_spawnattr_init(&FAttributes); }
    TSpawnAttributes(const TSpawnAttributes&) = delete;
    TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
    ~TSpawnAttributes() { posix_spawnattr_destroy(&FAttributes); }
    posix_spawnattr_t* Get() { return &FAttributes; }

private:
    posix_spawnattr_t FAttributes;
};

// A started child in its own process group. Until it has been waited for,
// the destructor kills the group and reaps the child, so no path leaves a
// running interpreter or a zombie behind.
class TChildProcess {
public:
    explicit TChildProcess(pid_t Pid) : FPid(Pid) {}
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    ~TChildProcess() {
        if (FPid <= 0) return;
        Kill();
        Wait();
    }
    pid_t Pid() const { return FPid; }
    void Kill() const {
        kill(-FPid, SIGKILL);
        kill(FPid, SIGKILL);
    }
    // Whether the child has ended; its wait status in Status.
    bool Ended(int& Status) {
        const pid_t Done = waitpid(FPid, &Status, WNOHANG);
        if (Done == FPid || (Done < 0 && errno == ECHILD)) {
            FPid = -1;
            return true;
        }
        return false;
    }
    int Wait() {
        int Status = 0;
        while (waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        return Status;
    }

private:
    pid_t FPid;
};

// A descriptor above the standard three. In a service started with some of
// them closed, memfd_create or pipe2 may hand one back, and with other
// threads opening and closing meanwhile the output's pipe could land on 0,
// which the redirection of the document overwrites in the child.
int AboveStandard(int Fd) {
    if (Fd < 0 || Fd > STDERR_FILENO) return Fd;
    const int Moved = fcntl(Fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(Fd);
    return Moved;
}

bool WriteAll(int Fd, const std::string& Data) {
    size_t Done = 0;
    while (Done < Data.size()) {
        const ssize_t Written = write(Fd, Data.data() + Done, Data.size() - Done);
        if (Written < 0 && errno == EINTR) continue;
        if (Written <= 0) return false;
        Done += static_cast<size_t>(Written);
    }
    return true;
}

std::string NewNonce() {
    std::random_device Random;
    char Text[17];
    std::snprintf(Text, sizeof Text, "%08x%08x", Random(), Random());
    return Text;
}

// Backstops besides the wall clock: processor time, memory, and no file
// written (the null device writes none). Set right after the start; the
// document is read only after the interpreter's own start-up.
void LimitChild(pid_t Pid, std::chrono::milliseconds TimeLimit) {
    const auto Seconds = static_cast<rlim_t>(TimeLimit.count() / 1000 + 2);
    const rlimit Cpu{Seconds, Seconds + 1};
    const rlimit Memory{rlim_t{2} << 30, rlim_t{2} << 30};
    const rlimit Files{0, 0};
    prlimit(Pid, RLIMIT_CPU, &Cpu, nullptr);
    prlimit(Pid, RLIMIT_AS, &Memory, nullptr);
    prlimit(Pid, RLIMIT_FSIZE, &Files, nullptr);
}

// The count after the marker line's nonce; the document cannot know the
// nonce, so what it prints itself is not taken for the count.
std::optional<uint32_t> CountFromOutput(const std::string& Output, const std::string& Marker) {
    const size_t At = Output.rfind(Marker);
    if (At == std::string::npos) return std::nullopt;
    const char* Begin = Output.data() + At + Marker.size();
    const char* End = Output.data() + Output.size();
    uint32_t Pages = 0;
    const auto [Ptr, Error] = std::from_chars(Begin, End, Pages);
    if (Error != std::errc() || Ptr == Begin || Ptr == End || *Ptr != '\n') return std::nullopt;
    return Pages;
}

}  // namespace

std::optional<uint32_t> CountPostScriptPages(const std::string& Data, std::chrono::milliseconds TimeLimit,
                                             const std::string& Program) {
    const auto Deadline = TClock::now() + TimeLimit;
    // The document is the child's standard input: a memory file, so a large
    // document needs no writer beside the child and touches no disk.
    TFileDescriptor Document(AboveStandard(memfd_create("quorvel-count", MFD_CLOEXEC)));
    if (Document.Get() < 0 || !WriteAll(Document.Get(), Data) || lseek(Document.Get(), 0, SEEK_SET) != 0)
        return std::nullopt;
    int PipeEnds[2];
    if (pipe2(PipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    TFileDescriptor OutputRead(PipeEnds[0]), OutputWrite(AboveStandard(PipeEnds[1]));
    if (OutputWrite.Get() < 0) return std::nullopt;

    TSpawnActions Actions;
    posix_spawn_file_actions_adddup2(Actions.Get(), Document.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(Actions.Get(), OutputWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(Actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(Actions.Get(), STDERR_FILENO + 1);
    TSpawnAttributes Attributes;
    sigset_t Signals;
    sigemptyset(&Signals);
    posix_spawnattr_setsigmask(Attributes.Get(), &Signals);
    // Signals the service ignores would stay ignored in the child.
    for (int Signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGXCPU, SIGXFSZ})
        sigaddset(&Signals, Signal);
    posix_spawnattr_setsigdefault(Attributes.Get(), &Signals);
    posix_spawnattr_setpgroup(Attributes.Get(), 0);
    posix_spawnattr_setflags(Attributes.Get(),
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string Marker = "QUORVEL-PAGES " + NewNonce() + " ";
    // After the document: the device's count of finished pages, read and
    // printed with systemdict's own operators (a document may redefine the
    // names in userdict, not in systemdict).
    const std::string Trailer = "systemdict /currentpagedevice get exec /PageCount get (" + Marker +
                                ") systemdict /print get exec systemdict /= get exec";
    std::vector<std::string> Arguments = {Program,   "-q",         "-dSAFER", "-dNOPAUSE",
                                          "-dBATCH", "-dNOPROMPT", "-P-",     "-sDEVICE=nullpage",
                                          "-",       "-c",         Trailer};
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments) Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    std::string PathVariable = "PATH=/usr/local/bin:/usr/bin:/bin";
    std::string LanguageVariable = "LC_ALL=C";
    char* Environment[] = {PathVariable.data(), LanguageVariable.data(), nullptr};

    pid_t Pid = -1;
    if (posix_spawnp(&Pid, Program.c_str(), Actions.Get(), Attributes.Get(), Argv.data(), Environment) != 0)
        return std::nullopt;
    TChildProcess Child(Pid);
    LimitChild(Pid, TimeLimit);
    OutputWrite.Close();
    Document.Close();

    // Only the end of the output matters; a document printing megabytes
    // costs reading, not memory.
    constexpr size_t KeptOutput = 4096;
    std::string Output;
    char Buffer[8192];
    bool OutputOpen = true;
    int Status = 0;
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return std::nullopt;  // the child is killed and reaped on the way out
        if (OutputOpen) {
            pollfd Poll{OutputRead.Get(), POLLIN, 0};
            const int Ready = poll(&Poll, 1, static_cast<int>(std::min<int64_t>(Left.count(), 1000)));
            if (Ready < 0 && errno != EINTR) return std::nullopt;
            if (Ready <= 0) continue;
            const ssize_t Got = read(OutputRead.Get(), Buffer, sizeof Buffer);
            if (Got < 0 && errno == EINTR) continue;
            if (Got <= 0) {
                OutputOpen = false;
                continue;
            }
            Output.append(Buffer, static_cast<size_t>(Got));
            if (Output.size() > 2 * KeptOutput) Output.erase(0, Output.size() - KeptOutput);
        } else {
            // The output has closed: the child is ending.
            if (Child.Ended(Status)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return std::nullopt;
    return CountFromOutput(Output, Marker);
}
