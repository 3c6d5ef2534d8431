#include "MonitoringThread.h"

#include <fmt/printf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "DNSResolver.h"
#include "Database.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "Settings.h"

namespace {

// "%s: %u %s": the step, the spooler's error code and its text.
[[noreturn]] void RaiseSpoolerFailure(const char* step, const ESpoolerError& e) {
    throw ESeriousError(fmt::sprintf("%s: %u %s", step, static_cast<unsigned>(e.Code()), e.Text()));
}

// Events about monitoring must not end it: a log that cannot be written is
// left out.
template <typename F>
void LogQuietly(F&& f) noexcept {
    try {
        if (Logger) f(*Logger);
    } catch (...) {
    }
}

// A CONFIG value as an integer, or the default when it is absent or not a number.
int64_t ReadConfigInt(TSQLiteDBEx& db, const std::string& key, int64_t fallback) {
    TLockGuard<TSQLiteDBEx> lock(db);
    db.OpenQuery("SELECT VALUE FROM CONFIG WHERE PARAM = ?");
    db.SetParamAsString(1, key);
    int64_t value = fallback;
    if (db.Next() && !db.GetFieldIsNull(0)) value = db.GetFieldAsInt64(0);
    db.FreeQuery();
    return value;
}

// Whether a CONFIG value read as text is a whole number, 0 or more (spaces
// around it allowed); the number, at most `limit`.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t limit) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    uint64_t value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (ptr != end) return std::nullopt;
    if (error == std::errc::result_out_of_range) return limit;
    if (error != std::errc()) return std::nullopt;
    return static_cast<int64_t>(std::min<uint64_t>(value, static_cast<uint64_t>(limit)));
}

// The basic wait in milliseconds, at least one: silence is counted in it.
int64_t WaitUnitMs(const TMonitoringClock& clock) { return std::max<int64_t>(1, clock.WaitTimeout.count()); }

}  // namespace

std::string MonitoredUntilKey(int32_t printerID) { return "MonitoredUntil." + std::to_string(printerID); }

int64_t CatchUpDays(TSQLiteDBEx& database) {
    constexpr int64_t MaxDays = 3650;
    std::optional<int64_t> days;
    std::string text;
    {
        TLockGuard<TSQLiteDBEx> lock(database);
        database.OpenQuery("SELECT VALUE FROM CONFIG WHERE PARAM = ?");
        database.SetParamAsString(1, CatchUpDaysKey);
        if (!database.Next()) {
            days = DefaultCatchUpDays;
        } else {
            const int type = database.GetFieldType(0);
            text = database.GetFieldAsString(0);
            if (type == SQLITE_INTEGER) {
                const int64_t value = database.GetFieldAsInt64(0);
                if (value >= 0) days = std::min(value, MaxDays);
            } else if (type == SQLITE_FLOAT) {
                const double value = database.GetFieldAsDouble(0);
                if (value >= 0 && std::floor(value) == value) days = std::min<double>(value, MaxDays);
            } else if (type == SQLITE_TEXT) {
                days = WholeNumber(text, MaxDays);
            }
        }
        database.FreeQuery();
    }
    if (days) return *days;
    // A mistake in the table must not turn catching up off unnoticed; one
    // warning per value and run of the service, not one per printer.
    static std::mutex warnedMutex;
    static std::optional<std::string> warned;
    {
        std::lock_guard lock(warnedMutex);
        if (warned == text) return DefaultCatchUpDays;
        warned = text;
    }
    LogQuietly([&](TLogger& log) {
        log.LogWarningFmt("CONFIG value %s '%s' is not a whole number of days (0 or more); %d days are used",
                          CatchUpDaysKey, text, DefaultCatchUpDays);
    });
    return DefaultCatchUpDays;
}

