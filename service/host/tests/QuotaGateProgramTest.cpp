// Quotas enforced by the real program on a private print server: a queue of
// the virtual printer is put under the gate over the intercom, real lp jobs
// are decided by the service's quotas and balances, and the ledger says what
// was charged.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "CupsIpp.h"
#include "CupsJobs.h"
#include "CupsSandbox.h"
#include "MonitoringTestSupport.h"
#include "PgSandbox.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"
#include "SmtpTestServer.h"
#include "TempFolder.h"

using namespace montest;

namespace {

constexpr const char* Queue = "Gated";

class QuotaGateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TCupsSandbox::Available())
            GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
        Sandbox = std::make_unique<TCupsSandbox>(QUORVEL_GATE_BACKEND_EXE);
        ASSERT_TRUE(Sandbox->Started) << Sandbox->StartLog;
        TCupsSandbox::Run("lpadmin -p " + std::string(Queue) + " -E -v ipp://localhost:" +
                          std::to_string(Sandbox->PrinterPort()) + "/ipp/print -m everywhere");
        std::filesystem::create_directories(Folder.File("data"));
        Program = std::make_unique<TServiceProgram>(Folder.File("data"));
        Program->ExtraEnvironment = {"CUPS_SERVER=" + std::string(std::getenv("CUPS_SERVER")),
                                     "QUORVEL_GATE_DIR=" + Sandbox->GateFolder()};
        Program->Start();
        Pdf = WritePdf(Folder.File(""), "three-pages.pdf", 3).string();
        Ok("XmlAddPrinter", "<printer>Gated</printer>");
        Ok("XmlSetChargingOptions",
           "<printer_id>1</printer_id><basecost>0.1</basecost><colorcost>0</colorcost><largecost>0</"
           "largecost>"
           "<duplexcost>0</duplexcost>");
        Ok("XmlSetPrinterGate",
           "<printer_id>1</printer_id><gated>1</gated><down>deny</down><count_failure>deny</count_failure>");
    }
    void TearDown() override {
        if (Program) {
            EXPECT_TRUE(Program->Stop()) << Program->Output();
        }
    }

    // The reply's data element; the command must succeed.
    pugi::xml_node Ok(const std::string& Command, const std::string& Args) {
        const THttpReply Reply = Program->Post(TServiceProgram::RequestDocument(Command, Args));
        LastReply = std::make_unique<pugi::xml_document>();
        EXPECT_TRUE(LastReply->load_string(Reply.Body.c_str())) << Reply.Body;
        EXPECT_EQ(LastReply->child("root").child("status").child("value").text().as_int(), 1)
            << Command << ": " << Reply.Body;
        return LastReply->child("root").child("data");
    }
    void AddQuota(const std::string& Scope, const std::string& Target, int Pages) {
        Ok("XmlAddQuota",
           "<scope>" + Scope + "</scope><target>" + Target +
               "</target><printer_id>-1</printer_id><has_page_limit>1</has_page_limit><page_limit>" +
               std::to_string(Pages) + "</page_limit><period>week</period><hard>1</hard>");
    }
    // The user's ledger rows of one kind: pages and amount, as the reply gives them.
    std::vector<std::pair<int, std::string>> Charges(const std::string& User) {
        std::vector<std::pair<int, std::string>> Rows;
        for (pugi::xml_node Entry : Ok("XmlGetLedger", "<user>" + User + "</user>").children("entry"))
            if (std::string(Entry.child("kind").text().get()) == "charge")
                Rows.emplace_back(Entry.child("pages").text().as_int(), Entry.child("amount").text().get());
        return Rows;
    }
    uint32_t Print(const std::string& User, const std::string& Options = "") {
        return TCupsSandbox::Lp("-d " + std::string(Queue) + " -U " + User + " " + Options + " " + Pdf);
    }
    static TCupsJobValues Settled(uint32_t Job) {
        TCupsJobValues Values;
        WaitUntil(
            [&] {
                Values = ReadJob(Job);
                return Values.Final() || Values.State == IPP_JSTATE_HELD;
            },
            std::chrono::seconds(60));
        return Values;
    }
    // Waits for the ledger to hold Count charges of the user.
    bool ChargedTimes(const std::string& User, size_t Count) {
        return WaitUntil([&] { return Charges(User).size() == Count; }, std::chrono::seconds(20));
    }

    TTempFolder Folder;
    std::unique_ptr<TCupsSandbox> Sandbox;
    std::unique_ptr<TServiceProgram> Program;
    std::unique_ptr<pugi::xml_document> LastReply;
    std::string Pdf;
};

}  // namespace

