#pragma once
// The spooler over CUPS (libcups, IPP over the local server's socket).
//
// Change notifications: one server-wide ippget subscription per spooler,
// pulled by one thread that sorts the events by queue and wakes that queue's
// waiter. A gap in the event numbers, a lost subscription or server, and the
// start of monitoring set the batch's discarded flag; the refresh then gives
// the full state of every job of the queue. A periodic resync re-reads every
// job of the queue and reports what changed.
#include <chrono>
#include <memory>

#include "Spooler.h"

struct TCupsSpoolerOptions {
    std::chrono::milliseconds PollInterval{300};
    std::chrono::seconds ResyncInterval{60};
    // Lease of the subscription; renewed well before it runs out.
    int LeaseSeconds = 300;
};

std::shared_ptr<ISpooler> CreateCupsSpooler(const TCupsSpoolerOptions& options = TCupsSpoolerOptions());
