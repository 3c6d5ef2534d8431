#pragma once
// The service's intercom server: one thread, one listening IPv4 socket and up
// to 63 client connections served one request at a time. Each request is an
// HTTP POST of a command document (plain or zlib-compressed) with Basic
// authorisation; the decoded document goes to OnData, whose reply document is
// sent back. Replies leave without blocking: a connection keeps its unsent
// bytes and the loop writes them as the peer takes them, so a slow reader
// holds only its own connection.
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CommonCommands.h"
#include "CommonException.h"
#include "CommonHttpHeaders.h"

// Replies larger than this are compressed at zlib's fastest level: level 9
// takes seconds on a history of 128,000 rows and saves little over a local
// network; smaller replies keep the smallest stream.
constexpr size_t FastCompressionFrom = 1024u * 1024u;
// The zlib level of a reply of that many bytes.
int ReplyCompressionLevel(size_t ReplySize);

// Handle one decoded request; write (and save) the reply into Writer.
using TCommServerData = std::function<void(TCommandReader& Reader, TCommandWriter& Writer)>;
// Report a failure that stopped the server (or, on the console, a reply whose
// status is false).
using TCommServerError = std::function<void(const std::string& ErrMsg)>;
// Supply the current access password (asked again for every request).
using TCommServerAuth = std::function<void(std::string& AccessPassword)>;
// Supply the host names an administrator allowed besides this machine's own
// (the allowed host names setting: names separated by blanks or commas).
using TCommServerHostNames = std::function<void(std::string& Names)>;
// Millisecond tick count (wraps at 2^32); injectable for tests.
using TTickSource = std::function<uint32_t()>;
// Report something an administrator should see (repeated failed logins).
using TCommServerWarning = std::function<void(const std::string& Message)>;
// May the local account with this user id use the service without a password?
using TLocalPeerPolicy = std::function<bool(uint32_t Uid)>;

// The system's monotonic millisecond tick count, truncated to 32 bits.
uint32_t SystemTickCount();

enum THttpState { hsWaitForHeader = 0, hsHeaderReceived = 1 };

constexpr int HttpMaxConnections = 63;
constexpr uint32_t HttpKeepAliveIdleSecs = 86400;
constexpr uint32_t HttpIdleSecs = 60;
// Failed logins from one address (one local account on loopback) within a
// minute before it is slowed down.
constexpr int HttpLoginFailureLimit = 5;
constexpr uint32_t HttpLoginWindowMs = 60000;
constexpr uint32_t HttpLoginMaxDelayMs = 60000;

// Longest Host header value accepted (a DNS name is at most 253 characters).
constexpr size_t HttpMaxHostLength = 255;

// Failed logins per peer: a remote address, or on loopback the local account
// that owns the other end (every local user is 127.0.0.1, and any of them can
// pick another 127.x.y.z). After HttpLoginFailureLimit failures within a
// minute, the peer is refused without a check for a delay that doubles with
// every further attempt (1 s up to a minute); a good login clears it.
class TLoginLimiter {
public:
    explicit TLoginLimiter(TTickSource ATicks) : FTicks(std::move(ATicks)) {}
    void SetOnWarning(TCommServerWarning AValue) { FOnWarning = std::move(AValue); }
    // True while the peer is refused; the attempt itself lengthens the delay.
    // Peer is what the warning names ("192.0.2.7", "local account nobody (uid 65534)").
    bool Refused(const std::string& Peer);
    void Failed(const std::string& Peer);
    void Succeeded(const std::string& Peer) { FEntries.erase(Peer); }

private:
    struct TEntry {
        uint32_t FirstFailure = 0;  // start of the counting window
        uint32_t LastFailure = 0;
        int Failures = 0;
        bool Blocked = false;  // the burst engaged (warned once)
        uint32_t BlockedFrom = 0;
        uint32_t DelayMs = 0;
    };
    void Forget(uint32_t ANow);

    TTickSource FTicks;
    TCommServerWarning FOnWarning;
    std::map<std::string, TEntry> FEntries;
};

// The peer (THttpConnection::PeerText) of the request whose command runs on
// this thread; empty outside a command.
std::string CurrentRequestPeer();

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
    // Queues the error reply (status line, Content-Length, Content-Type
    // text/plain, then text + CR LF), sends what the socket takes now, and
    // closes the connection once it is all sent.
    void SendErrorReply(int AHttpCode, const std::string& AMessage);
    // Sends as much of the queued reply as the socket takes without waiting.
    // False when the peer is gone.
    bool FlushOutput();
    // Reply bytes still waiting for the peer.
    bool WantsWrite() const { return FOutPos < FOutHeader.size() + FOutBody.size(); }
    // All sent and nothing more to do: the connection can go.
    bool Finished() const { return FCloseAfterSend && !WantsWrite(); }
    // A reply has been sent in full on this connection.
    bool Served() const { return FServed; }
    // Served, nothing to send and no part of a next request received: a
    // kept-alive connection waiting for its console.
    bool IdleAfterServed() const { return FServed && !WantsWrite() && FStream.empty(); }

    // The login limiter and the peer as it counts it (address or local account).
    void SetLoginLimiter(TLoginLimiter* Limiter, std::string Peer) {
        FLoginLimiter = Limiter;
        FLimiterPeer = std::move(Peer);
    }
    // The peer's address, as the event log names it.
    void SetPeerAddress(std::string Address) { FPeerAddress = std::move(Address); }
    // Where the current access password comes from: every request is checked
    // against it, so a changed password holds for open connections too.
    void SetPasswordSource(TCommServerAuth Source) { FPasswordSource = std::move(Source); }
    // Which host names (other than addresses and localhost) a Host header may
    // carry; without it only addresses and localhost are answered.
    void SetHostNameCheck(std::function<bool(const std::string& Name)> Check) {
        FHostNameCheck = std::move(Check);
    }
    // A loopback peer whose account may use an empty password.
    void SetTrustedLocalPeer(bool AValue) { FTrustedLocalPeer = AValue; }
    // The account that runs a console on this machine (empty when unknown).
    void SetPeerAccount(std::string Account) { FPeerAccount = std::move(Account); }
    // The peer as the service's event log names it: "192.168.1.20", or
    // "127.0.0.1 (frank)" with the local account when it is known.
    std::string PeerText() const;

    const std::string& AccessPassword() const { return FAccessPassword; }
    void SetAccessPassword(const std::string& AValue) { FAccessPassword = AValue; }
    // A peer outside the loopback network may not log in with an empty password.
    void SetRemotePeer(bool AValue) { FRemotePeer = AValue; }
    int Socket() const { return FSocket; }
    const TCommServerData& OnData() const { return FOnData; }
    bool KeepAlive() const { return FKeepAlive; }
    // Whole seconds (milliseconds) since the last activity.
    uint32_t AgeSecs() const;
    uint32_t AgeMs() const;
    // Idle limit: a day after a keep-alive request, a minute otherwise.
    uint32_t IdleLimitSecs() const { return FKeepAlive ? HttpKeepAliveIdleSecs : HttpIdleSecs; }

