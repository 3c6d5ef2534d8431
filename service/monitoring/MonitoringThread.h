#pragma once
// The thread that watches one printer's queue: it waits for change
// notifications, writes every batch into the JOB table (TJobRecorder),
// recovers from dropped notifications with a refresh, re-arms the
// notification after an hour of silence and calls OnTick about every ten
// seconds. Created stopped; Start runs it; the destructor stops and joins it.
//
// It never stops recording for good: jobs that cannot be written because
// another program holds the database are kept and written again with a
// growing pause, and after any other failure the thread starts over after a
// pause. Each start asks the spooler for the jobs that finished since
// everything was last known to be recorded (kept per printer in CONFIG), so
// jobs printed while nobody watched are recorded too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "JobRecorder.h"
#include "MonitoredPrinters.h"
#include "Spooler.h"
#include "WaitableEvent.h"

class TSQLiteDBEx;

// Time as the thread sees it; tests replace the tick count and shorten waits.
struct TMonitoringClock {
    std::function<uint32_t()> TickCount;  // milliseconds, wrapping
    std::chrono::milliseconds WaitTimeout{1000};
    uint32_t IdleWaitsBeforeRearm = 3600;
    uint32_t TickInterval = 10000;
    // Writing jobs kept back by a busy database again: first and longest pause.
    std::chrono::milliseconds RetryDelay{1000};
    std::chrono::milliseconds RetryDelayMax{30000};
    // Starting over after a failure: first and longest pause.
    std::chrono::milliseconds RestartDelay{5000};
    std::chrono::milliseconds RestartDelayMax{300000};
    // How often the moment up to which every job is recorded is saved.
    std::chrono::milliseconds CheckpointInterval{60000};
};

// CONFIG key of the moment up to which every finished job of the printer is
// recorded (seconds since the epoch).
std::string MonitoredUntilKey(int32_t PrinterID);
// CONFIG key of the longest look-back, in days, for jobs finished while the
// service was not watching (0: none). A value that is not a whole number of
// days, 0 or more, counts as the default and is named in a warning.
constexpr const char* CatchUpDaysKey = "CatchUpDays";
constexpr int DefaultCatchUpDays = 7;
// Jobs finished this long before the saved moment are looked at again.
constexpr std::time_t CatchUpMargin = 60;

// The look-back of a printer. By time: from its saved moment (less the
// margin), otherwise from its newest job row, otherwise from now; never before
// the day limit, and never from a moment ahead of now (the clock ran ahead
// when it was saved, or was set back since). By number: every job the spooler
// numbered after the printer's last recorded job, within the day limit, so
// that a wrong clock loses nothing.
TLookBack CatchUpFrom(TSQLiteDBEx& Database, int32_t PrinterID, std::time_t Now);
// CatchUpDays as it applies.
int64_t CatchUpDays(TSQLiteDBEx& Database);
// The real clock: a steady millisecond count.
TMonitoringClock SystemMonitoringClock();
// The clock new printers' threads get (tests may replace it).
TMonitoringClock& DefaultMonitoringClock();

class TMonitoringThread {
public:
    // The spooler and database default to the process-wide ones.
    explicit TMonitoringThread(const TPrinterInfo& Record, std::shared_ptr<ISpooler> Spooler = nullptr,
                               TSQLiteDBEx* Database = nullptr,
                               TMonitoringClock Clock = DefaultMonitoringClock());
    // Signals the stop event and waits for the thread to end.
    ~TMonitoringThread();
    TMonitoringThread(const TMonitoringThread&) = delete;
    TMonitoringThread& operator=(const TMonitoringThread&) = delete;

    std::function<void(const std::string&)> OnRenamed;
    TJobUpdatedHandler OnJobUpdated;
    TTickHandler OnTick;

    // Called on the thread after it failed (after its own error event), once
    // per outage: failures while it tries to start over are not reported
    // again. Detached by the owner before a normal stop.
    void SetOnTerminate(std::function<void()> Handler);

    void Start();
    // True once the thread has ended, and after a failure until monitoring
    // runs again: the printer is not being recorded.
    bool Finished() const { return FFinished.load() || FFailed.load(); }
    // How often the thread started over after a failure.
    int Restarts() const { return FRestarts.load(); }
    // The error that ended the thread ("" after a normal stop or while running).
    std::string ErrorMessage() const;
    // The printer record as the thread holds it (the name follows renames).
    TPrinterInfo PrinterRecord() const;

private:
    void Execute();
    void Failed(const std::exception& E, bool& Reported);
    void Run(bool Restarted);
    void WaitLoop(ISpoolerPrinter& Printer, std::unique_ptr<ISpoolerNotification>& Change,
                  TJobRecorder& Recorder);
    void Process(ISpoolerNotification& Change, TJobRecorder& Recorder);
    // Writes the kept jobs; false while the database stays busy.
    bool WritePending(TJobRecorder& Recorder);
    // How long a wait with nothing to do may last.
    std::chrono::milliseconds IdleTimeout() const;
    // Everything is recorded up to now: remembered, and saved now and then.
    void Checkpoint(TSQLiteDBEx& Database, bool Save);
    TLookBack LookBackStart(TSQLiteDBEx& Database);

    mutable std::mutex FMutex;
    TPrinterInfo FPrinterRecord;
    std::shared_ptr<ISpooler> FSpooler;
    TSQLiteDBEx* FDatabase;
    TMonitoringClock FClock;
    TEvent FStopEvent;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFailed{false};
    std::atomic<int> FRestarts{0};
    std::function<void()> FOnTerminate;
    std::string FErrorMessage;
    TPaperSizes FPaperSizes;
    uint32_t FIdleWaits = 0;
    uint32_t FLastTick = 0;
    // Jobs not yet written (the database was busy) and when to try again.
    TDataCache FPending;
    std::chrono::steady_clock::time_point FRetryAt{};
    std::chrono::milliseconds FRetryDelay{0};
    std::chrono::steady_clock::time_point FBusySince{};
    std::string FBusyMessage;
    // Every job finished before this moment is recorded (0: not known yet).
    std::time_t FCheckpoint = 0;
    std::chrono::steady_clock::time_point FCheckpointSaved{};
    bool FBatchSeen = false;
    std::unique_ptr<TDNSResolver> FResolver;
    std::thread FThread;
};
