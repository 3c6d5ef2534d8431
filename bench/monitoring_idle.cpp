// CPU used while idle with many monitored queues (file:///dev/null queues) on
// the private print server: the service's own process next to cupsd, over 20
// quiet seconds, and the process's resident size.
//
// Usage: bench_monitoring_idle [queues]   (default 1000)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "MonitoredPrinters.h"
#include "MonitoringBenchSandbox.h"
#include "MonitoringThread.h"

namespace {

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double OtherCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int Queues = argc > 1 ? std::atoi(argv[1]) : 1000;
    TBenchSandbox sandbox;
    TBenchSandbox::Run("for i in $(seq 1 " + std::to_string(Queues) +
                       "); do lpadmin -p Idle$i -E -v file:///dev/null -m raw; done");
    TCorePrinterList list;
    for (int i = 1; i <= Queues; ++i) {
        const std::string name = "Idle" + std::to_string(i);
        TLockGuard<TCorePrinterList> lock(list);
        list.AddPrinter(sandbox.AddPrinterRow(name), name, TCosts(), nullptr, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // every queue read once
    int ended = 0;
    for (int i = 0; i < list.Count(); ++i) ended += list.Items(i).MonitoringThread().Finished();
    const int cupsd = sandbox.CupsdPid();
    const double selfBefore = ProcessCpuSeconds(), cupsdBefore = OtherCpuSeconds(cupsd);
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double self = ProcessCpuSeconds() - selfBefore, server = OtherCpuSeconds(cupsd) - cupsdBefore;
    std::printf("%d monitored queues idle for %.0f s (%d monitoring threads ended)\n", Queues, wall, ended);
    std::printf("service CPU: %.2f %% of one core; cupsd CPU: %.2f %% of one core; %u cores\n",
                100 * self / wall, 100 * server / wall, std::thread::hardware_concurrency());
    std::printf("resident size of the monitoring process: %ld kB\n", ResidentKb());
    return ended == 0 ? 0 : 1;
}
