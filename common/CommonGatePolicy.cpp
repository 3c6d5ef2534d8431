/*
 * Keeps the gate policy of each print queue in a text file in the gate folder, one line per queue,
 * and reads it back tolerantly. ParseGatePolicies turns text into TGatePolicies, recording a
 * numbered problem and the raw line for each line it cannot read instead of failing;
 * FormatGatePolicies writes the inverse and keeps unread lines as comments. Writers read the file,
 * change one queue and replace the whole file through a temporary file and a rename, one at a time
 * within this process. A file that could not be read is never overwritten.
 */
#include "CommonGatePolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "CommonGate.h"

namespace {

// Heads every written file; the parser skips '#' lines.
constexpr const char* Header =
    "# Quorvel gate policies, one queue a line, written by the service:\n"
    "# QUEUE down=allow|hold|deny counting-failure=deny|charge-after\n";

// Accepts 1 to 127 bytes without spaces, control characters, DEL, '/', '#' or '\\', so a name is
// always one word on its line.
bool ValidQueueName(const std::string& Queue) {
    if (Queue.empty() || Queue.size() > 127) return false;
    for (const char C : Queue) {
        const auto U = static_cast<unsigned char>(C);
        if (U <= ' ' || U == 0x7f || C == '/' || C == '#' || C == '\\') return false;
    }
    return true;
}

std::optional<TGateDownPolicy> DownFrom(const std::string& Value) {
    if (Value == "allow") return TGateDownPolicy::Allow;
    if (Value == "hold") return TGateDownPolicy::Hold;
    if (Value == "deny") return TGateDownPolicy::Deny;
    return std::nullopt;
}

std::optional<TGateCountFailurePolicy> CountFailureFrom(const std::string& Value) {
    if (Value == "deny") return TGateCountFailurePolicy::Deny;
    if (Value == "charge-after") return TGateCountFailurePolicy::ChargeAfter;
    return std::nullopt;
}

// One queue's line; the problem's text when it cannot be read.
std::optional<std::string> ParseLine(const std::string& Line, TGatePolicies& Into) {
    std::istringstream Words(Line);
    std::string Queue, Word;
    Words >> Queue;
    if (!ValidQueueName(Queue)) return "not a queue name: \"" + Queue + "\"";
    // A second line for the same queue is a problem; the first line's policy stays.
    if (Into.Queues.count(Queue)) return "queue " + Queue + " named twice";
    TGatePolicy Policy;
    bool Down = false, Failure = false;
    // Each key may appear once: a repeat falls to the last branch as unexpected. Keys left out
    // keep TGatePolicy's defaults.
    while (Words >> Word) {
        const size_t Equals = Word.find('=');
        const std::string Key = Word.substr(0, Equals);
        // A word without '=' has an empty value and is reported as an unknown policy.
        const std::string Value = Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
        if (Key == "down" && !Down) {
            const auto Read = DownFrom(Value);
            if (!Read) return "queue " + Queue + ": unknown down policy \"" + Value + "\"";
            Policy.Down = *Read;
            Down = true;
        } else if (Key == "counting-failure" && !Failure) {
            const auto Read = CountFailureFrom(Value);
            if (!Read) return "queue " + Queue + ": unknown counting-failure policy \"" + Value + "\"";
            Policy.CountFailure = *Read;
            Failure = true;
        } else {
            return "queue " + Queue + ": unexpected \"" + Word + "\"";
        }
    }
    // Only a line read to its end enters the map, so a bad line leaves no half-set policy.
    Into.Queues[Queue] = Policy;
    return std::nullopt;
}

// Writers of this process take turns; the rename keeps readers safe.
std::mutex& WriteMutex() {
    static std::mutex Mutex;
    return Mutex;
}

void Replace(const std::string& Folder, const TGatePolicies& Policies) {
    // Problems is never empty here, because every path of ReadGatePolicies that clears FileRead
    // records a problem.
    if (!Policies.FileRead) throw EGateError("Gate policies not changed: " + Policies.Problems.front());
    const std::string Path = GatePolicyPath(Folder);
    // The temporary file sits beside the target, so the rename replaces the file in one step and
    // readers see either the old or the new file whole.
    const std::string Temporary = Path + ".new";
    const std::string Text = FormatGatePolicies(Policies);
    const TUniqueFd File(::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    auto Fail = [&](const char* What) {
        // errno is saved first because unlink may change it.
        const int Error = errno;
        ::unlink(Temporary.c_str());
        throw EGateError(std::string("Cannot ") + What + " the gate policies " + Path + ": " +
                         std::strerror(Error));
    };
    if (!File.Valid()) Fail("write");
    // The mode asked for is cut by the umask; readers other than root need it.
    if (::fchmod(File.Get(), 0644) != 0) Fail("write");
    size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t Wrote = ::write(File.Get(), Text.data() + Done, Text.size() - Done);
        if (Wrote < 0) {
            if (errno == EINTR) continue;
            Fail("write");
        }
        Done += static_cast<size_t>(Wrote);
    }
    // fsync before the rename so the name never points at contents not yet on disk.
    if (::fsync(File.Get()) != 0) Fail("write");
    if (::rename(Temporary.c_str(), Path.c_str()) != 0) Fail("replace");
}

}  // namespace

