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

std::string RequestDoc(const std::string& text) {
    std::string s;
    TCommandWriter w(s);
    w.SetCommand(XmlGetRunTimeInfo);
    w.SelectRoot();
    w.AddArgsNode();
    w.WriteString("text", text);
    w.SaveToStream();
    return s;
}

std::string EchoReplyDoc(const std::string& text) {
    return "<root><data><echo>" + text +
           "</echo></data><command>XmlGetRunTimeInfo</command><status><value>1</value><message/></status></"
           "root>";
}

std::string OkHeader(size_t length, bool compressed = false, bool keepAlive = true) {
    return std::string("HTTP/1.0 200 OK\r\n") +
           (compressed ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/xml\r\n") +
           (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Runs like the service's dispatcher: a failing command still answers, with
// status false; "escape" leaves the handler with a non-command failure.
void EchoHandler(TCommandReader& r, TCommandWriter& w) {
    r.SelectArgs();
    std::string text = r.ReadString("text");
    if (text == "escape") throw std::runtime_error("handler escaped");
    // "big:N": a reply of N records, larger than any socket buffer.
    if (text.rfind("big:", 0) == 0) {
        w.SetCommand(r.Command());
        w.SelectRoot();
        w.AddDataNode();
        for (int i = 0, n = std::stoi(text.substr(4)); i < n; ++i) {
            TXMLSavePointGuard record(w);
            w.AddNode("job");
            w.WriteInteger("id", i);
            w.WriteString("title", std::string(200, 'a' + i % 26));
        }
        w.SetStatus(true);
        w.SaveToStream();
        return;
    }
    w.SetCommand(r.Command());
    try {
        w.SelectRoot();
        w.AddDataNode();
        if (text == "fail") throw EWarningError("Printer with ID = 7 was not found");
        w.WriteString("echo", text);
        w.SetStatus(true);
    } catch (const Exception& e) {
        w.SetStatus(false);
        w.SetStatusMessage(e.what());
    }
    w.SaveToStream();
}

}  // namespace

class CommonHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }

    void StartServer(TCommServerAuth auth = {}) {
        server = std::make_unique<TCommHttpServer>(0);
        server->SetTickSource([this] { return ticks.load(); });
        server->SetWaitIntervalMs(20);
        if (!auth)
            auth = [this](std::string& pw) {
                std::lock_guard<std::mutex> g(mutex);
                pw = password;
            };
        server->SetOnAuth(auth);
        server->SetOnAllowedHostNames([this](std::string& names) {
            std::lock_guard<std::mutex> g(mutex);
            names = allowedHostNames;
        });
        server->SetOnData(EchoHandler);
        server->SetOnError([this](const std::string& msg) {
            std::lock_guard<std::mutex> g(mutex);
            errors.push_back(msg);
        });
        server->SetOnWarning([this](const std::string& msg) {
            std::lock_guard<std::mutex> g(mutex);
            warnings.push_back(msg);
        });
        server->Start();
    }
    void SetPassword(const std::string& pw) {
        std::lock_guard<std::mutex> g(mutex);
        password = pw;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> g(mutex);
        return errors;
    }
    std::vector<std::string> Warnings() {
        std::lock_guard<std::mutex> g(mutex);
        return warnings;
    }
    // A kept-alive request on a connection, answered 200 with the echo.
    void ExpectEcho(RawConn& c, const std::string& text, const RequestOptions& o = {}) {
        ASSERT_TRUE(c.Send(MakeRequest(RequestDoc(text), o)));
        std::string body = EchoReplyDoc(text);
        EXPECT_EQ(c.ReadReply(), OkHeader(body.size(), false, o.keepAlive) + body);
    }
    uint16_t Port() const { return server->Port(); }

    std::atomic<uint32_t> ticks{0xFFFFF000u};  // wraps during the idle tests
    std::mutex mutex;
    std::string password = "secret";
    std::string allowedHostNames;
    std::vector<std::string> errors, warnings;
    std::unique_ptr<TCommHttpServer> server;
};

TEST_F(CommonHttpServerTest, KeepAliveSequenceAndClose) {
    RawConn c(Port());
    ASSERT_TRUE(c.Connected());
    ExpectEcho(c, "first");
    ExpectEcho(c, "second");
    EXPECT_EQ(server->ConnectionCount(), 1);
    // Without keep-alive the reply says close and the connection ends.
    RequestOptions o;
    o.keepAlive = false;
    ExpectEcho(c, "last", o);
    EXPECT_TRUE(c.ClosedByPeer());
    EXPECT_TRUE(WaitFor([&] { return server->ConnectionCount() == 0; }));
}

