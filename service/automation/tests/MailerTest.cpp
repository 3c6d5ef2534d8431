// The mailer against a real SMTP server on loopback (scripts/smtp-test-server.py).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "Mailer.h"
#include "SmtpTestServer.h"

using namespace automation_test;

namespace {

struct TEvent {
    TLogMessageType Type;
    std::string Text;
};

// A mailer with settings and event log of its own, driven tick by tick.
class TMailerHarness {
public:
    // Both callbacks take FLock, the same lock that Set, Count and TakeEvents take. This
    // serializes the mailer's reads of Settings and its appends to Events with the test thread,
    // including when Tick runs on the mailer's own thread or on a helper thread. The CA file is
    // the test server's own, so TLS cases can verify the certificate; one test swaps it for the
    // system store.
    TMailerHarness() {
        // Returns a copy of Settings taken under the lock, so the mailer sees whatever parameter
        // set Set stored last.
        Mailer.SetSettingsProvider([this] {
            std::lock_guard<std::mutex> Lock(FLock);
            return Settings;
        });
        Mailer.SetLogSink([this](TLogMessageType Type, const std::string& Text) {
            std::lock_guard<std::mutex> Lock(FLock);
            Events.push_back({Type, Text});
        });
        Mailer.SetCAFile(TSmtpTestServer::CAFile());
        Mailer.SetTimeout(std::chrono::seconds(10));
    }
    // Replaces the whole parameter set at once; the mailer picks it up the next time it calls the
    // settings provider.
    void Set(const TSmtpParams& Params) {
        std::lock_guard<std::mutex> Lock(FLock);
        Settings = Params;
    }
    // Counts recorded events whose text contains the substring anywhere. "SMTP request error"
    // therefore matches every request error whatever detail follows it.
    int Count(const std::string& Text) {
        std::lock_guard<std::mutex> Lock(FLock);
        int N = 0;
        for (auto& E : Events)
            if (E.Text.find(Text) != std::string::npos) ++N;
        return N;
    }
    // Hands back everything recorded so far and leaves the list empty, so later checks see only
    // events from the ticks that follow.
    std::vector<TEvent> TakeEvents() {
        std::lock_guard<std::mutex> Lock(FLock);
        return std::exchange(Events, {});
    }

    // Settings and Events are guarded by FLock. The member functions take the lock; direct access
    // from a test does not.
    TSmtpParams Settings;
    std::vector<TEvent> Events;
    TMailer Mailer;

private:
    std::mutex FLock;
};

TSmtpParams ServerParams(const std::string& Host, int Port, TSmtpConnType Conn = scRegular,
                         TSmtpAuthType Auth = atAuthNone, const std::string& Password = "secret") {
    TSmtpParams P;
    P.SmtpServer = Host + ":" + std::to_string(Port);
    P.SmtpFromAddr = "quorvel@example.com";
    P.SmtpConnType = Conn;
    P.SmtpAuthType = Auth;
    P.SmtpUserName = "bob";
    P.SmtpPassword = Password;
    return P;
}

}  // namespace

// CRLF, a lone LF and a lone CR each end one line. CRLF counts as a single break, so "\r\n\r\n"
// gives two empty lines, not four. A trailing break adds no extra line, so "a\n\nb\n" gives three,
// and empty text gives none.
TEST(MailerBodyTest, SplitsAtEveryLineBreakKind) {
    struct Case {
        std::string Text;
        std::vector<std::string> Lines;
    } Cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (auto& C : Cases) EXPECT_EQ(SplitBodyLines(C.Text), C.Lines) << C.Text;
}

