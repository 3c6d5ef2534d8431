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
int ConnectWithin(int sock, const sockaddr_in& addr, int timeoutMs, int abortEvent) {
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    int result = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int error = result == 0 ? 0 : errno;
    if (error == EINPROGRESS || error == EINTR) {
        pollfd p[2] = {{sock, POLLOUT, 0}, {abortEvent, POLLIN, 0}};
        int ready;
        do {
            ready = poll(p, abortEvent >= 0 ? 2 : 1, timeoutMs > 0 ? timeoutMs : -1);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        if (p[1].revents != 0) return ECONNABORTED;
        socklen_t len = sizeof error;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    }
    if (error != 0) return error;
    if (fcntl(sock, F_SETFL, flags) != 0) return errno;
    return 0;
}

// A send or receive that makes no progress for the time fails with EAGAIN.
void SetIdleTimeouts(int sock, int timeoutMs) {
    if (timeoutMs <= 0) return;
    timeval tv{timeoutMs / 1000, static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The socket's idle time-out shows as EAGAIN; the caller reports it as a
// timed-out connection.
int TimedOutAsSuch(int e) { return e == EAGAIN || e == EWOULDBLOCK ? ETIMEDOUT : e; }

}  // namespace

TCommHttpClient::TCommHttpClient(uint16_t APortNo)
    : FPortNo(APortNo), FRequest(std::make_unique<std::string>()), FReply(std::make_unique<std::string>()) {
    FWriter = std::make_unique<TCommandWriter>(*FRequest);
    FReader = std::make_unique<TCommandReader>(*FReply);
    FAbortEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TCommHttpClient::~TCommHttpClient() {
    Disconnect();
    if (FAbortEvent >= 0) close(FAbortEvent);
}

void TCommHttpClient::Abort() {
    FAborted = true;
    if (FAbortEvent >= 0) {
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = write(FAbortEvent, &One, sizeof One);
    }
}

bool TCommHttpClient::WaitFor(int Socket, short Events, int TimeoutMs) {
    if (FAborted) throw Exception("Connection closed");
    pollfd Waits[2] = {{Socket, Events, 0}, {FAbortEvent, POLLIN, 0}};
    int Ready;
    do {
        Ready = poll(Waits, FAbortEvent >= 0 ? 2 : 1, TimeoutMs > 0 ? TimeoutMs : -1);
    } while (Ready < 0 && errno == EINTR);
    if (FAborted) throw Exception("Connection closed");
    if (Ready < 0) throw MakeSocketError("Cannot receive response", errno);
    return Ready > 0;
}

void TCommHttpClient::SplitHostText(const std::string& AHostText, uint16_t ADefaultPort, std::string& AHost,
                                    uint16_t& APort) {
    size_t colon = AHostText.find(':');
    APort = ADefaultPort;
    if (colon == std::string::npos) {
        AHost = AHostText;
        return;
    }
    AHost = AHostText.substr(0, colon);
    long long port = 0;
    if (ParseDecimalDigits(AHostText.substr(colon + 1), port) && port <= 65535)
        APort = static_cast<uint16_t>(port);
}

void TCommHttpClient::Connect(const std::string& AHostName) {
    Disconnect();
    std::string host;
    uint16_t port;
    SplitHostText(AHostName, FPortNo, host, port);

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) throw MakeSocketError("Cannot create socket", errno);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        int n = rc != 0 ? ResolverErrorNumber(rc) : 11004;
        close(sock);
        throw ESocketError(SocketErrorMessage("Cannot resolve host name", n) + " for " + host, n);
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    addr.sin_port = htons(port);
    if (FAborted) {
        close(sock);
        throw Exception("Connection closed");
    }
    if (int e = ConnectWithin(sock, addr, FConnectTimeoutMs, FAbortEvent)) {
        close(sock);
        if (FAborted) throw Exception("Connection closed");
        close(sock);
        // The usual text and code first (callers match them), then where.
        const ESocketError Error = MakeSocketError("Cannot connect", e);
        throw ESocketError(std::string(Error.what()) + " to " + host + " port " + std::to_string(port),
                           Error.ErrorNumber());
    }
    FSocket = sock;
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
        SetIdleTimeouts(FSocket, FIdleTimeoutMs);
        FWriter->SaveToStream();
        if (FUseCompression) *FRequest = ZCompress(*FRequest);
        std::string header = "POST / HTTP/1.0\r\n";
        header +=
            FUseCompression ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/xml\r\n";
        header += "Content-Length: " + std::to_string(FRequest->size()) + "\r\n";
        header += "Authorization: Basic " + Base64Encode("admin:" + FPassword) + "\r\n";
        header += "Connection: keep-alive\r\n\r\n";
        // Header first, then the body, in one buffer: two small sends would
        // wait for the service's delayed acknowledgement (Nagle).
        SendBuffer(Utf8ToCodePage(header) + *FRequest);
        ReceiveReply();
        FReader->LoadFromStream();
        if (!FReader->Status() && FServerError) FServerError(FReader->StatusMessage());
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TCommHttpClient::SendBuffer(const std::string& ABuffer) {
    if (int error = SendAllBytes(FSocket, ABuffer))
        throw MakeSocketError("Cannot send request", TimedOutAsSuch(error));
}

namespace {

struct TReplyHeader {
    int Status = 0;
    bool Compressed = false;
    size_t ContentLength = 0;
    size_t HeaderLength = 0;
};

TReplyHeader ParseReplyHeader(const std::string& received) {
    TReplyHeader h;
    size_t end = received.find(HttpHeaderEnd);
    if (end == std::string::npos) throw Exception("No header was found");
    h.HeaderLength = end + 4;
    THttpHeaders lines = THttpHeaders::FromText(CodePageToUtf8(received.substr(0, h.HeaderLength)));
    if (lines.empty()) throw Exception("No header was found");
    const std::string& first = lines[0];
    if (first.find("HTTP/1.0") == std::string::npos)
        throw Exception("Unrecognised response: must be HTTP/1.0");
    long long code = 0;
    if (first.size() < 12 || !ParseDecimalDigits(first.substr(9, 3), code))
        throw Exception("HTTP code field must be valid");
    h.Status = static_cast<int>(code);
    std::string contentType = lines.GetHeader("Content-Type");
    if (contentType != "text/plain" && contentType != "text/xml" && contentType != "application/octet-stream")
        throw Exception("HTTP Content-Type field must be valid");
    h.Compressed = contentType == "application/octet-stream";
    long long length = 0;
    if (!ParseDecimalDigits(lines.GetHeader("Content-Length"), length) || length < 1)
        throw Exception("HTTP Content-Length field must be valid");
    h.ContentLength = static_cast<size_t>(length);
    return h;
}

}  // namespace

void TCommHttpClient::ReceiveReply() {
    std::string received;
    size_t expected = HttpMaxHeaderSize;
    bool haveHeader = false;
    TReplyHeader header;
    char buf[HttpBufferSize];
    size_t searchFrom = 0;
    bool closed = false;
    while (received.size() < expected) {
        if (!WaitFor(FSocket, POLLIN, FIdleTimeoutMs))
            throw MakeSocketError("Cannot receive response", ETIMEDOUT);
        ssize_t n = recv(FSocket, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw MakeSocketError("Cannot receive response", TimedOutAsSuch(errno));
        }
        received.append(buf, static_cast<size_t>(n));
        if (!haveHeader && received.find(HttpHeaderEnd, searchFrom) != std::string::npos) {
            header = ParseReplyHeader(received);
            haveHeader = true;
            // Refused before any of it is kept: what a peer announces is no
            // reason to take memory.
            if (header.ContentLength > FMaxReplyBytes)
                throw Exception("The reply of " + std::to_string(header.ContentLength) +
                                " bytes is larger than the limit of " + std::to_string(FMaxReplyBytes) +
                                " bytes");
            expected = header.HeaderLength + header.ContentLength;
            // One buffer for all of it instead of one copy per doubling.
            received.reserve(expected);
        } else if (!haveHeader) {
            searchFrom = received.size() >= 3 ? received.size() - 3 : 0;
        }
        if (n == 0) {
            closed = true;
            break;
        }
        if (received.size() > expected) throw Exception("Too long response received");
    }
    if (!haveHeader) throw Exception("No header was found");
    const size_t bodyLen = received.size() - header.HeaderLength;
    if (closed && bodyLen < header.ContentLength)
        throw Exception("The connection closed after " + std::to_string(bodyLen) + " of the " +
                        std::to_string(header.ContentLength) + " bytes of the reply");
    const std::string_view body = std::string_view(received).substr(header.HeaderLength);
    if (header.Status == 401) throw EServerException("Access is denied. Incorrect password.");
    if (header.Status == 500) throw EServerException(CodePageToUtf8(std::string(body)));
    if (header.Status == 200) {
        if (!header.Compressed) {
            *FReply = body;
        } else {
            try {
                // Inflated from the receive buffer itself: no copy of the body.
                *FReply = ZDecompress(body, FMaxInflatedBytes);
            } catch (const std::exception& e) {
                FReply->clear();
                FReply->shrink_to_fit();
                throw Exception(std::string("Decompression error: ") + e.what());
            }
        }
    }
}
