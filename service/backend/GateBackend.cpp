/*
 * A CUPS backend that stands before a real one. It takes the real device URI from its own device
 * URI, asks the quota service over a socket in the gate folder whether the job may print, and then
 * cancels the job, holds it, or runs the real backend with the same arguments and standard input.
 * After an allowed run it tells the service the ticket, job and exit status, and exits the way the
 * real backend did. When the service cannot be reached, the queue's down policy read from the gate
 * folder chooses between printing unchecked, holding and refusing.
 */
#include "GateBackend.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Needed to copy the inherited environment for execve.
extern char** environ;

namespace {

// CUPS shows the first line of a message; longer titles are cut for the request.
constexpr size_t MaxTitleBytes = 1024;
// Used when QUORVEL_GATE_TIMEOUT is unset, empty, not a whole number, or zero.
constexpr std::chrono::seconds DefaultAnswerTimeout{120};
constexpr std::chrono::seconds OutcomeTimeout{10};

// One line to CUPS: "ERROR: ...", "INFO: ...", "DEBUG: ..." (backend(7)).
void Say(const char* Prefix, const std::string& Text) {
    // Newlines and carriage returns become spaces, because an embedded line break would start a
    // new line to CUPS without a prefix.
    std::string Line = std::string(Prefix) + ": ";
    for (const char C : Text) Line += C == '\n' || C == '\r' ? ' ' : C;
    Line += "\n";
    std::fputs(Line.c_str(), stderr);
    std::fflush(stderr);
}

// An empty value counts as unset, so the default applies.
std::string EnvOr(const char* Name, const std::string& Default) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::string(Value) : Default;
}

// "30" gives 30 s; "30s", "-1", "0" or an empty value give the 120 s default, because the whole
// text must parse as a positive number.
std::chrono::milliseconds AnswerTimeout() {
    const std::string Text = EnvOr("QUORVEL_GATE_TIMEOUT", "");
    unsigned Seconds = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Seconds);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || Seconds == 0)
        return DefaultAnswerTimeout;
    return std::chrono::seconds(Seconds);
}

// Cuts at most Bytes, not inside a UTF-8 sequence.
std::string CutText(const std::string& Text, size_t Bytes) {
    if (Text.size() <= Bytes) return Text;
    // Text[End] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. For example, "aé" (a, C3, A9) cut to 2 bytes finds A9 at index 2, steps back to
    // 1, and returns "a".
    size_t End = Bytes;
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) --End;
    return Text.substr(0, End);
}

// The pid of the real backend, for the signal handler.
volatile sig_atomic_t Child = 0;

// Only reads the flag and calls kill; Child is 0 while no real backend is running, so nothing is
// sent then.
extern "C" void ForwardSignal(int Signal) {
    if (Child > 0) ::kill(Child, Signal);
}

// Reported goes to the quota service: the exit status, or minus the signal number when a signal
// ended the backend. In that case Status stays CupsBackendFailed.
struct TRealRun {
    int Status = CupsBackendFailed;  // what this program exits with
    int32_t Reported = CupsBackendFailed;
    int Signal = 0;  // the signal that ended the real backend
};

