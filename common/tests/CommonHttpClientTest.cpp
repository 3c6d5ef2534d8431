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

// Runs on the server: it echoes the request's text, returns n plus one, and sets the status to
// false with a message when the text is "refuse". The client tests check exactly these values.
void ReplyHandler(TCommandReader& R, TCommandWriter& W) {
    W.SetCommand(R.Command());
    R.SelectArgs();
    std::string Text = R.ReadString("text");
    W.SelectRoot();
    W.AddDataNode();
    W.WriteString("echo", Text);
    W.WriteInteger("n", R.ReadInteger("n") + 1);
    W.SetStatus(Text != "refuse");
    if (Text == "refuse") W.SetStatusMessage("Refused here");
    W.SaveToStream();
}

// Starts a new request with command XmlGetRunTimeInfo and an args node holding text and n, ready
// for SendRequest.
void BuildRequest(TCommHttpClient& C, const std::string& Text, int N = 0) {
    C.NewRequest();
    C.Writer().SetCommand(XmlGetRunTimeInfo);
    C.Writer().SelectRoot();
    C.Writer().AddArgsNode();
    C.Writer().WriteString("text", Text);
    C.Writer().WriteInteger("n", N);
}

// The Content-Length is the exact body size, and the connection is kept alive, so the client must
// stop reading by length rather than at a close.
std::string Reply200(const std::string& Body, const std::string& Type = "text/xml") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + Type +
           "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// A minimal valid reply: status value 1 with an empty message, and one data field v equal to 7.
const std::string ReplyDoc =
    "<root><data><v>7</v></data><command>XmlGetRunTimeInfo</command><status><value>1</value><message/></"
    "status>"
    "</root>";

// Accepts one connection, reads one request, answers the given pieces, then
// keeps the connection until the client closes it (or closes it at once).
class StandIn {
public:
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then reads
    // into FPort before the thread starts.
    StandIn(std::vector<std::string> Pieces, bool CloseAfter = false) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(FListen, 1);
        socklen_t Len = sizeof A;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&A), &Len);
        FPort = ntohs(A.sin_port);
        FThread = std::thread([this, Pieces = std::move(Pieces), CloseAfter] { Run(Pieces, CloseAfter); });
    }
    // Joins the thread before closing the listening socket, so Run never polls a closed
    // descriptor.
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
    void Run(const std::vector<std::string>& Pieces, bool CloseAfter) {
        pollfd P{FListen, POLLIN, 0};
        // Waits at most five seconds for a connection; without one, Run returns and Request()
        // stays empty.
        if (poll(&P, 1, 5000) <= 0) return;
        int S = accept(FListen, nullptr, nullptr);
        timeval Tv{5, 0};
        // A five-second receive timeout keeps a silent client from blocking the thread, and so the
        // destructor's join, forever.
        setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
        char Buf[16384];
        while (true) {
            size_t End = FRequest.find("\r\n\r\n");
            if (End != std::string::npos) {
                THttpHeaders H = THttpHeaders::FromText(FRequest.substr(0, End + 4));
                // The loop stops once the headers and Content-Length bytes of body have arrived.
                // With no Content-Length header, "0" + "" parses as 0, so the request ends with
                // its headers.
                if (FRequest.size() >= End + 4 + std::stoul("0" + H.GetHeader("Content-Length"))) break;
            }
            ssize_t N = recv(S, Buf, sizeof Buf, 0);
            if (N <= 0) break;
            FRequest.append(Buf, static_cast<size_t>(N));
        }
        for (const auto& Piece : Pieces) {
            send(S, Piece.data(), Piece.size(), MSG_NOSIGNAL);
            // A pause of 15 ms between pieces makes it likely that each piece arrives in a
            // separate read by the client.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        // When the connection is kept open, Run waits here until the client closes it; with
        // CloseAfter, it closes right after the last piece.
        if (!CloseAfter) {
            while (recv(S, Buf, sizeof Buf, 0) > 0) {
            }
        }
        close(S);
    }

    int FListen;
    uint16_t FPort;
    std::string FRequest;
    std::thread FThread;
};

}  // namespace

