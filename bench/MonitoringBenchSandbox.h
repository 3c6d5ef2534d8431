/*
 * Runs a private print server for the monitoring benchmarks in a temporary folder named after the
 * process id, with a scratch database and log inside it. The constructor starts the server through
 * the sandbox script, points the CUPS library at its socket, and opens the database and the logger
 * that writes into it. The destructor detaches and closes these, closes the IPP connections, stops
 * the server and deletes the folder. Lp submits through the lp command and throws unless LpJobID
 * finds a job id in its output.
 */
#pragma once
// The private print server for the monitoring benchmarks (scripts/cups-sandbox),
// with a scratch database and lp submission.
#include <cups/cups.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "CupsIpp.h"
#include "CupsShell.h"
#include "Database.h"
#include "Logger.h"
#include "ProcessObjects.h"

class TBenchSandbox {
public:
    TBenchSandbox() {
        Dir = std::filesystem::temp_directory_path() / ("quorvel-bench-cups-" + std::to_string(getpid()));
        // Removing first clears whatever a former process with the same id left there.
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        if (std::system((Script + " start " + Dir.string() + " >/dev/null").c_str()) != 0)
            throw std::runtime_error("the print server sandbox did not start");
        setenv("CUPS_SERVER", (Dir / "run" / "cups.sock").c_str(), 1);
        // setenv overwrites any CUPS_SERVER already set, and cupsSetServer(nullptr) makes the
        // library take its default again, which now comes from that variable.
        cupsSetServer(nullptr);
        Database = std::make_unique<TServiceDatabase>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
        std::ofstream(Dir / "one-page.pdf") << OnePagePdf();
    }
    ~TBenchSandbox() {
        // The logger lets go of the database before either is destroyed, and both go before the
        // server is stopped.
        Logger->SetDatabase(nullptr);
        Logger.reset();
        Database.reset();
        CloseIppConnections();
        std::system((Script + " stop " + Dir.string() + " >/dev/null 2>&1").c_str());
        std::filesystem::remove_all(Dir);
    }

    static std::string Run(const std::string& Command) { return montest::RunShell(Command); }
    static uint32_t Lp(const std::string& Arguments) {
        const std::string Out = Run("lp " + Arguments);
        const std::optional<uint32_t> Job = montest::LpJobID(Out);
        if (!Job) throw std::runtime_error("lp failed: " + Out);
        return *Job;
    }
    int32_t AddPrinterRow(const std::string& Name) {
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->OpenQuery("INSERT INTO PRINTER (PRINTER_NAME) VALUES (?)");
        Database->SetParamAsString(1, Name);
        Database->Exec();
        Database->FreeQuery();
        return static_cast<int32_t>(Database->LastInsertRowId());
    }
    // 0 when the pid file is missing or holds no number.
    int CupsdPid() const {
        std::ifstream In(Dir / "pids" / "cupsd.pid");
        int Pid = 0;
        In >> Pid;
        return Pid;
    }

    static std::string OnePagePdf() {
        const char* Objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
        std::string Out = "%PDF-1.4\n";
        size_t Offsets[3];
        for (int I = 0; I < 3; ++I) {
            // Each offset is where that object's "N 0 obj" line starts; the first is 9, the length
            // of the header line.
            Offsets[I] = Out.size();
            Out += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
        }
        const size_t Xref = Out.size();
        Out += "xref\n0 4\n0000000000 65535 f \n";
        char Line[32];
        for (size_t Off : Offsets) {
            // Each cross-reference entry comes to 20 bytes: a ten-digit offset, generation 00000,
            // "n", a space and a newline.
            std::snprintf(Line, sizeof(Line), "%010zu 00000 n \n", Off);
            Out += Line;
        }
        Out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(Xref) + "\n%%EOF\n";
        return Out;
    }

    std::filesystem::path Dir;
    std::string Script;
};
