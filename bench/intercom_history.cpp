// Large history replies over the intercom: XmlSelHistory of 1,000, 16,000 and
// 128,000 rows from the running QuorvelCore program, with the time of the
// request (curl, plain text/xml) and the program's peak resident size while
// it answered (VmHWM after resetting it, minus the resident size before).
// When QUORVEL_BENCH_REFERENCE_EXE names another QuorvelCore build (for
// example one of the previous version), the same requests go to it too, on
// the same database, and both are printed side by side.
//
// Usage: bench_intercom_history [repeats]   (default 3)
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CommonDateTime.h"
#include "Database.h"
#include "ProcessFixture.h"

namespace {

using TClock = std::chrono::steady_clock;

// Sized to the largest request, so asking for 128,000 rows can return every job in the file.
constexpr int JobCount = 128000;

// Fills a new database in one transaction: one printer row, then JobCount jobs through a single
// insert statement that is opened once and only has its parameters rebound for each job.
void Seed(const std::string& FileName) {
    TServiceDatabase DB(FileName);
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.BeginTrans();
    DB.ExecSQL(
        "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
        "VALUES ('Office', 0.05, 0.1, 0.02, -0.01)");
    // Page size and printer are literals, so every job is 210x297 on PRINTER_ID 1, the ID that the
    // only printer row in the empty table is expected to get.
    DB.OpenQuery(
        "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
        "PAGE_TOTAL, JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 210, 297, 1)");
    const TDateTime First = EncodeDate(2025, 1, 1);
    // Fields cycle with I: I=401 gives user101, PC-41, 2 pages, 2 copies, no colour (401 % 3 is 2)
    // and no duplex (401 is odd).
    for (int I = 0; I < JobCount; ++I) {
        DB.SetParamAsString(1, "user" + std::to_string(I % 300));
        DB.SetParamAsString(2, "PC-" + std::to_string(I % 120));
        DB.SetParamAsString(3, "Quarterly report draft " + std::to_string(I) + ".pdf");
        // Jobs are 1/400 day (3.6 minutes) apart, so there are 400 per day and the 128,000 jobs
        // span 320 days from the first of January.
        DB.SetParamAsDateTime(4, First + I / 400.0);
        DB.SetParamAsInt(5, 1 + I % 40);
        DB.SetParamAsInt(6, 1 + I % 2);
        DB.SetParamAsInt(7, 1 + I % 40);
        DB.SetParamAsBool(8, I % 3 == 0);
        DB.SetParamAsBool(9, I % 2 == 0);
        DB.SetParamAsInt(10, I + 1);
        DB.Exec();
    }
    DB.FreeQuery();
    DB.CommitTrans();
}

// A "Vm..." line of /proc/<pid>/status in kB.
long StatusKb(pid_t Pid, const std::string& Field) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Field + ":", 0) == 0) return std::atol(Line.c_str() + Field.size() + 1);
    return -1;
}

// Resets the peak resident size of the process to its current size.
void ResetPeak(pid_t Pid) { std::ofstream("/proc/" + std::to_string(Pid) + "/clear_refs") << "5"; }

// One row count's result for one program: Ms is the median time, PeakKb the largest growth over
// all repeats, and Bytes and Hash come from the last reply.
struct TFigure {
    double Ms = 0;
    long PeakKb = 0, BaseKb = 0;
    size_t Bytes = 0;
    size_t Hash = 0;  // of the reply body, to compare the programs' bytes
};

// Starts the given executable on the seeded folder, measures each row count Repeats times, and
// stops it before returning, so two programs never run at the same time on the file.
std::vector<TFigure> Measure(const std::string& Exe, const std::string& Folder, const std::vector<int>& Rows,
                             int Repeats) {
    TServiceProgram Program(Folder);
    Program.Executable = Exe;
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder + "/no-cupsd.sock"};
    Program.Start();
    std::vector<TFigure> Figures;
    for (int N : Rows) {
        const std::string Request = TServiceProgram::RequestDocument(
            "XmlSelHistory", "<printer_id>-1</printer_id><rows>" + std::to_string(N) + "</rows>");
        TFigure F;
        std::vector<double> Times;
        for (int R = 0; R < Repeats; ++R) {
            // The base is read before each reset. Example: VmRSS 40000 before and VmHWM 90000
            // after gives 50000 kB of growth.
            F.BaseKb = StatusKb(Program.Pid(), "VmRSS");
            ResetPeak(Program.Pid());
            const auto Start = TClock::now();
            const THttpReply Reply = Program.Post(Request);
            Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
            F.PeakKb = std::max(F.PeakKb, StatusKb(Program.Pid(), "VmHWM") - F.BaseKb);
            F.Bytes = Reply.Body.size();
            F.Hash = std::hash<std::string>{}(Reply.Body);
            // A failed reply is reported, but its time and size still enter the figures.
            if (Reply.Code != 200 || Reply.Body.find("<value>1</value>") == std::string::npos)
                std::fprintf(stderr, "XmlSelHistory %d failed: %s\n", N, Reply.Body.substr(0, 200).c_str());
        }
        std::sort(Times.begin(), Times.end());
        // This is the median for an odd count. With an even count it is the upper of the two
        // middle values: for 4 runs, index 2.
        F.Ms = Times[Times.size() / 2];
        Figures.push_back(F);
    }
    Program.Stop();
    return Figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int Repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    TTempFolder Folder;
    Seed(Folder.File("Quorvel.db"));
    const std::vector<int> Rows{1000, 16000, 128000};

    struct TRun {
        std::string Name, Exe;
        std::vector<TFigure> Figures;
    };
    // The build under test always runs; the reference runs only when the variable is set, so Runs
    // holds one or two entries.
    std::vector<TRun> Runs{{"this build", QUORVEL_CORE_EXE, {}}};
    if (const char* Reference = std::getenv("QUORVEL_BENCH_REFERENCE_EXE"))
        Runs.push_back({"reference", Reference, {}});
    for (TRun& Run : Runs) Run.Figures = Measure(Run.Exe, Folder.Path().string(), Rows, Repeats);

    std::printf(
        "XmlSelHistory over the intercom, %d jobs in the database, median of %d, peak = VmHWM - VmRSS "
        "before the request\n",
        JobCount, Repeats);
    std::printf("%-12s %8s %12s %10s %12s %12s\n", "program", "rows", "reply bytes", "time ms", "peak kB",
                "peak/reply");
    for (const TRun& Run : Runs)
        for (size_t I = 0; I < Rows.size(); ++I) {
            const TFigure& F = Run.Figures[I];
            // Peak growth per reply byte: 51200 kB for a 10 MB reply gives 5.00. The guard avoids
            // dividing by zero on an empty reply.
            std::printf("%-12s %8d %12zu %10.1f %12ld %12.2f\n", Run.Name.c_str(), Rows[I], F.Bytes, F.Ms,
                        F.PeakKb, F.Bytes ? F.PeakKb * 1024.0 / static_cast<double>(F.Bytes) : 0.0);
        }
    for (const TRun& Run : Runs) std::printf("%s: %s\n", Run.Name.c_str(), Run.Exe.c_str());
    if (Runs.size() > 1) {
        bool Same = true;
        for (size_t I = 0; I < Rows.size(); ++I)
            Same = Same && Runs[0].Figures[I].Hash == Runs[1].Figures[I].Hash;
        std::printf("reply bytes of both programs identical: %s\n", Same ? "yes" : "NO");
    }
    // Returns 0 even when requests failed or the replies differ; these show only in the output.
    return 0;
}
