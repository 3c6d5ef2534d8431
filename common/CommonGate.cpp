/*
 * Turns gate messages into length-prefixed frames and back, and carries one frame at a time over a
 * Unix stream socket within a deadline. EncodeGateMessage writes the record's fields with TWriter
 * into a payload and puts the eight-byte header in front. ReceiveGateMessage reads that header and
 * checks it with GatePayloadBytes before reading the announced payload, and DecodeGateMessage
 * rebuilds the record with TReader, which refuses short or overlong input. Sending and receiving
 * wait through WaitFor, so one timeout bounds a whole frame. AskGate and TellGate each open a
 * fresh connection with ConnectGate for a single exchange.
 */
#include "CommonGate.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace {

// The first two header bytes; a frame starting otherwise is refused as not a gate message.
constexpr char Magic0 = 'Q', Magic1 = 'G';
// Kinds on the wire; 0 is none, so a zeroed frame is no message.
constexpr uint8_t KindRequest = 1, KindAnswer = 2, KindOutcome = 3;
// Verdicts on the wire; 0 is none, so a zeroed byte is no Allow.
constexpr uint8_t WireAllow = 1, WireDeny = 2, WireHold = 3;

// Appends fields to one growing buffer, most significant byte first.
class TWriter {
public:
    void U8(uint8_t Value) { FOut.push_back(static_cast<char>(Value)); }
    void U32(uint32_t Value) {
        // Example: 0x01020304 is appended as the bytes 01 02 03 04.
        for (int Shift = 24; Shift >= 0; Shift -= 8) U8(static_cast<uint8_t>(Value >> Shift));
    }
    void U64(uint64_t Value) {
        U32(static_cast<uint32_t>(Value >> 32));
        U32(static_cast<uint32_t>(Value));
    }
    void I32(int32_t Value) { U32(static_cast<uint32_t>(Value)); }
    void Text(const std::string& Value) {
        // Checked per text so no length can overflow its four-byte prefix; the whole payload is
        // checked again in EncodeGateMessage.
        if (Value.size() > GateMaxPayloadBytes)
            throw EGateProtocolError("Gate message too long: a text of " + std::to_string(Value.size()) +
                                     " bytes");
        U32(static_cast<uint32_t>(Value.size()));
        FOut += Value;
    }
    std::string& Out() { return FOut; }

private:
    std::string FOut;
};

