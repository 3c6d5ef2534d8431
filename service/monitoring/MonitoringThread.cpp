#include "MonitoringThread.h"

#include <fmt/printf.h>

#include "Settings.h"
#include "Database.h"
#include "DNSResolver.h"
#include "ProcessObjects.h"
#include "Logger.h"

namespace {

// "%s: %u %s": the step, the spooler's error code and its text.
[[noreturn]] void RaiseSpoolerFailure(const char* step, const ESpoolerError& e) {
    throw ESeriousError(fmt::sprintf("%s: %u %s", step, static_cast<unsigned>(e.Code()), e.Text()));
}

}  // namespace

TMonitoringClock SystemMonitoringClock() {
    TMonitoringClock clock;
    clock.TickCount = [] {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    return clock;
}

TMonitoringClock& DefaultMonitoringClock() {
    static TMonitoringClock clock = SystemMonitoringClock();
    return clock;
}

TMonitoringThread::TMonitoringThread(const TPrinterInfo& record, std::shared_ptr<ISpooler> spooler,
                                     TSQLiteDBEx* database, TMonitoringClock clock)
    : FPrinterRecord(record),
      FSpooler(spooler ? std::move(spooler) : SpoolerPtr()),
      FDatabase(database),
      FClock(std::move(clock)),
      FResolver(std::make_unique<TDNSResolver>(database)) {
    if (!FClock.TickCount)
        FClock.TickCount = SystemMonitoringClock().TickCount;
}

TMonitoringThread::~TMonitoringThread() {
    FTerminated.store(true);
    FStopEvent.Set();
    if (FThread.joinable())
        FThread.join();
}

void TMonitoringThread::SetOnTerminate(std::function<void()> handler) {
    std::lock_guard lock(FMutex);
    FOnTerminate = std::move(handler);
}

void TMonitoringThread::Start() {
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

std::string TMonitoringThread::ErrorMessage() const {
    std::lock_guard lock(FMutex);
    return FErrorMessage;
}

TPrinterInfo TMonitoringThread::PrinterRecord() const {
    std::lock_guard lock(FMutex);
    return FPrinterRecord;
}

void TMonitoringThread::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        std::string name;
        {
            std::lock_guard lock(FMutex);
            FErrorMessage = e.what();
            name = FPrinterRecord.PrinterName;
        }
        if (Logger)
            Logger->LogError(name + " error: " + e.what());
        std::function<void()> onTerminate;
        {
            std::lock_guard lock(FMutex);
            onTerminate = FOnTerminate;
        }
        FFinished.store(true);
        if (onTerminate)
            onTerminate();
        return;
    }
    FFinished.store(true);
}

void TMonitoringThread::Run() {
    TSQLiteDBEx* database = FDatabase ? FDatabase : Database.get();
    if (!database)
        throw ESeriousError("No database to record jobs in");
    const std::string name = PrinterRecord().PrinterName;

    std::unique_ptr<ISpoolerPrinter> printer;
    try {
        printer = FSpooler->OpenPrinter(name);
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Opening printer failed", e);
    }

    FPaperSizes = MakePaperSizes(FSpooler->GetPaperCodes(name), FSpooler->GetPaperSizes(name));

    std::unique_ptr<ISpoolerNotification> change;
    try {
        change = printer->OpenNotification();
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Initial monitoring request failed", e);
    }

    // The recorder works on the thread's own copy of the record; renames are
    // copied back under the lock for readers of PrinterRecord.
    TPrinterInfo record = PrinterRecord();
    TJobRecorder recorder(record, *database, *printer, FPaperSizes, FResolver.get());
    recorder.OnJobUpdated = OnJobUpdated;
    recorder.OnRenamed = [this](const std::string& newName) {
        {
            std::lock_guard lock(FMutex);
            FPrinterRecord.PrinterName = newName;
        }
        if (OnRenamed)
            OnRenamed(newName);
    };
    recorder.PauseQueuedJobs = [] { return Config && Config->PauseQueuedJobs.load(); };

    WaitLoop(*printer, change, recorder);
    // Closed in reverse order: notification, then printer.
    change.reset();
    printer.reset();
}

void TMonitoringThread::Process(ISpoolerNotification& change, TJobRecorder& recorder) {
    TNotifyBatch batch;
    try {
        batch = change.Next(false);
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Next monitoring request failed", e);
    }
    recorder.ProcessBatch(batch);
    if (batch.Flags & PRINTER_NOTIFY_INFO_DISCARDED) {
        TNotifyBatch refresh;
        try {
            refresh = change.Next(true);
        } catch (const ESpoolerError& e) {
            RaiseSpoolerFailure("Next monitoring request after overflow failed", e);
        }
        recorder.ProcessBatch(refresh);
    }
}

void TMonitoringThread::WaitLoop(ISpoolerPrinter& printer, std::unique_ptr<ISpoolerNotification>& change,
                                 TJobRecorder& recorder) {
    while (!FTerminated.load()) {
        const uint32_t now = FClock.TickCount();
        if (FLastTick == 0 || static_cast<uint32_t>(now - FLastTick) > FClock.TickInterval) {
            if (OnTick)
                OnTick(printer, PrinterRecord());
            FLastTick = FClock.TickCount();
            if (FLastTick == 0)
                FLastTick = 1;
        }
        switch (change->Wait(FClock.WaitTimeout, FStopEvent)) {
        case TWaitResult::wrChange:
            FIdleWaits = 0;
            Process(*change, recorder);
            break;
        case TWaitResult::wrStop:
            return;
        case TWaitResult::wrTimeout:
            if (++FIdleWaits >= FClock.IdleWaitsBeforeRearm) {
                FIdleWaits = 0;
                change.reset();
                try {
                    change = printer.OpenNotification();
                } catch (const ESpoolerError& e) {
                    RaiseSpoolerFailure("Initial monitoring request failed", e);
                }
            }
            break;
        case TWaitResult::wrFailed:
            throw ESeriousError("Waiting for events failed");
        default:
            throw ESeriousError("Incorrect wait status");
        }
    }
}