// The host is always the text before the first colon. The default port 8703 is used when the port
// part is missing, empty, not a number, above 65535 as with 99999, or followed by a second colon.
TEST(CommonHttpClient, HostTextSplitting) {
    struct Case {
        const char* Text;
        const char* Host;
        uint16_t Port;
    } Cases[] = {
        {"printsrv:9000", "printsrv", 9000},
        {"printsrv:abc", "printsrv", 8703},
        {"printsrv", "printsrv", 8703},
        {"printsrv:", "printsrv", 8703},
        {"a:1:2", "a", 8703},
        {"printsrv:99999", "printsrv", 8703},
    };
    for (const auto& C : Cases) {
        std::string Host;
        uint16_t Port = 0;
        TCommHttpClient::SplitHostText(C.Text, 8703, Host, Port);
        EXPECT_EQ(Host, C.Host) << C.Text;
        EXPECT_EQ(Port, C.Port) << C.Text;
    }
}

TEST(CommonHttpClient, ConnectFailures) {
    uint16_t FreePort;
    {
        // The probe server holds a free port only while it exists, so connecting there afterwards
        // is refused.
        TCommHttpServer Probe(0);  // a port that nobody listens on afterwards
        FreePort = Probe.Port();
    }
    TCommHttpClient Client(FreePort);
    // The usual text and code, then the host and port tried.
    const std::string Port = std::to_string(FreePort);
    EXPECT_EQ(ErrorOf([&] { Client.Connect("127.0.0.1"); }),
              "Cannot connect: Connection refused (10061) to 127.0.0.1 port " + Port);
    EXPECT_EQ(ErrorOf([&] { Client.Connect("localhost:" + Port); }),
              "Cannot connect: Connection refused (10061) to localhost port " + Port);
    // The same failure caught as ESocketError also carries the code as ErrorNumber.
    try {
        Client.Connect("127.0.0.1");
        ADD_FAILURE() << "connected";
    } catch (const ESocketError& E) {
        EXPECT_EQ(E.ErrorNumber(), 10061);
    }
    EXPECT_FALSE(Client.Connected());
    // The .invalid top-level name never resolves, so this checks only the fixed start of the
    // message and the host named at the end.
    std::string Resolve = ErrorOf([&] { Client.Connect("nonexistent.invalid"); });
    EXPECT_EQ(Resolve.rfind("Cannot resolve host name: ", 0), 0u) << Resolve;
    EXPECT_NE(Resolve.find(") for nonexistent.invalid"), std::string::npos) << Resolve;
    EXPECT_FALSE(Client.Connected());
    BuildRequest(Client, "x");
    // A failed connect leaves no connection, and SendRequest then fails at once with this message.
    EXPECT_EQ(ErrorOf([&] { Client.SendRequest(); }), "Not connected");
}

// OnAuth reads the fixture's Password at each request, so a test that changes Password changes
// what the server accepts.
class CommonHttpClientServer : public ::testing::Test {
protected:
    void SetUp() override { StartServer(0); }
    void StartServer(uint16_t Port) {
        Server = std::make_unique<TCommHttpServer>(Port);
        Server->SetOnAuth([this](std::string& Pw) { Pw = Password; });
        Server->SetOnData(ReplyHandler);
        Server->SetOnError([](const std::string&) {});
        Server->SetWaitIntervalMs(20);
        Server->Start();
    }
    std::string Password = "pw";
    std::unique_ptr<TCommHttpServer> Server;
};

