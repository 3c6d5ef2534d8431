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
[[noreturn]] void RaiseSpoolerFailure(const char* Step, const ESpoolerError& E) {
    throw ESeriousError(fmt::sprintf("%s: %u %s", Step, static_cast<unsigned>(E.Code()), E.Text()));
}

// Events about monitoring must not end it: a log that cannot be written is
// left out.
template <typename F>
void LogQuietly(F&& Action) noexcept {
    try {
        if (Logger) Action(*Logger);
    } catch (...) {
    }
}

// A CONFIG value as an integer, or the default when it is absent or not a number.
int64_t ReadConfigInt(TSQLiteDBEx& Db, const std::string& Key, int64_t Fallback) {
    TLockGuard<TSQLiteDBEx> Lock(Db);
    Db.OpenQuery("SELECT VALUE FROM CONFIG WHERE PARAM = ?");
    Db.SetParamAsString(1, Key);
    int64_t Value = Fallback;
    if (Db.Next() && !Db.GetFieldIsNull(0)) Value = Db.GetFieldAsInt64(0);
    Db.FreeQuery();
    return Value;
}

// Whether a CONFIG value read as text is a whole number, 0 or more (spaces
// around it allowed); the number, at most `limit`.
std::optional<int64_t> WholeNumber(const std::string& Text, int64_t Limit) {
    const auto First = Text.find_first_not_of(' ');
    const auto Last = Text.find_last_not_of(' ');
    if (First == std::string::npos) return std::nullopt;
    const char* Begin = Text.data() + First;
    const char* End = Text.data() + Last + 1;
    uint64_t Value = 0;
    const auto [ptr, error] = std::from_chars(Begin, End, Value);
    if (ptr != End) return std::nullopt;
    if (error == std::errc::result_out_of_range) return Limit;
    if (error != std::errc()) return std::nullopt;
    return static_cast<int64_t>(std::min<uint64_t>(Value, static_cast<uint64_t>(Limit)));
}

// The basic wait in milliseconds, at least one: silence is counted in it.
int64_t WaitUnitMs(const TMonitoringClock& Clock) { return std::max<int64_t>(1, Clock.WaitTimeout.count()); }

}  // namespace

std::string MonitoredUntilKey(int32_t PrinterID) { return "MonitoredUntil." + std::to_string(PrinterID); }

int64_t CatchUpDays(TSQLiteDBEx& Database) {
    constexpr int64_t MaxDays = 3650;
    std::optional<int64_t> Days;
    std::string Text;
    {
        TLockGuard<TSQLiteDBEx> Lock(Database);
        Database.OpenQuery("SELECT VALUE FROM CONFIG WHERE PARAM = ?");
        Database.SetParamAsString(1, CatchUpDaysKey);
        if (!Database.Next()) {
            Days = DefaultCatchUpDays;
        } else {
            const int Type = Database.GetFieldType(0);
            Text = Database.GetFieldAsString(0);
            if (Type == SQLITE_INTEGER) {
                const int64_t Value = Database.GetFieldAsInt64(0);
                if (Value >= 0) Days = std::min(Value, MaxDays);
            } else if (Type == SQLITE_FLOAT) {
                const double Value = Database.GetFieldAsDouble(0);
                if (Value >= 0 && std::floor(Value) == Value) Days = std::min<double>(Value, MaxDays);
            } else if (Type == SQLITE_TEXT) {
                Days = WholeNumber(Text, MaxDays);
            }
        }
        Database.FreeQuery();
    }
    if (Days) return *Days;
    // A mistake in the table must not turn catching up off unnoticed; one
    // warning per value and run of the service, not one per printer.
    static std::mutex WarnedMutex;
    static std::optional<std::string> Warned;
    {
        std::lock_guard Lock(WarnedMutex);
        if (Warned == Text) return DefaultCatchUpDays;
        Warned = Text;
    }
    LogQuietly([&](TLogger& Log) {
        Log.LogWarningFmt("CONFIG value %s '%s' is not a whole number of days (0 or more); %d days are used",
                          CatchUpDaysKey, Text, DefaultCatchUpDays);
    });
    return DefaultCatchUpDays;
}