// Reads fields in order from a view it does not own, so the frame must outlive the reader; every
// read checks the bytes left first.
class TReader {
public:
    explicit TReader(std::string_view In) : FIn(In) {}
    uint8_t U8() {
        Need(1, "a byte");
        return static_cast<uint8_t>(FIn[FPos++]);
    }
    uint32_t U32() {
        Need(4, "a number");
        uint32_t Value = 0;
        for (int I = 0; I < 4; ++I) Value = (Value << 8) | static_cast<uint8_t>(FIn[FPos++]);
        return Value;
    }
    uint64_t U64() {
        // The high half is read in its own statement because two U32 calls inside one expression
        // would run in no defined order.
        const uint64_t High = U32();
        return (High << 32) | U32();
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::string Text() {
        const uint32_t Length = U32();
        // A length beyond the bytes left throws before any string is built, so a huge announced
        // length allocates nothing.
        Need(Length, "a text");
        std::string Value(FIn.substr(FPos, Length));
        FPos += Length;
        return Value;
    }
    // Called after the last field so trailing bytes make the message malformed instead of being
    // ignored.
    void End() const {
        if (FPos != FIn.size())
            throw EGateProtocolError("Malformed gate message: " + std::to_string(FIn.size() - FPos) +
                                     " bytes after its last field");
    }

private:
    void Need(size_t Bytes, const char* What) const {
        // FPos never passes FIn.size(), so the subtraction cannot wrap.
        if (FIn.size() - FPos < Bytes)
            throw EGateProtocolError(std::string("Malformed gate message: cut short in ") + What);
    }
    std::string_view FIn;
    size_t FPos = 0;
};

// The kind byte follows the variant's alternative; anything that is neither a request nor an
// answer is an outcome.
uint8_t KindOf(const TGateMessage& Message) {
    return std::visit(
        [](const auto& Record) -> uint8_t {
            using T = std::decay_t<decltype(Record)>;
            if constexpr (std::is_same_v<T, TGateRequest>) return KindRequest;
            if constexpr (std::is_same_v<T, TGateAnswer>) return KindAnswer;
            return KindOutcome;
        },
        Message);
}

void WritePayload(TWriter& W, const TGateRequest& R) {
    // The same check ReadRequest makes, so a sender cannot emit a request its receiver will
    // refuse.
    if (R.Copies < 1) throw EGateProtocolError("Gate request with " + std::to_string(R.Copies) + " copies");
    W.U32(R.JobID);
    W.Text(R.User);
    W.Text(R.Title);
    W.I32(R.Copies);
    W.Text(R.Options);
    W.Text(R.Queue);
    W.Text(R.DeviceURI);
}

void WritePayload(TWriter& W, const TGateAnswer& A) {
    // Any verdict other than Allow and Hold goes on the wire as Deny.
    W.U8(A.Verdict == TGateVerdict::Allow  ? WireAllow
         : A.Verdict == TGateVerdict::Hold ? WireHold
                                           : WireDeny);
    W.Text(A.Reason);
    W.U64(A.Ticket);
}

void WritePayload(TWriter& W, const TGateOutcome& O) {
    W.U64(O.Ticket);
    W.U32(O.JobID);
    W.Text(O.Queue);
    W.I32(O.ExitStatus);
}

// Fields are read in exactly the order WritePayload writes them; changing one side means changing
// the other and GateProtocolVersion.
TGateRequest ReadRequest(TReader& R) {
    TGateRequest Request;
    Request.JobID = R.U32();
    Request.User = R.Text();
    Request.Title = R.Text();
    Request.Copies = R.I32();
    Request.Options = R.Text();
    Request.Queue = R.Text();
    Request.DeviceURI = R.Text();
    if (Request.Copies < 1)
        throw EGateProtocolError("Malformed gate request: " + std::to_string(Request.Copies) + " copies");
    return Request;
}

TGateAnswer ReadAnswer(TReader& R) {
    TGateAnswer Answer;
    const uint8_t Verdict = R.U8();
    // An unknown byte, a zeroed 0 included, throws instead of taking a default, so a damaged
    // answer never reads as Allow.
    if (Verdict == WireAllow)
        Answer.Verdict = TGateVerdict::Allow;
    else if (Verdict == WireDeny)
        Answer.Verdict = TGateVerdict::Deny;
    else if (Verdict == WireHold)
        Answer.Verdict = TGateVerdict::Hold;
    else
        throw EGateProtocolError("Malformed gate answer: unknown verdict " + std::to_string(Verdict));
    Answer.Reason = R.Text();
    Answer.Ticket = R.U64();
    return Answer;
}

// The outcome's fields have no range check; a negative exit status is valid.
TGateOutcome ReadOutcome(TReader& R) {
    TGateOutcome Outcome;
    Outcome.Ticket = R.U64();
    Outcome.JobID = R.U32();
    Outcome.Queue = R.Text();
    Outcome.ExitStatus = R.I32();
    return Outcome;
}

using TClock = std::chrono::steady_clock;

// Waits for the socket until the deadline; false when the time ran out.
bool WaitFor(int Socket, short Events, TClock::time_point Deadline) {
    for (;;) {
        // The time left is recomputed each pass, so interrupted or sliced polls never extend the
        // deadline.
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        if (Left.count() <= 0) return false;
        pollfd Poll{Socket, Events, 0};
        // Each poll waits at most 60 s and the loop takes the rest; a timed-out poll loops back
        // and ends at the deadline check.
        const int Ready = ::poll(&Poll, 1, static_cast<int>(std::min<int64_t>(Left.count(), 60000)));
        if (Ready > 0) return true;
        if (Ready < 0 && errno != EINTR)
            throw EGateUnreachable(std::string("Gate socket: ") + std::strerror(errno));
    }
}

std::string Seconds(std::chrono::milliseconds Timeout) {
    // Rounds up for the message: 1500 ms reads "2 s", 500 ms "1 s".
    return std::to_string((Timeout.count() + 999) / 1000) + " s";
}

// Reads exactly Bytes into Out; answers how many came before the peer closed.
size_t ReadFully(int Socket, char* Out, size_t Bytes, TClock::time_point Deadline,
                 std::chrono::milliseconds Timeout) {
    size_t Done = 0;
    while (Done < Bytes) {
        if (!WaitFor(Socket, POLLIN, Deadline))
            throw EGateUnreachable("No gate message within " + Seconds(Timeout));
        const ssize_t Got = ::recv(Socket, Out + Done, Bytes - Done, 0);
        // The peer closed: the short count is returned so the caller can tell a clean close from a
        // cut frame.
        if (Got == 0) break;
        if (Got < 0) {
            // Readiness without data yet, or an interrupt, just waits again.
            if (errno == EINTR || errno == EAGAIN) continue;
            throw EGateUnreachable(std::string("Gate socket: ") + std::strerror(errno));
        }
        Done += static_cast<size_t>(Got);
    }
    return Done;
}

}  // namespace

