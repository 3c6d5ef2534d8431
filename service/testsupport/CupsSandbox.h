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
#include <vector>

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

    // With a gate backend (the built `quorvel`), the print server runs it for
    // queues under the gate and tells it the gate folder GateFolder().
    explicit TCupsSandbox(const std::string& GateBackend = std::string()) : Dir(ScratchDir("cups")) {
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        const std::string Cmd = "SIM_PAGE_SECONDS=0.3 " + Script + " start " + Dir.string() + " " +
                                GateBackend + " >" + (Dir / "start.log").string() + " 2>&1";
        Started = std::system(Cmd.c_str()) == 0;
        if (!Started) {
            // The folder is removed with the sandbox: keep what the script said.
            std::ifstream Log(Dir / "start.log");
            StartLog.assign(std::istreambuf_iterator<char>(Log), std::istreambuf_iterator<char>());
        }
        const std::string Server = (Dir / "run" / "cups.sock").string();
        setenv("CUPS_SERVER", Server.c_str(), 1);
        cupsSetServer(nullptr);  // read the variable again
        CloseIppConnections();
    }
    ~TCupsSandbox() {
        CloseIppConnections();
        std::system((Script + " stop " + Dir.string() + " >/dev/null 2>&1").c_str());
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }

    std::string GateFolder() const { return (Dir / "gate").string(); }
    // The virtual printer's port.
    int PrinterPort() const {
        std::ifstream In(Dir / "ipp-port");
        int Port = 0;
        In >> Port;
        return Port;
    }

    // Runs a shell command with CUPS_SERVER set; answers its output.
    static std::string Run(const std::string& Command, int* Status = nullptr) {
        return RunShell(Command, Status);
    }

    // Submits with lp; answers the job ID (0 on failure).
    static uint32_t Lp(const std::string& Arguments) {
        const std::string Out = Run("lp " + Arguments);
        const std::optional<uint32_t> Job = LpJobID(Out);
        if (!Job) {
            ADD_FAILURE() << "lp failed: " << Out;
            return 0;
        }
        return *Job;
    }

    // Stops and starts the print server; with a clock offset ("+1h", "-1h")
    // it runs on a clock moved by that much (libfaketime), else on the real one.
    void RestartCupsd(const std::string& ClockOffset = std::string()) {
        CloseIppConnections();
        std::string Prefix;
        for (const std::string& Variable : ClockEnvironment(ClockOffset)) Prefix += Variable + " ";
        ASSERT_EQ(
            std::system((Prefix + Script + " restart-cupsd " + Dir.string() + " >/dev/null 2>&1").c_str()),
            0);
    }

    // Stops the print server, removes its job files and job cache, and starts
    // it again: it has forgotten every job and numbers new jobs from 1.
    void RestartCupsdWithoutJobs() {
        CloseIppConnections();
        const std::string DirText = Dir.string();
        const std::string Stop =
            "pid=$(cat " + DirText +
            "/pids/cupsd.pid); kill -TERM $pid; for i in $(seq 1 200); do "
            "s=$(ps -o stat= -p $pid); if [ -z \"$s\" ] || [ \"${s#Z}\" != \"$s\" ]; then "
            "break; fi; sleep 0.05; done; ";
        const std::string Forget =
            "rm -f " + DirText + "/spool/c* " + DirText + "/spool/d* " + DirText + "/cache/job.cache; ";
        ASSERT_EQ(
            std::system((Stop + Forget + Script + " restart-cupsd " + DirText + " >/dev/null 2>&1").c_str()),
            0);
    }

    // libfaketime's library for threaded programs; empty when not installed.
    static std::string FakeTimeLibrary() {
        std::error_code Ec;
        for (const auto& Entry : std::filesystem::directory_iterator("/usr/lib", Ec)) {
            const auto Library = Entry.path() / "faketime" / "libfaketimeMT.so.1";
            if (std::filesystem::exists(Library, Ec)) return Library.string();
        }
        return std::string();
    }

    // NAME=VALUE words that run a program on a clock moved by the offset
    // (none for an empty offset). The steady clock is left alone.
    static std::vector<std::string> ClockEnvironment(const std::string& Offset) {
        if (Offset.empty()) return {};
        std::string Asan = "verify_asan_link_order=0";
        if (const char* Options = std::getenv("ASAN_OPTIONS"); Options && *Options)
            Asan = std::string(Options) + ":" + Asan;
        return {"LD_PRELOAD=" + FakeTimeLibrary(), "FAKETIME=" + Offset, "FAKETIME_DONT_FAKE_MONOTONIC=1",
                "ASAN_OPTIONS=" + Asan};
    }

    std::filesystem::path Dir;
    std::string Script;
    bool Started = false;
    std::string StartLog;  // the start script's output when it failed
};

}  // namespace montest