// The server text splits into host and port, and the port defaults to 25. The From header takes
// the name and address, with "Quorvel" as the name when none is set. CR and LF are removed from
// the name, so "Print\r\nBcc: x@y" cannot start a header line of its own. A non-ASCII name is sent
// as an encoded word rather than raw bytes.
TEST(MailerSettingsTest, ServerTextPortAndFromHeader) {
    TMailerHarness H;
    struct Step {
        std::string Server, FromName, Host, Port, From;
    } Steps[] = {
        {"mail.example.com", "", "mail.example.com", "25", "Quorvel <quorvel@example.com>"},
        {"mail.example.com:587", "Print Room", "mail.example.com", "587", "Print Room <quorvel@example.com>"},
        // the bare host name keeps the port set before
        {"other.example.com", "Print\r\nBcc: x@y", "other.example.com", "587",
         "PrintBcc: x@y <quorvel@example.com>"},
        {"other.example.com:2525", "Grüße", "other.example.com", "2525",
         "=?utf-8?B?R3LDvMOfZQ==?= <quorvel@example.com>"},
    };
    // The steps share one harness and run in order, because the third step's expected port 587 is
    // the one the second step set.
    for (auto& S : Steps) {
        TSmtpParams P;
        P.SmtpServer = S.Server;
        P.SmtpFromName = S.FromName;
        P.SmtpFromAddr = "quorvel@example.com";
        H.Set(P);
        H.Mailer.Tick();  // empty queue: only applies the settings
        EXPECT_EQ(H.Mailer.Host(), S.Host) << S.Server;
        EXPECT_EQ(H.Mailer.Port(), S.Port) << S.Server;
        EXPECT_EQ(H.Mailer.FromHeader(), S.From) << S.Server;
    }
    // Applying settings logs nothing.
    EXPECT_TRUE(H.TakeEvents().empty());
}

// A server text without a sender address is not enough to send. Over three ticks the message stays
// queued, no error is counted and nothing is logged.
TEST(MailerSettingsTest, UnconfiguredMailerKeepsMessagesQueued) {
    TMailerHarness H;
    H.Mailer.QueueMessage("a@example.com", "s", {}, "b");
    TSmtpParams P;
    P.SmtpServer = "127.0.0.1:1";  // no sender address yet
    H.Set(P);
    for (int I = 0; I < 3; ++I) H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.QueueCount(), 1);
    EXPECT_EQ(H.Mailer.ErrorCount(), 0);
    EXPECT_TRUE(H.TakeEvents().empty());
}