// Runs the real backend with this program's arguments and standard input
// (the print data), as CUPS would have run it.
TRealRun RunRealBackend(char** Argv, int Argc, const TRealDevice& Device) {
    TRealRun Run;
    // For example, scheme "ipp" with no CUPS_SERVERBIN gives /usr/lib/cups/backend/ipp.
    const std::string Program = EnvOr("CUPS_SERVERBIN", "/usr/lib/cups") + "/backend/" + Device.Scheme;
    struct stat Info {};
    if (::stat(Program.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
        Say("ERROR", "No backend for \"" + Device.Scheme + "\" at " + Program);
        return Run;
    }
    // Dropped like CUPS drops a backend others may execute: to its backend user.
    const bool Drop = !BackendRunsAsRoot(Info.st_mode) && ::geteuid() == 0;
    uid_t User = 0;
    gid_t Group = 0;
    if (Drop) {
        const passwd* Account = ::getpwnam("lp");
        if (!Account) {
            Say("ERROR", "No account \"lp\" to run the backend " + Program + " with");
            return Run;
        }
        User = Account->pw_uid;
        Group = Account->pw_gid;
    }
    // argv[0] is the device URI without its password, as cupsd gives it
    // (others may read a program's arguments); DEVICE_URI the whole one.
    std::string ArgvZero = SanitizedURI(Device.URI);
    std::vector<char*> Arguments{ArgvZero.data()};
    for (int I = 1; I < Argc; ++I) Arguments.push_back(Argv[I]);
    Arguments.push_back(nullptr);
    std::string DeviceVariable = "DEVICE_URI=" + Device.URI;
    std::vector<char*> Environment;
    // Any inherited DEVICE_URI, including this gate's own, is dropped so the child sees only the
    // real device's value.
    for (char** Entry = environ; *Entry; ++Entry)
        if (std::strncmp(*Entry, "DEVICE_URI=", 11) != 0) Environment.push_back(*Entry);
    Environment.push_back(DeviceVariable.data());
    Environment.push_back(nullptr);

    // Terminating signals are blocked across fork so that one arriving before the forwarding
    // handler is installed and Child is set stays pending instead of being lost; it is delivered
    // at the unblock below and then forwarded.
    sigset_t Terminating, Previous;
    sigemptyset(&Terminating);
    sigaddset(&Terminating, SIGTERM);
    sigaddset(&Terminating, SIGINT);
    sigaddset(&Terminating, SIGHUP);
    sigprocmask(SIG_BLOCK, &Terminating, &Previous);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // Default dispositions and the old mask are restored before exec, since an ignored SIGPIPE
        // and a blocked mask would carry into the real backend.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &Previous, nullptr);
        // Groups are set before the user ID because, after setuid, the process no longer has the
        // right to change them.
        if (Drop && (::setgroups(1, &Group) != 0 || ::setgid(Group) != 0 || ::setuid(User) != 0)) {
            static const char Failed[] = "ERROR: Cannot take the backend user's rights\n";
            (void)!::write(2, Failed, sizeof Failed - 1);
            ::_exit(CupsBackendFailed);
        }
        ::execve(Program.c_str(), Arguments.data(), Environment.data());
        static const char Failed[] = "ERROR: Cannot run the real backend\n";
        (void)!::write(2, Failed, sizeof Failed - 1);
        ::_exit(CupsBackendFailed);
    }
    if (Pid < 0) {
        sigprocmask(SIG_SETMASK, &Previous, nullptr);
        Say("ERROR", std::string("Cannot start the real backend: ") + std::strerror(errno));
        return Run;
    }
    // A job cancelled while it prints: CUPS signals this program, the real
    // backend must hear it.
    Child = Pid;
    struct sigaction Forward {};
    Forward.sa_handler = ForwardSignal;
    sigemptyset(&Forward.sa_mask);
    sigaction(SIGTERM, &Forward, nullptr);
    sigaction(SIGINT, &Forward, nullptr);
    sigaction(SIGHUP, &Forward, nullptr);
    // Signals left pending since the block arrive here and go to the child.
    sigprocmask(SIG_SETMASK, &Previous, nullptr);
    int WaitStatus = 0;
    // Forwarded signals can interrupt waitpid, so it is repeated on EINTR.
    while (::waitpid(Pid, &WaitStatus, 0) < 0 && errno == EINTR) {
    }
    // Cleared so a later signal is not sent to a reaped pid.
    Child = 0;
    if (WIFEXITED(WaitStatus)) {
        Run.Status = WEXITSTATUS(WaitStatus);
        Run.Reported = Run.Status;
    } else if (WIFSIGNALED(WaitStatus)) {
        Run.Signal = WTERMSIG(WaitStatus);
        Run.Reported = -Run.Signal;
    }
    return Run;
}

// Ends this program as the real backend ended.
int EndAs(const TRealRun& Run) {
    // The signal is raised again with its default action so that cupsd sees the same kind of
    // ending; if raising does not end the process, Status is returned.
    if (Run.Signal != 0) {
        signal(Run.Signal, SIG_DFL);
        ::raise(Run.Signal);
    }
    return Run.Status;
}

int Refuse(const std::string& Reason) {
    Say("ERROR", Reason);
    return CupsBackendCancel;
}

int Hold(const std::string& Reason) {
    Say("ERROR", Reason);
    return CupsBackendHold;
}

}  // namespace

std::optional<TRealDevice> RealDeviceOf(const std::string& GateURI) {
    const size_t PrefixBytes = std::strlen(GateURIPrefix);
    if (GateURI.compare(0, PrefixBytes, GateURIPrefix) != 0) return std::nullopt;
    TRealDevice Device;
    Device.URI = GateURI.substr(PrefixBytes);
    const size_t Colon = Device.URI.find(':');
    if (Colon == std::string::npos || Colon == 0) return std::nullopt;
    Device.Scheme = Device.URI.substr(0, Colon);
    for (const char C : Device.Scheme)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '+' && C != '-' && C != '.')
            return std::nullopt;
    // The gate before itself would ask twice and run nothing.
    if (Device.Scheme == "quorvel") return std::nullopt;
    return Device;
}

std::string SanitizedURI(const std::string& URI) {
    const size_t Slashes = URI.find("://");
    if (Slashes == std::string::npos) return URI;
    const size_t HostStart = Slashes + 3;
    const size_t PathStart = URI.find('/', HostStart);
    const size_t At = URI.rfind('@', PathStart == std::string::npos ? std::string::npos : PathStart);
    if (At == std::string::npos || At < HostStart) return URI;
    const size_t Colon = URI.find(':', HostStart);
    if (Colon == std::string::npos || Colon > At) return URI;
    return URI.substr(0, Colon) + URI.substr(At);
}