std::string EncodeGateMessage(const TGateMessage& Message) {
    TWriter Payload;
    // The payload is built first because the header must carry its length.
    std::visit([&](const auto& Record) { WritePayload(Payload, Record); }, Message);
    if (Payload.Out().size() > GateMaxPayloadBytes)
        throw EGateProtocolError("Gate message too long: " + std::to_string(Payload.Out().size()) +
                                 " bytes, at most " + std::to_string(GateMaxPayloadBytes));
    TWriter Frame;
    // Header: two magic bytes, version, kind, four-byte length, GateHeaderBytes in all. Example:
    // an outcome with queue "lp" has a payload of 8 + 4 + (4 + 2) + 4 = 22 bytes and a 30-byte
    // frame.
    Frame.U8(Magic0);
    Frame.U8(Magic1);
    Frame.U8(GateProtocolVersion);
    Frame.U8(KindOf(Message));
    Frame.U32(static_cast<uint32_t>(Payload.Out().size()));
    Frame.Out() += Payload.Out();
    return std::move(Frame.Out());
}

// Only the first eight bytes are inspected, so a whole frame may be passed.
size_t GatePayloadBytes(std::string_view Header) {
    if (Header.size() < GateHeaderBytes)
        throw EGateProtocolError("Malformed gate message: cut short in its header");
    if (Header[0] != Magic0 || Header[1] != Magic1) throw EGateProtocolError("Not a gate message");
    const uint8_t Version = static_cast<uint8_t>(Header[2]);
    if (Version != GateProtocolVersion)
        throw EGateProtocolError("Gate message of version " + std::to_string(Version) + ", expected " +
                                 std::to_string(GateProtocolVersion));
    const uint8_t Kind = static_cast<uint8_t>(Header[3]);
    if (Kind != KindRequest && Kind != KindAnswer && Kind != KindOutcome)
        throw EGateProtocolError("Gate message of unknown kind " + std::to_string(Kind));
    // The payload length sits in bytes 4 to 7.
    TReader Length(Header.substr(4, 4));
    const uint32_t Bytes = Length.U32();
    if (Bytes > GateMaxPayloadBytes)
        throw EGateProtocolError("Gate message too long: " + std::to_string(Bytes) + " bytes, at most " +
                                 std::to_string(GateMaxPayloadBytes));
    return Bytes;
}

TGateMessage DecodeGateMessage(std::string_view Frame) {
    // The frame must be exactly the header plus the announced payload, neither shorter nor longer.
    const size_t Bytes = GatePayloadBytes(Frame);
    if (Frame.size() < GateHeaderBytes + Bytes) throw EGateProtocolError("Malformed gate message: cut short");
    if (Frame.size() > GateHeaderBytes + Bytes)
        throw EGateProtocolError(
            "Malformed gate message: " + std::to_string(Frame.size() - GateHeaderBytes - Bytes) +
            " bytes after its end");
    TReader R(Frame.substr(GateHeaderBytes));
    TGateMessage Message;
    // GatePayloadBytes already refused unknown kinds, so the default case is only ever the outcome
    // kind.
    switch (static_cast<uint8_t>(Frame[3])) {
        case KindRequest:
            Message = ReadRequest(R);
            break;
        case KindAnswer:
            Message = ReadAnswer(R);
            break;
        default:
            Message = ReadOutcome(R);
            break;
    }
    R.End();
    return Message;
}

