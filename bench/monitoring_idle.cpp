// CPU used while idle with many monitored queues (file:///dev/null queues) on
// the private print server: the service's own process next to cupsd over a
// window of 70 s, which holds at least one of the minutely resyncs, and over
// the quietest 10 s of it; the IPP requests sent meanwhile and the process's
// resident size. Fails when a monitoring thread ended or started over.
//
// Usage: bench_monitoring_idle [queues] [seconds]   (default 1000 70)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CupsIpp.h"
#include "MonitoredPrinters.h"
#include "MonitoringBenchFigures.h"
#include "MonitoringBenchSandbox.h"

namespace {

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
    const int Seconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 70;
    TBenchSandbox sandbox;
    TBenchSandbox::Run("for i in $(seq 1 " + std::to_string(Queues) +
                       "); do lpadmin -p Idle$i -E -v file:///dev/null -m raw; done");
    TCorePrinterList list;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= Queues; ++i) {
        const std::string name = "Idle" + std::to_string(i);
        TLockGuard<TCorePrinterList> lock(list);
        list.AddPrinter(sandbox.AddPrinterRow(name), name, TCosts(), ServiceLikeTick(), nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // every queue read once
    const double startCpu = ProcessCpuSeconds();
    const double startWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int cupsd = sandbox.CupsdPid();
    const double selfBefore = ProcessCpuSeconds(), cupsdBefore = OtherCpuSeconds(cupsd);
    const uint64_t requestsBefore = IppRequestsSent();
    const auto begin = std::chrono::steady_clock::now();
    // CPU of every 10 s slice, to find the quietest.
    std::vector<std::pair<double, double>> slices;
    double sliceSelf = selfBefore, sliceServer = cupsdBefore;
    for (int s = 0; s < Seconds / 10; ++s) {
        std::this_thread::sleep_until(begin + std::chrono::seconds(10 * (s + 1)));
        const double self = ProcessCpuSeconds(), server = OtherCpuSeconds(cupsd);
        slices.emplace_back(self - sliceSelf, server - sliceServer);
        sliceSelf = self;
        sliceServer = server;
    }
    std::this_thread::sleep_until(begin + std::chrono::seconds(Seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double self = ProcessCpuSeconds() - selfBefore, server = OtherCpuSeconds(cupsd) - cupsdBefore;
    const uint64_t requests = IppRequestsSent() - requestsBefore;
    std::string firstError;
    const int troubled = Troubled(list, firstError);
    const auto quietest = *std::min_element(slices.begin(), slices.end());
    std::printf("%d monitored queues; start: %.1f s of CPU in the first %.0f s\n", Queues, startCpu,
                startWall);
    std::printf(
        "idle for %.0f s (holds a resync): service CPU %.2f %% of one core, cupsd %.2f %%; %llu IPP "
        "requests (%.1f a minute)\n",
        wall, 100 * self / wall, 100 * server / wall, static_cast<unsigned long long>(requests),
        60.0 * static_cast<double>(requests) / wall);
    std::printf("quietest 10 s: service CPU %.2f %% of one core, cupsd %.2f %%; %u cores\n",
                100 * quietest.first / 10, 100 * quietest.second / 10, std::thread::hardware_concurrency());
    std::printf("service CPU of each 10 s, %% of one core:");
    for (const auto& slice : slices) std::printf(" %.2f", 100 * slice.first / 10);
    std::printf("\n");
    std::printf("resident size of the monitoring process: %ld kB\n", ResidentKb());
    std::printf("monitoring threads that ended or started over: %d%s%s\n", troubled,
                firstError.empty() ? "" : "; first error: ", firstError.c_str());
    return troubled == 0 ? 0 : 1;
}