private:
    void ParseHeader(size_t AHeaderLen);
    void CheckRequestSource() const;
    void CheckAuthorization(const std::string& Value);
    void CheckCredentials(const std::string& AValue) const;
    void ProcessRequest();
    void QueueReply(std::string AHeader, std::string ABody);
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
    bool FTrustedLocalPeer = false;
    TTickSource FTicks;
    size_t FHeaderSearchFrom = 0;
    // The reply being sent: header and body kept apart (no joined copy).
    std::string FOutHeader, FOutBody;
    size_t FOutPos = 0;
    bool FCloseAfterSend = false;
    bool FServed = false;
    bool FAuthenticated = false;
    TLoginLimiter* FLoginLimiter = nullptr;
    std::string FLimiterPeer;
    std::string FPeerAddress;
    TCommServerAuth FPasswordSource;
    std::function<bool(const std::string&)> FHostNameCheck;
    std::string FPeerAccount;
};

class TCommHttpServer {
public:
    // Creates, binds (every local address, SO_REUSEADDR) and listens (the
    // system's largest backlog). Failures raise ESocketError: "Cannot create socket: ...",
    // "Cannot bind socket: Address already in use (10048) on port 8703 (all local
    // addresses)", "Cannot listen socket: ..." (bind and listen name the port).
    // Port 0 takes a free port (see Port()).
    explicit TCommHttpServer(uint16_t PortNum);
    // Asks the thread to stop, waits for it, closes every connection.
    ~TCommHttpServer();
    TCommHttpServer(const TCommHttpServer&) = delete;
    TCommHttpServer& operator=(const TCommHttpServer&) = delete;

    void SetOnAuth(TCommServerAuth AValue) { FOnAuth = std::move(AValue); }
    void SetOnData(TCommServerData AValue) { FOnData = std::move(AValue); }
    void SetOnError(TCommServerError AValue) { FOnError = std::move(AValue); }
    // Host names answered besides addresses, localhost and this machine's names.
    void SetOnAllowedHostNames(TCommServerHostNames AValue) { FOnAllowedHostNames = std::move(AValue); }
    const TCommServerAuth& OnAuth() const { return FOnAuth; }
    const TCommServerData& OnData() const { return FOnData; }
    const TCommServerError& OnError() const { return FOnError; }
    // Before Start: where repeated failed logins are reported.
    void SetOnWarning(TCommServerWarning AValue) { FOnWarning = std::move(AValue); }
    // Before Start: which local accounts may connect while the access password
    // is empty (default: root and the account the server runs as).
    void SetLocalPeerPolicy(TLocalPeerPolicy AValue) { FLocalPeerPolicy = std::move(AValue); }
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
    // The connection a waiting client may take the place of: the oldest one
    // not served yet, else the served one idle longest; never one whose reply
    // is being sent. Empty when there is none.
    std::optional<size_t> EvictionCandidate() const;
    // Makes room for a waiting client: closes the candidate with the time-out
    // reply. False when there is none.
    bool EvictForNewcomer();
    // A Host name this server answers to (this machine's names, the allowed ones).
    bool HostNameAllowed(const std::string& Name) const;
    void CheckIdleConnections();
    void RemoveConnection(size_t AIndex);
    void ServeConnection(size_t AIndex, short ARevents);

    int FListenSocket = -1;
    std::vector<std::unique_ptr<THttpConnection>> FConnList;
    std::vector<struct pollfd> FFDSet;
    TCommServerData FOnData;
    TCommServerError FOnError;
    TCommServerAuth FOnAuth;
    TCommServerWarning FOnWarning;
    TCommServerHostNames FOnAllowedHostNames;
    TLocalPeerPolicy FLocalPeerPolicy;
    // This machine's names (host name and its fully qualified name), lower case.
    std::vector<std::string> FMachineNames;
    std::unique_ptr<TLoginLimiter> FLoginLimiter;

    uint16_t FPort = 0;
    int FWakeFd = -1;
    int FWaitIntervalMs = 1000;
    TTickSource FTicks = SystemTickCount;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FRunning{false};
    std::atomic<int> FConnectionCount{0};
};
