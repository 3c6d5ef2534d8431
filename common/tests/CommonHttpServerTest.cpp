// The intercom server: wire format, keep-alive, error replies, authorisation,
// requests from browsers, idle limits on an injected clock, the connection
// limit, and an independent client (curl).
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "CommonCommands.h"
#include "CommonHttpServer.h"
#include "CommonHttpTestSupport.h"
#include "CommonSocketErrors.h"
#include "CommonZlib.h"

using namespace httptest;

namespace {

std::string RequestDoc(const std::string& Text) {
    std::string S;
    TCommandWriter W(S);
    W.SetCommand(XmlGetRunTimeInfo);
    W.SelectRoot();
    W.AddArgsNode();
    W.WriteString("text", Text);
    W.SaveToStream();
    return S;
}

std::string EchoReplyDoc(const std::string& Text) {
    return "<root><data><echo>" + Text +
           "</echo></data><command>XmlGetRunTimeInfo</command><status><value>1</value><message/></status></"
           "root>";
}

std::string OkHeader(size_t Length, bool Compressed = false, bool KeepAlive = true) {
    return std::string("HTTP/1.0 200 OK\r\n") +
           (Compressed ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/xml\r\n") +
           (KeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") +
           "Content-Length: " + std::to_string(Length) + "\r\n\r\n";
}

// Runs like the service's dispatcher: a failing command still answers, with
// status false; "escape" leaves the handler with a non-command failure.
void EchoHandler(TCommandReader& R, TCommandWriter& W) {
    R.SelectArgs();
    std::string Text = R.ReadString("text");
    if (Text == "escape") throw std::runtime_error("handler escaped");
    // "big:N": a reply of N records, larger than any socket buffer.
    if (Text.rfind("big:", 0) == 0) {
        W.SetCommand(R.Command());
        W.SelectRoot();
        W.AddDataNode();
        for (int I = 0, N = std::stoi(Text.substr(4)); I < N; ++I) {
            TXMLSavePointGuard Record(W);
            W.AddNode("job");
            W.WriteInteger("id", I);
            W.WriteString("title", std::string(200, 'a' + I % 26));
        }
        W.SetStatus(true);
        W.SaveToStream();
        return;
    }
    W.SetCommand(R.Command());
    try {
        W.SelectRoot();
        W.AddDataNode();
        if (Text == "fail") throw EWarningError("Printer with ID = 7 was not found");
        W.WriteString("echo", Text);
        W.SetStatus(true);
    } catch (const Exception& E) {
        W.SetStatus(false);
        W.SetStatusMessage(E.what());
    }
    W.SaveToStream();
}

}  // namespace

class CommonHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }

    void StartServer(TCommServerAuth Auth = {}) {
        Server = std::make_unique<TCommHttpServer>(0);
        Server->SetTickSource([this] { return Ticks.load(); });
        Server->SetWaitIntervalMs(20);
        if (!Auth)
            Auth = [this](std::string& Pw) {
                std::lock_guard<std::mutex> G(Mutex);
                Pw = Password;
            };
        Server->SetOnAuth(Auth);
        Server->SetOnAllowedHostNames([this](std::string& Names) {
            std::lock_guard<std::mutex> G(Mutex);
            Names = AllowedHostNames;
        });
        Server->SetOnData(EchoHandler);
        Server->SetOnError([this](const std::string& Msg) {
            std::lock_guard<std::mutex> G(Mutex);
            LoggedErrors.push_back(Msg);
        });
        Server->SetOnWarning([this](const std::string& Msg) {
            std::lock_guard<std::mutex> G(Mutex);
            LoggedWarnings.push_back(Msg);
        });
        Server->Start();
    }
    void SetPassword(const std::string& Pw) {
        std::lock_guard<std::mutex> G(Mutex);
        Password = Pw;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> G(Mutex);
        return LoggedErrors;
    }
    std::vector<std::string> Warnings() {
        std::lock_guard<std::mutex> G(Mutex);
        return LoggedWarnings;
    }
    // A kept-alive request on a connection, answered 200 with the echo.
    void ExpectEcho(RawConn& C, const std::string& Text, const RequestOptions& O = {}) {
        ASSERT_TRUE(C.Send(MakeRequest(RequestDoc(Text), O)));
        std::string Body = EchoReplyDoc(Text);
        EXPECT_EQ(C.ReadReply(), OkHeader(Body.size(), false, O.KeepAlive) + Body);
    }
    uint16_t Port() const { return Server->Port(); }

