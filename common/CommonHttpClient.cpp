/*
 * Connects one TCP socket per host to a service, sends one command document per request over it
 * and reads back one HTTP/1.0 reply. Connect resolves the host and connects within
 * FConnectTimeoutMs; SendRequest serialises FWriter into FRequest, optionally compresses it, sends
 * header and body together, then ReceiveReply fills FReply, which FReader loads. Every wait also
 * polls FAbortEvent, so Abort from another thread ends a connect or receive at once. Any failure
 * in SendRequest closes the connection, so the next request needs a new Connect.
 */
#include "CommonHttpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CommonBase64.h"
#include "CommonCodePage.h"
#include "CommonHttpHeaders.h"
#include "CommonSocketErrors.h"
#include "CommonZlib.h"

namespace {

// Connects within the time (milliseconds; 0 or less waits for the system's
// own limit). 0 on success, else the errno of the failure (ETIMEDOUT when the
// time ran out).
int ConnectWithin(int Sock, const sockaddr_in& Addr, int TimeoutMs, int AbortEvent) {
    // The socket is made non-blocking only for the connect, so the wait can be bounded and
    // aborted; the original flags are put back on success at the end.
    const int Flags = fcntl(Sock, F_GETFL, 0);
    if (Flags < 0 || fcntl(Sock, F_SETFL, Flags | O_NONBLOCK) != 0) return errno;
    int Result = connect(Sock, reinterpret_cast<const sockaddr*>(&Addr), sizeof Addr);
    int Error = Result == 0 ? 0 : errno;
    // EINTR also means the connect goes on in the background, so it is waited for like
    // EINPROGRESS.
    if (Error == EINPROGRESS || Error == EINTR) {
        pollfd P[2] = {{Sock, POLLOUT, 0}, {AbortEvent, POLLIN, 0}};
        int Ready;
        do {
            // A time of 0 or less is passed as -1, which makes poll wait with no limit of its own.
            Ready = poll(P, AbortEvent >= 0 ? 2 : 1, TimeoutMs > 0 ? TimeoutMs : -1);
        } while (Ready < 0 && errno == EINTR);
        if (Ready < 0) return errno;
        if (Ready == 0) return ETIMEDOUT;
        // The abort event is checked before SO_ERROR: once it is readable the connect counts as
        // aborted, even if the socket became writable in the same poll.
        if (P[1].revents != 0) return ECONNABORTED;
        socklen_t Len = sizeof Error;
        // Writability alone does not mean success; SO_ERROR holds the connect's own result (0 when
        // it was established).
        if (getsockopt(Sock, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) return errno;
    }
    if (Error != 0) return Error;
    if (fcntl(Sock, F_SETFL, Flags) != 0) return errno;
    return 0;
}

// A send or receive that makes no progress for the time fails with EAGAIN.
void SetIdleTimeouts(int Sock, int TimeoutMs) {
    if (TimeoutMs <= 0) return;
    // Whole seconds and the remaining microseconds, e.g. 1500 ms gives {1, 500000} and the default
    // 120000 ms gives {120, 0}.
    timeval Tv{TimeoutMs / 1000, static_cast<suseconds_t>((TimeoutMs % 1000) * 1000)};
    setsockopt(Sock, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    setsockopt(Sock, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
}

// The socket's idle time-out shows as EAGAIN; the caller reports it as a
// timed-out connection.
int TimedOutAsSuch(int E) { return E == EAGAIN || E == EWOULDBLOCK ? ETIMEDOUT : E; }

}  // namespace

TCommHttpClient::TCommHttpClient(uint16_t APortNo)
    : FPortNo(APortNo), FRequest(std::make_unique<std::string>()), FReply(std::make_unique<std::string>()) {
    // Writer and reader are bound to the strings FRequest and FReply; holding those strings
    // through unique_ptr keeps their addresses fixed for the object's life.
    FWriter = std::make_unique<TCommandWriter>(*FRequest);
    FReader = std::make_unique<TCommandReader>(*FReply);
    // When eventfd fails FAbortEvent stays negative, and the waits then poll the socket alone, so
    // Abort only takes effect through FAborted at the next check.
    FAbortEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TCommHttpClient::~TCommHttpClient() {
    Disconnect();
    if (FAbortEvent >= 0) close(FAbortEvent);
}

void TCommHttpClient::Abort() {
    // The flag is set before the event is signalled, so a thread woken by the event already sees
    // FAborted.
    FAborted = true;
    if (FAbortEvent >= 0) {
        const uint64_t One = 1;
        // The event is never read in this code, so it stays readable and every later wait returns
        // at once.
        [[maybe_unused]] const ssize_t Written = write(FAbortEvent, &One, sizeof One);
    }
}

bool TCommHttpClient::WaitFor(int Socket, short Events, int TimeoutMs) {
    // Checked before the wait (an abort that came first) and after it (an abort that woke the
    // poll).
    if (FAborted) throw Exception("Connection closed");
    pollfd Waits[2] = {{Socket, Events, 0}, {FAbortEvent, POLLIN, 0}};
    int Ready;
    do {
        Ready = poll(Waits, FAbortEvent >= 0 ? 2 : 1, TimeoutMs > 0 ? TimeoutMs : -1);
    } while (Ready < 0 && errno == EINTR);
    if (FAborted) throw Exception("Connection closed");
    if (Ready < 0) throw MakeSocketError("Cannot receive response", errno);
    // False only when poll returned 0, that is, the time ran out with nothing ready.
    return Ready > 0;
}

void TCommHttpClient::SplitHostText(const std::string& AHostText, uint16_t ADefaultPort, std::string& AHost,
                                    uint16_t& APort) {
    // Only the first colon splits, e.g. "host:631" gives "host" and 631, while "host:abc" or
    // "host:70000" keep the default port.
    size_t Colon = AHostText.find(':');
    APort = ADefaultPort;
    if (Colon == std::string::npos) {
        AHost = AHostText;
        return;
    }
    AHost = AHostText.substr(0, Colon);
    long long Port = 0;
    if (ParseDecimalDigits(AHostText.substr(Colon + 1), Port) && Port <= 65535)
        APort = static_cast<uint16_t>(Port);
}

void TCommHttpClient::Connect(const std::string& AHostName) {
    Disconnect();
    std::string Host;
    uint16_t Port;
    SplitHostText(AHostName, FPortNo, Host, Port);

    // IPv4 only: both the socket and the resolver hints ask for AF_INET.
    int Sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Sock < 0) throw MakeSocketError("Cannot create socket", errno);
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    int Rc = getaddrinfo(Host.c_str(), nullptr, &Hints, &Found);
    if (Rc != 0 || !Found) {
        int N = Rc != 0 ? ResolverErrorNumber(Rc) : 11004;
        close(Sock);
        throw ESocketError(SocketErrorMessage("Cannot resolve host name", N) + " for " + Host, N);
    }
    sockaddr_in Addr{};
    // Only the first address found is used; the port comes from the host text, not from the
    // resolver.
    std::memcpy(&Addr, Found->ai_addr, sizeof Addr);
    freeaddrinfo(Found);
    Addr.sin_port = htons(Port);
    // An abort that came during the lookup stops here, before any connect is attempted.
    if (FAborted) {
        close(Sock);
        throw Exception("Connection closed");
    }
    if (int E = ConnectWithin(Sock, Addr, FConnectTimeoutMs, FAbortEvent)) {
        close(Sock);
        if (FAborted) throw Exception("Connection closed");
        close(Sock);
        // The usual text and code first (callers match them), then where.
        const ESocketError Error = MakeSocketError("Cannot connect", E);
        throw ESocketError(std::string(Error.what()) + " to " + Host + " port " + std::to_string(Port),
                           Error.ErrorNumber());
    }
    // The socket is kept only once connected; on every failure above it is closed and FSocket
    // stays -1.
    FSocket = Sock;
    FConnected = true;
}

void TCommHttpClient::Disconnect() {
    if (!FConnected) return;
    close(FSocket);
    FSocket = -1;
    FConnected = false;
}

void TCommHttpClient::NewRequest() {
    FReply->clear();
    FWriter->Clear();
}

void TCommHttpClient::SendRequest() {
    if (!FConnected) throw Exception("Not connected");
    try {
        // Set on every request, so a changed IdleTimeoutMs applies to the next one without
        // reconnecting.
        SetIdleTimeouts(FSocket, FIdleTimeoutMs);
        FWriter->SaveToStream();
        // The document is compressed in place, so Content-Length below counts the compressed
        // bytes.
        if (FUseCompression) *FRequest = ZCompress(*FRequest);
        std::string Header = "POST / HTTP/1.0\r\n";
        Header +=
            FUseCompression ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/xml\r\n";
        Header += "Content-Length: " + std::to_string(FRequest->size()) + "\r\n";
        Header += "Authorization: Basic " + Base64Encode("admin:" + FPassword) + "\r\n";
        Header += "Connection: keep-alive\r\n\r\n";
        // Header first, then the body, in one buffer: two small sends would
        // wait for the service's delayed acknowledgement (Nagle).
        SendBuffer(Utf8ToCodePage(Header) + *FRequest);
        ReceiveReply();
        FReader->LoadFromStream();
        // A reply with status false does not raise; it is passed to the callback only when one is
        // set.
        if (!FReader->Status() && FServerError) FServerError(FReader->StatusMessage());
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TCommHttpClient::SendBuffer(const std::string& ABuffer) {
    if (int Error = SendAllBytes(FSocket, ABuffer))
        throw MakeSocketError("Cannot send request", TimedOutAsSuch(Error));
}

namespace {

struct TReplyHeader {
    int Status = 0;
    bool Compressed = false;
    size_t ContentLength = 0;
    size_t HeaderLength = 0;
};

TReplyHeader ParseReplyHeader(const std::string& Received) {
    TReplyHeader H;
    size_t End = Received.find(HttpHeaderEnd);
    if (End == std::string::npos) throw Exception("No header was found");
    // The length includes the four bytes of the blank line, so the body starts at HeaderLength.
    H.HeaderLength = End + 4;
    THttpHeaders Lines = THttpHeaders::FromText(CodePageToUtf8(Received.substr(0, H.HeaderLength)));
    if (Lines.empty()) throw Exception("No header was found");
    const std::string& First = Lines[0];
    if (First.find("HTTP/1.0") == std::string::npos)
        throw Exception("Unrecognised response: must be HTTP/1.0");
    long long Code = 0;
    // The three digits at offsets 9 to 11 of the status line, e.g. "HTTP/1.0 200 OK" gives 200.
    if (First.size() < 12 || !ParseDecimalDigits(First.substr(9, 3), Code))
        throw Exception("HTTP code field must be valid");
    H.Status = static_cast<int>(Code);
    std::string ContentType = Lines.GetHeader("Content-Type");
    if (ContentType != "text/plain" && ContentType != "text/xml" && ContentType != "application/octet-stream")
        throw Exception("HTTP Content-Type field must be valid");
    H.Compressed = ContentType == "application/octet-stream";
    long long Length = 0;
    // A Content-Length of 0, a missing one or one that is not plain digits all fail, so every
    // accepted reply has a body of at least one byte.
    if (!ParseDecimalDigits(Lines.GetHeader("Content-Length"), Length) || Length < 1)
        throw Exception("HTTP Content-Length field must be valid");
    H.ContentLength = static_cast<size_t>(Length);
    return H;
}

}  // namespace

void TCommHttpClient::ReceiveReply() {
    std::string Received;
    // Until the header is found, Expected is HttpMaxHeaderSize: if that many bytes arrive with no
    // header end, the loop stops and the reply fails with "No header was found".
    size_t Expected = HttpMaxHeaderSize;
    bool HaveHeader = false;
    TReplyHeader Header;
    char Buf[HttpBufferSize];
    size_t SearchFrom = 0;
    bool Closed = false;
    while (Received.size() < Expected) {
        if (!WaitFor(FSocket, POLLIN, FIdleTimeoutMs))
            throw MakeSocketError("Cannot receive response", ETIMEDOUT);
        ssize_t N = recv(FSocket, Buf, sizeof Buf, 0);
        if (N < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw MakeSocketError("Cannot receive response", TimedOutAsSuch(errno));
        }
        Received.append(Buf, static_cast<size_t>(N));
        // The search starts three bytes back from the previous end, so a "\r\n\r\n" split across
        // two receives is still found without searching the whole buffer again.
        if (!HaveHeader && Received.find(HttpHeaderEnd, SearchFrom) != std::string::npos) {
            Header = ParseReplyHeader(Received);
            HaveHeader = true;
            // Refused before any of it is kept: what a peer announces is no
            // reason to take memory.
            if (Header.ContentLength > FMaxReplyBytes)
                throw Exception("The reply of " + std::to_string(Header.ContentLength) +
                                " bytes is larger than the limit of " + std::to_string(FMaxReplyBytes) +
                                " bytes");
            Expected = Header.HeaderLength + Header.ContentLength;
            // One buffer for all of it instead of one copy per doubling.
            Received.reserve(Expected);
        } else if (!HaveHeader) {
            SearchFrom = Received.size() >= 3 ? Received.size() - 3 : 0;
        }
        // A closed connection is handled after the bytes are kept and the header is looked for, so
        // a reply ending exactly at the close still counts.
        if (N == 0) {
            Closed = true;
            break;
        }
        // More bytes than the header and announced body make the reply fail, e.g. a peer sending
        // past its Content-Length.
        if (Received.size() > Expected) throw Exception("Too long response received");
    }
    if (!HaveHeader) throw Exception("No header was found");
    const size_t BodyLen = Received.size() - Header.HeaderLength;
    if (Closed && BodyLen < Header.ContentLength)
        throw Exception("The connection closed after " + std::to_string(BodyLen) + " of the " +
                        std::to_string(Header.ContentLength) + " bytes of the reply");
    const std::string_view Body = std::string_view(Received).substr(Header.HeaderLength);
    // 401 and 500 are raised only after the whole body arrived; any status other than 200, 401 and
    // 500 leaves FReply as it was.
    if (Header.Status == 401) throw EServerException("Access is denied. Incorrect password.");
    if (Header.Status == 500) throw EServerException(CodePageToUtf8(std::string(Body)));
    if (Header.Status == 200) {
        if (!Header.Compressed) {
            *FReply = Body;
        } else {
            try {
                // Inflated from the receive buffer itself: no copy of the body.
                *FReply = ZDecompress(Body, FMaxInflatedBytes);
            } catch (const std::exception& E) {
                // The partial reply is dropped and its memory given back before the error
                // propagates.
                FReply->clear();
                FReply->shrink_to_fit();
                throw Exception(std::string("Decompression error: ") + E.what());
            }
        }
    }
}