TLookBack CatchUpFrom(TSQLiteDBEx& database, int32_t printerID, std::time_t now) {
    TLookBack result;
    result.Since = now - 1;
    const int64_t days = CatchUpDays(database);
    if (days <= 0) return result;
    const std::time_t floor = now - static_cast<std::time_t>(days) * 86400;
    std::time_t since = now - 1;
    const int64_t saved = ReadConfigInt(database, MonitoredUntilKey(printerID), 0);
    if (saved > 0 && saved <= now) {
        since = static_cast<std::time_t>(saved) - CatchUpMargin;
    } else {
        // A database written before the moment was kept, or a moment saved
        // while the clock ran ahead: from the newest job.
        TLockGuard<TSQLiteDBEx> lock(database);
        database.OpenQuery(
            "SELECT CAST(strftime('%s', MAX(DOCUMENT_DATE), 'utc') AS INTEGER) FROM JOB\n"
            "WHERE PRINTER_ID = ?");
        database.SetParamAsInt(1, printerID);
        if (database.Next() && !database.GetFieldIsNull(0))
            since = static_cast<std::time_t>(database.GetFieldAsInt64(0)) - CatchUpMargin;
        database.FreeQuery();
    }
    result.Since = std::clamp(since, floor, now - 1);
    // The spooler's number of the job recorded last: the jobs it numbered
    // later were printed after it, whatever the clock said then or says now.
    {
        TLockGuard<TSQLiteDBEx> lock(database);
        database.OpenQuery(
            "SELECT JOB_ID FROM JOB WHERE ID = (SELECT MAX(ID) FROM JOB WHERE PRINTER_ID = ?)");
        database.SetParamAsInt(1, printerID);
        if (database.Next() && !database.GetFieldIsNull(0)) {
            const int64_t job = database.GetFieldAsInt64(0);
            if (job > 0 && job <= UINT32_MAX) result.AfterJob = static_cast<uint32_t>(job);
        }
        database.FreeQuery();
    }
    result.Floor = floor;
    return result;
}

TMonitoringClock SystemMonitoringClock() {
    TMonitoringClock clock;
    clock.TickCount = [] {
        using namespace std::chrono;
        return static_cast<uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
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
    if (!FClock.TickCount) FClock.TickCount = SystemMonitoringClock().TickCount;
}

TMonitoringThread::~TMonitoringThread() {
    FTerminated.store(true);
    FStopEvent.Set();
    if (FThread.joinable()) FThread.join();
}

void TMonitoringThread::SetOnTerminate(std::function<void()> handler) {
    std::lock_guard lock(FMutex);
    FOnTerminate = std::move(handler);
}

void TMonitoringThread::Start() {
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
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
    bool reported = false;
    auto pause = FClock.RestartDelay;
    bool restarted = false;
    while (!FTerminated.load()) {
        try {
            Run(restarted);
            break;  // stopped
        } catch (const std::exception& e) {
            // Monitoring ran since the last failure: this is a new outage.
            if (!FFailed.load()) {
                reported = false;
                pause = FClock.RestartDelay;
            }
            Failed(e, reported);
            // Seen as not monitoring once the outage is logged.
            FFailed.store(true);
        }
        // A transient failure must not stop recording for good: start over
        // after a pause that grows while the failures go on.
        if (FStopEvent.WaitFor(pause) || FTerminated.load()) break;
        pause = std::min(pause * 2, FClock.RestartDelayMax);
        restarted = true;
        ++FRestarts;
    }
    FFinished.store(true);
}

void TMonitoringThread::Failed(const std::exception& e, bool& reported) {
    std::string name;
    {
        std::lock_guard lock(FMutex);
        FErrorMessage = e.what();
        name = FPrinterRecord.PrinterName;
    }
    // Kept jobs are read again from the spooler when monitoring starts over.
    FPending.Clear();
    FBusyMessage.clear();
    if (reported) return;
    reported = true;
    LogQuietly([&](TLogger& log) { log.LogError(name + " error: " + e.what()); });
    std::function<void()> onTerminate;
    {
        std::lock_guard lock(FMutex);
        onTerminate = FOnTerminate;
    }
    if (onTerminate) onTerminate();
}

void TMonitoringThread::Run(bool restarted) {
    TSQLiteDBEx* database = FDatabase ? FDatabase : Database.get();
    if (!database) throw ESeriousError("No database to record jobs in");
    const std::string name = PrinterRecord().PrinterName;

    std::unique_ptr<ISpoolerPrinter> printer;
    try {
        printer = FSpooler->OpenPrinter(name);
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Opening printer failed", e);
    }

    FPaperSizes = MakePaperSizes(FSpooler->GetPaperCodes(name), FSpooler->GetPaperSizes(name));

    std::unique_ptr<ISpoolerNotification> change;
    const TLookBack lookBack = LookBackStart(*database);
    try {
        change = printer->OpenNotification(lookBack);
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Initial monitoring request failed", e);
    }
    if (FFailed.exchange(false) && restarted)
        LogQuietly(
            [&](TLogger& log) { log.LogInfoFmt("Monitoring of printer '%s' was started again", name); });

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
        if (OnRenamed) OnRenamed(newName);
    };
    recorder.PauseQueuedJobs = [] { return Config && Config->PauseQueuedJobs.load(); };

    FBatchSeen = false;
    FRetryDelay = FClock.RetryDelay;
    WaitLoop(*printer, change, recorder);
    // Jobs still kept back (the database is busy) are read again at the next
    // start, since the saved moment stays where it was.
    if (FPending.Empty() && FBatchSeen) Checkpoint(*database, true);
    // Closed in reverse order: notification, then printer.
    change.reset();
    printer.reset();
}

