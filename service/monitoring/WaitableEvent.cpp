/*
 * Builds events on per-wait waiter objects. Each WaitForAny call registers one waiter with every
 * event it watches, and Set marks the event and wakes every registered waiter. The woken waiter
 * then polls the events in list order and consumes the first one that is set. Consuming clears an
 * automatic-reset event; a manual-reset event stays set until Reset.
 */
#include "WaitableEvent.h"

#include <algorithm>

TEvent::TEvent(bool ManualReset, bool InitialState) : FManualReset(ManualReset), FState(InitialState) {}

TEvent::~TEvent() = default;

void TEvent::Set() {
    std::vector<TWaiter*> Waiters;
    {
        std::lock_guard Lock(FMutex);
        FState = true;
        // Each waiter is signalled while the event lock is held, so RemoveWaiter, which needs that
        // lock, cannot unregister a waiter in the middle of signalling it.
        Waiters = FWaiters;
        for (TWaiter* W : Waiters) {
            std::lock_guard Wl(W->Mutex);
            W->Fired = true;
            W->Cond.notify_all();
        }
    }
}

void TEvent::Reset() {
    std::lock_guard Lock(FMutex);
    FState = false;
}

bool TEvent::TryConsume() {
    std::lock_guard Lock(FMutex);
    if (!FState) return false;
    if (!FManualReset) FState = false;
    return true;
}

void TEvent::AddWaiter(TWaiter* Waiter) {
    std::lock_guard Lock(FMutex);
    FWaiters.push_back(Waiter);
}

void TEvent::RemoveWaiter(TWaiter* Waiter) {
    std::lock_guard Lock(FMutex);
    FWaiters.erase(std::remove(FWaiters.begin(), FWaiters.end(), Waiter), FWaiters.end());
}

bool TEvent::WaitFor(std::chrono::milliseconds Timeout) { return WaitForAny({this}, Timeout) == 0; }

int TEvent::WaitForAny(std::initializer_list<TEvent*> Events, std::chrono::milliseconds Timeout) {
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    TWaiter Waiter;
    for (TEvent* E : Events) E->AddWaiter(&Waiter);
    int Result = -1;
    for (;;) {
        int Index = 0;
        for (TEvent* E : Events) {
            if (E->TryConsume()) {
                Result = Index;
                break;
            }
            ++Index;
        }
        if (Result >= 0) break;
        std::unique_lock Lock(Waiter.Mutex);
        // Fired catches a Set that came between the poll above and this wait, so that Set is not
        // lost.
        if (!Waiter.Fired) {
            // A false result means the deadline passed with nothing fired, which ends the loop
            // with Result still -1.
            if (Waiter.Cond.wait_until(Lock, Deadline, [&] { return Waiter.Fired; }) == false) break;
        }
        // Cleared so that the next round polls again and sleeps if another waiter consumed the
        // event first.
        Waiter.Fired = false;
    }
    for (TEvent* E : Events) E->RemoveWaiter(&Waiter);
    // A last look: an event set right at the time-out still counts.
    if (Result < 0) {
        int Index = 0;
        for (TEvent* E : Events) {
            if (E->TryConsume()) return Index;
            ++Index;
        }
    }
    return Result;
}