void SendGateMessage(int Socket, const TGateMessage& Message, std::chrono::milliseconds Timeout) {
    const std::string Frame = EncodeGateMessage(Message);
    // The deadline is fixed once, so a peer taking bytes slowly cannot stretch the whole send
    // beyond Timeout.
    const auto Deadline = TClock::now() + Timeout;
    size_t Done = 0;
    while (Done < Frame.size()) {
        if (!WaitFor(Socket, POLLOUT, Deadline))
            throw EGateUnreachable("Gate message not taken within " + Seconds(Timeout));
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t Sent = ::send(Socket, Frame.data() + Done, Frame.size() - Done, MSG_NOSIGNAL);
        if (Sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw EGateUnreachable(std::string("Gate socket: ") + std::strerror(errno));
        }
        Done += static_cast<size_t>(Sent);
    }
}

TGateMessage ReceiveGateMessage(int Socket, std::chrono::milliseconds Timeout) {
    // One deadline covers both header and payload.
    const auto Deadline = TClock::now() + Timeout;
    std::string Frame(GateHeaderBytes, '\0');
    const size_t Got = ReadFully(Socket, Frame.data(), GateHeaderBytes, Deadline, Timeout);
    // Nothing at all means nobody answered; a partial header is a broken frame.
    if (Got == 0) throw EGateUnreachable("The gate connection closed without a message");
    if (Got < GateHeaderBytes) throw EGateProtocolError("Malformed gate message: cut short in its header");
    // The header is checked before the buffer grows, so at most GateMaxPayloadBytes are ever
    // allocated for a payload.
    const size_t Bytes = GatePayloadBytes(Frame);
    Frame.resize(GateHeaderBytes + Bytes);
    if (ReadFully(Socket, Frame.data() + GateHeaderBytes, Bytes, Deadline, Timeout) < Bytes)
        throw EGateProtocolError("Malformed gate message: cut short");
    return DecodeGateMessage(Frame);
}

std::string GateSocketPath(const std::string& Folder) { return Folder + "/" + GateSocketName; }

TUniqueFd ConnectGate(const std::string& SocketPath) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The >= leaves room for the terminating NUL, which memcpy copies along with the path.
    if (SocketPath.size() >= sizeof(Address.sun_path))
        throw EGateUnreachable("Gate socket path too long: " + SocketPath);
    std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    // Close-on-exec keeps the socket out of programs this process starts.
    TUniqueFd Socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!Socket.Valid()) throw EGateUnreachable(std::string("Gate socket: ") + std::strerror(errno));
    int Result;
    do {
        Result = ::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    } while (Result < 0 && errno == EINTR);
    if (Result < 0) throw EGateUnreachable("Cannot connect to " + SocketPath + ": " + std::strerror(errno));
    return Socket;
}

TGateAnswer AskGate(const std::string& SocketPath, const TGateRequest& Request,
                    std::chrono::milliseconds Timeout) {
    // One connection per request: the request goes out and exactly one reply is read.
    const TUniqueFd Socket = ConnectGate(SocketPath);
    SendGateMessage(Socket.Get(), Request, Timeout);
    TGateMessage Reply = ReceiveGateMessage(Socket.Get(), Timeout);
    // A well-formed reply of another kind is still a protocol error.
    if (auto* Answer = std::get_if<TGateAnswer>(&Reply)) return std::move(*Answer);
    throw EGateProtocolError("The gate answered with another kind of message");
}

// Only sends; no reply is read.
void TellGate(const std::string& SocketPath, const TGateOutcome& Outcome, std::chrono::milliseconds Timeout) {
    const TUniqueFd Socket = ConnectGate(SocketPath);
    SendGateMessage(Socket.Get(), Outcome, Timeout);
}

// Any verdict other than Allow and Hold is named "deny", as WritePayload sends it.
const char* GateVerdictName(TGateVerdict Verdict) {
    switch (Verdict) {
        case TGateVerdict::Allow:
            return "allow";
        case TGateVerdict::Hold:
            return "hold";
        default:
            return "deny";
    }
}