TEST_F(CommonHttpServerTest, AcceptedRequestForms) {
    struct Case {
        RequestOptions options;
    } cases[4];
    cases[1].options.requestLine = "POST / HTTP/1.1";
    cases[2].options.contentType = "TEXT/XML";
    cases[3].options.authorization = "basic " + Base64Encode("admin:secret");
    for (const auto& c : cases) {
        RawConn conn(Port());
        ExpectEcho(conn, "ok", c.options);
    }
    // An empty access password accepts exactly "admin:".
    SetPassword("");
    RawConn conn(Port());
    RequestOptions o;
    o.password = "";
    ExpectEcho(conn, "empty", o);
}

TEST_F(CommonHttpServerTest, CompressedRequestGetsCompressedReply) {
    RawConn c(Port());
    RequestOptions o;
    o.contentType = "application/octet-stream";
    ASSERT_TRUE(c.Send(MakeRequest(ZCompress(RequestDoc("zipped")), o)));
    std::string reply = c.ReadReply();
    std::string body = ReplyBody(reply);
    EXPECT_EQ(ReplyHeader(reply), OkHeader(body.size(), true));
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(body[1]), 0xDA);  // best compression
    EXPECT_EQ(ZDecompress(body, 1 << 20), EchoReplyDoc("zipped"));
}

// A reply of several megabytes goes at the fastest level (the small one above
// keeps level 9); either is an ordinary zlib stream of the whole document.
TEST_F(CommonHttpServerTest, LargeCompressedReplyGoesAtTheFastestLevel) {
    RawConn c(Port());
    RequestOptions o;
    o.contentType = "application/octet-stream";
    ASSERT_TRUE(c.Send(MakeRequest(ZCompress(RequestDoc("big:20000")), o)));
    std::string reply = c.ReadReply();
    std::string body = ReplyBody(reply);
    EXPECT_EQ(ReplyHeader(reply), OkHeader(body.size(), true));
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x01);  // fastest
    const std::string document = ZDecompress(body, HttpMaxBodySize);
    EXPECT_GT(document.size(), FastCompressionFrom);
    EXPECT_NE(document.find("<job><id>19999</id>"), std::string::npos);
    EXPECT_EQ(document.substr(document.size() - 7), "</root>");
    EXPECT_EQ(ReplyCompressionLevel(FastCompressionFrom), 9);
    EXPECT_EQ(ReplyCompressionLevel(FastCompressionFrom + 1), 1);
}

