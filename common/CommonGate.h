#pragma once
// The gate's protocol: the CUPS backend `quorvel` asks the running service
// whether a job may print (TGateRequest -> TGateAnswer) and, when it printed,
// tells how the real backend ended (TGateOutcome). One message each way per
// connection on the Unix socket "<gate folder>/gate.sock".
//
// A message on the wire is a frame:
//   "QG"  version (1 byte)  kind (1 byte)  payload length (4 bytes)  payload
// Integers are big-endian; a string is its length (4 bytes) and its bytes;
// the payload holds the record's fields in declaration order and nothing
// after them. A frame of another version, of an unknown kind, longer than
// GateMaxPayloadBytes, cut short, with trailing bytes or with a value out of
// range is refused with EGateProtocolError: it never reads as an Allow.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "CommonException.h"
#include "CommonUniqueFd.h"

struct TGateRequest {       // backend -> service, once per job
    uint32_t JobID = 0;     // argv[1]
    std::string User;       // argv[2]
    std::string Title;      // argv[3]
    int32_t Copies = 1;     // argv[4]
    std::string Options;    // argv[5] (CUPS option string)
    std::string Queue;      // env PRINTER
    std::string DeviceURI;  // env DEVICE_URI without the "quorvel:" prefix
    bool operator==(const TGateRequest&) const = default;
};

enum class TGateVerdict { Allow, Deny, Hold };

struct TGateAnswer {
    TGateVerdict Verdict = TGateVerdict::Deny;
    std::string Reason;
    uint64_t Ticket = 0;
    bool operator==(const TGateAnswer&) const = default;
};

struct TGateOutcome {  // backend -> service after the real backend ended (Allow only)
    uint64_t Ticket = 0;
    uint32_t JobID = 0;
    std::string Queue;
    int32_t ExitStatus = 0;  // the real backend's exit status; minus the signal number when a signal ended it
    bool operator==(const TGateOutcome&) const = default;
};

// The status the service's Finished is given for an Allow the backend never
// got (it had gone, e.g. its job was cancelled while it waited): nothing
// printed under that ticket.
constexpr int32_t GateAnswerNotDelivered = -1000;

using TGateMessage = std::variant<TGateRequest, TGateAnswer, TGateOutcome>;

// Any failure of the gate's conversation.
class EGateError : public Exception {
    using Exception::Exception;
};
// A frame that cannot be read (see above), or a message of the wrong kind.
class EGateProtocolError : public EGateError {
    using EGateError::EGateError;
};
// No answer at all: no socket, nobody listening, the connection closed before
// a byte came, or the time ran out.
class EGateUnreachable : public EGateError {
    using EGateError::EGateError;
};

constexpr uint8_t GateProtocolVersion = 1;
constexpr size_t GateHeaderBytes = 8;
constexpr size_t GateMaxPayloadBytes = 64 * 1024;
constexpr const char* GateSocketName = "gate.sock";
constexpr const char* GateURIPrefix = "quorvel:";
// The backend's gate folder when QUORVEL_GATE_DIR is not set.
constexpr const char* DefaultGateFolder = "/var/lib/quorvel/gate";

// The whole frame; raises EGateProtocolError when the payload would be too long.
std::string EncodeGateMessage(const TGateMessage& Message);
// The payload length the header announces, after checking the header's
// magic, version, kind and length; raises EGateProtocolError.
size_t GatePayloadBytes(std::string_view Header);
// A whole frame, header included; raises EGateProtocolError.
TGateMessage DecodeGateMessage(std::string_view Frame);

// Writes one frame before the deadline; raises EGateUnreachable.
void SendGateMessage(int Socket, const TGateMessage& Message, std::chrono::milliseconds Timeout);
// Reads one frame before the deadline: the header is checked before the
// payload is read, so an oversized frame is refused unread. Raises
// EGateUnreachable (closed before the first byte, time out, read error) or
// EGateProtocolError (malformed, closed inside the frame).
TGateMessage ReceiveGateMessage(int Socket, std::chrono::milliseconds Timeout);

// The socket in a gate folder.
std::string GateSocketPath(const std::string& Folder);
// A connected, close-on-exec socket to the service; raises EGateUnreachable.
TUniqueFd ConnectGate(const std::string& SocketPath);
// One request and its answer over a new connection. Raises EGateUnreachable,
// or EGateProtocolError when what came back is not a well-formed answer.
TGateAnswer AskGate(const std::string& SocketPath, const TGateRequest& Request,
                    std::chrono::milliseconds Timeout);
// Sends the outcome over a new connection; raises EGateError.
void TellGate(const std::string& SocketPath, const TGateOutcome& Outcome, std::chrono::milliseconds Timeout);

const char* GateVerdictName(TGateVerdict Verdict);