// The stat mode bits decide: a backend that others may not execute is run as root.
bool BackendRunsAsRoot(mode_t Mode) { return (Mode & S_IXOTH) == 0; }

// Arguments are argv[1] onward: job-id, user, title, copies, options and an optional file. A job
// ID of 0 or one with trailing text throws; copies that are unreadable or below 1 become 1.
TGateRequest GateRequestFrom(const std::vector<std::string>& Arguments, const std::string& Queue,
                             const TRealDevice& Device) {
    if (Arguments.size() < 5 || Arguments.size() > 6)
        throw EGateError("Usage: quorvel job-id user title copies options [file]");
    TGateRequest Request;
    const std::string& Job = Arguments[0];
    const auto [end, error] = std::from_chars(Job.data(), Job.data() + Job.size(), Request.JobID);
    if (Job.empty() || error != std::errc() || end != Job.data() + Job.size() || Request.JobID == 0)
        throw EGateError("Not a job number: \"" + Job + "\"");
    Request.User = Arguments[1];
    Request.Title = CutText(Arguments[2], MaxTitleBytes);
    const std::string& Copies = Arguments[3];
    int32_t Count = 0;
    const auto [copiesEnd, copiesError] =
        std::from_chars(Copies.data(), Copies.data() + Copies.size(), Count);
    Request.Copies =
        copiesError == std::errc() && copiesEnd == Copies.data() + Copies.size() && Count >= 1 ? Count : 1;
    Request.Options = Arguments[4];
    Request.Queue = Queue;
    Request.DeviceURI = SanitizedURI(Device.URI);
    return Request;
}

int RunGateBackend(int Argc, char** Argv) {
    // With SIGPIPE ignored, a closed socket gives a write error instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    if (Argc == 1) {
        // Device discovery (lpinfo -v): the scheme, for a URI written by hand.
        std::puts("network quorvel \"Unknown\" \"Quorvel quota gate\"");
        return CupsBackendOK;
    }
    if (Argc < 6 || Argc > 7) {
        std::fputs("Usage: quorvel job-id user title copies options [file]\n", stderr);
        return CupsBackendFailed;
    }
    // DEVICE_URI is preferred because argv[0] may have had its password removed.
    const std::string GateURI = EnvOr("DEVICE_URI", Argv[0]);
    const std::optional<TRealDevice> Device = RealDeviceOf(GateURI);
    if (!Device) {
        Say("ERROR", "Not a quota gate device URI: \"" + SanitizedURI(GateURI) + "\"");
        return CupsBackendFailed;
    }
    const std::string Queue = EnvOr("PRINTER", "");
    const std::string Folder = EnvOr("QUORVEL_GATE_DIR", DefaultGateFolder);
    TGateRequest Request;
    try {
        // Bad job arguments cancel the job, while a bad device URI above fails the backend.
        Request = GateRequestFrom(std::vector<std::string>(Argv + 1, Argv + Argc), Queue, *Device);
    } catch (const EGateError& Error) {
        return Refuse(Error.Message());
    }

    TGateAnswer Answer;
    try {
        // Only an unreachable service falls back to the queue's down policy; any other gate error
        // refuses the job.
        Answer = AskGate(GateSocketPath(Folder), Request, AnswerTimeout());
    } catch (const EGateUnreachable& Error) {
        Say("DEBUG", "Quota service: " + Error.Message());
        const TGatePolicies Policies = ReadGatePolicies(Folder);
        for (const std::string& Problem : Policies.Problems) Say("WARNING", "Gate policies: " + Problem);
        switch (Policies.For(Queue).Down) {
            case TGateDownPolicy::Allow:
                Say("INFO", "Quota service unavailable; printing without a quota check");
                return EndAs(RunRealBackend(Argv, Argc, *Device));
            case TGateDownPolicy::Hold:
                return Hold("Quota service unavailable; job held");
            default:
                return Refuse("Quota service unavailable");
        }
    } catch (const EGateError& Error) {
        return Refuse("Quota check failed: " + Error.Message());
    }

    switch (Answer.Verdict) {
        case TGateVerdict::Allow:
            break;
        case TGateVerdict::Hold:
            return Hold(Answer.Reason.empty() ? "Job held by the quota service" : Answer.Reason);
        default:
            return Refuse(Answer.Reason.empty() ? "Job refused by the quota service" : Answer.Reason);
    }
    const TRealRun Run = RunRealBackend(Argv, Argc, *Device);
    TGateOutcome Outcome;
    Outcome.Ticket = Answer.Ticket;
    Outcome.JobID = Request.JobID;
    Outcome.Queue = Queue;
    Outcome.ExitStatus = Run.Reported;
    try {
        // A failure to report only warns; the exit still mirrors the real backend.
        TellGate(GateSocketPath(Folder), Outcome, OutcomeTimeout);
    } catch (const EGateError& Error) {
        Say("WARNING", "Quota service not told how the job ended: " + Error.Message());
    }
    return EndAs(Run);
}
