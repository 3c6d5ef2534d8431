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
inline int Troubled(TMonitoredPrinterList& List, std::string& FirstError) {
    int Count = 0;
    TLockGuard<TMonitoredPrinterList> Lock(List);
    for (int I = 0; I < List.Count(); ++I) {
        const TMonitoringThread& Thread = List.Items(I).MonitoringThread();
        if (!Thread.Finished() && Thread.Restarts() == 0) continue;
        ++Count;
        if (FirstError.empty()) FirstError = Thread.ErrorMessage();
    }
    return Count;
}
