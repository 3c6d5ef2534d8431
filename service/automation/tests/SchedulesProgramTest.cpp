// The real QuorvelCore program runs schedules on request (XmlRunSchedule): a
// file target is written before the reply, a mail target reaches the SMTP
// test server through the program's mailer thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Database.h"
#include "ProcessFixture.h"
#include "QuotaStore.h"
#include "Schedules.h"
#include "SmtpTestServer.h"

using namespace automation_test;

namespace {

// Sends one command and returns the reply's status and message.
std::pair<bool, std::string> Command(const TServiceProgram& Program, const std::string& Command,
                                     const std::string& Args) {
    // Posts one request document built from the command name and its XML arguments, then parses
    // the reply body as XML.
    const THttpReply Reply = Program.Post(TServiceProgram::RequestDocument(Command, Args));
    pugi::xml_document Doc;
    // A reply that is not XML throws with the body text, so the failure shows what the program
    // actually returned.
    if (!Doc.load_string(Reply.Body.c_str())) throw std::runtime_error("unreadable reply: " + Reply.Body);
    auto Status = Doc.child("root").child("status");
    // Success means the status value text is exactly "1"; a missing element reads as empty text
    // and counts as failure.
    return {std::string(Status.child("value").text().get()) == "1", Status.child("message").text().get()};
}

}  // namespace

// The program is started on a prepared database. The file schedule's output can be read as soon as
// its reply arrives. Mail is delivered by the program's mailer thread later, so the test polls the
// server. An unknown ID comes back as a failed status with a message.
TEST(SchedulesProgramTest, RunScheduleOnRequestWritesFileAndDeliversMail) {
    TSmtpTestServer Server("plain");
    auto DataDir = MakeTempDir("quorvel-e2e-");
    // The %yyyy% placeholder is expanded when the schedule runs. The test expands it the same way
    // with Now() to find the written file.
    auto ReportFile = DataDir / "usage-%yyyy%.html";
    {
        // The definitions and mail settings are in the database before the program starts.
        TServiceDatabase Db((DataDir / "Quorvel.db").string());
        // The lock is held for the inserts. In these rows TYPE 1 with FORMAT 1 is the file target
        // read back as HTML, and TYPE 0 with FORMAT 0 is the mail target whose attachment ends in
        // .CSV. The 2099 due dates keep both schedules from running except on request.
        TLockGuard<TSQLiteDBEx> Lock(Db);
        Db.ExecSQL("INSERT INTO REPORT (ID, NAME, TYPE, PERIOD) VALUES (1, 'All usage', 1, 0)");
        Db.ExecSQL(
            "INSERT INTO SCHEDULE (ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID) VALUES "
            "(1, 'To file', 0, 1, 1, '" +
            ReportFile.string() +
            "', '2099-01-01 00:00:00', 1), "
            "(2, 'Mailed usage', 0, 0, 0, 'boss@example.com', '2099-01-01 00:00:00', 1)");
        // The mail settings are written between OpenConfigWriter and CloseConfig. The server text
        // carries the test server's port after the colon.
        Db.OpenConfigWriter();
        Db.WriteConfig("SmtpServer", TConfigValue::String("127.0.0.1:" + std::to_string(Server.Port())));
        Db.WriteConfig("SmtpFromAddr", TConfigValue::String("quorvel@example.com"));
        Db.CloseConfig();
    }
    {
        // The database object from the block above has been destroyed before the program opens the
        // same data folder.
        TServiceProgram Program(DataDir.string());
        Program.Start();
        auto [ok, message] = Command(Program, "XmlRunSchedule", "<id>1</id>");
        EXPECT_TRUE(ok) << message;
        // No wait is needed: the file target is written before the reply is sent.
        std::string Written = ReadFile(ExpandDatePlaceholders(ReportFile.string(), Now()));
        EXPECT_NE(Written.find("<html>"), std::string::npos) << Written;
        EXPECT_NE(Written.find("Quorvel"), std::string::npos);

        std::tie(ok, message) = Command(Program, "XmlRunSchedule", "<id>2</id>");
        EXPECT_TRUE(ok) << message;
        auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 50 ms for at most 30 s, because the mailer thread delivers the mail some
        // time after the reply.
        while (Server.Mails().empty() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto Mails = Server.Mails();
        ASSERT_EQ(Mails.size(), 1u);
        EXPECT_NE(Mails[0].find("Subject: Mailed usage"), std::string::npos);
        EXPECT_NE(Mails[0].find("To: boss@example.com"), std::string::npos);
        EXPECT_NE(Mails[0].find(".CSV\""), std::string::npos);

        // An ID with no schedule gets a failed status with the "not found" message as its text.
        std::tie(ok, message) = Command(Program, "XmlRunSchedule", "<id>99</id>");
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, "Schedule ID = 99 was not found");
    }
    // Runs after the program's scope has ended, so the program no longer holds files in the
    // folder.
    std::filesystem::remove_all(DataDir);
}

