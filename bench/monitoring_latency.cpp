// Latency from lp to the JOB row: 100 jobs submitted one after the other to a
// monitored queue of the private print server; prints the median and the
// worst time until the row carries the job's owner.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "MonitoredPrinters.h"
#include "MonitoringBenchSandbox.h"

int main() {
    TBenchSandbox sandbox;
    TCorePrinterList list;
    {
        TLockGuard<TCorePrinterList> lock(list);
        list.AddPrinter(sandbox.AddPrinterRow("Null"), "Null", TCosts(), nullptr, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string pdf = (sandbox.Dir / "one-page.pdf").string();
    std::vector<double> latencies;
    for (int i = 0; i < 100; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        const uint32_t job = TBenchSandbox::Lp("-d Null -U bench -t latency " + pdf);
        for (;;) {
            bool found = false;
            {
                TLockGuard<TSQLiteDBEx> lock(*Database);
                Database->OpenQuery("SELECT COUNT(*) FROM JOB WHERE JOB_ID = ? AND USER_NAME = 'bench'");
                Database->SetParamAsInt(1, static_cast<int32_t>(job));
                found = Database->Next() && Database->GetFieldAsInt(0) > 0;
                Database->FreeQuery();
            }
            if (found)
                break;
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(30)) {
                std::printf("job %u was not recorded within 30 s\n", job);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("lp to JOB row over %zu jobs: median %.0f ms, worst %.0f ms (poll interval 300 ms)\n",
                latencies.size(), latencies[latencies.size() / 2], latencies.back());
    return 0;
}
