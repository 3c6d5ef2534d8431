#pragma once
// A private print server for one test suite (scripts/cups-sandbox), with
// helpers to submit jobs with lp and read job states straight from CUPS.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "CupsIpp.h"
#include "CupsShell.h"
#include "MonitoringTestSupport.h"

namespace montest {

class TCupsSandbox {
public:
    static bool Available() {
        return std::filesystem::exists("/usr/sbin/cupsd") &&
               std::filesystem::exists("/usr/sbin/ippeveprinter") &&
               std::filesystem::exists("/usr/bin/dbus-daemon");
    }

    TCupsSandbox() : Dir(ScratchDir("cups")) {
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        const std::string cmd = "SIM_PAGE_SECONDS=0.3 " + Script + " start " + Dir.string() + " >" +
                                (Dir / "start.log").string() + " 2>&1";
        Started = std::system(cmd.c_str()) == 0;
        if (!Started) {
            // The folder is removed with the sandbox: keep what the script said.
            std::ifstream log(Dir / "start.log");
            StartLog.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        }
        const std::string server = (Dir / "run" / "cups.sock").string();
        setenv("CUPS_SERVER", server.c_str(), 1);
        cupsSetServer(nullptr);  // read the variable again
        CloseIppConnections();
    }
    ~TCupsSandbox() {
        CloseIppConnections();
        std::system((Script + " stop " + Dir.string() + " >/dev/null 2>&1").c_str());
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }

    // Runs a shell command with CUPS_SERVER set; answers its output.
    static std::string Run(const std::string& command, int* status = nullptr) {
        return RunShell(command, status);
    }

    // Submits with lp; answers the job ID (0 on failure).
    static uint32_t Lp(const std::string& arguments) {
        const std::string out = Run("lp " + arguments);
        const std::optional<uint32_t> job = LpJobID(out);
        if (!job) {
            ADD_FAILURE() << "lp failed: " << out;
            return 0;
        }
        return *job;
    }

    void RestartCupsd() {
        CloseIppConnections();
        ASSERT_EQ(std::system((Script + " restart-cupsd " + Dir.string() + " >/dev/null 2>&1").c_str()), 0);
    }

    std::filesystem::path Dir;
    std::string Script;
    bool Started = false;
    std::string StartLog;  // the start script's output when it failed
};

}  // namespace montest
