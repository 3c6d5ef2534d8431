#pragma once
// What the monitoring benchmarks share: processor time (BenchCpu.h), the
// monitoring threads that ended or started over, and the tick every printer
// of the service has.
#include <string>

#include "BenchCpu.h"
#include "MonitoredPrinters.h"
#include "MonitoringThread.h"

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
