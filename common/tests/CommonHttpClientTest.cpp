// The console's intercom client: against the real server, and against a
// stand-in server that answers fixed bytes.
#include <gtest/gtest.h>

#include <thread>

#include "CommonHttpClient.h"
#include "CommonHttpServer.h"
#include "CommonHttpTestSupport.h"
#include "CommonSocketErrors.h"
#include "CommonTestSupport.h"
#include "CommonZlib.h"

using namespace httptest;

using commontest::ErrorOf;

namespace {

void ReplyHandler(TCommandReader& r, TCommandWriter& w) {
    w.SetCommand(r.Command());
    r.SelectArgs();
    std::string text = r.ReadString("text");
    w.SelectRoot();
    w.AddDataNode();
    w.WriteString("echo", text);
    w.WriteInteger("n", r.ReadInteger("n") + 1);
    w.SetStatus(text != "refuse");
    if (text == "refuse") w.SetStatusMessage("Refused here");
    w.SaveToStream();
}

void BuildRequest(TCommHttpClient& c, const std::string& text, int n = 0) {
    c.NewRequest();
    c.Writer().SetCommand(XmlGetRunTimeInfo);
    c.Writer().SelectRoot();
    c.Writer().AddArgsNode();
    c.Writer().WriteString("text", text);
    c.Writer().WriteInteger("n", n);
}

std::string Reply200(const std::string& body, const std::string& type = "text/xml") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
           "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string ReplyDoc =
    "<root><data><v>7</v></data><command>XmlGetRunTimeInfo</command><status><value>1</value><message/></"
    "status>"
    "</root>";

// Accepts one connection, reads one request, answers the given pieces, then
// keeps the connection until the client closes it (or closes it at once).
class StandIn {
public:
    StandIn(std::vector<std::string> pieces, bool closeAfter = false) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FListen, 1);
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this, pieces = std::move(pieces), closeAfter] { Run(pieces, closeAfter); });
    }
    ~StandIn() {
        Join();
        close(FListen);
    }
    uint16_t Port() const { return FPort; }
    std::string Request() const { return FRequest; }
    void Join() {
        if (FThread.joinable()) FThread.join();
    }

private:
    void Run(const std::vector<std::string>& pieces, bool closeAfter) {
        pollfd p{FListen, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        int s = accept(FListen, nullptr, nullptr);
        timeval tv{5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[16384];
        while (true) {
            size_t end = FRequest.find("\r\n\r\n");
            if (end != std::string::npos) {
                THttpHeaders h = THttpHeaders::FromText(FRequest.substr(0, end + 4));
                if (FRequest.size() >= end + 4 + std::stoul("0" + h.GetHeader("Content-Length"))) break;
            }
            ssize_t n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            FRequest.append(buf, static_cast<size_t>(n));
        }
        for (const auto& piece : pieces) {
            send(s, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        if (!closeAfter) {
            while (recv(s, buf, sizeof buf, 0) > 0) {
            }
        }
        close(s);
    }

    int FListen;
    uint16_t FPort;
    std::string FRequest;
    std::thread FThread;
};

}  // namespace

TEST(CommonHttpClient, HostTextSplitting) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"printsrv:9000", "printsrv", 9000},
        {"printsrv:abc", "printsrv", 8703},
        {"printsrv", "printsrv", 8703},
        {"printsrv:", "printsrv", 8703},
        {"a:1:2", "a", 8703},
        {"printsrv:99999", "printsrv", 8703},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        TCommHttpClient::SplitHostText(c.text, 8703, host, port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(CommonHttpClient, ConnectFailures) {
    uint16_t freePort;
    {
        TCommHttpServer probe(0);  // a port that nobody listens on afterwards
        freePort = probe.Port();
    }
    TCommHttpClient client(freePort);
    // The usual text and code, then the host and port tried.
    const std::string port = std::to_string(freePort);
    EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1"); }),
              "Cannot connect: Connection refused (10061) to 127.0.0.1 port " + port);
    EXPECT_EQ(ErrorOf([&] { client.Connect("localhost:" + port); }),
              "Cannot connect: Connection refused (10061) to localhost port " + port);
    try {
        client.Connect("127.0.0.1");
        ADD_FAILURE() << "connected";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10061);
    }
    EXPECT_FALSE(client.Connected());
    std::string resolve = ErrorOf([&] { client.Connect("nonexistent.invalid"); });
    EXPECT_EQ(resolve.rfind("Cannot resolve host name: ", 0), 0u) << resolve;
    EXPECT_NE(resolve.find(") for nonexistent.invalid"), std::string::npos) << resolve;
    EXPECT_FALSE(client.Connected());
    BuildRequest(client, "x");
    EXPECT_EQ(ErrorOf([&] { client.SendRequest(); }), "Not connected");
}