TEST_F(QuotaGateProgram, JobsWithinTheQuotaPrintAndAreChargedOnceTheRestAreStoppedBeforeTheyPrint) {
    const pugi::xml_node Gates = Ok("XmlGetPrinterGates", "");
    EXPECT_TRUE(Gates.child("gate").child("gated").text().as_bool());
    EXPECT_STREQ(Gates.child("gate").child("down").text().get(), "deny");
    AddQuota("user", "alice", 5);

    // Three of five pages: printed and charged 3 pages at 0.10.
    const uint32_t First = Print("alice");
    ASSERT_NE(First, 0u);
    EXPECT_EQ(Settled(First).State, IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ChargedTimes("alice", 1));
    EXPECT_EQ(Charges("alice")[0], (std::pair<int, std::string>{3, "-0.3"}));

    // Three more would pass the limit: cancelled with the reason, not charged.
    const uint32_t Second = Print("alice");
    ASSERT_NE(Second, 0u);
    const TCupsJobValues Refused = Settled(Second);
    EXPECT_EQ(Refused.State, IPP_JSTATE_CANCELED);
    EXPECT_EQ(Refused.StateMessage, "Quota exceeded: 2 of 5 pages left this week");

    // Copies and number-up count as printed sides: 3 pages 2-up are 2 sides, twice.
    AddQuota("user", "bob", 4);
    const uint32_t TwoUp = Print("bob", "-n 2 -o number-up=2");
    EXPECT_EQ(Settled(TwoUp).State, IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ChargedTimes("bob", 1));
    EXPECT_EQ(Charges("bob")[0].first, 4);

    // A restart settles nothing twice: the monitoring's record of the jobs
    // charges nothing more.
    ASSERT_TRUE(Program->Stop());
    Program->Start();
    EXPECT_EQ(Charges("alice").size(), 1u);
    EXPECT_EQ(Charges("bob").size(), 1u);
    const std::string Usage = [&] {
        pugi::xml_node Data = Ok("XmlGetQuotaUsage", "<user>alice</user>");
        return std::string(Data.child("usage").child("pages_left").text().get());
    }();
    EXPECT_EQ(Usage, "2");
}

TEST_F(QuotaGateProgram, AGroupQuotaHoldsForEachMember) {
    // root's groups come from the system's account database.
    AddQuota("group", "root", 2);
    const uint32_t Job = Print("root");
    const TCupsJobValues Values = Settled(Job);
    EXPECT_EQ(Values.State, IPP_JSTATE_CANCELED);
    EXPECT_EQ(Values.StateMessage, "Quota exceeded: 2 of 2 pages left this week");
}

TEST_F(QuotaGateProgram, AFailedPrintingChargesNothingAndAHeldJobIsDecidedWhenTheServiceIsBack) {
    // A queue whose real backend does not exist: the gate allows, printing fails.
    TCupsSandbox::Run("lpadmin -p Broken -E -v ipp://localhost:" + std::to_string(Sandbox->PrinterPort()) +
                      "/ipp/print -m everywhere -o printer-error-policy=abort-job");
    Ok("XmlAddPrinter", "<printer>Broken</printer>");
    Ok("XmlSetPrinterGate",
       "<printer_id>2</printer_id><gated>1</gated><down>hold</down><count_failure>deny</count_failure>");
    TCupsSandbox::Run("lpadmin -p Broken -v quorvel:nosuchscheme://nowhere");
    const uint32_t Failed = TCupsSandbox::Lp("-d Broken -U carol " + Pdf);
    ASSERT_NE(Failed, 0u);
    EXPECT_EQ(Settled(Failed).State, IPP_JSTATE_ABORTED);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(Charges("carol").empty());

    // With the service stopped the queue's down-policy holds the job; the
    // service releases it when it starts again, decides it and charges it.
    Ok("XmlSetPrinterGate",
       "<printer_id>1</printer_id><gated>1</gated><down>hold</down><count_failure>deny</count_failure>");
    ASSERT_TRUE(Program->Stop());
    const uint32_t Held = Print("dave");
    ASSERT_NE(Held, 0u);
    const TCupsJobValues Waiting = Settled(Held);
    EXPECT_EQ(Waiting.State, IPP_JSTATE_HELD) << Waiting.StateMessage;
    Program->Start();
    EXPECT_EQ(Settled(Held).State, IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ChargedTimes("dave", 1));
    EXPECT_EQ(Charges("dave")[0].first, 3);
}