TLookBack TMonitoringThread::LookBackStart(TSQLiteDBEx& database) {
    const std::time_t now = std::time(nullptr);
    TLookBack lookBack = CatchUpFrom(database, PrinterRecord().PrinterID, now);
    // Within one run of the service the thread knows its moment best.
    if (FCheckpoint > 0)
        lookBack.Since = std::max<std::time_t>(std::min(lookBack.Since, FCheckpoint - CatchUpMargin), 0);
    return lookBack;
}

void TMonitoringThread::Checkpoint(TSQLiteDBEx& database, bool save) {
    FCheckpoint = std::time(nullptr);
    const auto now = std::chrono::steady_clock::now();
    if (!save && now - FCheckpointSaved < FClock.CheckpointInterval) return;
    FCheckpointSaved = now;
    try {
        TLockGuard<TSQLiteDBEx> lock(database);
        database.OpenQuery("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES (?, ?)");
        database.SetParamAsString(1, MonitoredUntilKey(PrinterRecord().PrinterID));
        database.SetParamAsInt64(2, FCheckpoint);
        database.Exec();
        database.FreeQuery();
    } catch (const ESQLiteException&) {
        // Saved at the next occasion; until then the look-back reaches further.
    }
}

bool TMonitoringThread::WritePending(TJobRecorder& recorder) {
    using namespace std::chrono;
    try {
        recorder.WriteJobs(FPending);
    } catch (const ESQLiteBusy& e) {
        if (FBusyMessage.empty()) {
            FBusyMessage = e.what();
            FBusySince = steady_clock::now();
        }
        FRetryAt = steady_clock::now() + FRetryDelay;
        FRetryDelay = std::min(FRetryDelay * 2, FClock.RetryDelayMax);
        return false;
    }
    FPending.Clear();
    FRetryDelay = FClock.RetryDelay;
    if (!FBusyMessage.empty()) {
        const auto seconds = duration_cast<std::chrono::seconds>(steady_clock::now() - FBusySince).count();
        const std::string name = PrinterRecord().PrinterName;
        LogQuietly([&](TLogger& log) {
            log.LogWarningFmt("Jobs of printer '%s' were recorded %d s late: %s", name,
                              static_cast<int>(seconds), FBusyMessage);
        });
        FBusyMessage.clear();
    }
    return true;
}

