#include "CommonHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "CommonBase64.h"
#include "CommonCodePage.h"
#include "CommonPeerOwner.h"
#include "CommonSocketErrors.h"
#include "CommonZlib.h"

uint32_t SystemTickCount() {
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(Ms.count());
}

namespace {

const char* const KAuthReplyText = "Authorization required";

bool IsValidUtf8(const std::string& S) {
    size_t I = 0;
    while (I < S.size()) {
        unsigned char C = static_cast<unsigned char>(S[I]);
        size_t N;
        uint32_t Cp;
        if (C < 0x80) {
            ++I;
            continue;
        } else if ((C & 0xE0) == 0xC0) {
            N = 1, Cp = C & 0x1F;
        } else if ((C & 0xF0) == 0xE0) {
            N = 2, Cp = C & 0x0F;
        } else if ((C & 0xF8) == 0xF0) {
            N = 3, Cp = C & 0x07;
        } else {
            return false;
        }
        for (size_t K = 1; K <= N; ++K) {
            if (I + K >= S.size()) return false;
            unsigned char Cc = static_cast<unsigned char>(S[I + K]);
            if ((Cc & 0xC0) != 0x80) return false;
            Cp = (Cp << 6) | (Cc & 0x3F);
        }
        if ((N == 1 && Cp < 0x80) || (N == 2 && Cp < 0x800) || (N == 3 && Cp < 0x10000) || Cp > 0x10FFFF ||
            (Cp >= 0xD800 && Cp <= 0xDFFF))
            return false;
        I += N + 1;
    }
    return true;
}

// Equality of two secrets in time independent of where they differ.
bool SecretsEqual(const std::string& A, const std::string& B) {
    unsigned char Da[EVP_MAX_MD_SIZE], Db[EVP_MAX_MD_SIZE];
    unsigned int La = 0, Lb = 0;
    if (!EVP_Digest(A.data(), A.size(), Da, &La, EVP_sha256(), nullptr) ||
        !EVP_Digest(B.data(), B.size(), Db, &Lb, EVP_sha256(), nullptr) || La != Lb)
        return false;
    // The digests hide the lengths; the final check keeps equality exact.
    return CRYPTO_memcmp(Da, Db, La) == 0 && A.size() == B.size();
}

[[noreturn]] void Fail500(const std::string& Message) { throw EHttpServerError(500, Message); }
[[noreturn]] void Fail401(const std::string& Message) { throw EHttpServerError(401, Message); }
[[noreturn]] void Fail403(const std::string& Message) { throw EHttpServerError(403, Message); }

std::string LowerAscii(std::string Text) {
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

// A name compared as DNS compares it: letter case and one final dot do not count.
std::string CanonicalHostName(const std::string& Name) {
    std::string Result = LowerAscii(Name);
    if (!Result.empty() && Result.back() == '.') Result.pop_back();
    return Result;
}

// The raw values of every header line of that name (letter case ignored),
// blanks around them removed but nothing else.
std::vector<std::string> RawHeaderValues(const THttpHeaders& Headers, const std::string& Name) {
    std::vector<std::string> Values;
    const std::string Prefix = Name + ":";
    for (size_t I = 1; I < Headers.size(); ++I) {
        const std::string& Line = Headers[I];
        if (!StartsTextAscii(Line, Prefix)) continue;
        size_t B = Prefix.size(), E = Line.size();
        while (B < E && (Line[B] == ' ' || Line[B] == '\t')) ++B;
        while (E > B && (Line[E - 1] == ' ' || Line[E - 1] == '\t')) --E;
        Values.push_back(Line.substr(B, E - B));
    }
    return Values;
}

bool HasControlCharacter(const std::string& Text) {
    for (char C : Text) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLoginLimiter
// ---------------------------------------------------------------------------

void TLoginLimiter::Forget(uint32_t ANow) {
    // An address quiet for a minute past its last failure and its delay starts afresh.
    for (auto I = FEntries.begin(); I != FEntries.end();) {
        const TEntry& E = I->second;
        if (ANow - E.LastFailure > HttpLoginWindowMs + E.DelayMs)
            I = FEntries.erase(I);
        else
            ++I;
    }
}

bool TLoginLimiter::Refused(const std::string& Peer) {
    const uint32_t Now = FTicks();
    auto I = FEntries.find(Peer);
    if (I == FEntries.end()) return false;
    TEntry& E = I->second;
    if (!E.Blocked) return false;
    if (Now - E.BlockedFrom >= E.DelayMs) return false;  // the delay is over: check again
    // Trying during the delay lengthens it.
    E.LastFailure = Now;
    ++E.Failures;
    E.DelayMs = std::min(E.DelayMs * 2, HttpLoginMaxDelayMs);
    E.BlockedFrom = Now;
    return true;
}

void TLoginLimiter::Failed(const std::string& Peer) {
    const uint32_t Now = FTicks();
    if (FEntries.size() >= 4096) {
        Forget(Now);
        while (FEntries.size() >= 4096) FEntries.erase(FEntries.begin());
    }
    TEntry& E = FEntries[Peer];
    if (E.Failures == 0 || (!E.Blocked && Now - E.FirstFailure > HttpLoginWindowMs)) {
        E = TEntry{};
        E.FirstFailure = Now;
    }
    E.LastFailure = Now;
    ++E.Failures;
    if (E.Blocked) {
        // A wrong password right after a delay: a longer one.
        E.DelayMs = std::min(E.DelayMs * 2, HttpLoginMaxDelayMs);
        E.BlockedFrom = Now;
    } else if (E.Failures >= HttpLoginFailureLimit) {
        E.Blocked = true;
        E.DelayMs = 1000;
        E.BlockedFrom = Now;
        if (FOnWarning)
            FOnWarning("Repeated failed logins from " + Peer + ": " + std::to_string(E.Failures) +
                       " within a minute; further attempts are refused for up to a minute");
    }
}

// ---------------------------------------------------------------------------
// THttpConnection
// ---------------------------------------------------------------------------

THttpConnection::THttpConnection(int ASocket, TCommServerData AOnData, std::string AAccessPassword,
                                 TTickSource ATicks)
    : FSocket(ASocket),
      FLastAccessTime(ATicks()),
      FOnData(std::move(AOnData)),
      FAccessPassword(std::move(AAccessPassword)),
      FTicks(std::move(ATicks)) {}

THttpConnection::~THttpConnection() {
    if (FSocket >= 0) close(FSocket);
}

uint32_t THttpConnection::AgeSecs() const { return AgeMs() / 1000u; }

uint32_t THttpConnection::AgeMs() const { return static_cast<uint32_t>(FTicks() - FLastAccessTime); }

void THttpConnection::ResetForNextRequest() {
    FStream.clear();
    FHeaders.clear();
    FHttpState = hsWaitForHeader;
    FRequestLen = static_cast<int64_t>(HttpMaxHeaderSize);
    FBodyLength = 0;
    FHeaderSearchFrom = 0;
}

bool THttpConnection::ReadAndProcess() {
    FLastAccessTime = FTicks();
    char Buf[HttpBufferSize];
    ssize_t N;
    do {
        N = recv(FSocket, Buf, sizeof Buf, 0);
    } while (N < 0 && errno == EINTR);
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (N <= 0) return false;
    FStream.append(Buf, static_cast<size_t>(N));

    if (FHttpState == hsWaitForHeader) {
        size_t End = FStream.find(HttpHeaderEnd, FHeaderSearchFrom);
        if (End != std::string::npos) {
            FHttpState = hsHeaderReceived;
            ParseHeader(End + 4);
        } else {
            FHeaderSearchFrom = FStream.size() >= 3 ? FStream.size() - 3 : 0;
        }
    }
    if (static_cast<int64_t>(FStream.size()) > FRequestLen) Fail500("Request too long");
    if (FHttpState == hsHeaderReceived && static_cast<int64_t>(FStream.size()) == FRequestLen) {
        ProcessRequest();
        if (!FKeepAlive) FCloseAfterSend = true;
        return FlushOutput() && !Finished();
    }
    return true;
}

void THttpConnection::ParseHeader(size_t AHeaderLen) {
    FHeaders = THttpHeaders::FromText(CodePageToUtf8(FStream.substr(0, AHeaderLen)));
    if (FHeaders.empty()) Fail500("No header was found");
    if (FHeaders[0] != "POST / HTTP/1.0" && FHeaders[0] != "POST / HTTP/1.1")
        Fail500("Method not allowed (must be POST HTTP/1.0 or 1.1)");
    CheckRequestSource();
    std::string ContentType = FHeaders.GetHeader("Content-Type");
    bool Compressed = SameTextAscii(ContentType, "application/octet-stream");
    if (!Compressed && !SameTextAscii(ContentType, "text/xml"))
        Fail500("Content-Type field must be text/xml or application/octet-stream");
    long long Length = 0;
    std::string LengthText = FHeaders.GetHeader("Content-Length");
    if (!ParseDecimalDigits(LengthText, Length)) {
        // All digits but too large to hold is still a length, just too long.
        bool DigitsOnly =
            !LengthText.empty() && LengthText.find_first_not_of("0123456789") == std::string::npos;
        if (DigitsOnly) Fail500("Request too long");
        Fail500("Content-Length field must be valid");
    }
    if (Length <= 0) Fail500("Content-Length field must be valid");
    // Refused before any of the body is buffered.
    if (static_cast<unsigned long long>(Length) > HttpMaxBodySize) Fail500("Request too long");
    FBodyLength = Length;
    FRequestLen = static_cast<int64_t>(AHeaderLen) + FBodyLength;
    FUseCompression = Compressed;
    FKeepAlive = SameTextAscii(FHeaders.GetHeader("Connection"), "keep-alive");
    CheckAuthorization(FHeaders.GetHeader("Authorization"));
}

void THttpConnection::CheckRequestSource() const {
    // A web page must not reach the service through the visitor's browser:
    // browsers name the page's origin, consoles and scripts do not.
    if (!RawHeaderValues(FHeaders, "Origin").empty())
        Fail403("Requests from web pages are refused (the request has an Origin header)");
    // A page whose name was made to point here (DNS rebinding) sends that
    // name as the Host: only addresses, localhost and this machine's names
    // are answered. Consoles and scripts send an address or this machine's name.
    const std::vector<std::string> Hosts = RawHeaderValues(FHeaders, "Host");
    if (Hosts.empty()) return;
    if (Hosts.size() > 1) Fail403("Refused: more than one Host header");
    const std::string& Host = Hosts[0];
    if (Host.size() > HttpMaxHostLength) Fail403("Refused: the Host header is too long");
    if (HasControlCharacter(Host)) Fail403("Refused: the Host header holds a control character");
    bool IsAddress = false;
    const std::optional<std::string> Name = HostHeaderName(Host, IsAddress);
    if (!Name) Fail403("Refused: the Host header \"" + Host + "\" is not a host name with an optional port");
    if (IsAddress || CanonicalHostName(*Name) == "localhost") return;
    if (!FHostNameCheck || !FHostNameCheck(*Name))
        Fail403("Refused: \"" + *Name +
                "\" is not a name of this machine (add it to the allowed host names setting to use it)");
}

void THttpConnection::CheckAuthorization(const std::string& Value) {
    // Every request is checked against the password in force now.
    if (FPasswordSource) FPasswordSource(FAccessPassword);
    // Logins are counted per peer; a connection that has logged in once
    // goes on undisturbed (and its later requests clear nothing).
    const bool Counted = FLoginLimiter && !FAuthenticated;
    // A peer that failed too often is refused without looking.
    if (Counted && FLoginLimiter->Refused(FLimiterPeer)) Fail401("Too many failed logins");
    try {
        CheckCredentials(Value);
    } catch (const EHttpServerError&) {
        if (Counted) FLoginLimiter->Failed(FLimiterPeer);
        throw;
    }
    if (Counted) FLoginLimiter->Succeeded(FLimiterPeer);
    FAuthenticated = true;
}

void THttpConnection::CheckCredentials(const std::string& AValue) const {
    if (AValue.empty()) Fail401("Authorization header required");
    if (!StartsTextAscii(AValue, "Basic ")) Fail401("Only basic authorization supported");
    std::string Decoded;
    if (!Base64Decode(AValue.substr(6), Decoded) || !IsValidUtf8(Decoded))
        Fail401("Damaged authentication data");
    if (Decoded.compare(0, 6, "admin:") != 0) Fail401("Unrecognized authentication data");
    // A service without a password answers only consoles on this machine run
    // by an account that may administer printing anyway.
    if (FAccessPassword.empty() && FRemotePeer) Fail401("Remote access requires an access password");
    if (FAccessPassword.empty() && !FTrustedLocalPeer)
        Fail401("Local account may not use the empty password");
    if (!SecretsEqual(Decoded.substr(6), FAccessPassword)) Fail401("Invalid password");
}

namespace {
// The command handlers run on the server's thread, one request at a time.
thread_local std::string RequestPeer;

std::string AccountName(uint32_t Uid) {
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwuid_r(Uid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found) return Found->pw_name;
    return "uid " + std::to_string(Uid);
}
}  // namespace

std::string CurrentRequestPeer() { return RequestPeer; }

int ReplyCompressionLevel(size_t ReplySize) { return ReplySize > FastCompressionFrom ? 1 : 9; }

std::string THttpConnection::PeerText() const {
    return FPeerAccount.empty() ? FPeerAddress : FPeerAddress + " (" + FPeerAccount + ")";
}

void THttpConnection::ProcessRequest() {
    std::string Body = FStream.substr(FStream.size() - static_cast<size_t>(FBodyLength));
    // The request bytes are no longer needed while the reply is built.
    std::string().swap(FStream);
    if (FUseCompression) {
        try {
            Body = ZDecompress(Body, HttpMaxBodySize);
        } catch (const std::exception& E) {
            Fail500(std::string("Decompression error: ") + E.what());
        }
    }
    std::string Reply;
    try {
        TCommandReader Reader(Body);
        TCommandWriter Writer(Reply);
        Reader.LoadFromStream();
        if (!FOnData) throw Exception("No command handler");
        struct TPeerScope {
            explicit TPeerScope(std::string Peer) { RequestPeer = std::move(Peer); }
            ~TPeerScope() { RequestPeer.clear(); }
        } PeerScope(PeerText());
        FOnData(Reader, Writer);
    } catch (const std::exception& E) {
        Fail500(E.what());
    }
    std::string().swap(Body);
    if (FUseCompression) {
        try {
            Reply = ZCompress(Reply, ReplyCompressionLevel(Reply.size()));
        } catch (const std::exception& E) {
            Fail500(std::string("Compression error: ") + E.what());
        }
    }
    std::string Header = "HTTP/1.0 200 OK\r\n";
    Header += FUseCompression ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/xml\r\n";
    Header += FKeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    Header += "Content-Length: " + std::to_string(Reply.size()) + "\r\n\r\n";
    QueueReply(std::move(Header), std::move(Reply));
}

void THttpConnection::SendErrorReply(int AHttpCode, const std::string& AMessage) {
    std::string Body = Utf8ToCodePage(AMessage) + "\r\n";
    std::string Header = AHttpCode == 401   ? "HTTP/1.0 401 Authorization required\r\n"
                         : AHttpCode == 403 ? "HTTP/1.0 403 Forbidden\r\n"
                                            : "HTTP/1.0 500 Internal error\r\n";
    Header += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
    Header += "Content-Type: text/plain\r\n\r\n";
    // Whatever reply was under way is cut off by the error.
    QueueReply(std::move(Header), std::move(Body));
    FCloseAfterSend = true;
    FlushOutput();
}

void THttpConnection::QueueReply(std::string AHeader, std::string ABody) {
    FOutHeader = std::move(AHeader);
    FOutBody = std::move(ABody);
    FOutPos = 0;
}

bool THttpConnection::FlushOutput() {
    while (WantsWrite()) {
        // Header and body leave in one call: two small sends would wait for
        // the peer's delayed acknowledgement (Nagle) on every request.
        iovec Parts[2];
        int Count = 0;
        if (FOutPos < FOutHeader.size()) {
            Parts[Count++] = {FOutHeader.data() + FOutPos, FOutHeader.size() - FOutPos};
            if (!FOutBody.empty())
                Parts[Count++] = {FOutBody.data(), std::min(FOutBody.size(), HttpBufferSize * 64)};
        } else {
            const size_t At = FOutPos - FOutHeader.size();
            Parts[Count++] = {FOutBody.data() + At, std::min(FOutBody.size() - At, HttpBufferSize * 64)};
        }
        // Stamped before the bytes leave: a peer that has read its reply
        // must never see its connection counted as younger than that.
        const uint32_t SendTick = FTicks();
        msghdr Message{};
        Message.msg_iov = Parts;
        Message.msg_iovlen = static_cast<size_t>(Count);
        ssize_t N = sendmsg(FSocket, &Message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (N < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // The peer is gone: nothing more will leave.
            FOutPos = FOutHeader.size() + FOutBody.size();
            FCloseAfterSend = true;
            return false;
        }
        FOutPos += static_cast<size_t>(N);
        FLastAccessTime = SendTick;
    }
    // All sent: the memory goes now, not with the next reply.
    std::string().swap(FOutHeader);
    std::string().swap(FOutBody);
    FOutPos = 0;
    if (!FCloseAfterSend) {
        FServed = true;
        ResetForNextRequest();
    }
    return true;
}

// ---------------------------------------------------------------------------
// TCommHttpServer
// ---------------------------------------------------------------------------

namespace {

// The system's largest listen backlog (net.core.somaxconn), SOMAXCONN when
// it cannot be read; listen() caps larger values itself.
int ListenBacklog() {
    int Value = 0;
    std::ifstream In("/proc/sys/net/core/somaxconn");
    if (In >> Value && Value > 0) return Value;
    return SOMAXCONN;
}

std::string AddressText(const sockaddr_in& Peer) {
    char Text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &Peer.sin_addr, Text, sizeof Text);
    return Text;
}

}  // namespace

TCommHttpServer::TCommHttpServer(uint16_t PortNum) {
    FListenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenSocket < 0) throw MakeSocketError("Cannot create socket", errno);
    auto Fail = [this, PortNum](const char* Operation, bool NamePort) {
        const int Errno = errno;
        close(FListenSocket);
        FListenSocket = -1;
        ESocketError Error = MakeSocketError(Operation, Errno);
        // The standard text and number stay as they are; where comes after.
        if (!NamePort) throw Error;
        throw ESocketError(
            std::string(Error.what()) + " on port " + std::to_string(PortNum) + " (all local addresses)",
            Error.ErrorNumber());
    };
    int One = 1;
    setsockopt(FListenSocket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_ANY);
    Address.sin_port = htons(PortNum);
    if (bind(FListenSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
        Fail("Cannot bind socket", true);
    if (listen(FListenSocket, ListenBacklog()) != 0) Fail("Cannot listen socket", true);
    socklen_t Length = sizeof Address;
    if (getsockname(FListenSocket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
        FPort = ntohs(Address.sin_port);
    FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWakeFd < 0) Fail("Cannot create socket", false);
}

TCommHttpServer::~TCommHttpServer() {
    Stop();
    FConnList.clear();
    FConnectionCount = 0;
    if (FListenSocket >= 0) close(FListenSocket);
    if (FWakeFd >= 0) close(FWakeFd);
}

void TCommHttpServer::Start() {
    if (FThread.joinable()) return;
    FLoginLimiter = std::make_unique<TLoginLimiter>(FTicks);
    FLoginLimiter->SetOnWarning(FOnWarning);
    if (!FLocalPeerPolicy) {
        const uint32_t Self = geteuid();
        FLocalPeerPolicy = [Self](uint32_t Uid) { return Uid == 0 || Uid == Self; };
    }
    FRunning = true;
    FThread = std::thread([this] { Execute(); });
}

void TCommHttpServer::Stop() {
    FTerminated = true;
    if (FWakeFd >= 0) {
        uint64_t One = 1;
        ssize_t Ignored = write(FWakeFd, &One, sizeof One);
        (void)Ignored;
    }
    if (FThread.joinable()) FThread.join();
}

void TCommHttpServer::Execute() {
    try {
        // This machine's names, looked up once on the server's own thread (the
        // fully qualified name may need the resolver).
        char Name[256] = "";
        if (gethostname(Name, sizeof Name - 1) == 0 && Name[0]) {
            FMachineNames.push_back(CanonicalHostName(Name));
            addrinfo Hints{};
            Hints.ai_family = AF_UNSPEC;
            Hints.ai_flags = AI_CANONNAME;
            addrinfo* Found = nullptr;
            if (getaddrinfo(Name, nullptr, &Hints, &Found) == 0) {
                if (Found && Found->ai_canonname)
                    FMachineNames.push_back(CanonicalHostName(Found->ai_canonname));
                freeaddrinfo(Found);
            }
        }
        Loop();
    } catch (const std::exception& E) {
        FRunning = false;
        if (FOnError) FOnError(E.what());
        return;
    }
    FRunning = false;
}

std::optional<size_t> TCommHttpServer::EvictionCandidate() const {
    // The list is in the order of acceptance: the first unserved is the oldest.
    std::optional<size_t> Idlest;
    for (size_t I = 0; I < FConnList.size(); ++I) {
        const THttpConnection& Conn = *FConnList[I];
        // A reply under way is finished, whoever waits.
        if (Conn.WantsWrite()) continue;
        if (!Conn.Served()) return I;
        if (Conn.IdleAfterServed() && (!Idlest || Conn.AgeMs() > FConnList[*Idlest]->AgeMs())) Idlest = I;
    }
    return Idlest;
}

bool TCommHttpServer::HostNameAllowed(const std::string& Name) const {
    const std::string Wanted = CanonicalHostName(Name);
    for (const std::string& Own : FMachineNames)
        if (Own == Wanted) return true;
    if (!FOnAllowedHostNames) return false;
    std::string Allowed;
    FOnAllowedHostNames(Allowed);
    for (const std::string& Listed : SplitHostNames(Allowed))
        if (CanonicalHostName(Listed) == Wanted) return true;
    return false;
}

void TCommHttpServer::BuildReadySet() {
    FFDSet.clear();
    // With every place taken the listener is still watched while some
    // connection may give its place to a waiting client (one not served yet,
    // or one served and idle). Only while every place is sending a reply does
    // the next client stay in the backlog.
    if (static_cast<int>(FConnList.size()) < HttpMaxConnections || EvictionCandidate())
        FFDSet.push_back({FListenSocket, POLLIN, 0});
    for (const auto& Conn : FConnList) {
        // A connection with a reply under way is only written to.
        const short Events = Conn->WantsWrite() ? POLLOUT : POLLIN;
        FFDSet.push_back({Conn->Socket(), Events, 0});
    }
    FFDSet.push_back({FWakeFd, POLLIN, 0});
}

void TCommHttpServer::RemoveConnection(size_t AIndex) {
    FConnList.erase(FConnList.begin() + static_cast<std::ptrdiff_t>(AIndex));
    FConnectionCount = static_cast<int>(FConnList.size());
}

bool TCommHttpServer::EvictForNewcomer() {
    const std::optional<size_t> Candidate = EvictionCandidate();
    if (!Candidate) return false;
    FConnList[*Candidate]->SendErrorReply(500, "Connection timed out");
    RemoveConnection(*Candidate);
    return true;
}

void TCommHttpServer::AcceptConnection() {
    int Socket;
    sockaddr_in Peer{};
    socklen_t PeerLength = sizeof Peer;
    do {
        PeerLength = sizeof Peer;
        Socket = accept4(FListenSocket, reinterpret_cast<sockaddr*>(&Peer), &PeerLength,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (Socket < 0 && errno == EINTR);
    if (Socket < 0) return;
    std::string Password;
    if (FOnAuth) FOnAuth(Password);
    auto Conn = std::make_unique<THttpConnection>(Socket, FOnData, Password, FTicks);
    Conn->SetPasswordSource(FOnAuth);
    Conn->SetHostNameCheck([this](const std::string& Name) { return HostNameAllowed(Name); });
    const bool Loopback = Peer.sin_family == AF_INET && (ntohl(Peer.sin_addr.s_addr) >> 24) == 127;
    Conn->SetRemotePeer(!Loopback);
    std::string LimiterPeer = AddressText(Peer);
    if (Loopback) {
        // The kernel tells whose process holds the other end. Without a
        // password only some local accounts may come in (unknown means
        // refused); failed logins count per account, so one local user
        // cannot lock the others out.
        const std::optional<uint32_t> Uid = LoopbackPeerUid(Socket);
        Conn->SetTrustedLocalPeer(Uid && FLocalPeerPolicy && FLocalPeerPolicy(*Uid));
        if (Uid) {
            // Deletions in the event log name the local account that asked.
            const std::string Account = AccountName(*Uid);
            LimiterPeer = "local account " + Account;
            if (Account.rfind("uid ", 0) != 0) LimiterPeer += " (uid " + std::to_string(*Uid) + ")";
            Conn->SetPeerAccount(Account);
        }
    }
    Conn->SetLoginLimiter(FLoginLimiter.get(), LimiterPeer);
    Conn->SetPeerAddress(AddressText(Peer));
    FConnList.push_back(std::move(Conn));
    FConnectionCount = static_cast<int>(FConnList.size());
}

void TCommHttpServer::CheckIdleConnections() {
    for (size_t I = FConnList.size(); I-- > 0;) {
        THttpConnection& Conn = *FConnList[I];
        if (Conn.AgeSecs() > Conn.IdleLimitSecs()) {
            // A reply under way cannot take another one in its middle.
            if (!Conn.WantsWrite()) Conn.SendErrorReply(500, "Connection timed out");
            RemoveConnection(I);
        }
    }
}

void TCommHttpServer::ServeConnection(size_t AIndex, short ARevents) {
    THttpConnection& Conn = *FConnList[AIndex];
    try {
        bool Keep;
        if (Conn.WantsWrite())
            Keep = (ARevents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))
                       ? Conn.FlushOutput() && !Conn.Finished()
                       : true;
        else
            Keep = Conn.ReadAndProcess();
        if (!Keep) RemoveConnection(AIndex);
    } catch (const EHttpServerError& E) {
        if (E.HttpErrorCode() == 401)
            Conn.SendErrorReply(401, KAuthReplyText);
        else
            Conn.SendErrorReply(E.HttpErrorCode() == 403 ? 403 : 500, E.what());
        // Closed once the reply is out (at once, nearly always).
        if (Conn.Finished()) RemoveConnection(AIndex);
    } catch (...) {
        RemoveConnection(AIndex);
        throw;
    }
}

void TCommHttpServer::Loop() {
    BuildReadySet();
    while (!FTerminated) {
        int Ready = poll(FFDSet.data(), FFDSet.size(), FWaitIntervalMs);
        if (Ready < 0) {
            if (errno == EINTR) continue;
            throw MakeSocketError("Cannot select", errno);
        }
        if (FTerminated) break;
        if (Ready > 0) {
            // Which sockets were found ready, before the list changes.
            const short Wanted = POLLIN | POLLOUT | POLLHUP | POLLERR | POLLNVAL;
            std::vector<std::pair<int, short>> ReadySockets;
            bool ListenerReady = false;
            for (const pollfd& P : FFDSet) {
                if (!(P.revents & Wanted)) continue;
                if (P.fd == FListenSocket)
                    ListenerReady = true;
                else if (P.fd != FWakeFd)
                    ReadySockets.push_back({P.fd, P.revents});
            }
            if (ListenerReady) {
                if (static_cast<int>(FConnList.size()) < HttpMaxConnections || EvictForNewcomer())
                    AcceptConnection();
            }
            for (size_t I = FConnList.size(); I-- > 0;) {
                short Revents = 0;
                for (const auto& [fd, events] : ReadySockets)
                    if (fd == FConnList[I]->Socket()) Revents = events;
                if (!Revents) continue;
                ServeConnection(I, Revents);
                if (FTerminated) break;
            }
        }
        // Idle limits are looked at on every pass, busy or not.
        CheckIdleConnections();
        BuildReadySet();
    }
}