    std::atomic<uint32_t> Ticks{0xFFFFF000u};  // wraps during the idle tests
    std::mutex Mutex;
    std::string Password = "secret";
    std::string AllowedHostNames;
    std::vector<std::string> LoggedErrors, LoggedWarnings;
    std::unique_ptr<TCommHttpServer> Server;
};

TEST_F(CommonHttpServerTest, KeepAliveSequenceAndClose) {
    RawConn C(Port());
    ASSERT_TRUE(C.Connected());
    ExpectEcho(C, "first");
    ExpectEcho(C, "second");
    EXPECT_EQ(Server->ConnectionCount(), 1);
    // Without keep-alive the reply says close and the connection ends.
    RequestOptions O;
    O.KeepAlive = false;
    ExpectEcho(C, "last", O);
    EXPECT_TRUE(C.ClosedByPeer());
    EXPECT_TRUE(WaitFor([&] { return Server->ConnectionCount() == 0; }));
}

TEST_F(CommonHttpServerTest, AcceptedRequestForms) {
    struct Case {
        RequestOptions Options;
    } Cases[4];
    Cases[1].Options.RequestLine = "POST / HTTP/1.1";
    Cases[2].Options.ContentType = "TEXT/XML";
    Cases[3].Options.Authorization = "basic " + Base64Encode("admin:secret");
    for (const auto& C : Cases) {
        RawConn Conn(Port());
        ExpectEcho(Conn, "ok", C.Options);
    }
    // An empty access password accepts exactly "admin:".
    SetPassword("");
    RawConn Conn(Port());
    RequestOptions O;
    O.Password = "";
    ExpectEcho(Conn, "empty", O);
}

