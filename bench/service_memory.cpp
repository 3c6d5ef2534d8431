// Resident size of the running QuorvelCore program: idle on a database of
// many jobs, after answering a 128,000-row history request, and along 10,000
// further history requests (no growth expected), and in a fresh program
// after 128,000-row requests sent compressed, as the console sends them (the
// reply is compressed too). The reference is the
// sqlite3 program running the same statement on the same file: its peak
// resident size.
//
// Usage: bench_service_memory [jobs] [requests]   (default 150000 10000)
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "HistoryQueries.h"
#include "JobSeed.h"
#include "ProcessFixture.h"

namespace {

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
long StatusKb(int Pid, const std::string& Field) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.compare(0, Field.size() + 1, Field + ":") == 0)
            return std::atol(Line.c_str() + Field.size() + 1);
    return -1;
}

std::string History(int Rows) {
    return TServiceProgram::RequestDocument(
        "XmlSelHistory", "<printer_id>-1</printer_id><rows>" + std::to_string(Rows) + "</rows>");
}

}  // namespace

int main(int argc, char** argv) {
    const int Jobs = argc > 1 ? std::atoi(argv[1]) : 150000;
    const int Requests = argc > 2 ? std::atoi(argv[2]) : 10000;
    TTempFolder Folder;
    const std::string DBFile = Folder.File("Quorvel.db");
    Seed(DBFile, Jobs);
    std::printf("%d jobs; %u cores\n", Jobs, std::thread::hardware_concurrency());

    // The reference: the sqlite3 program on the same statement and file.
    {
        std::ofstream(Folder.File("query.sql")) << BuildHistorySQL({AllPrinters, 128000, 0, 0}, {}) << ";\n";
        const std::string Command =
            "sqlite3 '" + DBFile + "' < '" + Folder.File("query.sql") + "' > /dev/null";
        std::system(Command.c_str());
        rusage Usage{};
        getrusage(RUSAGE_CHILDREN, &Usage);
        std::printf("reference: sqlite3 program, 128000-row history statement: peak resident %ld kB\n",
                    Usage.ru_maxrss);
    }

    TServiceProgram Program(Folder.Path().string());
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int Pid = Program.Pid();
    std::printf("QuorvelCore idle:                        resident %7ld kB\n", StatusKb(Pid, "VmRSS"));
    for (int I = 1; I <= 3; ++I) {
        const THttpReply Reply = Program.Post(History(128000));
        std::printf(
            "after 128000-row history request #%d:     resident %7ld kB, peak %7ld kB (reply %zu bytes)\n", I,
            StatusKb(Pid, "VmRSS"), StatusKb(Pid, "VmHWM"), Reply.Body.size());
    }
    const long Before = StatusKb(Pid, "VmRSS");
    for (int I = 1; I <= Requests; ++I) {
        const THttpReply Reply = Program.Post(History(100));
        if (Reply.Code != 200) std::fprintf(stderr, "request %d failed: %ld\n", I, Reply.Code);
        if (I % (Requests / 5 > 0 ? Requests / 5 : 1) == 0)
            std::printf("after %5d more 100-row history requests: resident %7ld kB\n", I,
                        StatusKb(Pid, "VmRSS"));
    }
    const long After = StatusKb(Pid, "VmRSS");
    std::printf("growth over %d requests: %+ld kB\n", Requests, After - Before);
    Program.Stop();

    // The console compresses its requests, and the reply is compressed too:
    // a fresh program, so that its peak is this path's own.
    TServiceProgram Console(Folder.Path().string());
    Console.ExtraEnvironment = Program.ExtraEnvironment;
    Console.Start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int I = 1; I <= 3; ++I) {
        const THttpReply Reply = Console.PostCompressed(History(128000));
        std::printf(
            "compressed, as the console asks, #%d:      resident %7ld kB, peak %7ld kB (reply %zu bytes)\n",
            I, StatusKb(Console.Pid(), "VmRSS"), StatusKb(Console.Pid(), "VmHWM"), Reply.Body.size());
    }
    Console.Stop();
    return 0;
}
