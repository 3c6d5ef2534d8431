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
std::pair<bool, std::string> Command(const TServiceProgram& Program, const std::string& Command,
                                     const std::string& Args) {
    const THttpReply Reply = Program.Post(TServiceProgram::RequestDocument(Command, Args));
    pugi::xml_document Doc;
    if (!Doc.load_string(Reply.Body.c_str())) throw std::runtime_error("unreadable reply: " + Reply.Body);
    auto Status = Doc.child("root").child("status");
    return {std::string(Status.child("value").text().get()) == "1", Status.child("message").text().get()};
}

}  // namespace

TEST(SchedulesProgramTest, RunScheduleOnRequestWritesFileAndDeliversMail) {
    TSmtpTestServer Server("plain");
    auto DataDir = MakeTempDir("quorvel-e2e-");
    auto ReportFile = DataDir / "usage-%yyyy%.html";
    {
        // The definitions and mail settings are in the database before the program starts.
        TServiceDatabase Db((DataDir / "Quorvel.db").string());
        TLockGuard<TSQLiteDBEx> Lock(Db);
        Db.ExecSQL("INSERT INTO REPORT (ID, NAME, TYPE, PERIOD) VALUES (1, 'All usage', 1, 0)");
        Db.ExecSQL(
            "INSERT INTO SCHEDULE (ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID) VALUES "
            "(1, 'To file', 0, 1, 1, '" +
            ReportFile.string() +
            "', '2099-01-01 00:00:00', 1), "
            "(2, 'Mailed usage', 0, 0, 0, 'boss@example.com', '2099-01-01 00:00:00', 1)");
        Db.OpenConfigWriter();
        Db.WriteConfig("SmtpServer", TConfigValue::String("127.0.0.1:" + std::to_string(Server.Port())));
        Db.WriteConfig("SmtpFromAddr", TConfigValue::String("quorvel@example.com"));
        Db.CloseConfig();
    }
    {
        TServiceProgram Program(DataDir.string());
        Program.Start();
        auto [ok, message] = Command(Program, "XmlRunSchedule", "<id>1</id>");
        EXPECT_TRUE(ok) << message;
        std::string Written = ReadFile(ExpandDatePlaceholders(ReportFile.string(), Now()));
        EXPECT_NE(Written.find("<html>"), std::string::npos) << Written;
        EXPECT_NE(Written.find("Quorvel"), std::string::npos);

        std::tie(ok, message) = Command(Program, "XmlRunSchedule", "<id>2</id>");
        EXPECT_TRUE(ok) << message;
        auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Server.Mails().empty() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto Mails = Server.Mails();
        ASSERT_EQ(Mails.size(), 1u);
        EXPECT_NE(Mails[0].find("Subject: Mailed usage"), std::string::npos);
        EXPECT_NE(Mails[0].find("To: boss@example.com"), std::string::npos);
        EXPECT_NE(Mails[0].find(".CSV\""), std::string::npos);

        std::tie(ok, message) = Command(Program, "XmlRunSchedule", "<id>99</id>");
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, "Schedule ID = 99 was not found");
    }
    std::filesystem::remove_all(DataDir);
}