TEST_F(CommonHttpServerTest, RequestInPiecesAndLargeBodyInOnePacket) {
    RawConn c(Port());
    std::string request = MakeRequest(RequestDoc("pieces"));
    size_t headerEnd = request.find("\r\n\r\n");
    // Header split inside a line and inside the terminator, body in two parts.
    std::vector<std::string> pieces = {request.substr(0, 10), request.substr(10, headerEnd - 8),
                                       request.substr(headerEnd + 2, 5), request.substr(headerEnd + 7)};
    for (const auto& p : pieces) {
        ASSERT_TRUE(c.Send(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    std::string body = EchoReplyDoc("pieces");
    EXPECT_EQ(c.ReadReply(), OkHeader(body.size()) + body);

    std::string big(200000, 'x');
    ExpectEcho(c, big);
}

TEST_F(CommonHttpServerTest, ErrorRepliesExactBytesAndOnlyThatConnectionCloses) {
    RequestOptions lower, path, charset, zero, negative, letters, huge, overflow, digest, damaged, wrongUser,
        wrongPassword, missingAuth, compressed, notUtf8;
    lower.requestLine = "post / HTTP/1.0";
    path.requestLine = "POST /x HTTP/1.0";
    charset.contentType = "text/xml; charset=utf-8";
    zero.contentLength = "0";
    negative.contentLength = "-5";
    letters.contentLength = "abc";
    huge.contentLength = "67108865";
    overflow.contentLength = "99999999999999999999999";
    digest.authorization = "Digest abc";
    damaged.authorization = "Basic !!!!";
    notUtf8.authorization = "Basic " + Base64Encode("admin:\xFF\xFE");
    wrongUser.authorization = "Basic " + Base64Encode("root:secret");
    wrongPassword.password = "Secret";
    missingAuth.authorization = " ";
    compressed.contentType = "application/octet-stream";
    const std::string method = "Method not allowed (must be POST HTTP/1.0 or 1.1)";
    const std::string type = "Content-Type field must be text/xml or application/octet-stream";
    const std::string length = "Content-Length field must be valid";
    struct Case {
        std::string request, reply;
    } cases[] = {
        {MakeRequest(RequestDoc("a"), lower), ErrorReply(500, method)},
        {MakeRequest(RequestDoc("a"), path), ErrorReply(500, method)},
        {"GET / HTTP/1.0\r\n\r\n", ErrorReply(500, method)},
        {MakeRequest(RequestDoc("a"), charset), ErrorReply(500, type)},
        {MakeRequest(RequestDoc("a"), zero), ErrorReply(500, length)},
        {MakeRequest(RequestDoc("a"), negative), ErrorReply(500, length)},
        {MakeRequest(RequestDoc("a"), letters), ErrorReply(500, length)},
        {MakeRequest(RequestDoc("a"), huge), ErrorReply(500, "Request too long")},
        {MakeRequest(RequestDoc("a"), overflow), ErrorReply(500, "Request too long")},
        {MakeRequest("<other/>"), ErrorReply(500, "Invalid root node")},
        {MakeRequest("<root><a></root>"), ErrorReply(500, "Start-end tags mismatch")},
        {MakeRequest("<root/>"), ErrorReply(500, "Node \"status\" is not found")},
        {MakeRequest(RequestDoc("escape")), ErrorReply(500, "handler escaped")},
        {MakeRequest("not zlib data", compressed),
         ErrorReply(500, "Decompression error: incorrect header check")},
        {MakeRequest(std::string("x"), {}) + "extra", ErrorReply(500, "Request too long")},
        {"POST / HTTP/1.0\r\nX-Filler: " + std::string(5000, 'f'), ErrorReply(500, "Request too long")},
        // Last: from the sixth failed login on, this address is refused
        // without a check, with the same reply.
        {MakeRequest(RequestDoc("a"), digest), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), damaged), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), notUtf8), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), wrongUser), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), wrongPassword), ErrorReply(401, "Authorization required")},
        {MakeRequest(RequestDoc("a"), missingAuth), ErrorReply(401, "Authorization required")},
    };
    RawConn keeper(Port());
    ExpectEcho(keeper, "before");
    for (const auto& c : cases) {
        RawConn conn(Port());
        ASSERT_TRUE(conn.Send(c.request));
        EXPECT_EQ(conn.ReadReply(), c.reply) << c.request.substr(0, 120);
        EXPECT_TRUE(conn.ClosedByPeer()) << c.request.substr(0, 120);
    }
    ExpectEcho(keeper, "after");
    EXPECT_TRUE(server->Running());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CommonHttpServerTest, HeaderBoundIs4096Bytes) {
    RawConn c(Port());
    std::string start = "POST / HTTP/1.0\r\nX-Filler: ";
    ASSERT_TRUE(c.Send(start + std::string(HttpMaxHeaderSize - start.size(), 'f')));
    EXPECT_FALSE(c.Readable(150));  // 4096 bytes without an end: still waiting
    ASSERT_TRUE(c.Send("f"));
    EXPECT_EQ(c.ReadReply(), ErrorReply(500, "Request too long"));
    EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(CommonHttpServerTest, InflatedBodyBeyondLimitRefused) {
    RawConn c(Port());
    RequestOptions o;
    o.contentType = "application/octet-stream";
    // Fast level: only the inflated size matters here.
    std::string plain(HttpMaxBodySize + 1, ' ');
    std::string bomb(compressBound(plain.size()), '\0');
    uLongf bombLen = bomb.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(bomb.data()), &bombLen,
                        reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 1),
              Z_OK);
    bomb.resize(bombLen);
    ASSERT_TRUE(c.Send(MakeRequest(bomb, o)));
    EXPECT_EQ(c.ReadReply(60000),
              ErrorReply(500, "Decompression error: inflated data exceeds the limit of 67108864 bytes"));
}

TEST_F(CommonHttpServerTest, CommandFailureStillAnswers200) {
    RawConn c(Port());
    ASSERT_TRUE(c.Send(MakeRequest(RequestDoc("fail"))));
    std::string body =
        "<root><data/><command>XmlGetRunTimeInfo</command><status><value>0</value>"
        "<message>Printer with ID = 7 was not found</message></status></root>";
    EXPECT_EQ(c.ReadReply(), OkHeader(body.size()) + body);
    ExpectEcho(c, "still open");
}