TEST_F(CommonHttpServerTest, CompressedRequestGetsCompressedReply) {
    RawConn C(Port());
    RequestOptions O;
    O.ContentType = "application/octet-stream";
    ASSERT_TRUE(C.Send(MakeRequest(ZCompress(RequestDoc("zipped")), O)));
    std::string Reply = C.ReadReply();
    std::string Body = ReplyBody(Reply);
    EXPECT_EQ(ReplyHeader(Reply), OkHeader(Body.size(), true));
    EXPECT_EQ(static_cast<unsigned char>(Body[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(Body[1]), 0xDA);  // best compression
    EXPECT_EQ(ZDecompress(Body, 1 << 20), EchoReplyDoc("zipped"));
}

// A reply of several megabytes goes at the fastest level (the small one above
// keeps level 9); either is an ordinary zlib stream of the whole document.
TEST_F(CommonHttpServerTest, LargeCompressedReplyGoesAtTheFastestLevel) {
    RawConn C(Port());
    RequestOptions O;
    O.ContentType = "application/octet-stream";
    ASSERT_TRUE(C.Send(MakeRequest(ZCompress(RequestDoc("big:20000")), O)));
    std::string Reply = C.ReadReply();
    std::string Body = ReplyBody(Reply);
    EXPECT_EQ(ReplyHeader(Reply), OkHeader(Body.size(), true));
    ASSERT_GE(Body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(Body[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(Body[1]), 0x01);  // fastest
    const std::string Document = ZDecompress(Body, HttpMaxBodySize);
    EXPECT_GT(Document.size(), FastCompressionFrom);
    EXPECT_NE(Document.find("<job><id>19999</id>"), std::string::npos);
    EXPECT_EQ(Document.substr(Document.size() - 7), "</root>");
    EXPECT_EQ(ReplyCompressionLevel(FastCompressionFrom), 9);
    EXPECT_EQ(ReplyCompressionLevel(FastCompressionFrom + 1), 1);
}

TEST_F(CommonHttpServerTest, RequestInPiecesAndLargeBodyInOnePacket) {
    RawConn C(Port());
    std::string Request = MakeRequest(RequestDoc("pieces"));
    size_t HeaderEnd = Request.find("\r\n\r\n");
    // Header split inside a line and inside the terminator, body in two parts.
    std::vector<std::string> Pieces = {Request.substr(0, 10), Request.substr(10, HeaderEnd - 8),
                                       Request.substr(HeaderEnd + 2, 5), Request.substr(HeaderEnd + 7)};
    for (const auto& P : Pieces) {
        ASSERT_TRUE(C.Send(P));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    std::string Body = EchoReplyDoc("pieces");
    EXPECT_EQ(C.ReadReply(), OkHeader(Body.size()) + Body);

    std::string Big(200000, 'x');
    ExpectEcho(C, Big);
}

TEST_F(CommonHttpServerTest, ErrorRepliesExactBytesAndOnlyThatConnectionCloses) {
    RequestOptions Lower, Path, Charset, Zero, Negative, Letters, Huge, Overflow, Digest, Damaged, WrongUser,
        WrongPassword, MissingAuth, Compressed, NotUtf8;
    Lower.RequestLine = "post / HTTP/1.0";
    Path.RequestLine = "POST /x HTTP/1.0";
    Charset.ContentType = "text/xml; charset=utf-8";
    Zero.ContentLength = "0";
    Negative.ContentLength = "-5";
    Letters.ContentLength = "abc";
    Huge.ContentLength = "67108865";
    Overflow.ContentLength = "99999999999999999999999";
    Digest.Authorization = "Digest abc";
    Damaged.Authorization = "Basic !!!!";
    NotUtf8.Authorization = "Basic " + Base64Encode("admin:\xFF\xFE");
    WrongUser.Authorization = "Basic " + Base64Encode("root:secret");
    WrongPassword.Password = "Secret";
    MissingAuth.Authorization = " ";
    Compressed.ContentType = "application/octet-stream";
    const std::string Method = "Method not allowed (must be POST HTTP/1.0 or 1.1)";
    const std::string Type = "Content-Type field must be text/xml or application/octet-stream";
    const std::string Length = "Content-Length field must be valid";
    struct Case {
        std::string Request, Reply;
    } Cases[] = {
        {MakeRequest(RequestDoc("a"), Lower), ErrorReply(500, Method)},
        {MakeRequest(RequestDoc("a"), Path), ErrorReply(500, Method)},
        {"GET / HTTP/1.0\r\n\r\n", ErrorReply(500, Method)},
        {MakeRequest(RequestDoc("a"), Charset), ErrorReply(500, Type)},
        {MakeRequest(RequestDoc("a"), Zero), ErrorReply(500, Length)},
        {MakeRequest(RequestDoc("a"), Negative), ErrorReply(500, Length)},
        {MakeRequest(RequestDoc("a"), Letters), ErrorReply(500, Length)},
        {MakeRequest(RequestDoc("a"), Huge), ErrorReply(500, "Request too long")},
        {MakeRequest(RequestDoc("a"), Overflow), ErrorReply(500, "Request too long")},
        {MakeRequest("<other/>"), ErrorReply(500, "Invalid root node")},
        {MakeRequest("<root><a></root>"), ErrorReply(500, "Start-end tags mismatch")},
        {MakeRequest("<root/>"), ErrorReply(500, "Node \"status\" is not found")},
        {MakeRequest(RequestDoc("escape")), ErrorReply(500, "handler escaped")},
        {MakeRequest("not zlib data", Compressed),
         ErrorReply(500, "Decompression error: incorrect header check")},
        {MakeRequest(std::string("x"), {}) + "extra", ErrorReply(500, "Request too long")},
        {"POST / HTTP/1.0\r\nX-Filler: " + std::string(5000, 'f'), ErrorReply(500, "Request too long")},
        // Last: from the sixth failed login on, this address is refused
        // without a check, with the same reply.
        {MakeRequest(RequestDoc("a"), Digest), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), Damaged), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), NotUtf8), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), WrongUser), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), WrongPassword), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), MissingAuth), ErrorReply(401, "Authorization required")},
    };
    RawConn Keeper(Port());
    ExpectEcho(Keeper, "before");
    for (const auto& C : Cases) {
        RawConn Conn(Port());
        ASSERT_TRUE(Conn.Send(C.Request));
        EXPECT_EQ(Conn.ReadReply(), C.Reply) << C.Request.substr(0, 120);
        EXPECT_TRUE(Conn.ClosedByPeer()) << C.Request.substr(0, 120);
    }
    ExpectEcho(Keeper, "after");
    EXPECT_TRUE(Server->Running());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CommonHttpServerTest, HeaderBoundIs4096Bytes) {
    RawConn C(Port());
    std::string Start = "POST / HTTP/1.0\r\nX-Filler: ";
    ASSERT_TRUE(C.Send(Start + std::string(HttpMaxHeaderSize - Start.size(), 'f')));
    EXPECT_FALSE(C.Readable(150));  // 4096 bytes without an end: still waiting
    ASSERT_TRUE(C.Send("f"));
    EXPECT_EQ(C.ReadReply(), ErrorReply(500, "Request too long"));
    EXPECT_TRUE(C.ClosedByPeer());
}

