// The quota gate under a real print server: the sandbox's cupsd runs the
// built backend `quorvel` for a queue put under the gate, and a TGateServer
// decides from a table. An allowed job reaches the virtual printer and its
// outcome comes back; a denied job is cancelled before the printer sees it,
// with the reason as its state message; a held job waits; with no server the
// queue's down-policy decides.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "CommonGatePolicy.h"
#include "CupsIpp.h"
#include "CupsJobs.h"
#include "CupsSandbox.h"
#include "GateQueues.h"
#include "GateServer.h"

using namespace montest;

namespace {

constexpr const char* Queue = "Gated";

class GateEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QueueReady = false;
        if (TCupsSandbox::Available()) Sandbox = std::make_unique<TCupsSandbox>(QUORVEL_GATE_BACKEND_EXE);
    }
    static void TearDownTestSuite() { Sandbox.reset(); }
    void SetUp() override {
        if (!Sandbox) GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
        ASSERT_TRUE(Sandbox->Started) << "the sandbox did not start:\n" << Sandbox->StartLog;
        if (!QueueReady) {
            // A queue of the virtual printer, then put under the gate.
            const std::string Out =
                TCupsSandbox::Run("lpadmin -p " + std::string(Queue) + " -E -v ipp://localhost:" +
                                  std::to_string(Sandbox->PrinterPort()) + "/ipp/print -m everywhere");
            ASSERT_FALSE(IsQueueGated(Queue)) << Out;
            PutQueueUnderGate(Queue, Sandbox->GateFolder(), TGatePolicy());
            QueueReady = true;
        }
        Pdf = WritePdf(Globals.Dir, "one-page.pdf", 1);
    }
    void TearDown() override {
        Server.reset();
        TCupsSandbox::Run("cancel -a " + std::string(Queue));
    }

    // Decides by the job's title: "allow", "deny" or "hold".
    void StartServer() {
        TGateHandlers Handlers;
        Handlers.Decide = [this](const TGateRequest& R) {
            TGateAnswer Answer;
            Answer.Ticket = R.JobID + 1000;
            if (R.Title == "allow") Answer.Verdict = TGateVerdict::Allow;
            if (R.Title == "hold") {
                Answer.Verdict = TGateVerdict::Hold;
                Answer.Reason = "Waiting for approval";
            }
            if (R.Title == "deny") Answer.Reason = "Quota exceeded: 12 of 100 pages left this week";
            return Answer;
        };
        Handlers.Finished = [this](const TGateOutcome& O) {
            std::lock_guard Lock(Mutex);
            Outcomes.push_back(O);
        };
        // Root and lp, as in service; a print server not run by root runs
        // its backends as the tests' own account.
        TGateServerOptions Options = TGateServerOptions::Defaults();
        Options.AllowedUids.push_back(geteuid());
        Server = std::make_unique<TGateServer>(Sandbox->GateFolder(), std::move(Handlers), Options);
    }

    uint32_t Print(const std::string& Title) {
        return TCupsSandbox::Lp("-d " + std::string(Queue) + " -t " + Title + " " + Pdf.string());
    }
    // Waits until the job is final or held.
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

    // Jobs the virtual printer has received (every state).
    static int PrinterJobs() {
        const int Port = Sandbox->PrinterPort();
        http_t* Http = httpConnect2("localhost", Port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                    5000, nullptr);
        if (!Http) return -1;
        ipp_t* Request = ippNewRequest(IPP_OP_GET_JOBS);
        const std::string Uri = "ipp://localhost:" + std::to_string(Port) + "/ipp/print";
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri.c_str());
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddString(Request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
        TIppPtr Response(cupsDoRequest(Http, Request, "/ipp/print"));
        httpClose(Http);
        if (!Response) return -1;
        int Jobs = 0;
        for (ipp_attribute_t* A = ippFirstAttribute(Response.get()); A; A = ippNextAttribute(Response.get()))
            if (ippGetName(A) && std::string(ippGetName(A)) == "job-id") ++Jobs;
        return Jobs;
    }

    static std::unique_ptr<TCupsSandbox> Sandbox;
    static bool QueueReady;
    TServiceGlobals Globals;
    std::filesystem::path Pdf;
    std::unique_ptr<TGateServer> Server;
    std::mutex Mutex;
    std::vector<TGateOutcome> Outcomes;
};
std::unique_ptr<TCupsSandbox> GateEndToEnd::Sandbox;
bool GateEndToEnd::QueueReady = false;

}  // namespace