TEST(MailerSmtpTest, PlainMessageCarriesHeadersAndUtf8Body) {
    TSmtpTestServer Server("plain");
    TMailerHarness H;
    H.Set(ServerParams("127.0.0.1", Server.Port()));
    H.Mailer.QueueMessage("alice@example.com, Bob <bob@example.com>",
                          "Quorvel alert for Laser\r\nBcc: evil@x", {}, "Alert name: Grüße\nline two");
    H.Mailer.Tick();

    EXPECT_EQ(H.Mailer.QueueCount(), 0);
    EXPECT_TRUE(H.TakeEvents().empty());
    auto Mails = Server.Mails();
    ASSERT_EQ(Mails.size(), 1u);
    const std::string& M = Mails[0];
    EXPECT_NE(M.find("From: Quorvel <quorvel@example.com>"), std::string::npos) << M;
    EXPECT_NE(M.find("To: alice@example.com, Bob <bob@example.com>"), std::string::npos);
    EXPECT_NE(M.find("Subject: Quorvel alert for LaserBcc: evil@x"), std::string::npos);
    // The search includes the newline because "Bcc:" legitimately appears inside the subject line.
    // It must not begin a line of its own.
    EXPECT_EQ(M.find("\nBcc:"), std::string::npos);
    EXPECT_NE(M.find("\nDate: "), std::string::npos);
    EXPECT_NE(M.find("\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(M.find("charset=utf-8"), std::string::npos);
    // The body's non-ASCII characters arrive as =XX escapes rather than as raw bytes.
    EXPECT_NE(M.find("Gr=C3=BC=C3=9Fe"), std::string::npos);
    EXPECT_NE(M.find("line two"), std::string::npos);
    EXPECT_TRUE(Server.LogHas("RCPT alice@example.com"));
    EXPECT_TRUE(Server.LogHas("RCPT bob@example.com"));
    // atAuthNone, the default, sends no AUTH command at all.
    EXPECT_FALSE(Server.LogHas("AUTH"));
}

// Each case gets a fresh server in the given mode and a fresh harness, so session logs and mail
// counts do not carry over between cases.
TEST(MailerSmtpTest, AuthenticatesOverStartTlsAndImplicitTls) {
    struct Case {
        std::string Mode;
        TSmtpConnType Conn;
        TSmtpAuthType Auth;
        std::string Expect;
    } Cases[] = {
        {"starttls", scStartTLS, atAuthLogin, "AUTH LOGIN bob ok"},
        {"starttls", scStartTLS, atAuthCramMD5, "AUTH CRAM-MD5 bob ok"},
        {"tls", scTLS, atAuthPlain, "AUTH PLAIN bob ok"},
    };
    for (auto& C : Cases) {
        SCOPED_TRACE(C.Expect);
        TSmtpTestServer Server(C.Mode);
        TMailerHarness H;
        H.Set(ServerParams("localhost", Server.Port(), C.Conn, C.Auth));
        H.Mailer.QueueMessage("alice@example.com", "over TLS", {}, "body");
        H.Mailer.Tick();
        EXPECT_EQ(H.Mailer.QueueCount(), 0);
        EXPECT_EQ(H.Count("SMTP request error"), 0);
        EXPECT_EQ(Server.Mails().size(), 1u);
        EXPECT_TRUE(Server.LogHas(C.Expect));
        // the login and every mail command went over TLS
        for (auto& Line : Server.SessionLog()) {
            if (Line.find(" AUTH ") != std::string::npos || Line.find(" MAIL ") != std::string::npos ||
                Line.find(" DATA ") != std::string::npos) {
                // A matched line contains " AUTH ", " MAIL " or " DATA ", so it is at least six
                // characters long and the substr start cannot underflow.
                EXPECT_EQ(Line.substr(Line.size() - 4), " TLS") << Line;
            }
        }
    }
}

// With STARTTLS but no authentication, the upgrade still happens before MAIL, which the server
// logs with its " TLS" tag.
TEST(MailerSmtpTest, StartTlsUpgradesEvenWithoutAuthentication) {
    TSmtpTestServer Server("starttls");
    TMailerHarness H;
    H.Set(ServerParams("localhost", Server.Port(), scStartTLS, atAuthNone));
    H.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
    H.Mailer.Tick();
    EXPECT_EQ(Server.Mails().size(), 1u);
    EXPECT_TRUE(Server.LogHas("MAIL quorvel@example.com TLS"));
}

// When verification fails the message stays queued. Exactly one error is counted, one matching
// event is logged and the server receives nothing.
TEST(MailerSmtpTest, UntrustedCertificateIsRefused) {
    TSmtpTestServer Server("tls");
    TMailerHarness H;
    H.Mailer.SetCAFile("/etc/ssl/certs/ca-certificates.crt");  // the system store does not know the test CA
    H.Set(ServerParams("localhost", Server.Port(), scTLS, atAuthPlain));
    H.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
    H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.QueueCount(), 1);
    EXPECT_EQ(H.Mailer.ErrorCount(), 1);
    EXPECT_EQ(H.Count("SMTP request error: CONNECT error 60"), 1);
    EXPECT_TRUE(Server.Mails().empty());
}

// The attachment file stays on disk while its message is queued and is deleted once the message is
// sent. It is attached under its base name with base64 content.
TEST(MailerSmtpTest, AttachmentIsSentAndDeletedAfterSending) {
    TSmtpTestServer Server("plain");
    TMailerHarness H;
    H.Set(ServerParams("127.0.0.1", Server.Port()));
    auto Dir = MakeTempDir("quorvel-attach-");
    auto File = Dir / "A1B2.CSV";
    WriteFile(File, "User,Pages\r\nbob,3\r\n");
    H.Mailer.QueueMessage("alice@example.com", "Monthly", {File.string()},
                          "Usage\nGrouped by users\nThis month");
    EXPECT_TRUE(std::filesystem::exists(File));  // kept while queued
    H.Mailer.Tick();
    EXPECT_FALSE(std::filesystem::exists(File));
    auto Mails = Server.Mails();
    ASSERT_EQ(Mails.size(), 1u);
    EXPECT_NE(Mails[0].find("filename=\"A1B2.CSV\""), std::string::npos) << Mails[0];
    EXPECT_NE(Mails[0].find("VXNlcixQYWdlcw0KYm9iLDMNCg=="), std::string::npos);  // base64 of the file
    std::filesystem::remove_all(Dir);
}

// One tick drains all three queued messages in queue order. They share one server connection and a
// single AUTH.
TEST(MailerSmtpTest, QueuedMessagesShareOneConnection) {
    TSmtpTestServer Server("starttls");
    TMailerHarness H;
    H.Set(ServerParams("localhost", Server.Port(), scStartTLS, atAuthLogin));
    for (int I = 1; I <= 3; ++I)
        H.Mailer.QueueMessage("alice@example.com", "message " + std::to_string(I), {}, "b");
    H.Mailer.Tick();
    auto Mails = Server.Mails();
    ASSERT_EQ(Mails.size(), 3u);
    for (int I = 0; I < 3; ++I)
        EXPECT_NE(Mails[I].find("Subject: message " + std::to_string(I + 1)), std::string::npos);  // in order
    EXPECT_EQ(Server.MailConnections().size(), 1u);
    int Auths = 0;
    // The comparison yields true or false, which adds 1 or 0, so Auths counts the lines carrying
    // an AUTH command.
    for (auto& Line : Server.SessionLog()) Auths += Line.find(" AUTH ") != std::string::npos;
    EXPECT_EQ(Auths, 1);
}

// Errors accumulate across ticks. Nine connect failures, then one send that does not reset the
// count, then a refused recipient reach 10. That triggers a give-up period during which nothing is
// sent. After the period, recovery resets both counters, and the refused message, still at the
// head, fails again.
TEST(MailerSmtpTest, RefusedRecipientCountsErrorsGivesUpAndRecovers) {
    TSmtpTestServer Server("plain");
    TMailerHarness H;
    // Nine network failures first: nothing listens on the closed port.
    TSmtpParams Down = ServerParams("127.0.0.1", 1);
    H.Set(Down);
    H.Mailer.QueueMessage("alice@example.com", "first", {}, "b");
    // Each tick makes one attempt at the head message: nine ticks give nine errors and nine logged
    // events.
    for (int I = 0; I < 9; ++I) H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.ErrorCount(), 9);
    EXPECT_EQ(H.Count("SMTP request error: CONNECT error 7"), 9);

    // A success does not reset the count.
    H.Set(ServerParams("127.0.0.1", Server.Port()));
    // The head message goes out: the queue is empty, but ErrorCount stays at 9.
    H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.QueueCount(), 0);
    EXPECT_EQ(H.Mailer.ErrorCount(), 9);

    // One refused recipient makes ten; the message stays at the head, later ones wait behind it.
    H.Mailer.QueueMessage("reject@example.com", "refused", {}, "b");
    H.Mailer.QueueMessage("alice@example.com", "waiting", {}, "b");
    // The refusal is the tenth error. The "waiting" message is not attempted, which is why the
    // server still has only one mail at the end.
    H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.ErrorCount(), 10);
    EXPECT_EQ(H.Count("SMTP request error: RCPT TO error 550 5.1.1 Mailbox unavailable"), 1);

    H.TakeEvents();
    // The "Giving up" event appears once during these ticks. With GiveUpPeriod = N, after N - 1
    // ticks GiveUpTicks reads N - 1 and recovery has not yet happened.
    for (int I = 0; I < TMailer::GiveUpPeriod - 1; ++I) H.Mailer.Tick();
    EXPECT_EQ(H.Count("Giving up after 10 SMTP errors"), 1);
    EXPECT_EQ(H.Count("Recovering"), 0);
    EXPECT_EQ(H.Mailer.GiveUpTicks(), TMailer::GiveUpPeriod - 1);
    H.TakeEvents();
    H.Mailer.Tick();
    auto Events = H.TakeEvents();
    // The Nth tick produces only the info event and makes no send attempt; a retry of the refused
    // recipient would have added an error event here.
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Type, lmInfo);
    EXPECT_EQ(Events[0].Text, "Recovering after 10 SMTP errors");
    EXPECT_EQ(H.Mailer.ErrorCount(), 0);
    EXPECT_EQ(H.Mailer.GiveUpTicks(), 0);

    // Sending resumes with the refused message at the head again.
    H.Mailer.Tick();
    EXPECT_EQ(H.Mailer.ErrorCount(), 1);
    EXPECT_EQ(H.Mailer.QueueCount(), 2);
    EXPECT_EQ(Server.Mails().size(), 1u);
}