TEST_F(CommonHttpServerTest, InflatedBodyBeyondLimitRefused) {
    RawConn C(Port());
    RequestOptions O;
    O.ContentType = "application/octet-stream";
    // Fast level: only the inflated size matters here.
    std::string Plain(HttpMaxBodySize + 1, ' ');
    std::string Bomb(compressBound(Plain.size()), '\0');
    uLongf BombLen = Bomb.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(Bomb.data()), &BombLen,
                        reinterpret_cast<const Bytef*>(Plain.data()), Plain.size(), 1),
              Z_OK);
    Bomb.resize(BombLen);
    ASSERT_TRUE(C.Send(MakeRequest(Bomb, O)));
    EXPECT_EQ(C.ReadReply(60000),
              ErrorReply(500, "Decompression error: inflated data exceeds the limit of 67108864 bytes"));
}

TEST_F(CommonHttpServerTest, CommandFailureStillAnswers200) {
    RawConn C(Port());
    ASSERT_TRUE(C.Send(MakeRequest(RequestDoc("fail"))));
    std::string Body =
        "<root><data/><command>XmlGetRunTimeInfo</command><status><value>0</value>"
        "<message>Printer with ID = 7 was not found</message></status></root>";
    EXPECT_EQ(C.ReadReply(), OkHeader(Body.size()) + Body);
    ExpectEcho(C, "still open");
}

// Every request is checked against the password in force: a kept-alive
// connection that logged in with the old one is refused its next request, and
// one opened before the change logs in with the new one.
TEST_F(CommonHttpServerTest, PasswordChangeHoldsForOpenConnections) {
    RawConn Old(Port());
    ExpectEcho(Old, "accepted with the old password");
    RawConn OpenedBefore(Port());
    ASSERT_TRUE(WaitFor([&] { return Server->ConnectionCount() == 2; }));
    SetPassword("changed");

    ASSERT_TRUE(Old.Send(MakeRequest(RequestDoc("old password again"))));
    EXPECT_EQ(Old.ReadReply(), ErrorReply(401, "Authorization required"));
    EXPECT_TRUE(Old.ClosedByPeer());

    RequestOptions Options;
    Options.Password = "changed";
    ExpectEcho(OpenedBefore, "new password on a connection opened before", Options);
    ExpectEcho(OpenedBefore, "and again", Options);

    RawConn Fresh(Port());
    ASSERT_TRUE(Fresh.Send(MakeRequest(RequestDoc("x"))));
    EXPECT_EQ(Fresh.ReadReply(), ErrorReply(401, "Authorization required"));

    // Back to the first password: the connection that used the second is refused now.
    SetPassword("secret");
    ASSERT_TRUE(OpenedBefore.Send(MakeRequest(RequestDoc("x"), Options)));
    EXPECT_EQ(OpenedBefore.ReadReply(), ErrorReply(401, "Authorization required"));
    RawConn Good(Port());
    ExpectEcho(Good, "first password again");
}

