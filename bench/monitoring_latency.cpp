// Latency from lp to the JOB row with many monitored queues (file:///dev/null
// queues) on the private print server: one job every 100 ms, each on another
// queue, while a checker watches for the rows; prints the median, the 99th
// percentile and the worst time until the row carries the job's owner, the
// CPU of the service's process and of cupsd meanwhile, and fails when a job
// was not recorded or a monitoring thread ended or started over.
//
// Usage: bench_monitoring_latency [queues] [jobs]   (default 1000 200)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MonitoredPrinters.h"
#include "MonitoringBenchFigures.h"
#include "MonitoringBenchSandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Recorded(uint32_t job) {
    TLockGuard<TSQLiteDBEx> lock(*Database);
    Database->OpenQuery("SELECT COUNT(*) FROM JOB WHERE JOB_ID = ? AND USER_NAME = 'bench'");
    Database->SetParamAsInt(1, static_cast<int32_t>(job));
    const bool found = Database->Next() && Database->GetFieldAsInt(0) > 0;
    Database->FreeQuery();
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const int Queues = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int Jobs = argc > 2 ? std::atoi(argv[2]) : 200;
    TBenchSandbox sandbox;
    TBenchSandbox::Run("for i in $(seq 1 " + std::to_string(Queues) +
                       "); do lpadmin -p Q$i -E -v file:///dev/null -m raw; done");
    TCorePrinterList list;
    for (int i = 1; i <= Queues; ++i) {
        const std::string name = "Q" + std::to_string(i);
        TLockGuard<TCorePrinterList> lock(list);
        list.AddPrinter(sandbox.AddPrinterRow(name), name, TCosts(), ServiceLikeTick(), nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string pdf = (sandbox.Dir / "one-page.pdf").string();
    const int cupsd = sandbox.CupsdPid();
    const double selfBefore = ProcessCpuSeconds(), cupsdBefore = OtherCpuSeconds(cupsd);
    const auto streamBegin = Clock::now();

    std::mutex mutex;
    std::map<uint32_t, Clock::time_point> pending;
    std::vector<double> latencies;
    std::atomic<bool> submitting{true};
    std::thread checker([&] {
        while (true) {
            std::map<uint32_t, Clock::time_point> now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!submitting && pending.empty()) break;
                now = pending;
            }
            for (const auto& [job, begin] : now) {
                if (Recorded(job)) {
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                    std::lock_guard<std::mutex> lock(mutex);
                    latencies.push_back(ms);
                    pending.erase(job);
                } else if (Clock::now() - begin > std::chrono::seconds(30)) {
                    std::printf("job %u was not recorded within 30 s\n", job);
                    std::lock_guard<std::mutex> lock(mutex);
                    pending.erase(job);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto next = Clock::now();
    for (int i = 0; i < Jobs; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(100);
        const int queue = 1 + (i * 7919) % Queues;  // a different queue each time
        const auto begin = Clock::now();
        const uint32_t job =
            TBenchSandbox::Lp("-d Q" + std::to_string(queue) + " -U bench -t latency " + pdf);
        std::lock_guard<std::mutex> lock(mutex);
        pending[job] = begin;
    }
    submitting = false;
    checker.join();
    const double wall = std::chrono::duration<double>(Clock::now() - streamBegin).count();
    const double self = ProcessCpuSeconds() - selfBefore, server = OtherCpuSeconds(cupsd) - cupsdBefore;
    std::string firstError;
    const int troubled = Troubled(list, firstError);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return 1;
    auto at = [&](double p) {
        return latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
    };
    std::printf(
        "%d queues, one job every 100 ms; lp to JOB row over %zu jobs: median %.0f ms, p99 %.0f ms, worst "
        "%.0f "
        "ms; %u cores\n",
        Queues, latencies.size(), at(0.5), at(0.99), latencies.back(), std::thread::hardware_concurrency());
    std::printf(
        "meanwhile (%.0f s): service CPU %.1f %% of one core (lp processes not counted), cupsd %.1f %%\n",
        wall, 100 * self / wall, 100 * server / wall);
    std::printf("monitoring threads that ended or started over: %d%s%s\n", troubled,
                firstError.empty() ? "" : "; first error: ", firstError.c_str());
    return latencies.size() == static_cast<size_t>(Jobs) && troubled == 0 ? 0 : 1;
}