// A queue with no line gets the default policy.
TGatePolicy TGatePolicies::For(const std::string& Queue) const {
    const auto Found = Queues.find(Queue);
    return Found == Queues.end() ? TGatePolicy() : Found->second;
}

std::string GatePolicyPath(const std::string& Folder) { return Folder + "/" + GatePolicyFileName; }

const char* GateDownPolicyName(TGateDownPolicy Policy) {
    switch (Policy) {
        case TGateDownPolicy::Hold:
            return "hold";
        case TGateDownPolicy::Deny:
            return "deny";
        default:
            return "allow";
    }
}

const char* GateCountFailurePolicyName(TGateCountFailurePolicy Policy) {
    return Policy == TGateCountFailurePolicy::Deny ? "deny" : "charge-after";
}

std::string FormatGatePolicies(const TGatePolicies& Policies) {
    std::string Text = Header;
    // Example line: "lp down=hold counting-failure=deny".
    for (const auto& [queue, policy] : Policies.Queues)
        Text += queue + " down=" + GateDownPolicyName(policy.Down) +
                " counting-failure=" + GateCountFailurePolicyName(policy.CountFailure) + "\n";
    // Unread lines survive as comments so their text is not lost, though they are no longer read
    // as policies.
    for (const std::string& Line : Policies.Unread) Text += "# unreadable: " + Line + "\n";
    return Text;
}

TGatePolicies ParseGatePolicies(const std::string& Text) {
    TGatePolicies Policies;
    std::istringstream Lines(Text);
    std::string Line;
    int Number = 0;
    while (std::getline(Lines, Line)) {
        ++Number;
        // Drops the carriage return of CRLF line endings.
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        const size_t First = Line.find_first_not_of(" \t");
        // Blank and comment lines still count, so reported line numbers match the file.
        if (First == std::string::npos || Line[First] == '#') continue;
        if (const auto Problem = ParseLine(Line, Policies)) {
            Policies.Problems.push_back("line " + std::to_string(Number) + ": " + *Problem);
            Policies.Unread.push_back(Line);
        }
    }
    return Policies;
}

TGatePolicies ReadGatePolicies(const std::string& Folder) {
    const std::string Path = GatePolicyPath(Folder);
    std::ifstream File(Path, std::ios::binary);
    if (!File) {
        // No file means no policies, not a problem.
        if (errno == ENOENT) return {};
        TGatePolicies Broken;
        Broken.FileRead = false;
        Broken.Problems.push_back("cannot read " + Path + ": " + std::strerror(errno));
        return Broken;
    }
    std::string Text;
    char Buffer[4096];
    // The last short chunk makes read fail but leaves gcount above zero, so it is still appended.
    while (File.read(Buffer, sizeof Buffer) || File.gcount() > 0) {
        Text.append(Buffer, static_cast<size_t>(File.gcount()));
        // An oversized file is marked unread, which also stops writers from replacing it.
        if (Text.size() > GatePolicyMaxBytes) {
            TGatePolicies Broken;
            Broken.FileRead = false;
            Broken.Problems.push_back(Path + " is larger than " + std::to_string(GatePolicyMaxBytes) +
                                      " bytes");
            return Broken;
        }
    }
    if (File.bad()) {
        TGatePolicies Broken;
        Broken.FileRead = false;
        Broken.Problems.push_back("cannot read " + Path);
        return Broken;
    }
    TGatePolicies Policies = ParseGatePolicies(Text);
    // Each problem is prefixed with the file's path.
    for (std::string& Problem : Policies.Problems) Problem = Path + ", " + Problem;
    return Policies;
}

void WriteGatePolicy(const std::string& Folder, const std::string& Queue, const TGatePolicy& Policy) {
    // Checked before reading so a name that could not be read back is never written.
    if (!ValidQueueName(Queue)) throw EGateError("Not a queue name: \"" + Queue + "\"");
    // Read, change and replace happen under one lock, so two writers in this process cannot lose
    // each other's change.
    std::lock_guard Lock(WriteMutex());
    TGatePolicies Policies = ReadGatePolicies(Folder);
    Policies.Queues[Queue] = Policy;
    Replace(Folder, Policies);
}

void RemoveGatePolicy(const std::string& Folder, const std::string& Queue) {
    std::lock_guard Lock(WriteMutex());
    TGatePolicies Policies = ReadGatePolicies(Folder);
    // Nothing removed and no unread lines leaves the file untouched; with unread lines it is
    // rewritten, which turns them into comments.
    if (Policies.Queues.erase(Queue) == 0 && Policies.Unread.empty()) return;
    Replace(Folder, Policies);
}