class CommonHttpClientServer : public ::testing::Test {
protected:
    void SetUp() override { StartServer(0); }
    void StartServer(uint16_t port) {
        server = std::make_unique<TCommHttpServer>(port);
        server->SetOnAuth([this](std::string& pw) { pw = password; });
        server->SetOnData(ReplyHandler);
        server->SetOnError([](const std::string&) {});
        server->SetWaitIntervalMs(20);
        server->Start();
    }
    std::string password = "pw";
    std::unique_ptr<TCommHttpServer> server;
};

TEST_F(CommonHttpClientServer, RequestsOnOneConnectionPlainAndCompressed) {
    password = std::string(60, 'p') + "\xC3\xA9";  // Base64 longer than 76 characters
    TCommHttpClient client(server->Port());
    client.SetPassword(password);
    client.SetOnServerError([](const std::string& m) { ADD_FAILURE() << m; });
    client.Connect("localhost");
    ASSERT_TRUE(client.Connected());
    for (bool compressed : {false, true, false}) {
        client.SetUseCompression(compressed);
        BuildRequest(client, compressed ? "zip" : "plain", 41);
        client.SendRequest();
        EXPECT_TRUE(client.Reader().Status());
        EXPECT_EQ(client.Reader().Command(), XmlGetRunTimeInfo);
        client.Reader().SelectData();
        EXPECT_EQ(client.Reader().ReadString("echo"), compressed ? "zip" : "plain");
        EXPECT_EQ(client.Reader().ReadInteger("n"), 42);
    }
    EXPECT_EQ(server->ConnectionCount(), 1);
}

TEST_F(CommonHttpClientServer, StatusFalseReportedAndConnectionKept) {
    TCommHttpClient client(0);
    client.SetPassword(password);
    std::vector<std::string> reported;
    client.SetOnServerError([&](const std::string& m) { reported.push_back(m); });
    client.Connect("127.0.0.1:" + std::to_string(server->Port()));
    BuildRequest(client, "refuse");
    client.SendRequest();
    EXPECT_EQ(reported, std::vector<std::string>{"Refused here"});
    EXPECT_TRUE(client.Connected());
}

TEST_F(CommonHttpClientServer, WrongPasswordAndRestartDisconnect) {
    TCommHttpClient client(server->Port());
    client.SetOnServerError([](const std::string&) {});
    client.SetPassword("wrong");
    client.Connect("127.0.0.1");
    BuildRequest(client, "x");
    try {
        client.SendRequest();
        FAIL() << "accepted a wrong password";
    } catch (const EServerException& e) {
        EXPECT_STREQ(e.what(), "Access is denied. Incorrect password.");
    }
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(ErrorOf([&] { client.SendRequest(); }), "Not connected");

    // A service restart ends the kept-alive connection: the next request fails.
    client.SetPassword(password);
    client.Connect("127.0.0.1");
    BuildRequest(client, "before restart");
    client.SendRequest();
    uint16_t port = server->Port();
    server.reset();
    StartServer(port);
    BuildRequest(client, "after restart");
    EXPECT_NE(ErrorOf([&] { client.SendRequest(); }), "<no error>");
    EXPECT_FALSE(client.Connected());
    client.Connect("127.0.0.1");
    BuildRequest(client, "reconnected");
    client.SendRequest();
    EXPECT_TRUE(client.Reader().Status());
}

TEST(CommonHttpClientStandIn, RequestBytesAndReplyInPieces) {
    std::string reply = Reply200(ReplyDoc);
    // Split inside the status line, inside the header terminator and the body;
    // the stand-in keeps the connection open, so the client must stop at
    // Content-Length.
    StandIn standIn({reply.substr(0, 7), reply.substr(7, reply.find("\r\n\r\n") - 5),
                     reply.substr(reply.find("\r\n\r\n") + 2, 20),
                     reply.substr(reply.find("\r\n\r\n") + 22)});
    TCommHttpClient client(standIn.Port());
    client.SetPassword("pw");
    client.SetOnServerError([](const std::string&) {});
    client.Connect("127.0.0.1");
    BuildRequest(client, "a&b");
    client.SendRequest();
    client.Reader().SelectData();
    EXPECT_EQ(client.Reader().ReadInteger("v"), 7);
    client.Disconnect();
    standIn.Join();
    std::string body =
        "<root><args><text>a&amp;b</text><n>0</n></args><command>XmlGetRunTimeInfo</"
        "command><status><value>0</value>"
        "<message/></status></root>";
    EXPECT_EQ(standIn.Request(),
              "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nAuthorization: Basic YWRtaW46cHc=\r\nConnection: keep-alive\r\n\r\n" + body);
}

