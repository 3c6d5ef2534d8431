#pragma once
// The thread that watches one printer's queue: it waits for change
// notifications, writes every batch into the JOB table (TJobRecorder),
// recovers from dropped notifications with a refresh, re-arms the
// notification after an hour of silence and calls OnTick about every ten
// seconds. Created stopped; Start runs it; the destructor stops and joins it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "WaitableEvent.h"
#include "JobRecorder.h"
#include "MonitoredPrinters.h"
#include "Spooler.h"

class TSQLiteDBEx;

// Time as the thread sees it; tests replace the tick count and shorten waits.
struct TMonitoringClock {
    std::function<uint32_t()> TickCount;  // milliseconds, wrapping
    std::chrono::milliseconds WaitTimeout{1000};
    uint32_t IdleWaitsBeforeRearm = 3600;
    uint32_t TickInterval = 10000;
};
// The real clock: a steady millisecond count.
TMonitoringClock SystemMonitoringClock();
// The clock new printers' threads get (tests may replace it).
TMonitoringClock& DefaultMonitoringClock();

class TMonitoringThread {
public:
    // The spooler and database default to the process-wide ones.
    explicit TMonitoringThread(const TPrinterInfo& record, std::shared_ptr<ISpooler> spooler = nullptr,
                               TSQLiteDBEx* database = nullptr, TMonitoringClock clock = DefaultMonitoringClock());
    // Signals the stop event and waits for the thread to end.
    ~TMonitoringThread();
    TMonitoringThread(const TMonitoringThread&) = delete;
    TMonitoringThread& operator=(const TMonitoringThread&) = delete;

    std::function<void(const std::string&)> OnRenamed;
    TJobUpdatedHandler OnJobUpdated;
    TTickHandler OnTick;

    // Called on the thread after it ended through an error (after its own
    // error event). Detached by the owner before a normal stop.
    void SetOnTerminate(std::function<void()> handler);

    void Start();
    bool Finished() const { return FFinished.load(); }
    // The error that ended the thread ("" after a normal stop or while running).
    std::string ErrorMessage() const;
    // The printer record as the thread holds it (the name follows renames).
    TPrinterInfo PrinterRecord() const;

private:
    void Execute();
    void Run();
    void WaitLoop(ISpoolerPrinter& printer, std::unique_ptr<ISpoolerNotification>& change, TJobRecorder& recorder);
    void Process(ISpoolerNotification& change, TJobRecorder& recorder);

    mutable std::mutex FMutex;
    TPrinterInfo FPrinterRecord;
    std::shared_ptr<ISpooler> FSpooler;
    TSQLiteDBEx* FDatabase;
    TMonitoringClock FClock;
    TEvent FStopEvent;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::function<void()> FOnTerminate;
    std::string FErrorMessage;
    TPaperSizes FPaperSizes;
    uint32_t FIdleWaits = 0;
    uint32_t FLastTick = 0;
    std::unique_ptr<TDNSResolver> FResolver;
    std::thread FThread;
};
