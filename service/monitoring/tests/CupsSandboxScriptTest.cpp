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
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }

    void Start() {
        int status = 0;
        const std::string out =
            RunShell("SIM_PAGE_SECONDS=0.1 " + Script + " start " + Dir.string(), &status);
        ASSERT_EQ(status, 0) << out;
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
    void PrintEverything(const char* start) {
        struct TJob {
            std::string What;
            uint32_t ID;
        };
        std::vector<TJob> jobs;
        for (const char* queue : {"Office", "Null"})
            for (const auto& [kind, file] : Documents) {
                const uint32_t id = TCupsSandbox::Lp(std::string("-d ") + queue + " " + file.string());
                ASSERT_NE(id, 0u);
                jobs.push_back({std::string(start) + ": " + kind + " on " + queue, id});
            }
        WaitUntil(
            [&] {
                for (const TJob& job : jobs)
                    if (!ReadJob(job.ID).Final()) return false;
                return true;
            },
            std::chrono::seconds(60));
        for (const TJob& job : jobs) {
            const TCupsJobValues values = ReadJob(job.ID);
            EXPECT_EQ(values.State, IPP_JSTATE_COMPLETED) << job.What << ": " << values.StateMessage;
        }
    }

    std::filesystem::path Dir = ScratchDir("script");
    std::string Script;
    bool Running = false;
    std::vector<std::pair<std::string, std::filesystem::path>> Documents;
};

TEST_F(CupsSandboxScript, TextPostScriptAndPdfPrintOnBothQueuesOnFirstAndSecondStart) {
    const std::filesystem::path text = Dir.parent_path() / (Dir.filename().string() + "-letter.txt");
    const std::filesystem::path ps = Dir.parent_path() / (Dir.filename().string() + "-page.ps");
    std::ofstream(text) << "Dear reader,\nthis is one page of plain text.\n";
    std::ofstream(ps)
        << "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (One page) show\n"
           "showpage\n";
    const std::filesystem::path pdf = WritePdf(Dir.parent_path(), Dir.filename().string() + "-page.pdf", 1);
    Documents = {{"text", text}, {"PostScript", ps}, {"PDF", pdf}};

    ASSERT_NO_FATAL_FAILURE(Start());
    PrintEverything("first start");
    Stop();
    ASSERT_NO_FATAL_FAILURE(Start());
    PrintEverything("second start");
    Stop();
    for (const auto& document : Documents) std::filesystem::remove(document.second);
}

}  // namespace