TEST(CommonHttpClientStandIn, ReplyErrors) {
    struct Case {
        std::vector<std::string> pieces;
        bool closeAfter;
        std::string message;
    } cases[] = {
        {{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<a/>x"},
         false,
         "Unrecognised response: must be HTTP/1.0"},
        {{"HTTP/1.0 2x0 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<a/>x"},
         false,
         "HTTP code field must be valid"},
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n<a/>x"},
         false,
         "HTTP Content-Type field must be valid"},
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n"},
         false,
         "HTTP Content-Length field must be valid"},
        {{"HTTP/1.0 500 Internal error\r\nContent-Length: 6\r\nContent-Type: text/plain\r\n\r\nBoom\r\n"},
         false,
         "Boom\r\n"},
        {{"HTTP/1.0 500 Internal error\r\nContent-Length: 6\r\nContent-Type: text/plain\r\n\r\ncaf\xE9\r\n"},
         false,
         "caf\xC3\xA9\r\n"},
        {{"HTTP/1.0 401 Authorization required\r\nContent-Length: 24\r\nContent-Type: text/plain\r\n\r\n"
          "Authorization required\r\n"},
         false,
         "Access is denied. Incorrect password."},
        {{"HTTP/1.0 404 Not found\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n\r\nno\n"},
         false,
         "XML stream is empty"},
        {{Reply200("garbage", "application/octet-stream")},
         false,
         "Decompression error: incorrect header check"},
        {{Reply200(ReplyDoc) + "trailing"}, false, "Too long response received"},
        {{"no header at all"}, true, "No header was found"},
        {{Reply200("<root/>")}, false, "Node \"status\" is not found"},
    };
    for (const auto& c : cases) {
        StandIn standIn(c.pieces, c.closeAfter);
        TCommHttpClient client(standIn.Port());
        client.SetOnServerError([](const std::string&) {});
        client.Connect("127.0.0.1");
        BuildRequest(client, "x");
        EXPECT_EQ(ErrorOf([&] { client.SendRequest(); }), c.message) << c.pieces[0];
        EXPECT_FALSE(client.Connected());
    }
    // The HTTP error statuses come as EServerException.
    StandIn standIn(
        {"HTTP/1.0 500 Internal error\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n\r\nX\r\n"});
    TCommHttpClient client(standIn.Port());
    client.Connect("127.0.0.1");
    BuildRequest(client, "x");
    EXPECT_THROW(client.SendRequest(), EServerException);
}

// A listening socket whose connections are accepted by the kernel but never
// read or answered; with backlog 0 and the queue filled, further connection
// attempts are not answered at all.
class SilentListener {
public:
    explicit SilentListener(int fill) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FListen, 0);
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        for (int i = 0; i < fill; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            FFillers.push_back(s);
        }
    }
    ~SilentListener() {
        for (int s : FFillers) close(s);
        close(FListen);
    }
    uint16_t Port() const { return FPort; }

private:
    int FListen;
    uint16_t FPort;
    std::vector<int> FFillers;
};

TEST(CommonHttpClientTimeouts, ServerThatNeverRepliesTimesOutAndDisconnects) {
    SilentListener silent(0);
    TCommHttpClient client(silent.Port());
    client.SetOnServerError([](const std::string&) {});
    client.SetIdleTimeoutMs(300);
    client.Connect("127.0.0.1");
    BuildRequest(client, "hello");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { client.SendRequest(); }),
              "Cannot receive response: Connection timed out (10060)");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(ErrorOf([&] { client.SendRequest(); }), "Not connected");
}

TEST(CommonHttpClientTimeouts, ConnectionNeverAcceptedTimesOut) {
    SilentListener silent(8);  // the accept queue is full: SYNs go unanswered
    TCommHttpClient client(silent.Port());
    client.SetConnectTimeoutMs(300);
    EXPECT_EQ(
        ErrorOf([&] { client.Connect("127.0.0.1"); }),
        "Cannot connect: Connection timed out (10060) to 127.0.0.1 port " + std::to_string(silent.Port()));
    EXPECT_FALSE(client.Connected());
}