// A wrong password and an unsupported mechanism are both reported as AUTH errors. Neither case
// goes on to send without logging in. The cases share one server, so the final checks show that no
// MAIL came from either case.
TEST(MailerSmtpTest, AuthenticationFailuresAreReportedNotBypassed) {
    TSmtpTestServer Server("plain");
    struct Case {
        TSmtpAuthType Auth;
        std::string Password;
        std::string Event;
    } Cases[] = {
        {atAuthLogin, "wrong", "SMTP request error: AUTH error 535"},
        {atAuthCramSha1, "secret",
         "SMTP request error: AUTH error CRAM-SHA1 authentication is not available"},
    };
    for (auto& C : Cases) {
        SCOPED_TRACE(C.Event);
        TMailerHarness H;
        H.Set(ServerParams("127.0.0.1", Server.Port(), scRegular, C.Auth, C.Password));
        H.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
        H.Mailer.Tick();
        EXPECT_EQ(H.Count(C.Event), 1);
        EXPECT_EQ(H.Mailer.ErrorCount(), 1);
        EXPECT_EQ(H.Mailer.QueueCount(), 1);
    }
    EXPECT_TRUE(Server.Mails().empty());
    EXPECT_FALSE(Server.LogHas("MAIL"));
}

// Start runs the mailer on its own thread, ticking every 20 ms. Messages queued after the start
// are still picked up, and the loop waits at most 20 s for both of them.
TEST(MailerSmtpTest, ThreadSendsMessagesQueuedWhileRunning) {
    TSmtpTestServer Server("plain");
    auto H = std::make_unique<TMailerHarness>();
    H->Set(ServerParams("127.0.0.1", Server.Port()));
    H->Mailer.SetTickInterval(std::chrono::milliseconds(20));
    H->Mailer.Start();
    H->Mailer.QueueMessage("alice@example.com", "one", {}, "b");
    H->Mailer.QueueMessage("alice@example.com", "two", {}, "b");
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server has a mail once its data ends; the mailer drops it from its
    // queue only after the server's reply, so wait for both.
    while ((Server.Mails().size() < 2 || H->Mailer.QueueCount() != 0) &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Server.Mails().size(), 2u);
    EXPECT_EQ(H->Mailer.QueueCount(), 0);
}

