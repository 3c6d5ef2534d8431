#pragma once
// A waitable event (set / reset, automatic or manual reset) and a wait for
// the first of several events with a time-out. The monitoring thread waits on
// its change notification and its stop event together through this.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

class TEvent {
public:
    explicit TEvent(bool ManualReset = false, bool InitialState = false);
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    ~TEvent();

    void Set();
    void Reset();
    // Waits until the event is set; an automatic-reset event is reset again.
    bool WaitFor(std::chrono::milliseconds Timeout);

    // Waits for the first of the events to be set. Answers its index, or -1
    // after the time-out. The first set event in list order wins.
    static int WaitForAny(std::initializer_list<TEvent*> Events, std::chrono::milliseconds Timeout);

private:
    struct TWaiter {
        std::mutex Mutex;
        std::condition_variable Cond;
        bool Fired = false;
    };
    bool TryConsume();
    void AddWaiter(TWaiter* Waiter);
    void RemoveWaiter(TWaiter* Waiter);

    std::mutex FMutex;
    bool FManualReset;
    bool FState;
    std::vector<TWaiter*> FWaiters;
};
