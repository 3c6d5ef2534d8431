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
    TMailerHarness() {
        Mailer.SetSettingsProvider([this] {
            std::lock_guard<std::mutex> lock(FLock);
            return Settings;
        });
        Mailer.SetLogSink([this](TLogMessageType type, const std::string& text) {
            std::lock_guard<std::mutex> lock(FLock);
            Events.push_back({type, text});
        });
        Mailer.SetCAFile(TSmtpTestServer::CAFile());
        Mailer.SetTimeout(std::chrono::seconds(10));
    }
    void Set(const TSmtpParams& params) {
        std::lock_guard<std::mutex> lock(FLock);
        Settings = params;
    }
    int Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(FLock);
        int n = 0;
        for (auto& e : Events)
            if (e.Text.find(text) != std::string::npos) ++n;
        return n;
    }
    std::vector<TEvent> TakeEvents() {
        std::lock_guard<std::mutex> lock(FLock);
        return std::exchange(Events, {});
    }

    TSmtpParams Settings;
    std::vector<TEvent> Events;
    TCoreMailer Mailer;

private:
    std::mutex FLock;
};

TSmtpParams ServerParams(const std::string& host, int port, TSmtpConnType conn = scRegular,
                         TSmtpAuthType auth = atAuthNone, const std::string& password = "secret") {
    TSmtpParams p;
    p.SmtpServer = host + ":" + std::to_string(port);
    p.SmtpFromAddr = "quorvel@example.com";
    p.SmtpConnType = conn;
    p.SmtpAuthType = auth;
    p.SmtpUserName = "bob";
    p.SmtpPassword = password;
    return p;
}

}  // namespace

TEST(CoreMailerBodyTest, SplitsAtEveryLineBreakKind) {
    struct Case {
        std::string Text;
        std::vector<std::string> Lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (auto& c : cases) EXPECT_EQ(SplitBodyLines(c.Text), c.Lines) << c.Text;
}

TEST(CoreMailerSettingsTest, ServerTextPortAndFromHeader) {
    TMailerHarness h;
    struct Step {
        std::string Server, FromName, Host, Port, From;
    } steps[] = {
        {"mail.example.com", "", "mail.example.com", "25", "Quorvel <quorvel@example.com>"},
        {"mail.example.com:587", "Print Room", "mail.example.com", "587", "Print Room <quorvel@example.com>"},
        // the bare host name keeps the port set before
        {"other.example.com", "Print\r\nBcc: x@y", "other.example.com", "587",
         "PrintBcc: x@y <quorvel@example.com>"},
        {"other.example.com:2525", "Grüße", "other.example.com", "2525",
         "=?utf-8?B?R3LDvMOfZQ==?= <quorvel@example.com>"},
    };
    for (auto& s : steps) {
        TSmtpParams p;
        p.SmtpServer = s.Server;
        p.SmtpFromName = s.FromName;
        p.SmtpFromAddr = "quorvel@example.com";
        h.Set(p);
        h.Mailer.Tick();  // empty queue: only applies the settings
        EXPECT_EQ(h.Mailer.Host(), s.Host) << s.Server;
        EXPECT_EQ(h.Mailer.Port(), s.Port) << s.Server;
        EXPECT_EQ(h.Mailer.FromHeader(), s.From) << s.Server;
    }
    EXPECT_TRUE(h.TakeEvents().empty());
}

TEST(CoreMailerSettingsTest, UnconfiguredMailerKeepsMessagesQueued) {
    TMailerHarness h;
    h.Mailer.QueueMessage("a@example.com", "s", {}, "b");
    TSmtpParams p;
    p.SmtpServer = "127.0.0.1:1";  // no sender address yet
    h.Set(p);
    for (int i = 0; i < 3; ++i) h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.QueueCount(), 1);
    EXPECT_EQ(h.Mailer.ErrorCount(), 0);
    EXPECT_TRUE(h.TakeEvents().empty());
}

