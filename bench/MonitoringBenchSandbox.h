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
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        if (std::system((Script + " start " + Dir.string() + " >/dev/null").c_str()) != 0)
            throw std::runtime_error("the print server sandbox did not start");
        setenv("CUPS_SERVER", (Dir / "run" / "cups.sock").c_str(), 1);
        cupsSetServer(nullptr);
        Database = std::make_unique<TCoreDB>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
        std::ofstream(Dir / "one-page.pdf") << OnePagePdf();
    }
    ~TBenchSandbox() {
        Logger->SetDatabase(nullptr);
        Logger.reset();
        Database.reset();
        CloseIppConnections();
        std::system((Script + " stop " + Dir.string() + " >/dev/null 2>&1").c_str());
        std::filesystem::remove_all(Dir);
    }

    static std::string Run(const std::string& command) { return montest::RunShell(command); }
    static uint32_t Lp(const std::string& arguments) {
        const std::string out = Run("lp " + arguments);
        const std::optional<uint32_t> job = montest::LpJobID(out);
        if (!job) throw std::runtime_error("lp failed: " + out);
        return *job;
    }
    int32_t AddPrinterRow(const std::string& name) {
        TLockGuard<TSQLiteDBEx> lock(*Database);
        Database->OpenQuery("INSERT INTO PRINTER (PRINTER_NAME) VALUES (?)");
        Database->SetParamAsString(1, name);
        Database->Exec();
        Database->FreeQuery();
        return static_cast<int32_t>(Database->LastInsertRowId());
    }
    int CupsdPid() const {
        std::ifstream in(Dir / "pids" / "cupsd.pid");
        int pid = 0;
        in >> pid;
        return pid;
    }

    static std::string OnePagePdf() {
        const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
        std::string out = "%PDF-1.4\n";
        size_t offsets[3];
        for (int i = 0; i < 3; ++i) {
            offsets[i] = out.size();
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 4\n0000000000 65535 f \n";
        char line[32];
        for (size_t off : offsets) {
            std::snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

    std::filesystem::path Dir;
    std::string Script;
};
