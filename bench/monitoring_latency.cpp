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

// True once a JOB row for this job id carries the owner 'bench', the name lp is given with -U, so
// a row written before the owner is known does not count yet. The database lock is held from
// opening the query to freeing it.
bool Recorded(uint32_t Job) {
    TLockGuard<TSQLiteDBEx> Lock(*Database);
    Database->OpenQuery("SELECT COUNT(*) FROM JOB WHERE JOB_ID = ? AND USER_NAME = 'bench'");
    Database->SetParamAsInt(1, static_cast<int32_t>(Job));
    const bool Found = Database->Next() && Database->GetFieldAsInt(0) > 0;
    Database->FreeQuery();
    return Found;
}

}  // namespace

int main(int argc, char** argv) {
    const int Queues = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int Jobs = argc > 2 ? std::atoi(argv[2]) : 200;
    TBenchSandbox Sandbox;
    TBenchSandbox::Run("for i in $(seq 1 " + std::to_string(Queues) +
                       "); do lpadmin -p Q$i -E -v file:///dev/null -m raw; done");
    TMonitoredPrinterList List;
    for (int I = 1; I <= Queues; ++I) {
        const std::string Name = "Q" + std::to_string(I);
        TLockGuard<TMonitoredPrinterList> Lock(List);
        List.AddPrinter(Sandbox.AddPrinterRow(Name), Name, TCosts(), ServiceLikeTick(), nullptr);
    }
    // The CPU baselines are read after this pause, so the start of the monitoring threads falls
    // outside the measured figures.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string Pdf = (Sandbox.Dir / "one-page.pdf").string();
    const int Cupsd = Sandbox.CupsdPid();
    const double SelfBefore = ProcessCpuSeconds(), CupsdBefore = OtherCpuSeconds(Cupsd);
    const auto StreamBegin = Clock::now();

    std::mutex Mutex;
    std::map<uint32_t, Clock::time_point> Pending;
    std::vector<double> Latencies;
    std::atomic<bool> Submitting{true};
    // Polls every 2 ms on a copy of Pending, so the database queries run without holding Mutex and
    // the submitting loop is not blocked by them.
    std::thread Checker([&] {
        while (true) {
            std::map<uint32_t, Clock::time_point> Now;
            {
                std::lock_guard<std::mutex> Lock(Mutex);
                // Ends only when submission is over and every job was either recorded or given up
                // on, so no submitted job is left unchecked.
                if (!Submitting && Pending.empty()) break;
                Now = Pending;
            }
            for (const auto& [job, begin] : Now) {
                if (Recorded(job)) {
                    // Measured from just before lp was started, so the figure includes lp's own
                    // run time and up to one 2 ms poll plus the query.
                    const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                    std::lock_guard<std::mutex> Lock(Mutex);
                    Latencies.push_back(Ms);
                    Pending.erase(job);
                } else if (Clock::now() - begin > std::chrono::seconds(30)) {
                    std::printf("job %u was not recorded within 30 s\n", job);
                    std::lock_guard<std::mutex> Lock(Mutex);
                    Pending.erase(job);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Submissions follow a fixed 100 ms schedule from here; if an lp call takes longer,
    // sleep_until returns at once and later jobs catch up rather than drift.
    auto Next = Clock::now();
    for (int I = 0; I < Jobs; ++I) {
        std::this_thread::sleep_until(Next);
        Next += std::chrono::milliseconds(100);
        // With 1000 queues the first jobs go to Q1, Q920 and Q839; when Queues shares no factor
        // with 7919, a queue repeats only after Queues jobs.
        const int Queue = 1 + (I * 7919) % Queues;  // a different queue each time
        const auto Begin = Clock::now();
        const uint32_t Job =
            TBenchSandbox::Lp("-d Q" + std::to_string(Queue) + " -U bench -t latency " + Pdf);
        std::lock_guard<std::mutex> Lock(Mutex);
        // The job becomes visible to the checker only once lp has returned its id.
        Pending[Job] = Begin;
    }
    Submitting = false;
    Checker.join();
    const double Wall = std::chrono::duration<double>(Clock::now() - StreamBegin).count();
    const double Self = ProcessCpuSeconds() - SelfBefore, Server = OtherCpuSeconds(Cupsd) - CupsdBefore;
    std::string FirstError;
    const int TroubledCount = Troubled(List, FirstError);
    std::sort(Latencies.begin(), Latencies.end());
    // Also keeps At from indexing an empty vector.
    if (Latencies.empty()) return 1;
    // Index floor(P*n), clamped to the last element: with 200 latencies, P 0.5 takes index 100 and
    // P 0.99 index 198.
    auto At = [&](double P) {
        return Latencies[std::min(Latencies.size() - 1, static_cast<size_t>(P * Latencies.size()))];
    };
    std::printf(
        "%d queues, one job every 100 ms; lp to JOB row over %zu jobs: median %.0f ms, p99 %.0f ms, worst "
        "%.0f "
        "ms; %u cores\n",
        Queues, Latencies.size(), At(0.5), At(0.99), Latencies.back(), std::thread::hardware_concurrency());
    std::printf(
        "meanwhile (%.0f s): service CPU %.1f %% of one core (lp processes not counted), cupsd %.1f %%\n",
        Wall, 100 * Self / Wall, 100 * Server / Wall);
    std::printf("monitoring threads that ended or started over: %d%s%s\n", TroubledCount,
                FirstError.empty() ? "" : "; first error: ", FirstError.c_str());
    // Succeeds only when every submitted job was recorded and no monitoring thread ended or
    // started over.
    return Latencies.size() == static_cast<size_t>(Jobs) && TroubledCount == 0 ? 0 : 1;
}
