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

inline bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = 5000) {
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < End) {
        if (Condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Condition();
}

// One TCP connection to 127.0.0.1 sending and receiving raw bytes.
class RawConn {
public:
    // hostOrderAddress: the IPv4 address to connect to (loopback by default).
    // receiveBuffer: a small receive buffer (set before connecting) for a
    // client that is to fall behind.
    explicit RawConn(uint16_t Port, uint32_t HostOrderAddress = INADDR_LOOPBACK, int ReceiveBuffer = 0) {
        FSock = socket(AF_INET, SOCK_STREAM, 0);
        if (ReceiveBuffer > 0) setsockopt(FSock, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_port = htons(Port);
        A.sin_addr.s_addr = htonl(HostOrderAddress);
        FConnected = connect(FSock, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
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
    bool Send(const std::string& Bytes) {
        size_t Sent = 0;
        while (Sent < Bytes.size()) {
            ssize_t N = send(FSock, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
            if (N <= 0) return false;
            Sent += static_cast<size_t>(N);
        }
        return true;
    }
    // True when bytes (or the end) arrive within the time.
    bool Readable(int TimeoutMs) {
        pollfd P{FSock, POLLIN, 0};
        return poll(&P, 1, TimeoutMs) > 0;
    }
    // One whole reply: header and Content-Length bytes of body; empty when the
    // connection ends or nothing arrives in time.
    std::string ReadReply(int TimeoutMs = 5000) {
        std::string& Data = FPending;
        while (true) {
            size_t End = Data.find("\r\n\r\n");
            if (End != std::string::npos) {
                THttpHeaders H = THttpHeaders::FromText(Data.substr(0, End + 4));
                size_t Total = End + 4 + std::stoul("0" + H.GetHeader("Content-Length"));
                if (Data.size() >= Total) {
                    std::string Reply = Data.substr(0, Total);
                    Data.erase(0, Total);
                    return Reply;
                }
            }
            if (!Readable(TimeoutMs)) return {};
            char Buf[65536];
            ssize_t N = recv(FSock, Buf, sizeof Buf, 0);
            if (N <= 0) return {};
            Data.append(Buf, static_cast<size_t>(N));
        }
    }
    // True when the server closed the connection (within the time).
    bool ClosedByPeer(int TimeoutMs = 5000) {
        if (!FPending.empty()) return false;
        if (!Readable(TimeoutMs)) return false;
        char C;
        return recv(FSock, &C, 1, 0) <= 0;
    }

private:
    int FSock = -1;
    bool FConnected = false;
    std::string FPending;
};

struct RequestOptions {
    std::string RequestLine = "POST / HTTP/1.0";
    std::string ContentType = "text/xml";
    std::string Password = "secret";
    bool KeepAlive = true;
    std::string Authorization;  // replaces the Basic header when set
    std::string ContentLength;  // replaces the real length when set
    std::string ExtraHeaders;   // more header lines, each ending in CR LF
};

inline std::string MakeRequest(const std::string& Body, const RequestOptions& O = {}) {
    std::string R = O.RequestLine + "\r\n";
    R += "Content-Type: " + O.ContentType + "\r\n";
    R += "Content-Length: " + (O.ContentLength.empty() ? std::to_string(Body.size()) : O.ContentLength) +
         "\r\n";
    R += "Authorization: " +
         (O.Authorization.empty() ? "Basic " + Base64Encode("admin:" + O.Password) : O.Authorization) +
         "\r\n";
    if (O.KeepAlive) R += "Connection: keep-alive\r\n";
    R += O.ExtraHeaders;
    R += "\r\n";
    return R + Body;
}

inline std::string ErrorReply(int Code, const std::string& Text) {
    std::string Body = Text + "\r\n";
    return std::string(Code == 401   ? "HTTP/1.0 401 Authorization required\r\n"
                       : Code == 403 ? "HTTP/1.0 403 Forbidden\r\n"
                                     : "HTTP/1.0 500 Internal error\r\n") +
           "Content-Length: " + std::to_string(Body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + Body;
}

inline std::string ReplyBody(const std::string& Reply) {
    size_t End = Reply.find("\r\n\r\n");
    return End == std::string::npos ? std::string() : Reply.substr(End + 4);
}

inline std::string ReplyHeader(const std::string& Reply) {
    size_t End = Reply.find("\r\n\r\n");
    return End == std::string::npos ? Reply : Reply.substr(0, End + 4);
}

}  // namespace httptest