TEST_F(QuotaGateProgram, TheOwnerOfARefusedJobIsToldByMail) {
    automation_test::TSmtpTestServer Mail("plain");
    // The settings as they are, with the mail server and the owners' addresses.
    pugi::xml_node Settings = Ok("XmlGetSettings", "");
    Settings.child("smtpserver").text().set(("127.0.0.1:" + std::to_string(Mail.Port())).c_str());
    Settings.child("smtpfromaddr").text().set("quorvel@example.org");
    if (!Settings.child("quotamailaddress")) Settings.append_child("quotamailaddress");
    Settings.child("quotamailaddress").text().set("%u@example.org");
    std::ostringstream Args;
    for (pugi::xml_node Child : Settings.children()) Child.print(Args, "", pugi::format_raw);
    Ok("XmlSetSettings", Args.str());

    AddQuota("user", "erin", 1);
    const uint32_t Job = Print("erin", "-t Thesis");
    EXPECT_EQ(Settled(Job).State, IPP_JSTATE_CANCELED);
    ASSERT_TRUE(WaitUntil([&] { return !Mail.Mails().empty(); }, std::chrono::seconds(30)));
    // The body travels quoted-printable: its soft line breaks go.
    std::string Message = Mail.Mails()[0];
    for (const char* Soft : {"=\r\n", "=\n"})
        for (size_t At = Message.find(Soft); At != std::string::npos; At = Message.find(Soft, At))
            Message.erase(At, std::string(Soft).size());
    EXPECT_NE(Message.find("To: erin@example.org"), std::string::npos) << Message;
    EXPECT_NE(Message.find("Subject: Print quota"), std::string::npos) << Message;
    EXPECT_NE(Message.find("Quota exceeded: 1 of 1 pages left this week"), std::string::npos) << Message;
    EXPECT_NE(Message.find("Thesis"), std::string::npos) << Message;
}

TEST_F(QuotaGateProgram, AnAccountIsToppedUpWhenTheServiceStartsAndPaysForJobsUntilItIsEmpty) {
    Ok("XmlSetAccount",
       "<user>frank</user><overdraft>0</overdraft><low_threshold>0</low_threshold><top_up_amount>0.5</"
       "top_up_amount><top_up_period>month</top_up_period><top_up_cap>1</top_up_cap>");
    ASSERT_TRUE(Program->Stop());
    Program->Start();
    auto Balance = [&] {
        return std::string(Ok("XmlGetAccounts", "").child("account").child("balance").text().get());
    };
    EXPECT_EQ(Balance(), "0.5");
    // Three pages at 0.10: paid from the balance.
    EXPECT_EQ(Settled(Print("frank")).State, IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ChargedTimes("frank", 1));
    EXPECT_EQ(Balance(), "0.2");
    const TCupsJobValues Refused = Settled(Print("frank"));
    EXPECT_EQ(Refused.State, IPP_JSTATE_CANCELED);
    EXPECT_EQ(Refused.StateMessage, "Balance too low: 0.20 left, job costs 0.30");
    // A second start in the same month adds nothing.
    ASSERT_TRUE(Program->Stop());
    Program->Start();
    EXPECT_EQ(Balance(), "0.2");
}

TEST_F(QuotaGateProgram, PostScriptAndTextDocumentsAreCountedBeforeTheyPrint) {
    AddQuota("user", "gina", 100);
    const std::string PostScript = Folder.File("two-pages.ps");
    automation_test::WriteFile(PostScript,
                               "%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont\n"
                               "72 720 moveto (one) show showpage\n72 720 moveto (two) show showpage\n");
    const std::string Text = Folder.File("three-pages.txt");
    automation_test::WriteFile(Text, "first page\fsecond page\fthird page\n");
    struct TCase {
        const char* Name;
        std::string File;
        int Sides;
    };
    const TCase Cases[] = {{"PostScript", PostScript, 2}, {"text", Text, 3}};
    size_t Charged = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const uint32_t Job = TCupsSandbox::Lp("-d " + std::string(Queue) + " -U gina " + C.File);
        ASSERT_NE(Job, 0u);
        EXPECT_EQ(Settled(Job).State, IPP_JSTATE_COMPLETED);
        ASSERT_TRUE(ChargedTimes("gina", ++Charged));
        EXPECT_EQ(Charges("gina").back().first, C.Sides);
    }
}

TEST_F(QuotaGateProgram, OfTwoJobsRacingForTheLastPagesExactlyOnePrints) {
    // A second gated queue of the same printer: the two jobs are decided at once.
    TCupsSandbox::Run("lpadmin -p Gated2 -E -v ipp://localhost:" + std::to_string(Sandbox->PrinterPort()) +
                      "/ipp/print -m everywhere");
    Ok("XmlAddPrinter", "<printer>Gated2</printer>");
    Ok("XmlSetPrinterGate",
       "<printer_id>2</printer_id><gated>1</gated><down>deny</down><count_failure>deny</count_failure>");
    AddQuota("user", "hank", 3);
    const uint32_t One = Print("hank");
    const uint32_t Two = TCupsSandbox::Lp("-d Gated2 -U hank " + Pdf);
    ASSERT_NE(One, 0u);
    ASSERT_NE(Two, 0u);
    const int Completed =
        (Settled(One).State == IPP_JSTATE_COMPLETED) + (Settled(Two).State == IPP_JSTATE_COMPLETED);
    const int Cancelled =
        (Settled(One).State == IPP_JSTATE_CANCELED) + (Settled(Two).State == IPP_JSTATE_CANCELED);
    EXPECT_EQ(Completed, 1);
    EXPECT_EQ(Cancelled, 1);
    ASSERT_TRUE(ChargedTimes("hank", 1));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Charges("hank").size(), 1u);
}