TEST(CoreMailerSmtpTest, PlainMessageCarriesHeadersAndUtf8Body) {
    TSmtpTestServer server("plain");
    TMailerHarness h;
    h.Set(ServerParams("127.0.0.1", server.Port()));
    h.Mailer.QueueMessage("alice@example.com, Bob <bob@example.com>",
                          "Quorvel alert for Laser\r\nBcc: evil@x", {}, "Alert name: Grüße\nline two");
    h.Mailer.Tick();

    EXPECT_EQ(h.Mailer.QueueCount(), 0);
    EXPECT_TRUE(h.TakeEvents().empty());
    auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& m = mails[0];
    EXPECT_NE(m.find("From: Quorvel <quorvel@example.com>"), std::string::npos) << m;
    EXPECT_NE(m.find("To: alice@example.com, Bob <bob@example.com>"), std::string::npos);
    EXPECT_NE(m.find("Subject: Quorvel alert for LaserBcc: evil@x"), std::string::npos);
    EXPECT_EQ(m.find("\nBcc:"), std::string::npos);
    EXPECT_NE(m.find("\nDate: "), std::string::npos);
    EXPECT_NE(m.find("\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(m.find("charset=utf-8"), std::string::npos);
    EXPECT_NE(m.find("Gr=C3=BC=C3=9Fe"), std::string::npos);
    EXPECT_NE(m.find("line two"), std::string::npos);
    EXPECT_TRUE(server.LogHas("RCPT alice@example.com"));
    EXPECT_TRUE(server.LogHas("RCPT bob@example.com"));
    EXPECT_FALSE(server.LogHas("AUTH"));
}

TEST(CoreMailerSmtpTest, AuthenticatesOverStartTlsAndImplicitTls) {
    struct Case {
        std::string Mode;
        TSmtpConnType Conn;
        TSmtpAuthType Auth;
        std::string Expect;
    } cases[] = {
        {"starttls", scStartTLS, atAuthLogin, "AUTH LOGIN bob ok"},
        {"starttls", scStartTLS, atAuthCramMD5, "AUTH CRAM-MD5 bob ok"},
        {"tls", scTLS, atAuthPlain, "AUTH PLAIN bob ok"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Expect);
        TSmtpTestServer server(c.Mode);
        TMailerHarness h;
        h.Set(ServerParams("localhost", server.Port(), c.Conn, c.Auth));
        h.Mailer.QueueMessage("alice@example.com", "over TLS", {}, "body");
        h.Mailer.Tick();
        EXPECT_EQ(h.Mailer.QueueCount(), 0);
        EXPECT_EQ(h.Count("SMTP request error"), 0);
        EXPECT_EQ(server.Mails().size(), 1u);
        EXPECT_TRUE(server.LogHas(c.Expect));
        // the login and every mail command went over TLS
        for (auto& line : server.SessionLog()) {
            if (line.find(" AUTH ") != std::string::npos || line.find(" MAIL ") != std::string::npos ||
                line.find(" DATA ") != std::string::npos) {
                EXPECT_EQ(line.substr(line.size() - 4), " TLS") << line;
            }
        }
    }
}

TEST(CoreMailerSmtpTest, StartTlsUpgradesEvenWithoutAuthentication) {
    TSmtpTestServer server("starttls");
    TMailerHarness h;
    h.Set(ServerParams("localhost", server.Port(), scStartTLS, atAuthNone));
    h.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
    h.Mailer.Tick();
    EXPECT_EQ(server.Mails().size(), 1u);
    EXPECT_TRUE(server.LogHas("MAIL quorvel@example.com TLS"));
}

TEST(CoreMailerSmtpTest, UntrustedCertificateIsRefused) {
    TSmtpTestServer server("tls");
    TMailerHarness h;
    h.Mailer.SetCAFile("/etc/ssl/certs/ca-certificates.crt");  // the system store does not know the test CA
    h.Set(ServerParams("localhost", server.Port(), scTLS, atAuthPlain));
    h.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
    h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.QueueCount(), 1);
    EXPECT_EQ(h.Mailer.ErrorCount(), 1);
    EXPECT_EQ(h.Count("SMTP request error: CONNECT error 60"), 1);
    EXPECT_TRUE(server.Mails().empty());
}

TEST(CoreMailerSmtpTest, AttachmentIsSentAndDeletedAfterSending) {
    TSmtpTestServer server("plain");
    TMailerHarness h;
    h.Set(ServerParams("127.0.0.1", server.Port()));
    auto dir = MakeTempDir("quorvel-attach-");
    auto file = dir / "A1B2.CSV";
    WriteFile(file, "User,Pages\r\nbob,3\r\n");
    h.Mailer.QueueMessage("alice@example.com", "Monthly", {file.string()},
                          "Usage\nGrouped by users\nThis month");
    EXPECT_TRUE(std::filesystem::exists(file));  // kept while queued
    h.Mailer.Tick();
    EXPECT_FALSE(std::filesystem::exists(file));
    auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("filename=\"A1B2.CSV\""), std::string::npos) << mails[0];
    EXPECT_NE(mails[0].find("VXNlcixQYWdlcw0KYm9iLDMNCg=="), std::string::npos);  // base64 of the file
    std::filesystem::remove_all(dir);
}

