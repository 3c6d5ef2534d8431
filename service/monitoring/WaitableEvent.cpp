#include "WaitableEvent.h"

#include <algorithm>

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FState(initialState) {}

TEvent::~TEvent() = default;

void TEvent::Set() {
    std::vector<TWaiter*> waiters;
    {
        std::lock_guard lock(FMutex);
        FState = true;
        waiters = FWaiters;
        for (TWaiter* w : waiters) {
            std::lock_guard wl(w->Mutex);
            w->Fired = true;
            w->Cond.notify_all();
        }
    }
}

void TEvent::Reset() {
    std::lock_guard lock(FMutex);
    FState = false;
}

bool TEvent::TryConsume() {
    std::lock_guard lock(FMutex);
    if (!FState) return false;
    if (!FManualReset) FState = false;
    return true;
}

void TEvent::AddWaiter(TWaiter* waiter) {
    std::lock_guard lock(FMutex);
    FWaiters.push_back(waiter);
}

void TEvent::RemoveWaiter(TWaiter* waiter) {
    std::lock_guard lock(FMutex);
    FWaiters.erase(std::remove(FWaiters.begin(), FWaiters.end(), waiter), FWaiters.end());
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) { return WaitForAny({this}, timeout) == 0; }

int TEvent::WaitForAny(std::initializer_list<TEvent*> events, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    TWaiter waiter;
    for (TEvent* e : events) e->AddWaiter(&waiter);
    int result = -1;
    for (;;) {
        int index = 0;
        for (TEvent* e : events) {
            if (e->TryConsume()) {
                result = index;
                break;
            }
            ++index;
        }
        if (result >= 0) break;
        std::unique_lock lock(waiter.Mutex);
        if (!waiter.Fired) {
            if (waiter.Cond.wait_until(lock, deadline, [&] { return waiter.Fired; }) == false) break;
        }
        waiter.Fired = false;
    }
    for (TEvent* e : events) e->RemoveWaiter(&waiter);
    // A last look: an event set right at the time-out still counts.
    if (result < 0) {
        int index = 0;
        for (TEvent* e : events) {
            if (e->TryConsume()) return index;
            ++index;
        }
    }
    return result;
}