// Every request is checked against the password in force: a kept-alive
// connection that logged in with the old one is refused its next request, and
// one opened before the change logs in with the new one.
TEST_F(CommonHttpServerTest, PasswordChangeHoldsForOpenConnections) {
    RawConn Old(Port());
    ExpectEcho(Old, "accepted with the old password");
    RawConn OpenedBefore(Port());
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 2; }));
    SetPassword("changed");

    ASSERT_TRUE(Old.Send(MakeRequest(RequestDoc("old password again"))));
    EXPECT_EQ(Old.ReadReply(), ErrorReply(401, "Authorization required"));
    EXPECT_TRUE(Old.ClosedByPeer());

    RequestOptions Options;
    Options.password = "changed";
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
        Options.extraHeaders = C.Headers;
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
        std::lock_guard<std::mutex> Guard(mutex);
        allowedHostNames = "console.example, Print-Server.Example.org;other";
    }
    for (const std::string& Host :
         std::vector<std::string>{"print-server.example.org:" + PortText, "CONSOLE.example.", "other"}) {
        RawConn Conn(Port());
        RequestOptions Options;
        Options.extraHeaders = "Host: " + Host + "\r\n";
        ExpectEcho(Conn, "allowed " + Host, Options);
    }
    RawConn Conn(Port());
    RequestOptions Options;
    Options.extraHeaders = "Host: attacker.example\r\n";
    ASSERT_TRUE(Conn.Send(MakeRequest(RequestDoc("x"), Options)));
    EXPECT_EQ(Conn.ReadReply(), ErrorReply(403, "Refused: \"attacker.example" + NotOurs));
    // None of it counted as a failed login.
    EXPECT_TRUE(Warnings().empty());
}

namespace {
// The first IPv4 address of this machine outside 127.0.0.0/8, or 0 when none.
uint32_t NonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    uint32_t found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if ((a >> 24) != 127) found = a;
    }
    freeifaddrs(list);
    return found;
}
}  // namespace

TEST_F(CommonHttpServerTest, EmptyPasswordOnlyFromThisMachine) {
    SetPassword("");
    RequestOptions empty;
    empty.password = "";
    RawConn local(Port());
    ExpectEcho(local, "local console", empty);

    uint32_t address = NonLoopbackAddress();
    if (address == 0) GTEST_SKIP() << "no non-loopback IPv4 address to connect from";
    RawConn remote(Port(), address);
    ASSERT_TRUE(remote.Connected());
    ASSERT_TRUE(remote.Send(MakeRequest(RequestDoc("x"), empty)));
    EXPECT_EQ(remote.ReadReply(), ErrorReply(401, "Authorization required"));

    SetPassword("set now");
    RequestOptions withPassword;
    withPassword.password = "set now";
    RawConn remoteWithPassword(Port(), address);
    ExpectEcho(remoteWithPassword, "remote console", withPassword);
}

TEST_F(CommonHttpServerTest, IdleLimitsOnInjectedClock) {
    RawConn silent(Port());
    RawConn kept(Port());
    ExpectEcho(kept, "keep me");
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 2; }));

    ticks += 60 * 1000;  // exactly the limit: not yet
    EXPECT_FALSE(silent.Readable(150));
    ticks += 1500;  // past a minute: the silent one goes
    EXPECT_EQ(silent.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(silent.ClosedByPeer());
    EXPECT_FALSE(kept.Readable(100));
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 1; }));

    ticks += 86400u * 1000u;  // past a day since the kept-alive request
    EXPECT_EQ(kept.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(kept.ClosedByPeer());
}