TEST(CoreMailerSmtpTest, QueuedMessagesShareOneConnection) {
    TSmtpTestServer server("starttls");
    TMailerHarness h;
    h.Set(ServerParams("localhost", server.Port(), scStartTLS, atAuthLogin));
    for (int i = 1; i <= 3; ++i)
        h.Mailer.QueueMessage("alice@example.com", "message " + std::to_string(i), {}, "b");
    h.Mailer.Tick();
    auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(mails[i].find("Subject: message " + std::to_string(i + 1)), std::string::npos);  // in order
    EXPECT_EQ(server.MailConnections().size(), 1u);
    int auths = 0;
    for (auto& line : server.SessionLog()) auths += line.find(" AUTH ") != std::string::npos;
    EXPECT_EQ(auths, 1);
}

TEST(CoreMailerSmtpTest, RefusedRecipientCountsErrorsGivesUpAndRecovers) {
    TSmtpTestServer server("plain");
    TMailerHarness h;
    // Nine network failures first: nothing listens on the closed port.
    TSmtpParams down = ServerParams("127.0.0.1", 1);
    h.Set(down);
    h.Mailer.QueueMessage("alice@example.com", "first", {}, "b");
    for (int i = 0; i < 9; ++i) h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.ErrorCount(), 9);
    EXPECT_EQ(h.Count("SMTP request error: CONNECT error 7"), 9);

    // A success does not reset the count.
    h.Set(ServerParams("127.0.0.1", server.Port()));
    h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.QueueCount(), 0);
    EXPECT_EQ(h.Mailer.ErrorCount(), 9);

    // One refused recipient makes ten; the message stays at the head, later ones wait behind it.
    h.Mailer.QueueMessage("reject@example.com", "refused", {}, "b");
    h.Mailer.QueueMessage("alice@example.com", "waiting", {}, "b");
    h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.ErrorCount(), 10);
    EXPECT_EQ(h.Count("SMTP request error: RCPT TO error 550 5.1.1 Mailbox unavailable"), 1);

    h.TakeEvents();
    for (int i = 0; i < TCoreMailer::GiveUpPeriod - 1; ++i) h.Mailer.Tick();
    EXPECT_EQ(h.Count("Giving up after 10 SMTP errors"), 1);
    EXPECT_EQ(h.Count("Recovering"), 0);
    EXPECT_EQ(h.Mailer.GiveUpTicks(), TCoreMailer::GiveUpPeriod - 1);
    h.TakeEvents();
    h.Mailer.Tick();
    auto events = h.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, lmInfo);
    EXPECT_EQ(events[0].Text, "Recovering after 10 SMTP errors");
    EXPECT_EQ(h.Mailer.ErrorCount(), 0);
    EXPECT_EQ(h.Mailer.GiveUpTicks(), 0);

    // Sending resumes with the refused message at the head again.
    h.Mailer.Tick();
    EXPECT_EQ(h.Mailer.ErrorCount(), 1);
    EXPECT_EQ(h.Mailer.QueueCount(), 2);
    EXPECT_EQ(server.Mails().size(), 1u);
}