// Destroying a started mailer discards its queue with one warning that states the count, 2 here,
// and deletes the queued attachment files.
TEST(MailerSmtpTest, ShutdownDiscardsQueueWithWarningAndDeletesAttachments) {
    auto Dir = MakeTempDir("quorvel-attach-");
    auto File = Dir / "report.html";
    WriteFile(File, "<html>");
    std::vector<TEvent> Events;
    {
        TMailer Mailer;
        // Empty parameters leave the mailer unconfigured, so the thread sends nothing and both
        // messages are still queued at destruction.
        Mailer.SetSettingsProvider([] { return TSmtpParams{}; });
        Mailer.SetLogSink([&](TLogMessageType Type, const std::string& Text) {
            Events.push_back({Type, Text});
        });
        Mailer.SetTickInterval(std::chrono::milliseconds(10));
        Mailer.Start();
        Mailer.QueueMessage("a@example.com", "s", {File.string()}, "b");
        Mailer.QueueMessage("a@example.com", "s", {}, "b");
    }
    // The mailer was destroyed at the end of the block above, so its shutdown logging and file
    // deletion have already happened.
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Type, lmWarning);
    EXPECT_EQ(Events[0].Text, "2 queued messages discarded due to shutdown");
    EXPECT_FALSE(std::filesystem::exists(File));
    std::filesystem::remove_all(Dir);
}

// A conversation that is still running when the settings change is abandoned. It counts no error
// and logs nothing, the message stays at the head, and the next tick sends it with the new
// settings.
TEST(MailerSettingsChangeTest, ChangedSettingsAbortConversationWithoutCountingAnError) {
    // A server that accepts the connection and never greets.
    int Silent = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so the kernel picks a free loopback port; getsockname
    // below reads it back into Addr.
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof(Addr);
    ASSERT_EQ(bind(Silent, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)), 0);
    ASSERT_EQ(listen(Silent, 4), 0);
    getsockname(Silent, reinterpret_cast<sockaddr*>(&Addr), &Len);

    TSmtpTestServer Server("plain");
    TMailerHarness H;
    // The port comes back in network byte order; ntohs turns it into the number ServerParams
    // expects.
    H.Set(ServerParams("127.0.0.1", ntohs(Addr.sin_port)));
    H.Mailer.QueueMessage("alice@example.com", "moved", {}, "b");
    std::thread Tick([&] { H.Mailer.Tick(); });           // waits for the greeting
    // accept returns only once the mailer has connected, so the settings change below lands
    // mid-conversation and not before the connect.
    int Conversation = accept(Silent, nullptr, nullptr);  // the conversation has begun
    H.Set(ServerParams("127.0.0.1", Server.Port()));
    Tick.join();  // ends within about a second of the change
    // The accepted socket is closed only after the tick has returned.
    close(Conversation);
    EXPECT_EQ(H.Mailer.QueueCount(), 1);
    EXPECT_EQ(H.Mailer.ErrorCount(), 0);
    EXPECT_TRUE(H.TakeEvents().empty());

    H.Mailer.Tick();  // the head message goes again, with the new settings
    EXPECT_EQ(H.Mailer.QueueCount(), 0);
    EXPECT_EQ(Server.Mails().size(), 1u);
    close(Silent);
}