TLookBack CatchUpFrom(TSQLiteDBEx& Database, int32_t PrinterID, std::time_t Now) {
    TLookBack Result;
    Result.Since = Now - 1;
    const int64_t Days = CatchUpDays(Database);
    if (Days <= 0) return Result;
    const std::time_t Floor = Now - static_cast<std::time_t>(Days) * 86400;
    std::time_t Since = Now - 1;
    const int64_t Saved = ReadConfigInt(Database, MonitoredUntilKey(PrinterID), 0);
    if (Saved > 0 && Saved <= Now) {
        Since = static_cast<std::time_t>(Saved) - CatchUpMargin;
    } else {
        // A database written before the moment was kept, or a moment saved
        // while the clock ran ahead: from the newest job.
        TLockGuard<TSQLiteDBEx> Lock(Database);
        Database.OpenQuery(
            "SELECT CAST(strftime('%s', MAX(DOCUMENT_DATE), 'utc') AS INTEGER) FROM JOB\n"
            "WHERE PRINTER_ID = ?");
        Database.SetParamAsInt(1, PrinterID);
        if (Database.Next() && !Database.GetFieldIsNull(0))
            Since = static_cast<std::time_t>(Database.GetFieldAsInt64(0)) - CatchUpMargin;
        Database.FreeQuery();
    }
    Result.Since = std::clamp(Since, Floor, Now - 1);
    // The spooler's number of the job recorded last: the jobs it numbered
    // later were printed after it, whatever the clock said then or says now.
    {
        TLockGuard<TSQLiteDBEx> Lock(Database);
        Database.OpenQuery(
            "SELECT JOB_ID FROM JOB WHERE ID = (SELECT MAX(ID) FROM JOB WHERE PRINTER_ID = ?)");
        Database.SetParamAsInt(1, PrinterID);
        if (Database.Next() && !Database.GetFieldIsNull(0)) {
            const int64_t Job = Database.GetFieldAsInt64(0);
            if (Job > 0 && Job <= UINT32_MAX) Result.AfterJob = static_cast<uint32_t>(Job);
        }
        Database.FreeQuery();
    }
    Result.Floor = Floor;
    return Result;
}