TEST(CoreMailerSmtpTest, AuthenticationFailuresAreReportedNotBypassed) {
    TSmtpTestServer server("plain");
    struct Case {
        TSmtpAuthType Auth;
        std::string Password;
        std::string Event;
    } cases[] = {
        {atAuthLogin, "wrong", "SMTP request error: AUTH error 535"},
        {atAuthCramSha1, "secret",
         "SMTP request error: AUTH error CRAM-SHA1 authentication is not available"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Event);
        TMailerHarness h;
        h.Set(ServerParams("127.0.0.1", server.Port(), scRegular, c.Auth, c.Password));
        h.Mailer.QueueMessage("alice@example.com", "s", {}, "b");
        h.Mailer.Tick();
        EXPECT_EQ(h.Count(c.Event), 1);
        EXPECT_EQ(h.Mailer.ErrorCount(), 1);
        EXPECT_EQ(h.Mailer.QueueCount(), 1);
    }
    EXPECT_TRUE(server.Mails().empty());
    EXPECT_FALSE(server.LogHas("MAIL"));
}

TEST(CoreMailerSmtpTest, ThreadSendsMessagesQueuedWhileRunning) {
    TSmtpTestServer server("plain");
    auto h = std::make_unique<TMailerHarness>();
    h->Set(ServerParams("127.0.0.1", server.Port()));
    h->Mailer.SetTickInterval(std::chrono::milliseconds(20));
    h->Mailer.Start();
    h->Mailer.QueueMessage("alice@example.com", "one", {}, "b");
    h->Mailer.QueueMessage("alice@example.com", "two", {}, "b");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server has a mail once its data ends; the mailer drops it from its
    // queue only after the server's reply, so wait for both.
    while ((server.Mails().size() < 2 || h->Mailer.QueueCount() != 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.Mails().size(), 2u);
    EXPECT_EQ(h->Mailer.QueueCount(), 0);
}

TEST(CoreMailerSmtpTest, ShutdownDiscardsQueueWithWarningAndDeletesAttachments) {
    auto dir = MakeTempDir("quorvel-attach-");
    auto file = dir / "report.html";
    WriteFile(file, "<html>");
    std::vector<TEvent> events;
    {
        TCoreMailer mailer;
        mailer.SetSettingsProvider([] { return TSmtpParams{}; });
        mailer.SetLogSink([&](TLogMessageType type, const std::string& text) {
            events.push_back({type, text});
        });
        mailer.SetTickInterval(std::chrono::milliseconds(10));
        mailer.Start();
        mailer.QueueMessage("a@example.com", "s", {file.string()}, "b");
        mailer.QueueMessage("a@example.com", "s", {}, "b");
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, lmWarning);
    EXPECT_EQ(events[0].Text, "2 queued messages discarded due to shutdown");
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(dir);
}

TEST(CoreMailerSettingsChangeTest, ChangedSettingsAbortConversationWithoutCountingAnError) {
    // A server that accepts the connection and never greets.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);

    TSmtpTestServer server("plain");
    TMailerHarness h;
    h.Set(ServerParams("127.0.0.1", ntohs(addr.sin_port)));
    h.Mailer.QueueMessage("alice@example.com", "moved", {}, "b");
    std::thread tick([&] { h.Mailer.Tick(); });           // waits for the greeting
    int conversation = accept(silent, nullptr, nullptr);  // the conversation has begun
    h.Set(ServerParams("127.0.0.1", server.Port()));
    tick.join();  // ends within about a second of the change
    close(conversation);
    EXPECT_EQ(h.Mailer.QueueCount(), 1);
    EXPECT_EQ(h.Mailer.ErrorCount(), 0);
    EXPECT_TRUE(h.TakeEvents().empty());

    h.Mailer.Tick();  // the head message goes again, with the new settings
    EXPECT_EQ(h.Mailer.QueueCount(), 0);
    EXPECT_EQ(server.Mails().size(), 1u);
    close(silent);
}
