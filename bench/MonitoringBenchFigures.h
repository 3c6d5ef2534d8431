#pragma once
// What the monitoring benchmarks share: CPU time of this process and of
// another one (cupsd), the monitoring threads that ended or started over, and
// the tick every printer of the service has.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MonitoredPrinters.h"
#include "MonitoringThread.h"

inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double OtherCpuSeconds(int pid) {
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

// A tick handler as the service gives every printer: it wakes the thread
// about every ten seconds (with no queue-time alert it has nothing else to do).
inline TTickHandler ServiceLikeTick() {
    return [](ISpoolerPrinter&, const TPrinterInfo&) {};
}

// Threads that ended or had to start over, with the first error seen.
inline int Troubled(TCorePrinterList& list, std::string& firstError) {
    int troubled = 0;
    TLockGuard<TCorePrinterList> lock(list);
    for (int i = 0; i < list.Count(); ++i) {
        const TMonitoringThread& thread = list.Items(i).MonitoringThread();
        if (!thread.Finished() && thread.Restarts() == 0) continue;
        ++troubled;
        if (firstError.empty()) firstError = thread.ErrorMessage();
    }
    return troubled;
}
