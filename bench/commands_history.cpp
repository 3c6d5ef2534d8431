// Timing of the history and usage commands on a large database: one million
// jobs over 20 printers, 500 users and 365 days. Each command is timed end to
// end through the intercom of the running QuorvelCore program, next to the
// same SQL run by the sqlite3 command-line program on the same file and the
// same query run in this process (SelectHistoryFrom/SelectGroupedUsageFrom).
//
// Usage: bench_commands_history [jobs] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../service/core/tests/CoreProcessFixture.h"
#include "HistoryBenchSeed.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "CoreDB.h"
#include "CoreHistory.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// The median of a few runs of Work, in milliseconds.
double MedianMs(int Repeats, const std::function<void()>& Work) {
    std::vector<double> Times;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        Work();
        Times.push_back(Milliseconds(TClock::now() - Start));
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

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
double SQLiteShellMs(const std::string& DBFile, const std::string& ScriptFile, const std::string& SQL, int Repeats) {
    {
        std::ofstream Script(ScriptFile);
        Script << SQL << ";\n";
    }
    const std::string Command = "sqlite3 '" + DBFile + "' < '" + ScriptFile + "' > /dev/null";
    return MedianMs(Repeats, [&] {
        if (std::system(Command.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed: %s\n", Command.c_str());
    });
}

struct TCase {
    std::string Title;
    std::string Command;
    std::string Args;
    std::function<std::string()> SQL;          // the statement with literal values
    std::function<void(TCoreDB&)> InProcess;  // the same query in this process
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
    const std::string Month = "<date_from>2025-06-01T00:00:00</date_from><date_to>2025-06-30T00:00:00</date_to>";
    const THistoryOptions Options;  // the settings of a new database: both flags off

    std::vector<TCase> Cases;
    Cases.push_back({"XmlSelHistory, 1000 rows", "XmlSelHistory", "<printer_id>-1</printer_id><rows>1000</rows>",
                     [&] { return BuildHistorySQL({AllPrinters, 1000, 0, 0}, Options); },
                     [&](TCoreDB& DB) {
                         TBaseHistoryList List;
                         SelectHistoryFrom(DB, Options, {AllPrinters, 1000, 0, 0}, List);
                     }});
    for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)}) {
        for (bool WithMonth : {false, true}) {
            const THistoryFilter Filter{AllPrinters, -1, WithMonth ? MonthFrom : 0, WithMonth ? MonthTo : 0};
            const std::string Title = std::string("XmlSelGroupedUsage, ") +
                                      (Type == rtGroupUsers ? "users" : Type == rtGroupComputers ? "computers" : "printers") +
                                      (WithMonth ? ", one month" : ", all days");
            Cases.push_back({Title, "XmlSelGroupedUsage",
                             "<printer_id>-1</printer_id><rows>-1</rows><sort>3</sort><type>" + std::to_string(Type) +
                                 "</type>" + (WithMonth ? Month : ""),
                             [=] {
                                 std::vector<std::string> Values;
                                 if (WithMonth) Values = {"'2025-06-01'", "'2025-06-30'"};
                                 return WithLiterals(BuildGroupedUsageSQL(Filter, Type, stCost, Options), Values);
                             },
                             [=](TCoreDB& DB) {
                                 TGroupedUsageItemList List;
                                 SelectGroupedUsageFrom(DB, Options, Filter, Type, stCost, List);
                             }});
        }
    }

    // In this process and with the sqlite3 program, before the service runs.
    std::vector<double> InProcessMs, ShellMs, ShellTempMs;
    {
        TCoreDB DB(DBFile);
        for (const TCase& C : Cases) InProcessMs.push_back(MedianMs(Repeats, [&] { C.InProcess(DB); }));
    }
    for (const TCase& C : Cases) ShellMs.push_back(SQLiteShellMs(DBFile, Folder.File("query.sql"), C.SQL(), Repeats));
    // The same with the temporary-storage setting of the service's connection.
    for (const TCase& C : Cases)
        ShellTempMs.push_back(
            SQLiteShellMs(DBFile, Folder.File("query.sql"), "PRAGMA temp_store = 2;\n" + C.SQL(), Repeats));
    const double ShellStartMs = SQLiteShellMs(DBFile, Folder.File("query.sql"), "SELECT 1", Repeats);

    TCoreProcess Program(Folder.Path().string());
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    std::printf("\n%-40s %11s %10s %10s %10s %9s %9s %9s\n", "command", "intercom ms", "in-proc ms", "sqlite3 ms",
                "sql3 ts=2", "icom/sql3", "icom/ts=2", "icom/proc");
    for (size_t I = 0; I < Cases.size(); ++I) {
        const TCase& C = Cases[I];
        size_t Bytes = 0;
        const double IntercomMs = MedianMs(Repeats, [&] {
            const THttpReply Reply = Program.Post(TCoreProcess::RequestDocument(C.Command, C.Args));
            if (Reply.Code != 200 || Reply.Body.find("<value>1</value>") == std::string::npos)
                std::fprintf(stderr, "%s failed: %s\n", C.Title.c_str(), Reply.Body.substr(0, 300).c_str());
            Bytes = Reply.Body.size();
        });
        std::printf("%-40s %11.1f %10.1f %10.1f %10.1f %9.2f %9.2f %9.2f  (reply %zu bytes)\n", C.Title.c_str(),
                    IntercomMs, InProcessMs[I], ShellMs[I], ShellTempMs[I], IntercomMs / ShellMs[I],
                    IntercomMs / ShellTempMs[I], IntercomMs / InProcessMs[I], Bytes);
    }
    Program.Stop();
    std::printf("\nmedian of %d runs each; sqlite3 times include starting the sqlite3 program and opening\n"
                "the file, which alone (SELECT 1) takes %.1f ms; \"sql3 ts=2\" runs the statement after\n"
                "PRAGMA temp_store = 2, as the service's connection is set up\n",
                Repeats, ShellStartMs);
    return 0;
}
