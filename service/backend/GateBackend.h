#pragma once
// The CUPS backend `quorvel`: CUPS runs it (as root) for every job of a queue
// whose device URI is "quorvel:" + the real URI. It asks the service whether
// the job may print and then runs the real backend, holds the job or cancels
// it. Links only quorvel_common.
//
// Environment (cupsd gives the first four; QUORVEL_GATE_DIR comes from a
// SetEnv line of cups-files.conf when the folder is not the default):
//   DEVICE_URI        "quorvel:" + the real URI
//   PRINTER           the queue
//   CUPS_SERVERBIN    where the real backend is: <it>/backend/<scheme>
//                     (default /usr/lib/cups)
//   QUORVEL_GATE_DIR  the gate folder (default /var/lib/quorvel/gate)
//   QUORVEL_GATE_TIMEOUT  seconds to wait for the answer (default 120)
//
// Outcomes, as CUPS sees them (backend(7) exit codes):
//   Allow            the real backend's own status (or its signal); the
//                    service is told how it ended
//   Deny             "ERROR: <reason>", 5 (cancel job): the reason becomes
//                    the job's state message
//   Hold             "ERROR: <reason>", 3 (hold job)
//   no answer        (no socket, nobody listening, closed unanswered, time
//                    out) the queue's down-policy: allow, hold, or deny with
//                    "Quota service unavailable"
//   malformed answer "ERROR: Quota check failed: ...", 5: never an Allow
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "CommonGate.h"
#include "CommonGatePolicy.h"

// Exit codes of backend(7).
enum TCupsBackendStatus : int {
    CupsBackendOK = 0,
    CupsBackendFailed = 1,
    CupsBackendHold = 3,
    CupsBackendCancel = 5,
};

// The real device URI of a gate URI and its scheme.
struct TRealDevice {
    std::string URI;     // without the "quorvel:" prefix
    std::string Scheme;  // names the real backend's program
};
// Empty when the URI does not start with "quorvel:" or what follows is not
// "<scheme>:..." with a scheme of letters, digits, '+', '-' and '.'.
std::optional<TRealDevice> RealDeviceOf(const std::string& GateURI);
// The URI without the password of its user part ("ipp://bob:secret@host/" ->
// "ipp://bob@host/"), as CUPS shows device URIs.
std::string SanitizedURI(const std::string& URI);

// What CUPS does with a backend program: run it as root when others may not
// execute it (modes 0700, 0744, 0500 ...), otherwise as its backend user.
bool BackendRunsAsRoot(mode_t Mode);

// The request for the job from the backend's arguments (job-id user title
// copies options [file]) and environment; raises EGateError for arguments
// CUPS does not give.
TGateRequest GateRequestFrom(const std::vector<std::string>& Arguments, const std::string& Queue,
                             const TRealDevice& Device);

// The whole program; answers the exit status.
int RunGateBackend(int Argc, char** Argv);