TEST_F(CommonHttpClientServer, RequestsOnOneConnectionPlainAndCompressed) {
    Password = std::string(60, 'p') + "\xC3\xA9";  // Base64 longer than 76 characters
    TCommHttpClient Client(Server->Port());
    Client.SetPassword(Password);
    Client.SetOnServerError([](const std::string& M) { ADD_FAILURE() << M; });
    Client.Connect("localhost");
    ASSERT_TRUE(Client.Connected());
    // Compression is switched off, on and off again on one connection, and ConnectionCount of 1
    // shows the connection was kept across all three.
    for (bool Compressed : {false, true, false}) {
        Client.SetUseCompression(Compressed);
        BuildRequest(Client, Compressed ? "zip" : "plain", 41);
        Client.SendRequest();
        EXPECT_TRUE(Client.Reader().Status());
        EXPECT_EQ(Client.Reader().Command(), XmlGetRunTimeInfo);
        Client.Reader().SelectData();
        EXPECT_EQ(Client.Reader().ReadString("echo"), Compressed ? "zip" : "plain");
        // The request sent n = 41, and the handler adds one.
        EXPECT_EQ(Client.Reader().ReadInteger("n"), 42);
    }
    EXPECT_EQ(Server->ConnectionCount(), 1);
}

TEST_F(CommonHttpClientServer, StatusFalseReportedAndConnectionKept) {
    // The client's own port is 0, so the port given in the host text is the one used.
    TCommHttpClient Client(0);
    Client.SetPassword(Password);
    std::vector<std::string> Reported;
    Client.SetOnServerError([&](const std::string& M) { Reported.push_back(M); });
    Client.Connect("127.0.0.1:" + std::to_string(Server->Port()));
    BuildRequest(Client, "refuse");
    Client.SendRequest();
    // A false status is passed to OnServerError with the server's message instead of being thrown,
    // and the connection stays open.
    EXPECT_EQ(Reported, std::vector<std::string>{"Refused here"});
    EXPECT_TRUE(Client.Connected());
}

TEST_F(CommonHttpClientServer, WrongPasswordAndRestartDisconnect) {
    TCommHttpClient Client(Server->Port());
    Client.SetOnServerError([](const std::string&) {});
    Client.SetPassword("wrong");
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "x");
    try {
        Client.SendRequest();
        FAIL() << "accepted a wrong password";
    } catch (const EServerException& E) {
        // A wrong password gives EServerException with this fixed text and also ends the
        // connection, as the next two lines check.
        EXPECT_STREQ(E.what(), "Access is denied. Incorrect password.");
    }
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(ErrorOf([&] { Client.SendRequest(); }), "Not connected");

    // A service restart ends the kept-alive connection: the next request fails.
    Client.SetPassword(Password);
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "before restart");
    Client.SendRequest();
    uint16_t Port = Server->Port();
    // The server is destroyed and started again on the same port, so the kept-alive connection is
    // gone. The next request fails with some error and disconnects, and a fresh Connect works
    // again.
    Server.reset();
    StartServer(Port);
    BuildRequest(Client, "after restart");
    EXPECT_NE(ErrorOf([&] { Client.SendRequest(); }), "<no error>");
    EXPECT_FALSE(Client.Connected());
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "reconnected");
    Client.SendRequest();
    EXPECT_TRUE(Client.Reader().Status());
}

TEST(CommonHttpClientStandIn, RequestBytesAndReplyInPieces) {
    std::string Reply = Reply200(ReplyDoc);
    // Split inside the status line, inside the header terminator and the body;
    // the stand-in keeps the connection open, so the client must stop at
    // Content-Length.
    StandIn StandIn({Reply.substr(0, 7), Reply.substr(7, Reply.find("\r\n\r\n") - 5),
                     Reply.substr(Reply.find("\r\n\r\n") + 2, 20),
                     Reply.substr(Reply.find("\r\n\r\n") + 22)});
    TCommHttpClient Client(StandIn.Port());
    Client.SetPassword("pw");
    Client.SetOnServerError([](const std::string&) {});
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "a&b");
    Client.SendRequest();
    Client.Reader().SelectData();
    EXPECT_EQ(Client.Reader().ReadInteger("v"), 7);
    Client.Disconnect();
    StandIn.Join();
    std::string Body =
        "<root><args><text>a&amp;b</text><n>0</n></args><command>XmlGetRunTimeInfo</"
        "command><status><value>0</value>"
        "<message/></status></root>";
    // The request is HTTP/1.0 with keep-alive, the status value 0 and the ampersand escaped as
    // &amp; in the XML body.
    EXPECT_EQ(StandIn.Request(),
              "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(Body.size()) +
                  "\r\nAuthorization: Basic YWRtaW46cHc=\r\nConnection: keep-alive\r\n\r\n" + Body);
}

