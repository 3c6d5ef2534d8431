// Quotas enforced by the real program on a private print server: a queue of
// the virtual printer is put under the gate over the intercom, real lp jobs
// are decided by the service's quotas and balances, and the ledger says what
// was charged.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "CupsIpp.h"
#include "CupsJobs.h"
#include "CupsSandbox.h"
#include "MonitoringTestSupport.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

using namespace montest;

namespace {

constexpr const char* Queue = "Gated";

class QuotaGateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TCupsSandbox::Available()) GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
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
           "<printer_id>1</printer_id><basecost>0.1</basecost><colorcost>0</colorcost><largecost>0</largecost>"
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
        Reply_ = std::make_unique<pugi::xml_document>();
        EXPECT_TRUE(Reply_->load_string(Reply.Body.c_str())) << Reply.Body;
        EXPECT_EQ(Reply_->child("root").child("status").child("value").text().as_int(), 1)
            << Command << ": " << Reply.Body;
        return Reply_->child("root").child("data");
    }
    void AddQuota(const std::string& Scope, const std::string& Target, int Pages) {
        Ok("XmlAddQuota", "<scope>" + Scope + "</scope><target>" + Target +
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
    std::unique_ptr<pugi::xml_document> Reply_;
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