TMonitoringClock SystemMonitoringClock() {
    TMonitoringClock Clock;
    Clock.TickCount = [] {
        using namespace std::chrono;
        return static_cast<uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    return Clock;
}

TMonitoringClock& DefaultMonitoringClock() {
    static TMonitoringClock Clock = SystemMonitoringClock();
    return Clock;
}

TMonitoringThread::TMonitoringThread(const TPrinterInfo& Record, std::shared_ptr<ISpooler> Spooler,
                                     TSQLiteDBEx* Database, TMonitoringClock Clock)
    : FPrinterRecord(Record),
      FSpooler(Spooler ? std::move(Spooler) : SpoolerPtr()),
      FDatabase(Database),
      FClock(std::move(Clock)),
      FResolver(std::make_unique<TDNSResolver>(Database)) {
    if (!FClock.TickCount) FClock.TickCount = SystemMonitoringClock().TickCount;
}

TMonitoringThread::~TMonitoringThread() {
    FTerminated.store(true);
    FStopEvent.Set();
    if (FThread.joinable()) FThread.join();
}

void TMonitoringThread::SetOnTerminate(std::function<void()> Handler) {
    std::lock_guard Lock(FMutex);
    FOnTerminate = std::move(Handler);
}

void TMonitoringThread::Start() {
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

std::string TMonitoringThread::ErrorMessage() const {
    std::lock_guard Lock(FMutex);
    return FErrorMessage;
}

TPrinterInfo TMonitoringThread::PrinterRecord() const {
    std::lock_guard Lock(FMutex);
    return FPrinterRecord;
}

void TMonitoringThread::Execute() {
    bool Reported = false;
    auto Pause = FClock.RestartDelay;
    bool Restarted = false;
    const std::time_t FirstAttempt = std::time(nullptr);
    while (!FTerminated.load()) {
        try {
            Run(Restarted);
            break;  // stopped
        } catch (const std::exception& E) {
            // A first start that failed recorded nothing: the next start looks
            // back to it, so jobs that ended in between are not left to the
            // minute's safety net.
            if (FCheckpoint == 0) FCheckpoint = FirstAttempt;
            // Monitoring ran since the last failure: this is a new outage.
            if (!FFailed.load()) {
                Reported = false;
                Pause = FClock.RestartDelay;
            }
            Failed(E, Reported);
            // Seen as not monitoring once the outage is logged.
            FFailed.store(true);
        }
        // A transient failure must not stop recording for good: start over
        // after a pause that grows while the failures go on.
        if (FStopEvent.WaitFor(Pause) || FTerminated.load()) break;
        Pause = std::min(Pause * 2, FClock.RestartDelayMax);
        Restarted = true;
        ++FRestarts;
    }
    FFinished.store(true);
}

void TMonitoringThread::Failed(const std::exception& E, bool& Reported) {
    std::string Name;
    {
        std::lock_guard Lock(FMutex);
        FErrorMessage = E.what();
        Name = FPrinterRecord.PrinterName;
    }
    // Kept jobs are read again from the spooler when monitoring starts over.
    FPending.Clear();
    FBusyMessage.clear();
    if (Reported) return;
    Reported = true;
    LogQuietly([&](TLogger& Log) { Log.LogError(Name + " error: " + E.what()); });
    std::function<void()> OnTerminate;
    {
        std::lock_guard Lock(FMutex);
        OnTerminate = FOnTerminate;
    }
    if (OnTerminate) OnTerminate();
}

void TMonitoringThread::Run(bool Restarted) {
    TSQLiteDBEx* Db = FDatabase ? FDatabase : Database.get();
    if (!Db) throw ESeriousError("No database to record jobs in");
    const std::string Name = PrinterRecord().PrinterName;

    std::unique_ptr<ISpoolerPrinter> Printer;
    try {
        Printer = FSpooler->OpenPrinter(Name);
    } catch (const ESpoolerError& E) {
        RaiseSpoolerFailure("Opening printer failed", E);
    }

    FPaperSizes = MakePaperSizes(FSpooler->GetPaperCodes(Name), FSpooler->GetPaperSizes(Name));

    std::unique_ptr<ISpoolerNotification> Change;
    const TLookBack LookBack = LookBackStart(*Db);
    try {
        Change = Printer->OpenNotification(LookBack);
    } catch (const ESpoolerError& E) {
        RaiseSpoolerFailure("Initial monitoring request failed", E);
    }
    if (FFailed.exchange(false) && Restarted)
        LogQuietly(
            [&](TLogger& Log) { Log.LogInfoFmt("Monitoring of printer '%s' was started again", Name); });

    // The recorder works on the thread's own copy of the record; renames are
    // copied back under the lock for readers of PrinterRecord.
    TPrinterInfo Record = PrinterRecord();
    TJobRecorder Recorder(Record, *Db, *Printer, FPaperSizes, FResolver.get());
    Recorder.OnJobUpdated = OnJobUpdated;
    Recorder.OnRenamed = [this](const std::string& NewName) {
        {
            std::lock_guard Lock(FMutex);
            FPrinterRecord.PrinterName = NewName;
        }
        if (OnRenamed) OnRenamed(NewName);
    };
    Recorder.PauseQueuedJobs = [] { return Config && Config->PauseQueuedJobs.load(); };

    FBatchSeen = false;
    FRetryDelay = FClock.RetryDelay;
    WaitLoop(*Printer, Change, Recorder);
    // Jobs still kept back (the database is busy) are read again at the next
    // start, since the saved moment stays where it was.
    if (FPending.Empty() && FBatchSeen) Checkpoint(*Db, true);
    // Closed in reverse order: notification, then printer.
    Change.reset();
    Printer.reset();
}

TLookBack TMonitoringThread::LookBackStart(TSQLiteDBEx& Database) {
    const std::time_t Now = std::time(nullptr);
    TLookBack LookBack = CatchUpFrom(Database, PrinterRecord().PrinterID, Now);
    // Within one run of the service the thread knows its moment best.
    if (FCheckpoint > 0)
        LookBack.Since = std::max<std::time_t>(std::min(LookBack.Since, FCheckpoint - CatchUpMargin), 0);
    return LookBack;
}

void TMonitoringThread::Checkpoint(TSQLiteDBEx& Database, bool Save) {
    FCheckpoint = std::time(nullptr);
    const auto Now = std::chrono::steady_clock::now();
    if (!Save && Now - FCheckpointSaved < FClock.CheckpointInterval) return;
    FCheckpointSaved = Now;
    try {
        TLockGuard<TSQLiteDBEx> Lock(Database);
        Database.OpenQuery("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES (?, ?)");
        Database.SetParamAsString(1, MonitoredUntilKey(PrinterRecord().PrinterID));
        Database.SetParamAsInt64(2, FCheckpoint);
        Database.Exec();
        Database.FreeQuery();
    } catch (const ESQLiteException&) {
        // Saved at the next occasion; until then the look-back reaches further.
    }
}

bool TMonitoringThread::WritePending(TJobRecorder& Recorder) {
    using namespace std::chrono;
    try {
        Recorder.WriteJobs(FPending);
    } catch (const ESQLiteBusy& E) {
        if (FBusyMessage.empty()) {
            FBusyMessage = E.what();
            FBusySince = steady_clock::now();
        }
        FRetryAt = steady_clock::now() + FRetryDelay;
        FRetryDelay = std::min(FRetryDelay * 2, FClock.RetryDelayMax);
        return false;
    }
    FPending.Clear();
    FRetryDelay = FClock.RetryDelay;
    if (!FBusyMessage.empty()) {
        const auto Seconds = duration_cast<std::chrono::seconds>(steady_clock::now() - FBusySince).count();
        const std::string Name = PrinterRecord().PrinterName;
        LogQuietly([&](TLogger& Log) {
            Log.LogWarningFmt("Jobs of printer '%s' were recorded %d s late: %s", Name,
                              static_cast<int>(Seconds), FBusyMessage);
        });
        FBusyMessage.clear();
    }
    return true;
}

void TMonitoringThread::Process(ISpoolerNotification& Change, TJobRecorder& Recorder) {
    TNotifyBatch Batch;
    try {
        Batch = Change.Next(false);
    } catch (const ESpoolerError& E) {
        RaiseSpoolerFailure("Next monitoring request failed", E);
    }
    Recorder.Fold(Batch, FPending);
    if (Batch.Flags & PRINTER_NOTIFY_INFO_DISCARDED) {
        TNotifyBatch Refresh;
        try {
            Refresh = Change.Next(true);
        } catch (const ESpoolerError& E) {
            RaiseSpoolerFailure("Next monitoring request after overflow failed", E);
        }
        Recorder.Fold(Refresh, FPending);
    }
    FBatchSeen = true;
    // While the database is busy new jobs join the kept ones and wait for
    // the next try, which keeps their order.
    if (FBusyMessage.empty()) WritePending(Recorder);
}

std::chrono::milliseconds TMonitoringThread::IdleTimeout() const {
    using std::chrono::milliseconds;
    const int64_t Unit = WaitUnitMs(FClock);
    // Until the re-arm, in whole units of the basic wait.
    const uint32_t UnitsLeft =
        FClock.IdleWaitsBeforeRearm > FIdleWaits ? FClock.IdleWaitsBeforeRearm - FIdleWaits : 1;
    int64_t Timeout = Unit * UnitsLeft;
    if (OnTick) {
        // The tick is due once more than TickInterval has passed.
        const uint32_t Since = static_cast<uint32_t>(FClock.TickCount() - FLastTick);
        const int64_t UntilTick =
            Since > FClock.TickInterval ? 1 : static_cast<int64_t>(FClock.TickInterval) - Since + 1;
        Timeout = std::min(Timeout, UntilTick);
    }
    if (FBatchSeen) Timeout = std::min<int64_t>(Timeout, FClock.CheckpointInterval.count());
    // A day at most keeps the deadline far from the clock's range.
    return milliseconds(std::clamp<int64_t>(Timeout, 1, int64_t{24} * 3600 * 1000));
}

void TMonitoringThread::WaitLoop(ISpoolerPrinter& Printer, std::unique_ptr<ISpoolerNotification>& Change,
                                 TJobRecorder& Recorder) {
    TSQLiteDBEx& Db = FDatabase ? *FDatabase : *Database;
    while (!FTerminated.load()) {
        const uint32_t Now = FClock.TickCount();
        if (FLastTick == 0 || static_cast<uint32_t>(Now - FLastTick) > FClock.TickInterval) {
            if (OnTick) OnTick(Printer, PrinterRecord());
            FLastTick = FClock.TickCount();
            if (FLastTick == 0) FLastTick = 1;
        }
        // An idle thread sleeps until it has something to do: the next tick,
        // the next checkpoint, the hourly re-arm or a retry of kept jobs.
        // Changes and the stop request wake it at once.
        auto Timeout = IdleTimeout();
        if (!FPending.Empty()) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                FRetryAt - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                WritePending(Recorder);
            else
                Timeout = std::min(Timeout, Left);
        }
        if (FPending.Empty() && FBatchSeen) Checkpoint(Db, false);
        switch (Change->Wait(Timeout, FStopEvent)) {
            case TWaitResult::Change:
                FIdleWaits = 0;
                Process(*Change, Recorder);
                break;
            case TWaitResult::Stop:
                return;
            case TWaitResult::Timeout:
                // Silence is counted in units of the basic wait, however long
                // this wait was.
                FIdleWaits +=
                    std::max<uint32_t>(1, static_cast<uint32_t>(Timeout.count() / WaitUnitMs(FClock)));
                if (FIdleWaits >= FClock.IdleWaitsBeforeRearm) {
                    FIdleWaits = 0;
                    Change.reset();
                    try {
                        Change = Printer.OpenNotification(LookBackStart(Db));
                    } catch (const ESpoolerError& E) {
                        RaiseSpoolerFailure("Initial monitoring request failed", E);
                    }
                }
                break;
            case TWaitResult::Failed:
                throw ESeriousError("Waiting for events failed");
            default:
                throw ESeriousError("Incorrect wait status");
        }
    }
}