// Each case must end in exactly this error message and leave the client disconnected. The 500
// cases show that a text/plain error body becomes the message, with a non-UTF-8 byte converted to
// UTF-8. A body that is not text/xml is treated as compressed. Any byte past Content-Length makes
// the response too long.
TEST(CommonHttpClientStandIn, ReplyErrors) {
    struct Case {
        std::vector<std::string> Pieces;
        bool CloseAfter;
        std::string Message;
    } Cases[] = {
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
    for (const auto& C : Cases) {
        StandIn StandIn(C.Pieces, C.CloseAfter);
        TCommHttpClient Client(StandIn.Port());
        Client.SetOnServerError([](const std::string&) {});
        Client.Connect("127.0.0.1");
        BuildRequest(Client, "x");
        // ErrorOf returns the message of the error the call raised, so the cases compare texts
        // instead of exception types.
        EXPECT_EQ(ErrorOf([&] { Client.SendRequest(); }), C.Message) << C.Pieces[0];
        EXPECT_FALSE(Client.Connected());
    }
    // The HTTP error statuses come as EServerException.
    StandIn StandIn(
        {"HTTP/1.0 500 Internal error\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n\r\nX\r\n"});
    TCommHttpClient Client(StandIn.Port());
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "x");
    // HTTP error statuses such as 500 are raised as EServerException, which the string comparisons
    // above do not check.
    EXPECT_THROW(Client.SendRequest(), EServerException);
}

// A listening socket whose connections are accepted by the kernel but never
// read or answered; with backlog 0 and the queue filled, further connection
// attempts are not answered at all.
class SilentListener {
public:
    // With a backlog of 0, the kernel queues only a few connections before leaving further
    // connection attempts unanswered; Fill decides how many are made here.
    explicit SilentListener(int Fill) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(FListen, 0);
        socklen_t Len = sizeof A;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&A), &Len);
        FPort = ntohs(A.sin_port);
        for (int I = 0; I < Fill; ++I) {
            int S = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // The filler sockets are nonblocking, so each connect returns at once without waiting
            // to be accepted.
            connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
            FFillers.push_back(S);
        }
    }
    ~SilentListener() {
        for (int S : FFillers) close(S);
        close(FListen);
    }
    uint16_t Port() const { return FPort; }

private:
    int FListen;
    uint16_t FPort;
    std::vector<int> FFillers;
};

// The connection is accepted by the kernel but never read or answered, so only the 300 ms idle
// timeout ends SendRequest. At least 250 ms passing shows it waited instead of failing at once.
TEST(CommonHttpClientTimeouts, ServerThatNeverRepliesTimesOutAndDisconnects) {
    SilentListener Silent(0);
    TCommHttpClient Client(Silent.Port());
    Client.SetOnServerError([](const std::string&) {});
    Client.SetIdleTimeoutMs(300);
    Client.Connect("127.0.0.1");
    BuildRequest(Client, "hello");
    auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { Client.SendRequest(); }),
              "Cannot receive response: Connection timed out (10060)");
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(250));
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(ErrorOf([&] { Client.SendRequest(); }), "Not connected");
}

TEST(CommonHttpClientTimeouts, ConnectionNeverAcceptedTimesOut) {
    // The connect timeout of 300 ms applies because the full queue leaves the connection attempt
    // unanswered.
    SilentListener Silent(8);  // the accept queue is full: SYNs go unanswered
    TCommHttpClient Client(Silent.Port());
    Client.SetConnectTimeoutMs(300);
    EXPECT_EQ(
        ErrorOf([&] { Client.Connect("127.0.0.1"); }),
        "Cannot connect: Connection timed out (10060) to 127.0.0.1 port " + std::to_string(Silent.Port()));
    EXPECT_FALSE(Client.Connected());
}