// All 63 places taken by idle sockets: a console takes the place of the
// oldest connection that has not been served (it gets the time-out reply) and
// is served at once. With every place served and idle, a waiting client takes
// the place of the connection idle longest.
TEST_F(CommonHttpServerTest, IdleSocketsDoNotKeepAConsoleOut) {
    std::vector<std::unique_ptr<RawConn>> conns;
    for (int i = 0; i < HttpMaxConnections; ++i) {
        conns.push_back(std::make_unique<RawConn>(Port()));
        ASSERT_TRUE(conns.back()->Connected());
    }
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == HttpMaxConnections; }));
    RawConn console(Port());
    ASSERT_TRUE(console.Connected());
    ExpectEcho(console, "served at once");
    EXPECT_EQ(conns[0]->ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(conns[0]->ClosedByPeer());
    EXPECT_FALSE(conns[1]->Readable(0));
    EXPECT_EQ(server->ConnectionCount(), HttpMaxConnections);

    // The next newcomer pushes out the next idle socket, not the console.
    RawConn second(Port());
    ExpectEcho(second, "second console");
    EXPECT_EQ(conns[1]->ReadReply(), ErrorReply(500, "Connection timed out"));
    ExpectEcho(console, "still connected");

    // Every place served once, a moment apart, then silent (a login is
    // needed to get this far): the next client is served in the place of the
    // one idle longest, here the first console. The wait is generous; the
    // point is that it is served at all while all 63 stay silent.
    for (int i = 2; i < HttpMaxConnections; ++i) {
        ticks += 100;  // far below the minute an unserved socket may idle
        ExpectEcho(*conns[static_cast<size_t>(i)], "served");
    }
    ticks += 100;
    ExpectEcho(second, "second console again");
    RawConn waiting(Port());
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(waiting.Send(MakeRequest(RequestDoc("64th"))));
    std::string body = EchoReplyDoc("64th");
    EXPECT_EQ(waiting.ReadReply(30000), OkHeader(body.size()) + body);
    EXPECT_EQ(console.ReadReply(), ErrorReply(500, "Connection timed out"));
    EXPECT_TRUE(console.ClosedByPeer());
    EXPECT_EQ(server->ConnectionCount(), HttpMaxConnections);
    // The next one after it: the connection served first of the rest.
    RawConn another(Port());
    ExpectEcho(another, "65th");
    EXPECT_EQ(conns[2]->ReadReply(), ErrorReply(500, "Connection timed out"));
    ExpectEcho(second, "the rest undisturbed");
    ExpectEcho(*conns[3], "the rest undisturbed");
}

// A one-shot client's large first reply is sent whole while idle sockets
// take the other places and more arrive: a connection whose reply is under
// way is never pushed out, the idle ones are.
TEST_F(CommonHttpServerTest, LargeFirstReplyCompletesWhileIdleSocketsArrive) {
    RawConn Slow(Port(), INADDR_LOOPBACK, 16384);
    RequestOptions OneShot;
    OneShot.keepAlive = false;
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
    RawConn slow(Port(), INADDR_LOOPBACK, 16384);
    ASSERT_TRUE(slow.Send(MakeRequest(RequestDoc("big:40000"))));
    RawConn other(Port());
    // Generous waits: building the large reply comes first and is slow under
    // sanitizers; what matters is that the answers come while it is unread.
    for (const std::string text : {"not kept waiting", "nor the second time"}) {
        ASSERT_TRUE(other.Send(MakeRequest(RequestDoc(text))));
        const std::string body = EchoReplyDoc(text);
        EXPECT_EQ(other.ReadReply(60000), OkHeader(body.size()) + body);
    }
    EXPECT_EQ(server->ConnectionCount(), 2);

    std::string reply = slow.ReadReply(60000);
    std::string expected;
    {
        std::string text = RequestDoc("big:40000"), stream;
        TCommandReader r(text);
        r.LoadFromStream();
        TCommandWriter w(stream);
        EchoHandler(r, w);
        expected = OkHeader(stream.size()) + stream;
    }
    EXPECT_EQ(reply.size(), expected.size());
    EXPECT_TRUE(reply == expected);
    ExpectEcho(slow, "kept alive after the large reply");
}

