// The printer and queue commands against a real print server: a private
// cupsd with two queues (scripts/cups-sandbox), the program monitoring one of
// them, and jobs submitted with lp while the queue is paused so they stay.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "CupsShell.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

namespace {

using montest::RunShell;

// Starts a private print server through the sandbox script and a service program pointed at its
// socket. TearDown undoes whatever SetUp got as far as starting.
class SpoolerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // All four tools are needed to run the sandbox and submit jobs. Skipping instead of
        // failing keeps machines without CUPS green; TearDown still runs then, but with no program
        // and Started false it does nothing.
        if (!std::filesystem::exists("/usr/sbin/cupsd") ||
            !std::filesystem::exists("/usr/sbin/ippeveprinter") ||
            !std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/lp")) {
            GTEST_SKIP() << "no CUPS to run a private print server";
        }
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        Sandbox = Folder.File("cups");
        // The script's output is kept only so it can be shown when the socket never appears.
        const std::string Start = RunShell(Script + " start " + Sandbox);
        Server = Sandbox + "/run/cups.sock";
        // The socket file is the sign that the server came up. A failed ASSERT returns from SetUp
        // before Started is set, so TearDown won't try to stop a server that never started.
        ASSERT_TRUE(std::filesystem::exists(Server)) << Start;
        Started = true;
        // The service gets its own data folder beside the sandbox, so its files never mix with the
        // print server's.
        std::filesystem::create_directories(Folder.File("data"));
        Program = std::make_unique<TServiceProgram>(Folder.File("data"));
        // CUPS_SERVER sends every spooler call of the service to the private server instead of the
        // machine's own.
        Program->ExtraEnvironment = {"CUPS_SERVER=" + Server};
        Program->Start();
    }
    // The service is stopped before its print server, so it never runs against a vanished socket;
    // Stop's failure is reported with the program's output.
    void TearDown() override {
        if (Program) {
            EXPECT_TRUE(Program->Stop()) << Program->Output();
        }
        if (Started) RunShell(Script + " stop " + Sandbox);
    }

    // Submits a file to a queue; the spooler's job number.
    std::string Lp(const std::string& Queue) {
        // The socket is set for this one lp call. The title's angle brackets check that the queue
        // reply escapes them (&lt;report&gt; below). Any readable file serves as the job's
        // content.
        const std::string Output =
            RunShell("CUPS_SERVER='" + Server + "' lp -d " + Queue + " -t 'Quarterly <report>' " +
                     std::string(QUORVEL_SOURCE_ROOT) + "/CMakeLists.txt");
        std::smatch Match;
        // The greedy [^ ]+ backs off to the last hyphen followed by digits. For example, "request
        // id is Null-42 (1 file(s))" captures "42".
        static const std::regex ID("request id is [^ ]+-([0-9]+)");
        if (!std::regex_search(Output, Match, ID)) {
            ADD_FAILURE() << "lp failed: " << Output;
            // "0" lets the test go on to its remaining checks after the failure has been recorded.
            return "0";
        }
        return Match[1];
    }

    TTempFolder Folder;
    std::string Script, Sandbox, Server;
    bool Started = false;
    std::unique_ptr<TServiceProgram> Program;
};

