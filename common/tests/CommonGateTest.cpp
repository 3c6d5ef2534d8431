// The gate's wire form: every message survives encoding and decoding, and
// whatever else arrives (cut short, too long, another version or kind, bytes
// after the end, values out of range, noise) is refused, never read as an
// Allow. Also over a socket pair, where the header is checked before the
// payload is read.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>
#include <thread>

#include "CommonGate.h"

namespace {

// JobID is the largest 32-bit value and the title ends in multi-byte UTF-8, so encoding must keep
// the full range and the raw bytes.
TGateRequest SampleRequest() {
    TGateRequest R;
    R.JobID = 4294967295u;
    R.User = "alice";
    R.Title = "Quarterly report \xc3\xa9t\xc3\xa9";
    R.Copies = 2;
    R.Options = "sides=two-sided-long-edge number-up=2";
    R.Queue = "Office";
    R.DeviceURI = "ipp://127.0.0.1:8631/ipp/print";
    return R;
}

// The header is eight bytes: two magic bytes, the version, the kind, then the payload length as
// four bytes with the most significant first. The payload follows.
std::string FrameWithHeader(char M0, char M1, uint8_t Version, uint8_t Kind, uint32_t Length,
                            const std::string& Payload = std::string()) {
    std::string F{M0, M1, static_cast<char>(Version), static_cast<char>(Kind)};
    for (int Shift = 24; Shift >= 0; Shift -= 8) F.push_back(static_cast<char>(Length >> Shift));
    return F + Payload;
}

// A frame whose payload byte at Offset is replaced.
std::string Patched(std::string Frame, size_t Offset, char Value) {
    // Offset counts from the start of the frame, so offsets 0 to 7 change the header and
    // GateHeaderBytes onward change the payload.
    Frame[Offset] = Value;
    return Frame;
}

}  // namespace

TEST(CommonGate, MessagesSurviveTheWire) {
    // The third answer field holds the largest 64-bit value here, and Killed below has a negative
    // last field, so both ends of the range are encoded.
    TGateAnswer Allow{TGateVerdict::Allow, "", 18446744073709551615ull};
    TGateAnswer Deny{TGateVerdict::Deny, "Quota exceeded: 12 of 100 pages left this week", 0};
    TGateAnswer Hold{TGateVerdict::Hold, "Waiting for approval", 7};
    TGateOutcome Done{42, 17, "Office", 0};
    TGateOutcome Killed{43, 18, "", -15};
    TGateRequest Empty;
    TGateRequest Large = SampleRequest();
    // The options alone leave 200 bytes under GateMaxPayloadBytes for the other fields, so the
    // frame is close to the largest allowed.
    Large.Options = std::string(GateMaxPayloadBytes - 200, 'x');
    const TGateMessage Cases[] = {SampleRequest(), Empty, Large, Allow, Deny, Hold, Done, Killed};
    for (const TGateMessage& Message : Cases) {
        SCOPED_TRACE(Message.index());
        const std::string Frame = EncodeGateMessage(Message);
        // GatePayloadBytes reads the length field from the header, which must match what follows
        // it exactly.
        EXPECT_EQ(GatePayloadBytes(Frame), Frame.size() - GateHeaderBytes);
        EXPECT_EQ(DecodeGateMessage(Frame), Message);
    }
}

TEST(CommonGate, EveryCutFrameIsRefused) {
    for (const TGateMessage& Message :
         {TGateMessage(SampleRequest()), TGateMessage(TGateAnswer{TGateVerdict::Allow, "ok", 9}),
          TGateMessage(TGateOutcome{1, 2, "Q", 0})}) {
        const std::string Frame = EncodeGateMessage(Message);
        // Every prefix shorter than the whole frame, from zero bytes up to one byte short, must
        // throw, never decode.
        for (size_t Length = 0; Length < Frame.size(); ++Length)
            EXPECT_THROW(DecodeGateMessage(std::string_view(Frame).substr(0, Length)), EGateProtocolError)
                << "cut at " << Length << " of " << Frame.size();
    }
}