// The idle limits apply while other connections keep the loop busy.
TEST_F(CommonHttpServerTest, IdleLimitCheckedWhileOthersAreBusy) {
    RawConn silent(Port());
    RawConn chatty(Port());
    ASSERT_TRUE(WaitFor([&] { return server->ConnectionCount() == 2; }));
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        // One header byte every few milliseconds: the loop is never idle.
        for (int i = 0; i < 1000 && !stop; ++i) {
            if (!chatty.Send("X")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ticks += 61 * 1000;
    EXPECT_EQ(silent.ReadReply(2000), ErrorReply(500, "Connection timed out"));
    stop = true;
    talker.join();
}

// Five failed logins from one peer within a minute: further attempts are
// refused without a check (the same 401 bytes) for a delay that grows, one
// warning names the peer (on loopback the local account) and the count, and a
// good login clears it. A console that logged in before goes on undisturbed.
// (Per account rather than per address: CommonPeerOwner.FailedLoginsCountPerLocalAccount.)
TEST_F(CommonHttpServerTest, FailedLoginsAreSlowedAndCleared) {
    RawConn console(Port());
    ExpectEcho(console, "logged in before");
    auto attempt = [&](const std::string& pw) {
        RawConn c(Port());
        RequestOptions o;
        o.password = pw;
        EXPECT_TRUE(c.Send(MakeRequest(RequestDoc("x"), o)));
        return c.ReadReply();
    };
    const std::string denied = ErrorReply(401, "Authorization required");
    std::string body = EchoReplyDoc("x");
    const std::string accepted = OkHeader(body.size()) + body;

    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("wrong" + std::to_string(i)), denied);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(attempt("secret"), accepted) << "four failures do not engage it; a good login clears them";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("wrong"), denied);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(attempt("wrong"), denied);
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"Repeated failed logins from local account " +
                                       std::string(self->pw_name) + " (uid " + std::to_string(geteuid()) +
                                       "): 5 within a minute; "
                                       "further attempts are refused for up to a minute"});
    EXPECT_EQ(attempt("secret"), denied) << "refused without a check during the delay (now 2 s)";
    ExpectEcho(console, "undisturbed");
    ticks += 1500;
    EXPECT_EQ(attempt("secret"), denied) << "the delay grew with the last attempt";
    ticks += 4100;
    EXPECT_EQ(attempt("wrong"), denied) << "checked again, and wrong: a longer delay";
    ticks += 7900;
    EXPECT_EQ(attempt("secret"), denied) << "within the delay of 8 s";
    // The delay never exceeds a minute.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(attempt("secret"), denied);
    ticks += HttpLoginMaxDelayMs + 100;
    EXPECT_EQ(attempt("secret"), accepted) << "a good login after the delay";
    EXPECT_EQ(attempt("wrong"), denied);
    EXPECT_EQ(attempt("secret"), accepted) << "cleared: one failure is not a burst";
    EXPECT_EQ(Warnings().size(), 1u);
    for (int i = 0; i < 5; ++i) attempt("wrong");
    EXPECT_EQ(Warnings().size(), 2u) << "a new burst, a new warning";
}

TEST_F(CommonHttpServerTest, PortInUseAndLoopFailure) {
    try {
        TCommHttpServer second(Port());
        FAIL() << "bound twice";
    } catch (const ESocketError& e) {
        // The standard text and number first, then where.
        EXPECT_EQ(std::string(e.what()), "Cannot bind socket: Address already in use (10048) on port " +
                                             std::to_string(Port()) + " (all local addresses)");
        EXPECT_EQ(e.ErrorNumber(), 10048);
    }
    // A failure outside a request (here: fetching the password) ends the loop
    // and is reported once through OnError.
    server.reset();
    StartServer([](std::string&) { throw ESeriousError("settings are gone"); });
    RawConn c(Port());
    ASSERT_TRUE(WaitFor([&] { return !server->Running(); }));
    EXPECT_EQ(Errors(), std::vector<std::string>{"settings are gone"});
}

TEST_F(CommonHttpServerTest, AnswersCurl) {
    char dir[] = "/tmp/quorvel_curlXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string request = std::string(dir) + "/request.xml", out = std::string(dir) + "/out";
    std::ofstream(request, std::ios::binary) << RequestDoc("from curl");
    std::string cmd =
        "curl -s -0 --max-time 10 -u admin:secret -H 'Content-Type: text/xml' "
        "-H 'Connection: keep-alive' --data-binary @" +
        request + " -D " + out + ".head -o " + out + " http://127.0.0.1:" + std::to_string(Port()) + "/";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream body(out, std::ios::binary), head(out + ".head", std::ios::binary);
    std::string bodyText((std::istreambuf_iterator<char>(body)), {});
    std::string headText((std::istreambuf_iterator<char>(head)), {});
    EXPECT_EQ(bodyText, EchoReplyDoc("from curl"));
    EXPECT_EQ(headText, OkHeader(bodyText.size()));

    std::string denied =
        "curl -s -0 --max-time 10 -u admin:wrong -H 'Content-Type: text/xml' --data-binary @" + request +
        " -o " + out + " -w '%{http_code}' http://127.0.0.1:" + std::to_string(Port()) + "/ > " + out +
        ".code";
    ASSERT_EQ(std::system(denied.c_str()), 0);
    std::ifstream code(out + ".code"), deniedBody(out, std::ios::binary);
    std::string codeText((std::istreambuf_iterator<char>(code)), {});
    std::string deniedText((std::istreambuf_iterator<char>(deniedBody)), {});
    EXPECT_EQ(codeText, "401");
    EXPECT_EQ(deniedText, "Authorization required\r\n");
    std::system(("rm -rf " + std::string(dir)).c_str());
}