void TMonitoringThread::Process(ISpoolerNotification& change, TJobRecorder& recorder) {
    TNotifyBatch batch;
    try {
        batch = change.Next(false);
    } catch (const ESpoolerError& e) {
        RaiseSpoolerFailure("Next monitoring request failed", e);
    }
    recorder.Fold(batch, FPending);
    if (batch.Flags & PRINTER_NOTIFY_INFO_DISCARDED) {
        TNotifyBatch refresh;
        try {
            refresh = change.Next(true);
        } catch (const ESpoolerError& e) {
            RaiseSpoolerFailure("Next monitoring request after overflow failed", e);
        }
        recorder.Fold(refresh, FPending);
    }
    FBatchSeen = true;
    // While the database is busy new jobs join the kept ones and wait for
    // the next try, which keeps their order.
    if (FBusyMessage.empty()) WritePending(recorder);
}

std::chrono::milliseconds TMonitoringThread::IdleTimeout() const {
    using std::chrono::milliseconds;
    const int64_t unit = WaitUnitMs(FClock);
    // Until the re-arm, in whole units of the basic wait.
    const uint32_t unitsLeft =
        FClock.IdleWaitsBeforeRearm > FIdleWaits ? FClock.IdleWaitsBeforeRearm - FIdleWaits : 1;
    int64_t timeout = unit * unitsLeft;
    if (OnTick) {
        // The tick is due once more than TickInterval has passed.
        const uint32_t since = static_cast<uint32_t>(FClock.TickCount() - FLastTick);
        const int64_t untilTick =
            since > FClock.TickInterval ? 1 : static_cast<int64_t>(FClock.TickInterval) - since + 1;
        timeout = std::min(timeout, untilTick);
    }
    if (FBatchSeen) timeout = std::min<int64_t>(timeout, FClock.CheckpointInterval.count());
    // A day at most keeps the deadline far from the clock's range.
    return milliseconds(std::clamp<int64_t>(timeout, 1, int64_t{24} * 3600 * 1000));
}

void TMonitoringThread::WaitLoop(ISpoolerPrinter& printer, std::unique_ptr<ISpoolerNotification>& change,
                                 TJobRecorder& recorder) {
    TSQLiteDBEx& database = FDatabase ? *FDatabase : *Database;
    while (!FTerminated.load()) {
        const uint32_t now = FClock.TickCount();
        if (FLastTick == 0 || static_cast<uint32_t>(now - FLastTick) > FClock.TickInterval) {
            if (OnTick) OnTick(printer, PrinterRecord());
            FLastTick = FClock.TickCount();
            if (FLastTick == 0) FLastTick = 1;
        }
        // An idle thread sleeps until it has something to do: the next tick,
        // the next checkpoint, the hourly re-arm or a retry of kept jobs.
        // Changes and the stop request wake it at once.
        auto timeout = IdleTimeout();
        if (!FPending.Empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                FRetryAt - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                WritePending(recorder);
            else
                timeout = std::min(timeout, left);
        }
        if (FPending.Empty() && FBatchSeen) Checkpoint(database, false);
        switch (change->Wait(timeout, FStopEvent)) {
            case TWaitResult::wrChange:
                FIdleWaits = 0;
                Process(*change, recorder);
                break;
            case TWaitResult::wrStop:
                return;
            case TWaitResult::wrTimeout:
                // Silence is counted in units of the basic wait, however long
                // this wait was.
                FIdleWaits +=
                    std::max<uint32_t>(1, static_cast<uint32_t>(timeout.count() / WaitUnitMs(FClock)));
                if (FIdleWaits >= FClock.IdleWaitsBeforeRearm) {
                    FIdleWaits = 0;
                    change.reset();
                    try {
                        change = printer.OpenNotification(LookBackStart(database));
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