// The quota status report as the program writes it for a schedule, in CSV
// and HTML, from the quotas, accounts and charges in its database: a user
// with a quota only, one with an account only, one under a group quota (the
// system's "root" group) with an account, one past a soft limit.
TEST(SchedulesProgramTest, QuotaStatusReportToFile) {
    auto DataDir = MakeTempDir("quorvel-e2e-");
    const auto CsvFile = DataDir / "quota-status.csv";
    const auto HtmlFile = DataDir / "quota-status.html";
    const TDateTime Today = Now();
    {
        TServiceDatabase Db((DataDir / "Quorvel.db").string());
        {
            TLockGuard<TSQLiteDBEx> Lock(Db);
            Db.ExecSQL("INSERT INTO PRINTER (ID, PRINTER_NAME) VALUES (1, 'Office')");
        }
        TQuotaStore Store(Db);
        // A negative limit means that kind of limit is absent. For example, AddQuota("group",
        // "root", -1, 5, true, 1) gives a hard money-only quota of 5 on printer 1 "Office":
        // HasPageLimit is false, PageLimit is clamped to 0 and HasMoneyLimit is true.
        const auto AddQuota = [&](const std::string& Scope, const std::string& Target, int32_t PageLimit,
                                  double MoneyLimit, bool Hard, int32_t PrinterID) {
            TQuotaRecord Q;
            Q.Scope = Scope;
            Q.Target = Target;
            Q.Period = "month";
            Q.HasPageLimit = PageLimit >= 0;
            Q.PageLimit = std::max(PageLimit, 0);
            Q.HasMoneyLimit = MoneyLimit >= 0;
            Q.MoneyLimit = TCurrency::FromDouble(std::max(MoneyLimit, 0.0));
            Q.Hard = Hard;
            Q.PrinterID = PrinterID;
            Store.AddQuota(Q);
        };
        AddQuota("user", "qs-ann", 100, -1, true, AllPrinters);
        AddQuota("group", "root", -1, 5, true, 1);
        AddQuota("user", "qs-dan", 10, -1, false, AllPrinters);
        // qs-bob and root each get an account with no top-up and a starting adjustment of 12.5.
        for (const char* User : {"qs-bob", "root"}) {
            TAccountRecord Account;
            Account.User = User;
            Account.TopUpPeriod = "none";
            Store.SetAccount(Account);
            Store.Adjust(User, TCurrency::FromDouble(12.5), "start", "admin", Today);
        }
        uint32_t JobID = 1;
        // JobID++ gives the three charges the distinct keys 1, 2 and 3, so ChargeJobOnce records
        // each one. qs-dan's 14 pages exceed his soft 10-page limit.
        for (const auto& [User, Pages, Cost] : std::vector<std::tuple<std::string, int64_t, double>>{
                 {"qs-ann", 40, 0}, {"root", 4, 1.2}, {"qs-dan", 14, 0}}) {
            TGateCharge Charge;
            Charge.User = User;
            Charge.PrinterID = 1;
            Charge.Key = {1, JobID++, Today};
            Charge.Pages = Pages;
            Charge.Cost = TCurrency::FromDouble(Cost);
            Store.ChargeJobOnce(Charge, Today);
        }
        TLockGuard<TSQLiteDBEx> Lock(Db);
        // FORMAT 0 goes to the .csv target and FORMAT 1 to the .html target.
        Db.ExecSQL("INSERT INTO REPORT (ID, NAME, TYPE, PERIOD) VALUES (1, 'Quotas', 4, 0)");
        Db.ExecSQL(
            "INSERT INTO SCHEDULE (ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID) VALUES (1, "
            "'CSV', 0, 1, 0, '" +
            CsvFile.string() + "', '2099-01-01 00:00:00', 1), (2, 'HTML', 0, 1, 1, '" + HtmlFile.string() +
            "', '2099-01-01 00:00:00', 1)");
    }
    {
        TServiceProgram Program(DataDir.string());
        Program.Start();
        for (const char* ID : {"<id>1</id>", "<id>2</id>"}) {
            auto [ok, message] = Command(Program, "XmlRunSchedule", ID);
            EXPECT_TRUE(ok) << message;
        }
    }
    const std::string Csv = ReadFile(CsvFile.string());
    // Expected rows worked out from the data. qs-ann: 100 - 40 = 60 pages left. qs-bob: only an
    // account balance of 12.5. qs-dan: 10 - 14 = -4 under a soft limit. root: under the group
    // quota on Office, 5 - 1.2 = 3.8 money left and an account at 12.5 - 1.2 = 11.3.
    for (const char* Line : {
             "\"qs-ann\",\"user\",\"All printers\",\"month\",\"hard\",100,40,60,\"\",\"\",\"\",\"\",\r\n",
             "\"qs-bob\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",12.5,\r\n",
             "\"qs-dan\",\"user\",\"All printers\",\"month\",\"soft\",10,14,-4,\"\",\"\",\"\",\"\",\r\n",
             "\"root\",\"group root\",\"Office\",\"month\",\"hard\",\"\",\"\",\"\",5,1.2,3.8,11.3,\r\n",
         })
        EXPECT_NE(Csv.find(Line), std::string::npos) << Line << "\n" << Csv;
    // Rows come out in user-name order, at least for these two pairs.
    EXPECT_LT(Csv.find("qs-ann"), Csv.find("qs-bob"));
    EXPECT_LT(Csv.find("qs-dan"), Csv.find("\"root\""));
    const std::string Html = ReadFile(HtmlFile.string());
    for (const char* Cell : {"qs-ann", "qs-bob", "group root", "Office", "-4", "soft"})
        EXPECT_NE(Html.find(" " + std::string(Cell) + "\r\n"), std::string::npos) << Cell << "\n" << Html;
    std::filesystem::remove_all(DataDir);
}
