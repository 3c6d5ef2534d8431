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
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.compare(0, 6, "VmRSS:") == 0) return std::atol(Line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int Queues = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int Seconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 70;
    TBenchSandbox Sandbox;
    TBenchSandbox::Run("for i in $(seq 1 " + std::to_string(Queues) +
                       "); do lpadmin -p Idle$i -E -v file:///dev/null -m raw; done");
    TMonitoredPrinterList List;
    const auto Started = std::chrono::steady_clock::now();
    for (int I = 1; I <= Queues; ++I) {
        const std::string Name = "Idle" + std::to_string(I);
        TLockGuard<TMonitoredPrinterList> Lock(List);
        List.AddPrinter(Sandbox.AddPrinterRow(Name), Name, TCosts(), ServiceLikeTick(), nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // every queue read once
    const double StartCpu = ProcessCpuSeconds();
    const double StartWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    const int Cupsd = Sandbox.CupsdPid();
    const double SelfBefore = ProcessCpuSeconds(), CupsdBefore = OtherCpuSeconds(Cupsd);
    const uint64_t RequestsBefore = IppRequestsSent();
    const auto Begin = std::chrono::steady_clock::now();
    // CPU of every 10 s slice, to find the quietest.
    std::vector<std::pair<double, double>> Slices;
    double SliceSelf = SelfBefore, SliceServer = CupsdBefore;
    for (int S = 0; S < Seconds / 10; ++S) {
        std::this_thread::sleep_until(Begin + std::chrono::seconds(10 * (S + 1)));
        const double Self = ProcessCpuSeconds(), Server = OtherCpuSeconds(Cupsd);
        Slices.emplace_back(Self - SliceSelf, Server - SliceServer);
        SliceSelf = Self;
        SliceServer = Server;
    }
    std::this_thread::sleep_until(Begin + std::chrono::seconds(Seconds));
    const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    const double Self = ProcessCpuSeconds() - SelfBefore, Server = OtherCpuSeconds(Cupsd) - CupsdBefore;
    const uint64_t Requests = IppRequestsSent() - RequestsBefore;
    std::string FirstError;
    const int TroubledCount = Troubled(List, FirstError);
    const auto Quietest = *std::min_element(Slices.begin(), Slices.end());
    std::printf("%d monitored queues; start: %.1f s of CPU in the first %.0f s\n", Queues, StartCpu,
                StartWall);
    std::printf(
        "idle for %.0f s (holds a resync): service CPU %.2f %% of one core, cupsd %.2f %%; %llu IPP "
        "requests (%.1f a minute)\n",
        Wall, 100 * Self / Wall, 100 * Server / Wall, static_cast<unsigned long long>(Requests),
        60.0 * static_cast<double>(Requests) / Wall);
    std::printf("quietest 10 s: service CPU %.2f %% of one core, cupsd %.2f %%; %u cores\n",
                100 * Quietest.first / 10, 100 * Quietest.second / 10, std::thread::hardware_concurrency());
    std::printf("service CPU of each 10 s, %% of one core:");
    for (const auto& Slice : Slices) std::printf(" %.2f", 100 * Slice.first / 10);
    std::printf("\n");
    std::printf("resident size of the monitoring process: %ld kB\n", ResidentKb());
    std::printf("monitoring threads that ended or started over: %d%s%s\n", TroubledCount,
                FirstError.empty() ? "" : "; first error: ", FirstError.c_str());
    return TroubledCount == 0 ? 0 : 1;
}
