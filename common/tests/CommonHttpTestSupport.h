#pragma once
// Small raw-socket tools for the intercom tests: a client that sends exact
// bytes and reads exact replies, and request builders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "CommonBase64.h"
#include "CommonHttpHeaders.h"

namespace httptest {

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// One TCP connection to 127.0.0.1 sending and receiving raw bytes.
class RawConn {
public:
    // hostOrderAddress: the IPv4 address to connect to (loopback by default).
    // receiveBuffer: a small receive buffer (set before connecting) for a
    // client that is to fall behind.
    explicit RawConn(uint16_t port, uint32_t hostOrderAddress = INADDR_LOOPBACK, int receiveBuffer = 0) {
        FSock = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) setsockopt(FSock, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(hostOrderAddress);
        FConnected = connect(FSock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConn() { Close(); }
    RawConn(const RawConn&) = delete;
    RawConn& operator=(const RawConn&) = delete;

    bool Connected() const { return FConnected; }
    int Socket() const { return FSock; }
    void Close() {
        if (FSock >= 0) close(FSock);
        FSock = -1;
    }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(FSock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // True when bytes (or the end) arrive within the time.
    bool Readable(int timeoutMs) {
        pollfd p{FSock, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // One whole reply: header and Content-Length bytes of body; empty when the
    // connection ends or nothing arrives in time.
    std::string ReadReply(int timeoutMs = 5000) {
        std::string& data = FPending;
        while (true) {
            size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                THttpHeaders h = THttpHeaders::FromText(data.substr(0, end + 4));
                size_t total = end + 4 + std::stoul("0" + h.GetHeader("Content-Length"));
                if (data.size() >= total) {
                    std::string reply = data.substr(0, total);
                    data.erase(0, total);
                    return reply;
                }
            }
            if (!Readable(timeoutMs)) return {};
            char buf[65536];
            ssize_t n = recv(FSock, buf, sizeof buf, 0);
            if (n <= 0) return {};
            data.append(buf, static_cast<size_t>(n));
        }
    }
    // True when the server closed the connection (within the time).
    bool ClosedByPeer(int timeoutMs = 5000) {
        if (!FPending.empty()) return false;
        if (!Readable(timeoutMs)) return false;
        char c;
        return recv(FSock, &c, 1, 0) <= 0;
    }

private:
    int FSock = -1;
    bool FConnected = false;
    std::string FPending;
};

struct RequestOptions {
    std::string requestLine = "POST / HTTP/1.0";
    std::string contentType = "text/xml";
    std::string password = "secret";
    bool keepAlive = true;
    std::string authorization;  // replaces the Basic header when set
    std::string contentLength;  // replaces the real length when set
    std::string extraHeaders;   // more header lines, each ending in CR LF
};

inline std::string MakeRequest(const std::string& body, const RequestOptions& o = {}) {
    std::string r = o.requestLine + "\r\n";
    r += "Content-Type: " + o.contentType + "\r\n";
    r += "Content-Length: " + (o.contentLength.empty() ? std::to_string(body.size()) : o.contentLength) +
         "\r\n";
    r += "Authorization: " +
         (o.authorization.empty() ? "Basic " + Base64Encode("admin:" + o.password) : o.authorization) +
         "\r\n";
    if (o.keepAlive) r += "Connection: keep-alive\r\n";
    r += o.extraHeaders;
    r += "\r\n";
    return r + body;
}

inline std::string ErrorReply(int code, const std::string& text) {
    std::string body = text + "\r\n";
    return std::string(code == 401   ? "HTTP/1.0 401 Authorization required\r\n"
                       : code == 403 ? "HTTP/1.0 403 Forbidden\r\n"
                                     : "HTTP/1.0 500 Internal error\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

inline std::string ReplyBody(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

inline std::string ReplyHeader(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? reply : reply.substr(0, end + 4);
}

}  // namespace httptest