TEST_F(GateEndToEnd, QueueIsPutUnderTheGateAndTakenOut) {
    EXPECT_TRUE(IsQueueGated(Queue));
    const std::string Uri = QueueDeviceURI(Queue);
    EXPECT_EQ(Uri, "quorvel:ipp://localhost:" + std::to_string(Sandbox->PrinterPort()) + "/ipp/print");
    EXPECT_EQ(ReadGatePolicies(Sandbox->GateFolder()).Queues.count(Queue), 1u);
    TakeQueueOutOfGate(Queue, Sandbox->GateFolder());
    EXPECT_EQ(QueueDeviceURI(Queue), UngatedDeviceURI(Uri));
    EXPECT_EQ(ReadGatePolicies(Sandbox->GateFolder()).Queues.count(Queue), 0u);
    PutQueueUnderGate(Queue, Sandbox->GateFolder(), TGatePolicy());
    EXPECT_EQ(QueueDeviceURI(Queue), Uri);
    EXPECT_FALSE(IsQueueGated("Office"));

    EXPECT_THROW(PutQueueUnderGate("NoSuchQueue", Sandbox->GateFolder(), TGatePolicy()), ESpoolerError);

    // Device discovery lists the scheme once.
    const std::string Devices = TCupsSandbox::Run("lpinfo -v");
    EXPECT_NE(Devices.find("network quorvel\n"), std::string::npos) << Devices;
}

TEST_F(GateEndToEnd, VerdictsOfTheService) {
    StartServer();
    const int Before = PrinterJobs();
    ASSERT_GE(Before, 0);

    // Allowed: printed, and the outcome comes back with status 0.
    const uint32_t Allowed = Print("allow");
    ASSERT_NE(Allowed, 0u);
    EXPECT_EQ(Settled(Allowed).State, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(PrinterJobs(), Before + 1);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard Lock(Mutex);
        return !Outcomes.empty();
    }));
    {
        std::lock_guard Lock(Mutex);
        EXPECT_EQ(Outcomes, (std::vector<TGateOutcome>{{Allowed + 1000, Allowed, Queue, 0}}));
    }

    // Denied: cancelled, the printer never saw it, the reason shows.
    const uint32_t Denied = Print("deny");
    ASSERT_NE(Denied, 0u);
    const TCupsJobValues DeniedValues = Settled(Denied);
    EXPECT_EQ(DeniedValues.State, IPP_JSTATE_CANCELED);
    EXPECT_EQ(DeniedValues.StateMessage, "Quota exceeded: 12 of 100 pages left this week");
    const std::string Listed = TCupsSandbox::Run("lpstat -W all -l -o " + std::string(Queue));
    EXPECT_NE(Listed.find("Quota exceeded: 12 of 100 pages left this week"), std::string::npos) << Listed;
    EXPECT_EQ(PrinterJobs(), Before + 1);

    // Held: waits in the queue with the reason.
    const uint32_t Held = Print("hold");
    ASSERT_NE(Held, 0u);
    const TCupsJobValues HeldValues = Settled(Held);
    EXPECT_EQ(HeldValues.State, IPP_JSTATE_HELD);
    EXPECT_EQ(HeldValues.StateMessage, "Waiting for approval");
    EXPECT_EQ(PrinterJobs(), Before + 1);
    std::lock_guard Lock(Mutex);
    EXPECT_EQ(Outcomes.size(), 1u);  // only the printed job reports back
}

TEST_F(GateEndToEnd, DownPolicyDecidesWithoutTheService) {
    struct TCase {
        TGateDownPolicy Policy;
        ipp_jstate_t State;
        bool Prints;
        const char* Message;  // part of the job's state message
    };
    const TCase Cases[] = {
        {TGateDownPolicy::Allow, IPP_JSTATE_COMPLETED, true, ""},
        {TGateDownPolicy::Hold, IPP_JSTATE_HELD, false, "Quota service unavailable; job held"},
        {TGateDownPolicy::Deny, IPP_JSTATE_CANCELED, false, "Quota service unavailable"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(GateDownPolicyName(C.Policy));
        WriteGatePolicy(Sandbox->GateFolder(), Queue, {C.Policy, TGateCountFailurePolicy::ChargeAfter});
        const int Before = PrinterJobs();
        const uint32_t Job = Print("any");
        ASSERT_NE(Job, 0u);
        const TCupsJobValues Values = Settled(Job);
        EXPECT_EQ(Values.State, C.State) << Values.StateMessage;
        EXPECT_NE(Values.StateMessage.find(C.Message), std::string::npos) << Values.StateMessage;
        EXPECT_EQ(PrinterJobs(), Before + (C.Prints ? 1 : 0));
        TCupsSandbox::Run("cancel -a " + std::string(Queue));
    }
    WriteGatePolicy(Sandbox->GateFolder(), Queue, TGatePolicy());
}