TEST(CommonGate, BadFramesAreRefused) {
    const std::string Answer = EncodeGateMessage(TGateAnswer{TGateVerdict::Allow, "", 1});
    const std::string Request = EncodeGateMessage(SampleRequest());
    TGateRequest NoCopies = SampleRequest();
    NoCopies.Copies = 0;
    // The copies field of a request: after the job, user and title.
    const size_t CopiesAt = GateHeaderBytes + 4 + 4 + 5 + 4 + SampleRequest().Title.size();
    struct TCase {
        const char* What;
        std::string Frame;
    };
    // In the cases below, CopiesAt+3 is the low byte of copies, so writing 0 there turns 2 into 0,
    // and 0x80 at CopiesAt sets the sign bit. Writing 0x7f at GateHeaderBytes+4 makes the user
    // length far larger than the payload. Lowering byte 7 makes the declared length one byte
    // short.
    const TCase Cases[] = {
        {"empty", ""},
        {"wrong magic", Patched(Answer, 0, 'X')},
        {"version 0", Patched(Answer, 2, 0)},
        {"version 2", Patched(Answer, 2, 2)},
        {"kind 0", Patched(Answer, 3, 0)},
        {"kind 4", Patched(Answer, 3, 4)},
        {"verdict 0", Patched(Answer, GateHeaderBytes, 0)},
        {"verdict 4", Patched(Answer, GateHeaderBytes, 4)},
        {"length one more than the maximum", FrameWithHeader('Q', 'G', 1, 2, GateMaxPayloadBytes + 1)},
        {"length 4 GiB", FrameWithHeader('Q', 'G', 1, 1, 0xffffffffu)},
        {"a byte after the end", Answer + "x"},
        {"length says less than the fields", Patched(Answer, 7, static_cast<char>(Answer[7] - 1))},
        {"text longer than the payload", Patched(Request, GateHeaderBytes + 4, 0x7f)},
        {"zero copies", Patched(Request, CopiesAt + 3, 0)},
        {"negative copies", Patched(Request, CopiesAt, static_cast<char>(0x80))},
    };
    for (const TCase& C : Cases) EXPECT_THROW(DecodeGateMessage(C.Frame), EGateProtocolError) << C.What;
    // The encoder refuses zero copies too, so a request the decoder would refuse is never sent.
    EXPECT_THROW(EncodeGateMessage(NoCopies), EGateProtocolError);

    TGateRequest Oversized = SampleRequest();
    Oversized.Title = std::string(GateMaxPayloadBytes, 't');
    // A title of GateMaxPayloadBytes bytes plus the other fields goes over the limit, so encoding
    // throws instead of making an oversized frame.
    EXPECT_THROW(EncodeGateMessage(Oversized), EGateProtocolError);
}

// Noise never decodes: a random frame rarely even has the magic, so the
// noise is put behind a valid header of each kind, at every length.
TEST(CommonGate, NoiseIsRefused) {
    // A fixed seed makes every run use the same noise, so any failure can be repeated.
    std::mt19937 Random(20261214);
    int Decoded = 0;
    for (int I = 0; I < 3000; ++I) {
        // Kinds 1, 2 and 3 take turns, and payload lengths run from 0 to 39 bytes.
        const uint8_t Kind = static_cast<uint8_t>(1 + I % 3);
        std::string Payload(static_cast<size_t>(Random() % 40), '\0');
        for (char& C : Payload) C = static_cast<char>(Random());
        const std::string Frame =
            FrameWithHeader('Q', 'G', 1, Kind, static_cast<uint32_t>(Payload.size()), Payload);
        try {
            const TGateMessage Message = DecodeGateMessage(Frame);
            // What does decode must be exactly what encodes to those bytes.
            EXPECT_EQ(EncodeGateMessage(Message), Frame);
            ++Decoded;
        } catch (const EGateProtocolError&) {
        }
    }
    // An answer needs its verdict byte right and two lengths to add up.
    EXPECT_LT(Decoded, 50);
}