// With a central store the gate pays a job from the site's balance: money
// another server put in counts here; while the central store is away the
// service spends up to its offline limit beyond the balance it last knew and
// then refuses with the reason.
TEST_F(QuotaGateProgram, WithACentralStoreTheSiteBalancePaysAndTheOfflineLimitHoldsWhileItIsAway) {
    if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    TPgSandbox Pg;
    ASSERT_TRUE(Pg.Started) << Pg.StartLog;
    Ok("XmlSetAccount",
       "<user>hank</user><overdraft>0</overdraft><low_threshold>0</low_threshold><top_up_amount>0</"
       "top_up_amount><top_up_period>none</top_up_period><top_up_cap>0</top_up_cap>");
    ASSERT_TRUE(Program->Stop());
    {
        spine_test::TRawDB Raw(Folder.File("data/Quorvel.db"));
        for (const auto& [Param, Value] : std::vector<std::pair<std::string, std::string>>{
                 {"CentralStore", Pg.ConnInfo()},
                 {"CentralPasswordFile", Pg.PasswordFile()},
                 {"ServerID", "6f1c2a4e-9b3d-4c5e-8f7a-0123456789ab"},
                 {"OfflineLimit", "0.30"}})
            Raw.Exec("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('" + Param + "', '" + Value +
                     "')");
    }
    Program->Start();
    auto Refusal = [&] {
        const TCupsJobValues Values = Settled(Print("hank"));
        EXPECT_EQ(Values.State, IPP_JSTATE_CANCELED);
        return Values.StateMessage;
    };
    // Nothing on any server yet (the first decision sets up the central schema).
    EXPECT_EQ(Refusal(), "Balance too low: 0.00 left, job costs 0.30");
    // Another server of the site has a top-up of 0.40 for hank.
    Pg.Psql(
        "INSERT INTO server (server_id, name) VALUES ('0b9e8d7c-6a5f-4e3d-9c2b-a1b2c3d4e5f6', 'beta');"
        "INSERT INTO ledger (server_id, local_id, entry_date, user_name, kind, amount, pages) VALUES "
        "('0b9e8d7c-6a5f-4e3d-9c2b-a1b2c3d4e5f6', 1, '2026-12-14 08:00:00', 'hank', 'top-up', 4000, 0);");
    const TCupsJobValues Paid = Settled(Print("hank"));
    EXPECT_EQ(Paid.State, IPP_JSTATE_COMPLETED) << Paid.StateMessage;
    ASSERT_TRUE(ChargedTimes("hank", 1));
    // The central reservation names its charge until the charge is shipped.
    EXPECT_TRUE(WaitUntil([&] { return Pg.Psql("SELECT amount, ledger_id FROM reservation") == "3000|1\n"; },
                          std::chrono::seconds(20)))
        << Pg.Psql("SELECT * FROM reservation");
    EXPECT_EQ(Refusal(), "Balance too low: 0.10 left, job costs 0.30");

    // Away: 0.10 known and 0.30 of offline limit pay one more job, not two.
    Pg.Stop();
    EXPECT_EQ(Settled(Print("hank")).State, IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ChargedTimes("hank", 2));
    EXPECT_EQ(Refusal(),
              "The central store is away and the balance known here is too low: 0.10 left with the offline "
              "limit of 0.30, job costs 0.30");

    // Back (the gate tries again five seconds after a failure): the site's
    // balance is below zero by what was spent while away.
    ASSERT_TRUE(Pg.Start()) << Pg.StartLog;
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(Refusal(), "Balance too low: 0.00 left, job costs 0.30");
    // The event log said once that it went away and once that it is back.
    int Away = 0;
    int Back = 0;
    for (pugi::xml_node Event : Ok("XmlGetEventLog", "").children("event")) {
        const std::string Text = Event.child("text").text().get();
        Away += Text.rfind("Quota gate: the central store is away (", 0) == 0 ? 1 : 0;
        Back += Text == "Quota gate: the central store is back; balances are site-wide again" ? 1 : 0;
    }
    EXPECT_EQ(Away, 1);
    EXPECT_EQ(Back, 1);
}
