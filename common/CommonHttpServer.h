#pragma once
// The service's intercom server: one thread, one listening IPv4 socket and up
// to 63 client connections served one request at a time. Each request is an
// HTTP POST of a command document (plain or zlib-compressed) with Basic
// authorisation; the decoded document goes to OnData, whose reply document is
// sent back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "CommonCommands.h"
#include "CommonException.h"
#include "CommonHttpHeaders.h"

// Handle one decoded request; write (and save) the reply into Writer.
using TCommServerData = std::function<void(TCommandReader& Reader, TCommandWriter& Writer)>;
// Report a failure that stopped the server (or, on the console, a reply whose
// status is false).
using TCommServerError = std::function<void(const std::string& ErrMsg)>;
// Supply the password that new connections must present.
using TCommServerAuth = std::function<void(std::string& AccessPassword)>;
// Millisecond tick count (wraps at 2^32); injectable for tests.
using TTickSource = std::function<uint32_t()>;

// The system's monotonic millisecond tick count, truncated to 32 bits.
uint32_t SystemTickCount();

enum THttpState { hsWaitForHeader = 0, hsHeaderReceived = 1 };

constexpr int HttpMaxConnections = 63;
constexpr uint32_t HttpKeepAliveIdleSecs = 86400;
constexpr uint32_t HttpIdleSecs = 60;

// One accepted client connection.
class THttpConnection {
public:
    THttpConnection(int ASocket, TCommServerData AOnData, std::string AAccessPassword, TTickSource ATicks);
    ~THttpConnection();
    THttpConnection(const THttpConnection&) = delete;
    THttpConnection& operator=(const THttpConnection&) = delete;

    // Receive what is there and process a complete request. True keeps the
    // connection; EHttpServerError asks for an error reply and closing.
    bool ReadAndProcess();
    // Status line, Content-Length, Content-Type text/plain, then text + CR LF.
    void SendErrorReply(int AHttpCode, const std::string& AMessage);

    const std::string& AccessPassword() const { return FAccessPassword; }
    void SetAccessPassword(const std::string& AValue) { FAccessPassword = AValue; }
    // A peer outside the loopback network may not log in with an empty password.
    void SetRemotePeer(bool AValue) { FRemotePeer = AValue; }
    int Socket() const { return FSocket; }
    const TCommServerData& OnData() const { return FOnData; }
    bool KeepAlive() const { return FKeepAlive; }
    // Whole seconds since the last activity.
    uint32_t AgeSecs() const;
    // Idle limit: a day after a keep-alive request, a minute otherwise.
    uint32_t IdleLimitSecs() const { return FKeepAlive ? HttpKeepAliveIdleSecs : HttpIdleSecs; }

private:
    void ParseHeader(size_t AHeaderLen);
    void CheckAuthorization(const std::string& AValue) const;
    void ProcessRequest();
    void Send(const std::string& ABuffer);
    void ResetForNextRequest();

    std::string FStream;
    int FSocket;
    int64_t FRequestLen = static_cast<int64_t>(HttpMaxHeaderSize);
    int64_t FBodyLength = 0;
    THttpState FHttpState = hsWaitForHeader;
    uint32_t FLastAccessTime;
    bool FUseCompression = false;
    THttpHeaders FHeaders;
    bool FKeepAlive = false;
    TCommServerData FOnData;
    std::string FAccessPassword;
    bool FRemotePeer = false;
    TTickSource FTicks;
    size_t FHeaderSearchFrom = 0;
};

class TCommHttpServer {
public:
    // Creates, binds (every local address, SO_REUSEADDR) and listens (backlog
    // 5). Failures raise ESocketError: "Cannot create socket: ...",
    // "Cannot bind socket: Address already in use (10048)", "Cannot listen socket: ...".
    // Port 0 takes a free port (see Port()).
    explicit TCommHttpServer(uint16_t APortNum);
    // Asks the thread to stop, waits for it, closes every connection.
    ~TCommHttpServer();
    TCommHttpServer(const TCommHttpServer&) = delete;
    TCommHttpServer& operator=(const TCommHttpServer&) = delete;

    void SetOnAuth(TCommServerAuth AValue) { FOnAuth = std::move(AValue); }
    void SetOnData(TCommServerData AValue) { FOnData = std::move(AValue); }
    void SetOnError(TCommServerError AValue) { FOnError = std::move(AValue); }
    const TCommServerAuth& OnAuth() const { return FOnAuth; }
    const TCommServerData& OnData() const { return FOnData; }
    const TCommServerError& OnError() const { return FOnError; }
    // Before Start: the tick source and the readiness wait (1000 ms).
    void SetTickSource(TTickSource ATicks) { FTicks = std::move(ATicks); }
    void SetWaitIntervalMs(int AMs) { FWaitIntervalMs = AMs; }

    // Starts the server thread (once).
    void Start();
    // Asks the thread to stop and waits for it (also done by the destructor).
    void Stop();

    uint16_t Port() const { return FPort; }
    // Connections open right now (readable from any thread).
    int ConnectionCount() const { return FConnectionCount.load(); }
    // True while the server loop runs.
    bool Running() const { return FRunning.load(); }

private:
    void Execute();
    void Loop();
    void BuildReadySet();
    void AcceptConnection();
    void CheckIdleConnections();
    void RemoveConnection(size_t AIndex);

    int FListenSocket = -1;
    std::vector<std::unique_ptr<THttpConnection>> FConnList;
    std::vector<struct pollfd> FFDSet;
    TCommServerData FOnData;
    TCommServerError FOnError;
    TCommServerAuth FOnAuth;

    uint16_t FPort = 0;
    int FWakeFd = -1;
    int FWaitIntervalMs = 1000;
    TTickSource FTicks = SystemTickCount;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FRunning{false};
    std::atomic<int> FConnectionCount{0};
};
