#pragma once
// The timer service: one background thread that calls registered handlers at
// whole multiples of its tick (one second in the service). The schedule list
// registers one handler with an interval of 60 ticks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "CommonException.h"
#include "CommonTypes.h"

class TTimerService {
public:
    class ETimerException : public Exception {
        using Exception::Exception;
    };

    class TTimerEntry : public TObject {
    public:
        TTimerEntry(const void* Owner, uint32_t Interval, std::function<void()> Handler)
            : Owner(Owner), Interval(Interval), Handler(std::move(Handler)) {}
        const void* const Owner;  // the object that registered the entry
        const uint32_t Interval;  // in ticks, at least 1
        const std::function<void()> Handler;
    };

    // Reports a pass that failed; by default Logger->LogError when the logger exists.
    using TErrorSink = std::function<void(const std::string& Message)>;

    // Created with its entry list; the thread starts at once unless Start is false
    // (then Start() or single passes through RunPass()).
    explicit TTimerService(std::chrono::milliseconds Tick = std::chrono::seconds(1), bool StartNow = true);
    // Asks the loop to end, wakes it and joins it; entries still registered are freed.
    ~TTimerService();
    TTimerService(const TTimerService&) = delete;
    TTimerService& operator=(const TTimerService&) = delete;

    void Start();
    void Stop();

    // Appends an entry under the entries lock (waits while a pass runs).
    // EConvertError for an interval of 0.
    TTimerEntry* AddEntry(const void* Owner, uint32_t Interval, std::function<void()> Handler);
    // Removes and frees the entry under the entries lock; null does nothing.
    void RemoveEntry(TTimerEntry* Entry);

    uint32_t TickCount() const { return FTickCount.load(); }
    int EntryCount();

    // One pass of the loop without the sleep: count, then call the due handlers.
    void RunPass();
    void SetErrorSink(TErrorSink Sink);

    // The registered handlers, in registration order, with their lock.
    TBaseLockableGenericList<TTimerEntry>& Entries() { return FEntries; }

private:
    void Execute();
    void CallDueHandlers();
    void ReportError(const std::string& Message);

    TBaseLockableGenericList<TTimerEntry> FEntries;
    std::atomic<uint32_t> FTickCount{0};
    std::chrono::milliseconds FTick;
    std::mutex FWakeMutex;
    std::condition_variable FWake;
    bool FTerminated = false;
    std::mutex FSinkMutex;
    TErrorSink FErrorSink;
    std::thread FThread;
};

// The service's timer thread: created and started by the entry point before
// anything else and freed last.
extern std::unique_ptr<TTimerService> TimerService;