// The code under test reads from Near, and the test writes to or closes Far, the other end of the
// same stream socket pair.
class CommonGateSocket : public ::testing::Test {
protected:
    void SetUp() override {
        int Pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair), 0);
        Near.Reset(Pair[0]);
        Far.Reset(Pair[1]);
    }
    void Write(const std::string& Bytes) {
        ASSERT_EQ(send(Far.Get(), Bytes.data(), Bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(Bytes.size()));
    }
    TUniqueFd Near, Far;
    // A short limit for cases that must end by timing out, so the loop over all cases stays quick.
    static constexpr std::chrono::milliseconds Short{300};
};

TEST_F(CommonGateSocket, MessageArrivesInPieces) {
    const std::string Frame = EncodeGateMessage(SampleRequest());
    std::thread Writer([&] {
        // Pieces of 7 bytes split even the 8-byte header, so ReceiveGateMessage has to assemble
        // the frame across several reads.
        for (size_t I = 0; I < Frame.size(); I += 7) {
            send(Far.Get(), Frame.data() + I, std::min<size_t>(7, Frame.size() - I), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const TGateMessage Got = ReceiveGateMessage(Near.Get(), std::chrono::seconds(5));
    Writer.join();
    EXPECT_EQ(Got, TGateMessage(SampleRequest()));
}

TEST_F(CommonGateSocket, EndsOfAConversation) {
    struct TCase {
        const char* What;
        std::string Sent;
        bool Close;
        bool Unreachable;  // else malformed
    };
    const std::string Frame = EncodeGateMessage(TGateAnswer{TGateVerdict::Allow, "", 5});
    const TCase Cases[] = {
        {"closed before a byte", "", true, true},
        {"nothing within the time", "", false, true},
        {"closed in the header", Frame.substr(0, 5), true, false},
        {"closed in the payload", Frame.substr(0, Frame.size() - 1), true, false},
        {"payload late", Frame.substr(0, Frame.size() - 1), false, true},
        // Refused from the header alone, without waiting for 64 KiB more.
        {"oversized header", FrameWithHeader('Q', 'G', 1, 2, GateMaxPayloadBytes + 1), false, false},
        {"other version", Patched(Frame, 2, 9), false, false},
    };
    for (const TCase& C : Cases) {
        // Calling SetUp again gives each case a fresh socket pair; Reset replaces the previous
        // descriptors.
        SetUp();
        if (!C.Sent.empty()) Write(C.Sent);
        if (C.Close) Far.Reset();
        try {
            // A close or timeout before any byte, or a timeout in the payload, must give
            // EGateUnreachable. A close partway through a frame, or a header that is already bad,
            // must give EGateProtocolError.
            ReceiveGateMessage(Near.Get(), Short);
            ADD_FAILURE() << C.What << ": a message was read";
        } catch (const EGateUnreachable&) {
            EXPECT_TRUE(C.Unreachable) << C.What;
        } catch (const EGateProtocolError&) {
            EXPECT_FALSE(C.Unreachable) << C.What;
        }
    }
}

TEST(CommonGateClient, NoServerIsUnreachable) {
    EXPECT_THROW(AskGate("/nonexistent/gate.sock", SampleRequest(), std::chrono::seconds(1)),
                 EGateUnreachable);
    // A 200-character path is longer than a Unix socket address can hold, and it is still reported
    // as unreachable rather than as some other error.
    EXPECT_THROW(ConnectGate(std::string(200, 'x')), EGateUnreachable);
    // GateSocketPath adds "gate.sock" as the last part of the folder path.
    EXPECT_EQ(GateSocketPath("/var/lib/quorvel/gate"), "/var/lib/quorvel/gate/gate.sock");
}
