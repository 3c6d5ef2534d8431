#pragma once
// The spooler over CUPS (libcups, IPP over the local server's socket).
//
// Change notifications: one server-wide ippget subscription per spooler,
// pulled by one thread that sorts the events by queue and wakes that queue's
// waiter. A gap in the event numbers, a lost subscription or server, and the
// start of monitoring set the batch's discarded flag; the refresh then gives
// the full state of every job of the queue. A periodic resync asks the server
// once for all its jobs and has each queue read again the jobs it has not
// seen finish, so that a missed event costs at most one interval.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Spooler.h"

struct TCupsSpoolerOptions {
    std::chrono::milliseconds PollInterval{300};
    std::chrono::seconds ResyncInterval{60};
    // Lease of the subscription; renewed well before it runs out.
    int LeaseSeconds = 300;
    // The events subscribed to: every job and printer change followed.
    std::vector<std::string> Events = {"job-created",           "job-completed",   "job-state-changed",
                                       "job-config-changed",    "job-progress",    "job-stopped",
                                       "printer-state-changed", "printer-stopped", "printer-deleted",
                                       "printer-modified"};
};

std::shared_ptr<ISpooler> CreateCupsSpooler(const TCupsSpoolerOptions& Options = TCupsSpoolerOptions());
