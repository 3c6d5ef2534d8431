#pragma once
// The console's side of the intercom: one kept-alive TCP connection to a
// service, one command document per request, optional zlib compression,
// Basic authorisation as "admin" with the access password.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CommonCommands.h"
#include "CommonException.h"

// Called with the status message of a reply whose status is false (the same
// type as the server's error callback, declared here so that the console does
// not need the server's header).
using TCommServerError = std::function<void(const std::string& ErrMsg)>;

class TCommHttpClient {
public:
    explicit TCommHttpClient(uint16_t APortNo);
    virtual ~TCommHttpClient();
    TCommHttpClient(const TCommHttpClient&) = delete;
    TCommHttpClient& operator=(const TCommHttpClient&) = delete;

    // "host" or "host:port" (a port that is not a decimal number gives the
    // default port). Failures: "Cannot create socket", "Cannot resolve host
    // name", "Cannot connect" as "%s: %s (%d)" (ESocketError), followed by
    // " for HOST" (resolving) or " to HOST port PORT" (connecting). A
    // connection not established within ConnectTimeoutMs fails as "Cannot
    // connect" with the timed-out text (10060).
    void Connect(const std::string& AHostName);
    void Disconnect();
    // Ends a connect, send or receive under way on another thread at once
    // (it fails with "Connection closed"), and every later one. Safe to call
    // from any thread.
    void Abort();

    // Empties the reply and clears the writer (command, status and message stay).
    void NewRequest();
    // Sends the writer's document and loads the reply into Reader. A reply
    // with status false goes to OnServerError. Any failure disconnects first,
    // then propagates (EServerException for 401/500 replies). Sending or
    // receiving that makes no progress for IdleTimeoutMs fails with the
    // timed-out text (10060), so a service that stops answering cannot hold
    // the caller for good. A reply is refused when its body is longer than
    // MaxReplyBytes or inflates to more than MaxInflatedBytes, and when the
    // connection ends before the whole body announced has arrived.
    void SendRequest();

    const TCommServerError& OnServerError() const { return FServerError; }
    void SetOnServerError(TCommServerError AValue) { FServerError = std::move(AValue); }
    int Socket() const { return FSocket; }
    TCommandWriter& Writer() { return *FWriter; }
    TCommandReader& Reader() { return *FReader; }
    bool Connected() const { return FConnected; }
    bool UseCompression() const { return FUseCompression; }
    void SetUseCompression(bool AValue) { FUseCompression = AValue; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& AValue) { FPassword = AValue; }
    uint16_t PortNo() const { return FPortNo; }
    int ConnectTimeoutMs() const { return FConnectTimeoutMs; }
    void SetConnectTimeoutMs(int AValue) { FConnectTimeoutMs = AValue; }
    int IdleTimeoutMs() const { return FIdleTimeoutMs; }
    void SetIdleTimeoutMs(int AValue) { FIdleTimeoutMs = AValue; }

    size_t MaxReplyBytes() const { return FMaxReplyBytes; }
    void SetMaxReplyBytes(size_t Value) { FMaxReplyBytes = Value; }
    size_t MaxInflatedBytes() const { return FMaxInflatedBytes; }
    void SetMaxInflatedBytes(size_t Value) { FMaxInflatedBytes = Value; }

    static constexpr int DefaultConnectTimeoutMs = 15000;
    // Well above the largest replies a service sends (the longest history
    // window is some tens of megabytes as text, a few compressed).
    static constexpr size_t DefaultMaxReplyBytes = size_t{256} << 20;
    static constexpr size_t DefaultMaxInflatedBytes = size_t{1} << 30;
    // Generous: the largest replies (a long history) take a while to build.
    static constexpr int DefaultIdleTimeoutMs = 120000;

    // Host and port of a host text, as Connect splits it.
    static void SplitHostText(const std::string& AHostText, uint16_t ADefaultPort, std::string& AHost,
                              uint16_t& APort);

private:
    void SendBuffer(const std::string& ABuffer);
    void ReceiveReply();
    // Waits until the socket can be read (or written); false when the idle
    // time ran out. Raises "Connection closed" once aborted.
    bool WaitFor(int Socket, short Events, int TimeoutMs);

    uint16_t FPortNo;
    int FSocket = -1;
    std::unique_ptr<std::string> FRequest;
    std::unique_ptr<std::string> FReply;
    bool FConnected = false;
    std::unique_ptr<TCommandWriter> FWriter;
    std::unique_ptr<TCommandReader> FReader;
    TCommServerError FServerError;
    bool FUseCompression = false;
    std::string FPassword;
    int FConnectTimeoutMs = DefaultConnectTimeoutMs;
    int FIdleTimeoutMs = DefaultIdleTimeoutMs;
    size_t FMaxReplyBytes = DefaultMaxReplyBytes;
    size_t FMaxInflatedBytes = DefaultMaxInflatedBytes;
    // Written once by Abort; every wait watches it.
    int FAbortEvent = -1;
    std::atomic<bool> FAborted = false;
};