// A web page must not reach the service through a visitor's browser: a
// request with an Origin header is refused, and so is a Host that is not an
// address, localhost, this machine's name or an allowed name (a name made to
// point here, DNS rebinding), or that is malformed. Refusals are 403 with a
// text that says why, close the connection and are not failed logins.
TEST_F(CommonHttpServerTest, BrowsersAndForeignHostNamesAreRefused) {
    const std::string PortText = std::to_string(Port());
    char HostName[256] = "";
    ASSERT_EQ(gethostname(HostName, sizeof HostName - 1), 0);
    const std::string OriginRefusal =
        "Requests from web pages are refused (the request has an Origin header)";
    const std::string NotOurs =
        "\" is not a name of this machine (add it to the allowed host names setting to use it)";
    auto Malformed = [](const std::string& Value) {
        return "Refused: the Host header \"" + Value + "\" is not a host name with an optional port";
    };
    struct TCase {
        std::string Headers;  // extra header lines
        std::string Refusal;  // empty: answered
    } Cases[] = {
        {"", ""},  // no Host at all (HTTP/1.0, the console's own client)
        {"Host: 127.0.0.1\r\n", ""},
        {"Host: 127.0.0.1:" + PortText + "\r\n", ""},
        {"Host: 192.0.2.10:8703\r\n", ""},  // any address: no name to rebind
        {"Host: [::1]:" + PortText + "\r\n", ""},
        {"Host: ::1\r\n", ""},
        {"host:   LocalHost:" + PortText + "  \r\n", ""},
        {"Host: localhost.\r\n", ""},
        {"Host: " + std::string(HostName) + ":" + PortText + "\r\n", ""},
        {"Origin: http://attacker.example\r\nHost: 127.0.0.1:" + PortText + "\r\n", OriginRefusal},
        {"Origin: null\r\n", OriginRefusal},
        {"Host: attacker.example:" + PortText + "\r\n", "Refused: \"attacker.example" + NotOurs},
        {"Host: 127.0.0.1.nip.io\r\n", "Refused: \"127.0.0.1.nip.io" + NotOurs},
        {"Host: localhost.attacker.example\r\n", "Refused: \"localhost.attacker.example" + NotOurs},
        {"Host: 127.0.0.1\r\nHost: attacker.example\r\n", "Refused: more than one Host header"},
        {"Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", "Refused: more than one Host header"},
        {"Host: " + std::string(HttpMaxHostLength + 1, 'a') + "\r\n", "Refused: the Host header is too long"},
        {"Host: 127.0.0.1" + std::string(1, '\0') + ".attacker.example\r\n",
         "Refused: the Host header holds a control character"},
        {"Host: local\x01host\r\n", "Refused: the Host header holds a control character"},
        {"Host: 127.0.0.1:99999\r\n", Malformed("127.0.0.1:99999")},
        {"Host: 127.0.0.1:\r\n", Malformed("127.0.0.1:")},
        {"Host: [::1\r\n", Malformed("[::1")},
        {"Host:\r\n", Malformed("")},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Headers);
        RawConn Conn(Port());
        RequestOptions Options;
        Options.ExtraHeaders = C.Headers;
        if (C.Refusal.empty()) {
            ExpectEcho(Conn, "answered", Options);
            continue;
        }
        ASSERT_TRUE(Conn.Send(MakeRequest(RequestDoc("x"), Options)));
        EXPECT_EQ(Conn.ReadReply(), ErrorReply(403, C.Refusal));
        EXPECT_TRUE(Conn.ClosedByPeer());
    }
    // Names an administrator allowed, in any letter case; others still refused.
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        AllowedHostNames = "console.example, Print-Server.Example.org;other";
    }
    for (const std::string& Host :
         std::vector<std::string>{"print-server.example.org:" + PortText, "CONSOLE.example.", "other"}) {
        RawConn Conn(Port());
        RequestOptions Options;
        Options.ExtraHeaders = "Host: " + Host + "\r\n";
        ExpectEcho(Conn, "allowed " + Host, Options);
    }
    RawConn Conn(Port());
    RequestOptions Options;
    Options.ExtraHeaders = "Host: attacker.example\r\n";
    ASSERT_TRUE(Conn.Send(MakeRequest(RequestDoc("x"), Options)));
    EXPECT_EQ(Conn.ReadReply(), ErrorReply(403, "Refused: \"attacker.example" + NotOurs));
    // None of it counted as a failed login.
    EXPECT_TRUE(Warnings().empty());
}

namespace {
// The first IPv4 address of this machine outside 127.0.0.0/8, or 0 when none.
uint32_t NonLoopbackAddress() {
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0) return 0;
    uint32_t Found = 0;
    for (ifaddrs* I = List; I && !Found; I = I->ifa_next) {
        if (!I->ifa_addr || I->ifa_addr->sa_family != AF_INET) continue;
        uint32_t A = ntohl(reinterpret_cast<sockaddr_in*>(I->ifa_addr)->sin_addr.s_addr);
        if ((A >> 24) != 127) Found = A;
    }
    freeifaddrs(List);
    return Found;
}
}  // namespace

TEST_F(CommonHttpServerTest, EmptyPasswordOnlyFromThisMachine) {
    SetPassword("");
    RequestOptions Empty;
    Empty.Password = "";
    RawConn Local(Port());
    ExpectEcho(Local, "local console", Empty);

    uint32_t Address = NonLoopbackAddress();
    if (Address == 0) GTEST_SKIP() << "no non-loopback IPv4 address to connect from";
    RawConn Remote(Port(), Address);
    ASSERT_TRUE(Remote.Connected());
    ASSERT_TRUE(Remote.Send(MakeRequest(RequestDoc("x"), Empty)));
    EXPECT_EQ(Remote.ReadReply(), ErrorReply(401, "Authorization required"));

    SetPassword("set now");
    RequestOptions WithPassword;
    WithPassword.Password = "set now";
    RawConn RemoteWithPassword(Port(), Address);
    ExpectEcho(RemoteWithPassword, "remote console", WithPassword);
}