TEST_F(SpoolerCommands, PrinterAndQueueCommandsOnAPrintServer) {
    // ID 1 is the printer that the first "monitor one" case adds, the Null queue.
    const std::string P1 = "<printer_id>1</printer_id>";
    // The cases run in order and each relies on the state the ones before it leave, such as the
    // printer monitored, then paused, then paused again for the jobs.
    RunCommandCases(
        *Program,
        {
            {"local printers", "XmlEnumSysPrinters", "", true, "",
             "<printer><name>Null</name></printer>"
             "<printer><name>Office</name></printer>"},
            {"monitor one", "XmlAddPrinter", "<printer>Null</printer>", true, "", ""},
            {"opened and running", "XmlEnumMonPrinters", "", true, "",
             "<printer><id>1</id><name>Null</name><active>1</active><paused>0</paused><costs><basecost>0</"
             "basecost>"
             "<colorcost>0</colorcost><largecost>0</largecost><duplexcost>0</duplexcost></costs></printer>"},
            {"the same queue in another letter case", "XmlAddPrinter", "<printer>NULL</printer>", false,
             "The printer \"Null\" is already monitored", ""},
            {"a queue the print server does not have", "XmlAddPrinter", "<printer>NoSuchQueue</printer>",
             false, "System Error.  Code: 1030.\nThe printer or class does not exist.", ""},
            {"still one printer", "XmlEnumMonPrinters", "", true, "", "?", "", false,
             [](const pugi::xml_node& Data) {
                 // Both refused adds, the letter-case duplicate and the unknown queue, must have
                 // left the list unchanged.
                 EXPECT_EQ(std::distance(Data.children("printer").begin(), Data.children("printer").end()),
                           1);
             }},
            {"pause", "XmlPausePrinter", P1, true, "", "<paused>1</paused>"},
            {"and resume again", "XmlPausePrinter", P1, true, "", "<paused>0</paused>"},
            {"pause for the jobs below", "XmlPausePrinter", P1, true, "", "<paused>1</paused>"},
            {"paused shows in the list", "XmlEnumMonPrinters", "", true, "", "?", "", false,
             [](const pugi::xml_node& Data) {
                 EXPECT_STREQ(Data.child("printer").child("paused").text().get(), "1");
             }},
            {"an empty queue", "XmlGetQueue", P1, true, "", "<printer><id>1</id><jobs/></printer>"},
        });

    // The queue was left paused by the earlier cases, so this job stays and can be paused, resumed
    // and cancelled.
    const std::string Job = Lp("Null");
    const std::string JobArgs = P1 + "<job_id>" + Job + "</job_id>";
    // The first case asks with printer ID -1, and the job still appears under printer 1.
    RunCommandCases(
        *Program,
        {
            {"the job waits in the queue", "XmlGetQueue", "<printer_id>-1</printer_id>", true, "",
             "<printer><id>1</id><jobs><job><id>" + Job +
                 "</id><user>*</user><comp>*</comp><title>Quarterly &lt;report&gt;</title><status>*</status>"
                 "<total>*</total><printed>0</printed><submitted>*</submitted><position>1</position>"
                 "<priority>*</priority><datatype>*</datatype></job></jobs></printer>"},
            {"pause the job", "XmlJobPause", JobArgs, true, "", ""},
            {"resume the job", "XmlJobResume", JobArgs, true, "", ""},
            {"the spooler refuses to restart a job that is not complete", "XmlJobRestart", JobArgs, false,
             "System Error.  Code: *", ""},
            {"cancel the job", "XmlJobCancel", JobArgs, true, "", ""},
            {"the queue is empty again", "XmlGetQueue", P1, true, "", "<printer><id>1</id><jobs/></printer>"},
            {"a job that is gone", "XmlJobCancel", P1 + "<job_id>99999</job_id>", false,
             "System Error.  Code: *", ""},
        });

    // Two more jobs wait in the queue, which is still paused, so that purge has something to
    // remove.
    Lp("Null");
    Lp("Null");
    RunCommandCases(*Program,
                    {
                        {"two jobs queued", "XmlGetQueue", P1, true, "", "?", "", false,
                         [](const pugi::xml_node& Data) {
                             // The job nodes are only counted, because their numbers are not known
                             // in advance.
                             int Jobs = 0;
                             for (auto J : Data.child("printer").child("jobs").children("job")) {
                                 (void)J;
                                 ++Jobs;
                             }
                             EXPECT_EQ(Jobs, 2);
                         }},
                        {"purge", "XmlPurgeQueue", P1, true, "", ""},
                        {"nothing left", "XmlGetQueue", P1, true, "", "<printer><id>1</id><jobs/></printer>"},
                        {"resume", "XmlPausePrinter", P1, true, "", "<paused>0</paused>"},
                    });
}

}  // namespace
