// The private print server of scripts/cups-sandbox prints what users send:
// plain text, PostScript and PDF reach the end on both queues, on the first
// start in a new folder and on a second start in the same folder (where the
// virtual printer listens on a new port).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CupsIpp.h"
#include "CupsJobs.h"
#include "CupsSandbox.h"

using namespace montest;

namespace {

class CupsSandboxScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TCupsSandbox::Available())
            GTEST_SKIP() << "CUPS (cupsd, ippeveprinter, dbus-daemon) is not installed";
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
    }
    void TearDown() override {
        Stop();
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }

    void Start() {
        int Status = 0;
        const std::string Out =
            RunShell("SIM_PAGE_SECONDS=0.1 " + Script + " start " + Dir.string(), &Status);
        ASSERT_EQ(Status, 0) << Out;
        Running = true;
        setenv("CUPS_SERVER", (Dir / "run" / "cups.sock").c_str(), 1);
        cupsSetServer(nullptr);
        CloseIppConnections();
    }
    void Stop() {
        if (!Running) return;
        CloseIppConnections();
        RunShell(Script + " stop " + Dir.string());
        Running = false;
    }

    // Submits every document to every queue and waits until each job ends;
    // every one must have completed.
    void PrintEverything(const char* Start) {
        struct TJob {
            std::string What;
            uint32_t ID;
        };
        std::vector<TJob> Jobs;
        for (const char* Queue : {"Office", "Null"})
            for (const auto& [kind, file] : Documents) {
                const uint32_t Id = TCupsSandbox::Lp(std::string("-d ") + Queue + " " + file.string());
                ASSERT_NE(Id, 0u);
                Jobs.push_back({std::string(Start) + ": " + kind + " on " + Queue, Id});
            }
        WaitUntil(
            [&] {
                for (const TJob& Job : Jobs)
                    if (!ReadJob(Job.ID).Final()) return false;
                return true;
            },
            std::chrono::seconds(60));
        for (const TJob& Job : Jobs) {
            const TCupsJobValues Values = ReadJob(Job.ID);
            EXPECT_EQ(Values.State, IPP_JSTATE_COMPLETED) << Job.What << ": " << Values.StateMessage;
        }
    }

    std::filesystem::path Dir = ScratchDir("script");
    std::string Script;
    bool Running = false;
    std::vector<std::pair<std::string, std::filesystem::path>> Documents;
};

TEST_F(CupsSandboxScript, TextPostScriptAndPdfPrintOnBothQueuesOnFirstAndSecondStart) {
    const std::filesystem::path Text = Dir.parent_path() / (Dir.filename().string() + "-letter.txt");
    const std::filesystem::path Ps = Dir.parent_path() / (Dir.filename().string() + "-page.ps");
    std::ofstream(Text) << "Dear reader,\nthis is one page of plain text.\n";
    std::ofstream(Ps)
        << "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (One page) show\n"
           "showpage\n";
    const std::filesystem::path Pdf = WritePdf(Dir.parent_path(), Dir.filename().string() + "-page.pdf", 1);
    Documents = {{"text", Text}, {"PostScript", Ps}, {"PDF", Pdf}};

    ASSERT_NO_FATAL_FAILURE(Start());
    PrintEverything("first start");
    Stop();
    ASSERT_NO_FATAL_FAILURE(Start());
    PrintEverything("second start");
    Stop();
    for (const auto& Document : Documents) std::filesystem::remove(Document.second);
}

}  // namespace
