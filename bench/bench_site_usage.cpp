// A site-wide usage month over three print servers' jobs in the central
// store: XmlSelSiteGroupedUsage through the intercom of a running
// QuorvelCore (grouped by user, computer and printer), next to the same SQL
// run by the psql program against the same database. The jobs (3 servers x
// N, 365 days, 500 users, 200 computers, 20 printers each) are written
// straight into the central tables after the service has set them up.
//
// Usage: bench_site_usage [jobs per server] [repeats]   (default 1000000 5)
// Needs PostgreSQL 15 (scripts/pg-sandbox); a run with a small size is part
// of `ctest -L smoke`, where the two answers must agree.
#include <sys/resource.h>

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
#include "CommonSiteRecords.h"
#include "ProcessFixture.h"
#include "SiteQueries.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Output and errors come back together, since 2>&1 is appended; if popen fails the result is empty
// and Status is left as it was, otherwise Status gets pclose's wait status, which is nonzero on
// any failure.
std::string Run(const std::string& Command, int* Status = nullptr) {
    std::string Out;
    FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
    if (!Pipe) return Out;
    char Buffer[4096];
    size_t Read;
    while ((Read = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Out.append(Buffer, Read);
    const int Rc = pclose(Pipe);
    if (Status) *Status = Rc;
    return Out;
}

// Only the first line, without its newline; empty when the file cannot be read.
std::string ReadLine(const std::string& File) {
    std::ifstream In(File);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

struct TTiming {
    double Wall = 0, Cpu = 0;
};

// CPU is sampled inside the wall-clock window, and the two lists are sorted on their own, so the
// two medians may come from different runs; the median is the element at size/2, e.g. index 2 of 5
// runs, or the upper middle (index 2) of 4.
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

// The sums of the usage reply ("item" elements) or of psql's lines, one
// "group|jobs|color|duplex|pages" line each, sorted, for the comparison.
std::vector<std::string> ReplyGroups(const std::string& Body) {
    std::vector<std::string> Groups;
    size_t At = 0;
    // Text between the first opening and closing tag of Name in Item, or empty when either tag is
    // missing.
    auto Element = [&](const std::string& Item, const char* Name) {
        const std::string Open = std::string("<") + Name + ">", Close = std::string("</") + Name + ">";
        const size_t S = Item.find(Open), E = Item.find(Close);
        return S == std::string::npos || E == std::string::npos
                   ? std::string()
                   : Item.substr(S + Open.size(), E - S - Open.size());
    };
    while ((At = Body.find("<item>", At)) != std::string::npos) {
        const size_t End = Body.find("</item>", At);
        const std::string Item = Body.substr(At, End - At);
        Groups.push_back(Element(Item, "group") + "|" + Element(Item, "jobs") + "|" + Element(Item, "color") +
                         "|" + Element(Item, "duplex") + "|" + Element(Item, "pages"));
        // The next search starts at this item's end; when "</item>" is missing, End is npos, the
        // rest of Body is taken and the next find from npos ends the loop.
        At = End;
    }
    std::sort(Groups.begin(), Groups.end());
    return Groups;
}

std::vector<std::string> PsqlGroups(const std::string& Output) {
    std::vector<std::string> Groups;
    std::istringstream In(Output);
    std::string Line;
    while (std::getline(In, Line)) {
        // Blank lines and the "Time:" lines from \timing are not groups; a line with no '|' is
        // kept whole, since rfind gives npos and substr then takes everything, while "a|b|c"
        // becomes "a|b".
        if (Line.empty() || Line.rfind("Time:", 0) == 0) continue;
        Line = Line.substr(0, Line.rfind('|'));  // the cost is compared by the service's own tests
        Groups.push_back(Line);
    }
    std::sort(Groups.begin(), Groups.end());
    return Groups;
}

}  // namespace

int main(int argc, char** argv) {
    const long Jobs = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int Repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    TTempFolder Folder;
    const std::string Sandbox = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/pg-sandbox";
    int Status = 0;
    // A sandbox that cannot start ends the run with status 0, as skipped rather than failed.
    const std::string Started = Run(Sandbox + " start " + Folder.Path().string(), &Status);
    if (Status != 0) {
        std::printf("skipped: the PostgreSQL sandbox did not start\n%s", Started.c_str());
        return 0;
    }
    // Its destructor stops the sandbox on every return from here on, failures included, and runs
    // before Folder is destroyed because it is declared later.
    struct TStop {
        std::string Command;
        ~TStop() { Run(Command); }
    } Stop{Sandbox + " stop " + Folder.Path().string()};
    const std::string Pg = Folder.File("pg");
    const std::string Password = ReadLine(Pg + "/password");
    // -X skips psqlrc, -A and -t print each row as one '|'-separated line with no header, and -q
    // drops notices: the shape PsqlGroups reads.
    const std::string Psql = "PGPASSWORD=" + Password + " psql -X -A -t -q -h 127.0.0.1 -p " +
                             ReadLine(Pg + "/port") + " -U quorvel -d quorvel -f ";

    // The service sets up the central tables and claims its identity.
    const std::string Data = Folder.File("data");
    std::filesystem::create_directories(Data);
    TServiceProgram Program(Data);
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    // The reply is not checked here; the site request below shows whether these settings took.
    Program.Post(TServiceProgram::RequestDocument(
        "XmlSetSettings", "<centralstore>" + ReadLine(Pg + "/conninfo") +
                              "</centralstore><centralpasswordfile>" + Pg +
                              "/password</centralpasswordfile><servername>bench</servername>"));
    const std::string Script = Folder.File("query.sql");
    // Each call overwrites the same script file and runs it with psql -f.
    auto PsqlRun = [&](const std::string& SQL, int* Rc = nullptr) {
        std::ofstream(Script) << SQL << "\n";
        return Run(Psql + Script, Rc);
    };
    // The first site request sets up the central tables.
    const std::string First =
        Program.Post(TServiceProgram::RequestDocument("XmlSelSiteHistory", "<rows>1</rows>")).Body;
    // Success is a reply containing <value>1</value>; anything else prints the reply and exits
    // with 1.
    if (First.find("<value>1</value>") == std::string::npos) {
        std::printf("failed: the service could not set up the central store\n%s\n", First.c_str());
        return 1;
    }

    auto Start = TClock::now();
    std::string Seed =
        "INSERT INTO server (server_id, name) VALUES ('00000000-0000-4000-8000-000000000001', 'print-1'), "
        "('00000000-0000-4000-8000-000000000002', 'print-2'), ('00000000-0000-4000-8000-000000000003', "
        "'print-3');\n";
    // One row per seeded server and n, 3 x Jobs rows; the LIKE keeps any other server row out of
    // the join. For n = 25: user175, pc-125, 2025-01-26 plus 25 seconds, 6 pages, 2 copies, total
    // 12, not color, not duplex, cost 1.25. ANALYZE gives the planner statistics for the new rows.
    Seed +=
        "INSERT INTO job (server_id, local_id, user_name, computer_name, document_name, document_date, "
        "page_count, page_copies, page_total, job_color, job_duplex, job_id, job_cost, page_width, "
        "page_height, printer_id, printer_name)\n"
        "SELECT s.server_id, n, 'user' || (n * 7 % 500), 'pc-' || (n * 13 % 200), 'document ' || n,\n"
        "timestamp '2025-01-01' + (n % 365) * interval '1 day' + (n % 86400) * interval '1 second',\n"
        "1 + n % 20, 1 + n % 3, (1 + n % 20) * (1 + n % 3), n % 4 = 0, n % 3 = 0, n, (n % 97) * 0.05,\n"
        "210, 297, 1 + n % 20, 'printer-' || (1 + n % 20)\n"
        "FROM server s CROSS JOIN generate_series(1, " +
        std::to_string(Jobs) + ") AS n\nWHERE s.server_id::text LIKE '00000000-%';\nANALYZE job;\n";
    int SeedStatus = 0;
    const std::string SeedOutput = PsqlRun(Seed, &SeedStatus);
    if (SeedStatus != 0) {
        std::printf("failed: seeding\n%s", SeedOutput.c_str());
        return 1;
    }
    std::printf("central store: 3 servers x %ld jobs, 365 days; seeded in %.0f ms\n", Jobs,
                Milliseconds(TClock::now() - Start));

    // The service's process id, for reading its processor time from /proc in each repeat.
    const int Pid = Program.Pid();
    std::printf(
        "%u cores; intercom: wall ms / processor ms of the service process; statement: psql's \\timing\n"
        "of the same SQL (the reference); psql run: the whole psql program, its start and connection too\n",
        std::thread::hardware_concurrency());
    std::printf("%-24s %18s %10s %10s %9s %8s\n", "site usage, June 2025", "intercom", "statement",
                "psql run", "icom/stmt", "groups");
    bool Differ = false;
    for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)}) {
        TSiteRequest Request;
        Request.Type = Type;
        Request.Sort = stCost;
        Request.DateFrom = EncodeDate(2025, 6, 1);
        Request.DateTo = EncodeDate(2025, 6, 30);
        // The trailing ";" ends the statement for psql.
        const std::string SQL = BuildSiteUsageSQL(Request, THistoryOptions{},
                                                  [](const std::string& Text) {
                                                      return "'" + Text + "'";  // dates and nothing else
                                                  }) +
                                ";";
        const std::string Args = "<server_id/><printer_id>-1</printer_id><rows>-1</rows><type>" +
                                 std::to_string(Type) +
                                 "</type><sort>3</sort><date_from>2025-06-01T00:00:00</date_from>"
                                 "<date_to>2025-06-30T00:00:00</date_to>";
        std::string Body, PsqlOutput;
        // CPU here is the service process's user and system time in milliseconds, so the
        // intercom's cost is counted where the query runs.
        const TTiming Intercom = Measure(
            Repeats,
            [&] {
                Body = Program.Post(TServiceProgram::RequestDocument("XmlSelSiteGroupedUsage", Args)).Body;
            },
            [&] { return OtherCpuSeconds(Pid) * 1e3; });
        // psql's own timing of the statement (\timing): the server's work and
        // the rows' way to psql, without psql's start and connection.
        std::vector<double> Statement;
        // This wall time covers the whole psql program; the CPU function returns 0, so
        // Reference.Cpu is always 0 and is not printed.
        const TTiming Reference = Measure(
            Repeats,
            [&] {
                PsqlOutput = PsqlRun("\\timing on\n" + SQL);
                const size_t At = PsqlOutput.rfind("Time: ");
                // \timing prints "Time: 12.345 ms"; atof reads the number after "Time: " and stops
                // at the space, giving 12.345.
                if (At != std::string::npos) Statement.push_back(std::atof(PsqlOutput.c_str() + At + 6));
            },
            [] { return 0.0; });
        std::sort(Statement.begin(), Statement.end());
        // 0 when no run printed a Time line.
        const double StatementMs = Statement.empty() ? 0 : Statement[Statement.size() / 2];
        const std::vector<std::string> Ours = ReplyGroups(Body), Theirs = PsqlGroups(PsqlOutput);
        // No groups at all also counts as a difference, so an empty month cannot pass.
        if (Ours != Theirs || Ours.empty()) {
            Differ = true;
            std::printf("DIFFER: %zu groups through the intercom, %zu from psql\n%s\n", Ours.size(),
                        Theirs.size(), Body.substr(0, 400).c_str());
        }
        const char* Name = Type == rtGroupUsers       ? "users"
                           : Type == rtGroupComputers ? "computers"
                                                      : "printers";
        // icom/stmt divides the intercom's median wall time by the median statement time, e.g. 30
        // ms over 20 ms prints 1.50.
        std::printf("%-24s %8.1f /%7.1f %10.1f %10.1f %9.2f %8zu\n", Name, Intercom.Wall, Intercom.Cpu,
                    StatementMs, Reference.Wall, Intercom.Wall / StatementMs, Ours.size());
        // Each row shows as soon as it is measured, even when stdout is not a terminal.
        std::fflush(stdout);
    }
    // The service stops first; TStop's destructor then stops the sandbox on return.
    Program.Stop();
    std::printf("median of %d runs each\n", Repeats);
    return Differ ? 1 : 0;
}