TEST_F(CommonHttpServerTest, IdleLimitsOnInjectedClock) {
    RawConn Silent(Port());
    RawConn Kept(Port());
    ExpectEcho(Kept, "keep me");
    ASSERT_TRUE(WaitFor([&] { return Server->ConnectionCount() == 2; }));

    Ticks += 60 * 1000;  // exactly the limit: not yet
    EXPECT_FALSE(Silent.Readable(150));
    Ticks += 1500;  // past a minute: the silent one goes
    EXPECT_EQ(Silent.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(Silent.ClosedByPeer());
    EXPECT_FALSE(Kept.Readable(100));
    ASSERT_TRUE(WaitFor([&] { return Server->ConnectionCount() == 1; }));

    Ticks += 86400u * 1000u;  // past a day since the kept-alive request
    EXPECT_EQ(Kept.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(Kept.ClosedByPeer());
}

// All 63 places taken by idle sockets: a console takes the place of the
// oldest connection that has not been served (it gets the time-out reply) and
// is served at once. With every place served and idle, a waiting client takes
// the place of the connection idle longest.
TEST_F(CommonHttpServerTest, IdleSocketsDoNotKeepAConsoleOut) {
    std::vector<std::unique_ptr<RawConn>> Conns;
    for (int I = 0; I < HttpMaxConnections; ++I) {
        Conns.push_back(std::make_unique<RawConn>(Port()));
        ASSERT_TRUE(Conns.back()->Connected());
    }
    ASSERT_TRUE(WaitFor([&] { return Server->ConnectionCount() == HttpMaxConnections; }));
    RawConn Console(Port());
    ASSERT_TRUE(Console.Connected());
    ExpectEcho(Console, "served at once");
    EXPECT_EQ(Conns[0]->ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(Conns[0]->ClosedByPeer());
    EXPECT_FALSE(Conns[1]->Readable(0));
    EXPECT_EQ(Server->ConnectionCount(), HttpMaxConnections);

    // The next newcomer pushes out the next idle socket, not the console.
    RawConn Second(Port());
    ExpectEcho(Second, "second console");
    EXPECT_EQ(Conns[1]->ReadReply(), ErrorReply(500, "Connection timed out"));
    ExpectEcho(Console, "still connected");

    // Every place served once, a moment apart, then silent (a login is
    // needed to get this far): the next client is served in the place of the
    // one idle longest, here the first console. The wait is generous; the
    // point is that it is served at all while all 63 stay silent.
    for (int I = 2; I < HttpMaxConnections; ++I) {
        Ticks += 100;  // far below the minute an unserved socket may idle
        ExpectEcho(*Conns[static_cast<size_t>(I)], "served");
    }
    Ticks += 100;
    ExpectEcho(Second, "second console again");
    RawConn Waiting(Port());
    ASSERT_TRUE(Waiting.Connected());
    ASSERT_TRUE(Waiting.Send(MakeRequest(RequestDoc("64th"))));
    std::string Body = EchoReplyDoc("64th");
    EXPECT_EQ(Waiting.ReadReply(30000), OkHeader(Body.size()) + Body);
    EXPECT_EQ(Console.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(Console.ClosedByPeer());
    EXPECT_EQ(Server->ConnectionCount(), HttpMaxConnections);
    // The next one after it: the connection served first of the rest.
    RawConn Another(Port());
    ExpectEcho(Another, "65th");
    EXPECT_EQ(Conns[2]->ReadReply(), ErrorReply(500, "Connection timed out"));
    ExpectEcho(Second, "the rest undisturbed");
    ExpectEcho(*Conns[3], "the rest undisturbed");
}

// A one-shot client's large first reply is sent whole while idle sockets
// take the other places and more arrive: a connection whose reply is under
// way is never pushed out, the idle ones are.
TEST_F(CommonHttpServerTest, LargeFirstReplyCompletesWhileIdleSocketsArrive) {
    RawConn Slow(Port(), INADDR_LOOPBACK, 16384);
    RequestOptions OneShot;
    OneShot.KeepAlive = false;
    ASSERT_TRUE(Slow.Send(MakeRequest(RequestDoc("big:40000"), OneShot)));
    // The reply has started (building it is slow under sanitizers).
    ASSERT_TRUE(Slow.Readable(60000));
    std::vector<std::unique_ptr<RawConn>> Idle;
    for (int I = 0; I < HttpMaxConnections + 7; ++I) {
        Idle.push_back(std::make_unique<RawConn>(Port()));
        ASSERT_TRUE(Idle.back()->Connected());
    }
    // 62 fit beside the reply; the last 8 push out the first 8 idle ones.
    for (size_t I = 0; I < 8; ++I) {
        EXPECT_EQ(Idle[I]->ReadReply(30000), ErrorReply(500, "Connection timed out")) << I;
        EXPECT_TRUE(Idle[I]->ClosedByPeer());
    }
    EXPECT_FALSE(Idle[8]->Readable(0));

    std::string Expected;
    {
        std::string Text = RequestDoc("big:40000"), Stream;
        TCommandReader Reader(Text);
        Reader.LoadFromStream();
        TCommandWriter Writer(Stream);
        EchoHandler(Reader, Writer);
        Expected = OkHeader(Stream.size(), false, false) + Stream;
    }
    const std::string Reply = Slow.ReadReply(60000);
    EXPECT_EQ(Reply.size(), Expected.size());
    EXPECT_TRUE(Reply == Expected);
    EXPECT_TRUE(Slow.ClosedByPeer());
}

// A client that never reads its large reply holds only its own connection:
// another client's small request is answered while the large one is unread,
// and the large one still arrives whole once it is read.
TEST_F(CommonHttpServerTest, SlowReaderDoesNotStallOthers) {
    // About 9 MB: more than the socket buffers hold with a small receive buffer.
    RawConn Slow(Port(), INADDR_LOOPBACK, 16384);
    ASSERT_TRUE(Slow.Send(MakeRequest(RequestDoc("big:40000"))));
    RawConn Other(Port());
    // Generous waits: building the large reply comes first and is slow under
    // sanitizers; what matters is that the answers come while it is unread.
    for (const std::string Text : {"not kept waiting", "nor the second time"}) {
        ASSERT_TRUE(Other.Send(MakeRequest(RequestDoc(Text))));
        const std::string Body = EchoReplyDoc(Text);
        EXPECT_EQ(Other.ReadReply(60000), OkHeader(Body.size()) + Body);
    }
    EXPECT_EQ(Server->ConnectionCount(), 2);

    std::string Reply = Slow.ReadReply(60000);
    std::string Expected;
    {
        std::string Text = RequestDoc("big:40000"), Stream;
        TCommandReader R(Text);
        R.LoadFromStream();
        TCommandWriter W(Stream);
        EchoHandler(R, W);
        Expected = OkHeader(Stream.size()) + Stream;
    }
    EXPECT_EQ(Reply.size(), Expected.size());
    EXPECT_TRUE(Reply == Expected);
    ExpectEcho(Slow, "kept alive after the large reply");
}

// The idle limits apply while other connections keep the loop busy.
TEST_F(CommonHttpServerTest, IdleLimitCheckedWhileOthersAreBusy) {
    RawConn Silent(Port());
    RawConn Chatty(Port());
    ASSERT_TRUE(WaitFor([&] { return Server->ConnectionCount() == 2; }));
    std::atomic<bool> Stop{false};
    std::thread Talker([&] {
        // One header byte every few milliseconds: the loop is never idle.
        for (int I = 0; I < 1000 && !Stop; ++I) {
            if (!Chatty.Send("X")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Ticks += 61 * 1000;
    EXPECT_EQ(Silent.ReadReply(2000), ErrorReply(500, "Connection timed out"));
    Stop = true;
    Talker.join();
}

// Five failed logins from one peer within a minute: further attempts are
// refused without a check (the same 401 bytes) for a delay that grows, one
// warning names the peer (on loopback the local account) and the count, and a
// good login clears it. A console that logged in before goes on undisturbed.
// (Per account rather than per address: CommonPeerOwner.FailedLoginsCountPerLocalAccount.)
TEST_F(CommonHttpServerTest, FailedLoginsAreSlowedAndCleared) {
    RawConn Console(Port());
    ExpectEcho(Console, "logged in before");
    auto Attempt = [&](const std::string& Pw) {
        RawConn C(Port());
        RequestOptions O;
        O.Password = Pw;
        EXPECT_TRUE(C.Send(MakeRequest(RequestDoc("x"), O)));
        return C.ReadReply();
    };
    const std::string Denied = ErrorReply(401, "Authorization required");
    std::string Body = EchoReplyDoc("x");
    const std::string Accepted = OkHeader(Body.size()) + Body;

    for (int I = 0; I < 4; ++I) EXPECT_EQ(Attempt("wrong" + std::to_string(I)), Denied);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(Attempt("secret"), Accepted) << "four failures do not engage it; a good login clears them";
    for (int I = 0; I < 4; ++I) EXPECT_EQ(Attempt("wrong"), Denied);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(Attempt("wrong"), Denied);
    const passwd* Self = getpwuid(geteuid());
    ASSERT_NE(Self, nullptr);
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"Repeated failed logins from local account " +
                                       std::string(Self->pw_name) + " (uid " + std::to_string(geteuid()) +
                                       "): 5 within a minute; "
                                       "further attempts are refused for up to a minute"});
    EXPECT_EQ(Attempt("secret"), Denied) << "refused without a check during the delay (now 2 s)";
    ExpectEcho(Console, "undisturbed");
    Ticks += 1500;
    EXPECT_EQ(Attempt("secret"), Denied) << "the delay grew with the last attempt";
    Ticks += 4100;
    EXPECT_EQ(Attempt("wrong"), Denied) << "checked again, and wrong: a longer delay";
    Ticks += 7900;
    EXPECT_EQ(Attempt("secret"), Denied) << "within the delay of 8 s";
    // The delay never exceeds a minute.
    for (int I = 0; I < 8; ++I) EXPECT_EQ(Attempt("secret"), Denied);
    Ticks += HttpLoginMaxDelayMs + 100;
    EXPECT_EQ(Attempt("secret"), Accepted) << "a good login after the delay";
    EXPECT_EQ(Attempt("wrong"), Denied);
    EXPECT_EQ(Attempt("secret"), Accepted) << "cleared: one failure is not a burst";
    EXPECT_EQ(Warnings().size(), 1u);
    for (int I = 0; I < 5; ++I) Attempt("wrong");
    EXPECT_EQ(Warnings().size(), 2u) << "a new burst, a new warning";
}

TEST_F(CommonHttpServerTest, PortInUseAndLoopFailure) {
    try {
        TCommHttpServer Second(Port());
        FAIL() << "bound twice";
    } catch (const ESocketError& E) {
        // The standard text and number first, then where.
        EXPECT_EQ(std::string(E.what()), "Cannot bind socket: Address already in use (10048) on port " +
                                             std::to_string(Port()) + " (all local addresses)");
        EXPECT_EQ(E.ErrorNumber(), 10048);
    }
    // A failure outside a request (here: fetching the password) ends the loop
    // and is reported once through OnError.
    Server.reset();
    StartServer([](std::string&) { throw ESeriousError("settings are gone"); });
    RawConn C(Port());
    ASSERT_TRUE(WaitFor([&] { return !Server->Running(); }));
    EXPECT_EQ(Errors(), std::vector<std::string>{"settings are gone"});
}

TEST_F(CommonHttpServerTest, AnswersCurl) {
    char Dir[] = "/tmp/quorvel_curlXXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    std::string Request = std::string(Dir) + "/request.xml", Out = std::string(Dir) + "/out";
    std::ofstream(Request, std::ios::binary) << RequestDoc("from curl");
    std::string Cmd =
        "curl -s -0 --max-time 10 -u admin:secret -H 'Content-Type: text/xml' "
        "-H 'Connection: keep-alive' --data-binary @" +
        Request + " -D " + Out + ".head -o " + Out + " http://127.0.0.1:" + std::to_string(Port()) + "/";
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    std::ifstream Body(Out, std::ios::binary), Head(Out + ".head", std::ios::binary);
    std::string BodyText((std::istreambuf_iterator<char>(Body)), {});
    std::string HeadText((std::istreambuf_iterator<char>(Head)), {});
    EXPECT_EQ(BodyText, EchoReplyDoc("from curl"));
    EXPECT_EQ(HeadText, OkHeader(BodyText.size()));

    std::string Denied =
        "curl -s -0 --max-time 10 -u admin:wrong -H 'Content-Type: text/xml' --data-binary @" + Request +
        " -o " + Out + " -w '%{http_code}' http://127.0.0.1:" + std::to_string(Port()) + "/ > " + Out +
        ".code";
    ASSERT_EQ(std::system(Denied.c_str()), 0);
    std::ifstream Code(Out + ".code"), DeniedBody(Out, std::ios::binary);
    std::string CodeText((std::istreambuf_iterator<char>(Code)), {});
    std::string DeniedText((std::istreambuf_iterator<char>(DeniedBody)), {});
    EXPECT_EQ(CodeText, "401");
    EXPECT_EQ(DeniedText, "Authorization required\r\n");
    std::system(("rm -rf " + std::string(Dir)).c_str());
}
