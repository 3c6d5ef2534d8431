#pragma once
// What the gate does for a queue when the service cannot decide: one line a
// queue in "<gate folder>/policies", written by the service when it puts a
// queue under the gate and read by the backend `quorvel` (as root, without
// the service):
//   # comment
//   Office down=hold counting-failure=deny
// A queue without a line, and a line that cannot be read, get the defaults
// (down=allow counting-failure=charge-after); what could not be read is
// reported in Problems.
#include <map>
#include <string>
#include <vector>

// The service cannot be reached: print anyway, hold the job, or cancel it.
enum class TGateDownPolicy { Allow, Hold, Deny };
// The service cannot count the document: cancel the job, or print it and
// charge what the printer reports afterwards.
enum class TGateCountFailurePolicy { Deny, ChargeAfter };

struct TGatePolicy {
    TGateDownPolicy Down = TGateDownPolicy::Allow;
    TGateCountFailurePolicy CountFailure = TGateCountFailurePolicy::ChargeAfter;
    bool operator==(const TGatePolicy&) const = default;
};

struct TGatePolicies {
    std::map<std::string, TGatePolicy> Queues;
    std::vector<std::string> Problems;  // one text per line or file that could not be read
    std::vector<std::string> Unread;    // the lines that could not be read, as they were
    bool FileRead = true;               // false: the file as a whole could not be read

    // The queue's policy; the defaults for a queue without one.
    TGatePolicy For(const std::string& Queue) const;
};

constexpr const char* GatePolicyFileName = "policies";
constexpr size_t GatePolicyMaxBytes = 1024 * 1024;

std::string GatePolicyPath(const std::string& Folder);

const char* GateDownPolicyName(TGateDownPolicy Policy);
const char* GateCountFailurePolicyName(TGateCountFailurePolicy Policy);

// The file's text; Unread lines are kept as comments, so nothing is lost.
std::string FormatGatePolicies(const TGatePolicies& Policies);
TGatePolicies ParseGatePolicies(const std::string& Text);
// A missing file is no policy and no problem; an unreadable or oversized one
// is no policy and a problem.
TGatePolicies ReadGatePolicies(const std::string& Folder);
// Sets or removes one queue's line; the file is replaced at once (written
// beside it and renamed), mode 0644. Raises EGateError for a queue name CUPS
// would not give (empty, spaces, '/', '#', control characters), a file that
// could not be read as a whole (it is left as it is) or a failed write.
void WriteGatePolicy(const std::string& Folder, const std::string& Queue, const TGatePolicy& Policy);
void RemoveGatePolicy(const std::string& Folder, const std::string& Queue);
