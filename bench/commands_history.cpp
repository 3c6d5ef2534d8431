// Timing of the history and usage commands on a large database: one million
// jobs over 20 printers, 500 users and 365 days. Each command is timed end to
// end through the intercom of the running QuorvelCore program, next to the
// same SQL run by the sqlite3 command-line program on the same file and the
// same query run in this process (SelectHistoryFrom/SelectGroupedUsageFrom).
//
// Usage: bench_commands_history [jobs] [repeats]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "JobSeed.h"
#include "ProcessFixture.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Wall time and the processor time of whoever does the work (this thread,
// the sqlite3 children, the service process), medians in milliseconds: on a
// machine shared with other work the wall clock also counts waits for a core.
struct TTiming {
    double Wall = 0, Cpu = 0;
};

TTiming Measure(int Repeats, const std::function<void()>& Work, const std::function<double()>& CpuMs) {
    std::vector<double> Wall, Cpu;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        const double CpuStart = CpuMs();
        Work();
        Cpu.push_back(CpuMs() - CpuStart);
        Wall.push_back(Milliseconds(TClock::now() - Start));
    }
    std::sort(Wall.begin(), Wall.end());
    std::sort(Cpu.begin(), Cpu.end());
    return {Wall[Wall.size() / 2], Cpu[Cpu.size() / 2]};
}

double ChildrenCpuMs() {
    rusage U{};
    getrusage(RUSAGE_CHILDREN, &U);
    return (U.ru_utime.tv_sec + U.ru_stime.tv_sec) * 1e3 + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e3;
}

double ProcessCpuMs(int Pid) { return OtherCpuSeconds(Pid) * 1e3; }

// The statement with its "?" replaced by literal values, for the sqlite3 program.
std::string WithLiterals(std::string SQL, const std::vector<std::string>& Values) {
    size_t At = 0;
    for (const std::string& V : Values) {
        At = SQL.find('?', At);
        if (At == std::string::npos) break;
        SQL.replace(At, 1, V);
        At += V.size();
    }
    return SQL;
}

// Runs the statement with the sqlite3 program on the file, output discarded.
TTiming SQLiteShell(const std::string& DBFile, const std::string& ScriptFile, const std::string& SQL,
                    int Repeats) {
    {
        std::ofstream Script(ScriptFile);
        Script << SQL << ";\n";
    }
    const std::string Command = "sqlite3 '" + DBFile + "' < '" + ScriptFile + "' > /dev/null";
    return Measure(
        Repeats,
        [&] {
            if (std::system(Command.c_str()) != 0)
                std::fprintf(stderr, "sqlite3 failed: %s\n", Command.c_str());
        },
        ChildrenCpuMs);
}

struct TCase {
    std::string Title;
    std::string Command;
    std::string Args;
    std::function<std::string()> SQL;                  // the statement with literal values
    std::function<void(TServiceDatabase&)> InProcess;  // the same query in this process
};

}  // namespace

