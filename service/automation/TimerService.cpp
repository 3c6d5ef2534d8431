/*
 * Runs a background loop that counts ticks and, after each tick-long sleep, calls every registered
 * handler whose interval divides the count, holding the entry list's lock for the whole pass.
 * Start launches the thread. Stop sets the terminated flag under the wake mutex and notifies the
 * condition variable, so a sleep in progress ends at once, and then joins the thread. RunPass does
 * the same count-then-call step on the caller's thread. A std::exception from a handler ends the
 * rest of that pass and goes to the error sink, or to the logger when no sink is set.
 */
#include "TimerService.h"

#include <fmt/format.h>

#include "Logger.h"
#include "ProcessObjects.h"

std::unique_ptr<TTimerService> TimerService;

TTimerService::TTimerService(std::chrono::milliseconds Tick, bool StartNow) : FTick(Tick) {
    if (StartNow) Start();
}

TTimerService::~TTimerService() {
    Stop();
    TLockGuard<TBaseLockableGenericList<TTimerEntry>> Guard(FEntries);
    FEntries.Clear();
}

void TTimerService::Start() {
    // A running thread makes a second Start do nothing. After Stop has joined, joinable is false,
    // so the service can be started again.
    if (FThread.joinable()) return;
    {
        std::lock_guard<std::mutex> Guard(FWakeMutex);
        // Cleared under the wake mutex so that the flag left by an earlier Stop does not end the
        // new loop at once.
        FTerminated = false;
    }
    FThread = std::thread([this] { Execute(); });
}

void TTimerService::Stop() {
    {
        std::lock_guard<std::mutex> Guard(FWakeMutex);
        FTerminated = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

TTimerService::TTimerEntry* TTimerService::AddEntry(const void* Owner, uint32_t Interval,
                                                    std::function<void()> Handler) {
    // Zero would make the modulo check in every pass divide by zero.
    if (Interval == 0) throw EConvertError("A timer entry needs an interval of at least one second");
    TLockGuard<TBaseLockableGenericList<TTimerEntry>> Guard(FEntries);
    return &FEntries.AddNew(Owner, Interval, std::move(Handler));
}

void TTimerService::RemoveEntry(TTimerEntry* Entry) {
    if (!Entry) return;
    TLockGuard<TBaseLockableGenericList<TTimerEntry>> Guard(FEntries);
    const int Index = FEntries.IndexOf(Entry);
    if (Index >= 0) FEntries.Delete(Index);
}

int TTimerService::EntryCount() {
    TLockGuard<TBaseLockableGenericList<TTimerEntry>> Guard(FEntries);
    return FEntries.Count();
}

void TTimerService::SetErrorSink(TErrorSink Sink) {
    std::lock_guard<std::mutex> Guard(FSinkMutex);
    FErrorSink = std::move(Sink);
}

void TTimerService::Execute() {
    std::unique_lock<std::mutex> Wake(FWakeMutex);
    while (!FTerminated) {
        // The count rises before the sleep, so the first pass after Start sees tick 1. An entry
        // with interval 60 first fires after the 60th sleep.
        FTickCount.fetch_add(1);
        // The sleep: a stop request ends it at once.
        if (FWake.wait_for(Wake, FTick, [this] { return FTerminated; })) break;
        // The wake mutex is released while handlers run, so Stop can set the flag without waiting
        // for a pass to finish.
        Wake.unlock();
        CallDueHandlers();
        Wake.lock();
    }
}

void TTimerService::RunPass() {
    FTickCount.fetch_add(1);
    CallDueHandlers();
}

void TTimerService::CallDueHandlers() {
    try {
        TLockGuard<TBaseLockableGenericList<TTimerEntry>> Guard(FEntries);
        const uint32_t Tick = FTickCount.load();
        for (const auto& Entry : FEntries) {
            // Example: at tick 120 an interval-60 entry fires (120 % 60 == 0), while an interval-7
            // entry does not.
            if (Tick % Entry->Interval != 0) continue;
            try {
                Entry->Handler();
            } catch (const std::exception& E) {
                throw ETimerException(
                    fmt::format("Unexpected exception in event handler in {}: {}", "TTimerEntry", E.what()));
            }
        }
    } catch (const std::exception& E) {
        ReportError(E.what());
    }
}

void TTimerService::ReportError(const std::string& Message) {
    // The sink is copied under its mutex and called outside it, so a sink that calls SetErrorSink
    // does not block on that mutex.
    TErrorSink Sink;
    {
        std::lock_guard<std::mutex> Guard(FSinkMutex);
        Sink = FErrorSink;
    }
    if (Sink) {
        Sink(Message);
        return;
    }
    if (Logger) Logger->LogError(Message);
}
