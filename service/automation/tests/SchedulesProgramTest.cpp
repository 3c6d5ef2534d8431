// The real QuorvelCore program runs schedules on request (XmlRunSchedule): a
// file target is written before the reply, a mail target reaches the SMTP
// test server through the program's mailer thread.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <thread>

#include "Database.h"
#include "ProcessFixture.h"
#include "Schedules.h"
#include "SmtpTestServer.h"

using namespace automation_test;

namespace {

// Sends one command and returns the reply's status and message.
std::pair<bool, std::string> Command(const TCoreProcess& program, const std::string& command,
                                     const std::string& args) {
    const THttpReply reply = program.Post(TCoreProcess::RequestDocument(command, args));
    pugi::xml_document doc;
    if (!doc.load_string(reply.Body.c_str())) throw std::runtime_error("unreadable reply: " + reply.Body);
    auto status = doc.child("root").child("status");
    return {std::string(status.child("value").text().get()) == "1", status.child("message").text().get()};
}

}  // namespace

TEST(CoreSchedulesProgramTest, RunScheduleOnRequestWritesFileAndDeliversMail) {
    TSmtpTestServer server("plain");
    auto dataDir = MakeTempDir("quorvel-e2e-");
    auto reportFile = dataDir / "usage-%yyyy%.html";
    {
        // The definitions and mail settings are in the database before the program starts.
        TCoreDB db((dataDir / "Quorvel.db").string());
        TLockGuard<TSQLiteDBEx> lock(db);
        db.ExecSQL("INSERT INTO REPORT (ID, NAME, TYPE, PERIOD) VALUES (1, 'All usage', 1, 0)");
        db.ExecSQL(
            "INSERT INTO SCHEDULE (ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID) VALUES "
            "(1, 'To file', 0, 1, 1, '" +
            reportFile.string() +
            "', '2099-01-01 00:00:00', 1), "
            "(2, 'Mailed usage', 0, 0, 0, 'boss@example.com', '2099-01-01 00:00:00', 1)");
        db.OpenConfigWriter();
        db.WriteConfig("SmtpServer", TConfigValue::String("127.0.0.1:" + std::to_string(server.Port())));
        db.WriteConfig("SmtpFromAddr", TConfigValue::String("quorvel@example.com"));
        db.CloseConfig();
    }
    {
        TCoreProcess program(dataDir.string());
        program.Start();
        auto [ok, message] = Command(program, "XmlRunSchedule", "<id>1</id>");
        EXPECT_TRUE(ok) << message;
        std::string written = ReadFile(ExpandDatePlaceholders(reportFile.string(), Now()));
        EXPECT_NE(written.find("<html>"), std::string::npos) << written;
        EXPECT_NE(written.find("Quorvel"), std::string::npos);

        std::tie(ok, message) = Command(program, "XmlRunSchedule", "<id>2</id>");
        EXPECT_TRUE(ok) << message;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.Mails().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto mails = server.Mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("Subject: Mailed usage"), std::string::npos);
        EXPECT_NE(mails[0].find("To: boss@example.com"), std::string::npos);
        EXPECT_NE(mails[0].find(".CSV\""), std::string::npos);

        std::tie(ok, message) = Command(program, "XmlRunSchedule", "<id>99</id>");
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, "Schedule ID = 99 was not found");
    }
    std::filesystem::remove_all(dataDir);
}