int main(int argc, char** argv) {
    const int Jobs = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int Repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    TTempFolder Folder;
    const std::string DBFile = Folder.File("Quorvel.db");

    auto Start = TClock::now();
    Seed(DBFile, Jobs);
    std::printf("database: %d jobs, 20 printers, 500 users, 365 days; seeded in %.0f ms\n", Jobs,
                Milliseconds(TClock::now() - Start));

    const TDateTime MonthFrom = EncodeDate(2025, 6, 1), MonthTo = EncodeDate(2025, 6, 30);
    const std::string Month =
        "<date_from>2025-06-01T00:00:00</date_from><date_to>2025-06-30T00:00:00</date_to>";
    const THistoryOptions Options;  // the settings of a new database: both flags off

    std::vector<TCase> Cases;
    Cases.push_back({"XmlSelHistory, 1000 rows", "XmlSelHistory",
                     "<printer_id>-1</printer_id><rows>1000</rows>",
                     [&] {
                         return BuildHistorySQL({AllPrinters, 1000, 0, 0}, Options);
                     },
                     [&](TServiceDatabase& DB) {
                         TBaseHistoryList List;
                         SelectHistoryFrom(DB, Options, {AllPrinters, 1000, 0, 0}, List);
                     }});
    for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)}) {
        for (bool WithMonth : {false, true}) {
            const THistoryFilter Filter{AllPrinters, -1, WithMonth ? MonthFrom : 0, WithMonth ? MonthTo : 0};
            const std::string Title = std::string("XmlSelGroupedUsage, ") +
                                      (Type == rtGroupUsers       ? "users"
                                       : Type == rtGroupComputers ? "computers"
                                                                  : "printers") +
                                      (WithMonth ? ", one month" : ", all days");
            Cases.push_back({Title, "XmlSelGroupedUsage",
                             "<printer_id>-1</printer_id><rows>-1</rows><sort>3</sort><type>" +
                                 std::to_string(Type) + "</type>" + (WithMonth ? Month : ""),
                             [=] {
                                 std::vector<std::string> Values;
                                 if (WithMonth)
                                     Values = {"'2025-06-01'", "'2025-07-01'"};  // the day after the end
                                 return WithLiterals(BuildGroupedUsageSQL(Filter, Type, stCost, Options),
                                                     Values);
                             },
                             [=](TServiceDatabase& DB) {
                                 TGroupedUsageItemList List;
                                 SelectGroupedUsageFrom(DB, Options, Filter, Type, stCost, List);
                             }});
        }
    }

    // In this process and with the sqlite3 program, before the service runs.
    std::vector<TTiming> InProcess, Shell, ShellTemp;
    {
        TServiceDatabase DB(DBFile);
        for (const TCase& C : Cases)
            InProcess.push_back(Measure(
                Repeats, [&] { C.InProcess(DB); }, ThreadCpuMs));
    }
    for (const TCase& C : Cases)
        Shell.push_back(SQLiteShell(DBFile, Folder.File("query.sql"), C.SQL(), Repeats));
    // The same with the temporary storage in memory (temp_store = 2).
    for (const TCase& C : Cases)
        ShellTemp.push_back(
            SQLiteShell(DBFile, Folder.File("query.sql"), "PRAGMA temp_store = 2;\n" + C.SQL(), Repeats));
    const TTiming ShellStart = SQLiteShell(DBFile, Folder.File("query.sql"), "SELECT 1", Repeats);

    TServiceProgram Program(Folder.Path().string());
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    const int Pid = Program.Pid();
    std::printf(
        "\n%u cores; wall ms / processor ms of the party doing the work (service process, this thread,\n"
        "sqlite3 program); ratios on processor time\n",
        std::thread::hardware_concurrency());
    std::printf("%-38s %17s %17s %17s %17s %9s %9s %10s\n", "command", "intercom", "in-process", "sqlite3",
                "sqlite3 ts=2", "icom/sql3", "icom/proc", "icom-proc");
    for (size_t I = 0; I < Cases.size(); ++I) {
        const TCase& C = Cases[I];
        size_t Bytes = 0;
        const TTiming Intercom = Measure(
            Repeats,
            [&] {
                const THttpReply Reply = Program.Post(TServiceProgram::RequestDocument(C.Command, C.Args));
                if (Reply.Code != 200 || Reply.Body.find("<value>1</value>") == std::string::npos)
                    std::fprintf(stderr, "%s failed: %s\n", C.Title.c_str(),
                                 Reply.Body.substr(0, 300).c_str());
                Bytes = Reply.Body.size();
            },
            [&] { return ProcessCpuMs(Pid); });
        std::printf(
            "%-38s %8.1f /%7.1f %8.1f /%7.1f %8.1f /%7.1f %8.1f /%7.1f %9.2f %9.2f %7.1f ms  (reply %zu "
            "bytes)\n",
            C.Title.c_str(), Intercom.Wall, Intercom.Cpu, InProcess[I].Wall, InProcess[I].Cpu, Shell[I].Wall,
            Shell[I].Cpu, ShellTemp[I].Wall, ShellTemp[I].Cpu, Intercom.Cpu / Shell[I].Cpu,
            Intercom.Cpu / InProcess[I].Cpu, Intercom.Cpu - InProcess[I].Cpu, Bytes);
        std::fflush(stdout);
    }
    // The history's cost beyond the query, averaged over many requests (the
    // process's time is counted in clock ticks).
    {
        const int Count = std::max(20, Repeats * 20);
        const THistoryFilter Filter{AllPrinters, 1000, 0, 0};
        const std::string Request =
            TServiceProgram::RequestDocument("XmlSelHistory", "<printer_id>-1</printer_id><rows>1000</rows>");
        TServiceDatabase DB(DBFile);
        const double ProcStart = ThreadCpuMs();
        for (int I = 0; I < Count; ++I) {
            TBaseHistoryList List;
            SelectHistoryFrom(DB, Options, Filter, List);
        }
        const double ProcMs = (ThreadCpuMs() - ProcStart) / Count;
        const auto WallStart = TClock::now();
        const double ServiceStart = ProcessCpuMs(Pid);
        for (int I = 0; I < Count; ++I) Program.Post(Request);
        const double ServiceMs = (ProcessCpuMs(Pid) - ServiceStart) / Count;
        const double WallMs = Milliseconds(TClock::now() - WallStart) / Count;
        std::printf(
            "\nXmlSelHistory, 1000 rows, %d requests: intercom %.2f ms wall, %.2f ms service processor per\n"
            "request; the query in process %.2f ms processor; beyond the query %.2f ms\n",
            Count, WallMs, ServiceMs, ProcMs, ServiceMs - ProcMs);
    }
    Program.Stop();
    std::printf(
        "\nmedian of %d runs each; sqlite3 times include starting the sqlite3 program and opening\n"
        "the file, which alone (SELECT 1) takes %.1f ms wall, %.1f ms processor; \"sqlite3 ts=2\" runs\n"
        "the statement after PRAGMA temp_store = 2 (the service's setting before); process CPU is read\n"
        "in clock ticks (%ld per second)\n",
        Repeats, ShellStart.Wall, ShellStart.Cpu, sysconf(_SC_CLK_TCK));
    return 0;
}
