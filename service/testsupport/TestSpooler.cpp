/*
 * Gives tests a fake spooler made of two handle types, a printer handle and a notification handle,
 * that work on the shared TTestSpooler state. Each handle keeps the spooler alive through a
 * shared_ptr. Each handle call locks the spooler's Mutex and runs CheckFailure before changing
 * anything, so a scripted failure leaves no trace. A notification puts its own FChange event in
 * the queue's Waiters, and Post and Fail set those events to wake a blocked Wait. The test-side
 * TTestSpooler methods post batches, script failures and read back the recorded counters under
 * that same mutex.
 */
#include "TestSpooler.h"

#include <algorithm>
#include <thread>

namespace {

class TTestNotification : public ISpoolerNotification {
public:
    TTestNotification(std::shared_ptr<TTestSpooler> Spooler, std::string Queue)
        : FSpooler(std::move(Spooler)), FQueue(std::move(Queue)) {
        std::lock_guard Lock(FSpooler->Mutex);
        FSpooler->QueueOf(FQueue).Waiters.push_back(&FChange);
    }
    // The destructor uses find instead of QueueOf because RemoveQueue may already have erased the
    // queue, and a throw from a destructor would end the program.
    ~TTestNotification() override {
        std::lock_guard Lock(FSpooler->Mutex);
        auto It = FSpooler->Queues.find(FQueue);
        if (It != FSpooler->Queues.end()) {
            auto& W = It->second.Waiters;
            W.erase(std::remove(W.begin(), W.end(), &FChange), W.end());
        }
    }

    // Wait runs its checks in a fixed order. It records the asked timeout, answers Failed if a
    // failure is scripted, and answers Change at once if batches are pending. Only then does it
    // release the lock and block, so Post can take the mutex while it waits.
    TWaitResult Wait(std::chrono::milliseconds Timeout, TEvent& StopEvent) override {
        bool Instant;
        {
            std::lock_guard Lock(FSpooler->Mutex);
            auto It = FSpooler->Queues.find(FQueue);
            if (It != FSpooler->Queues.end()) It->second.LastTimeout = Timeout;
            if (WaitFails()) return TWaitResult::Failed;
            if (It != FSpooler->Queues.end() && !It->second.Batches.empty()) return TWaitResult::Change;
            Instant = FSpooler->InstantTimeouts;
        }
        // WaitForAny returns the index into this list, so 0 means StopEvent and 1 means FChange.
        // With InstantTimeouts and a 3600000 ms timeout, it returns at once and the code below
        // still adds the full 3600000 ms.
        const int R =
            TEvent::WaitForAny({&StopEvent, &FChange}, Instant ? std::chrono::milliseconds(0) : Timeout);
        if (R == 0) return TWaitResult::Stop;
        std::lock_guard Lock(FSpooler->Mutex);
        // Woken by a change or by a failure scripted while waiting.
        if (R == 1) return WaitFails() ? TWaitResult::Failed : TWaitResult::Change;
        auto It = FSpooler->Queues.find(FQueue);
        if (It != FSpooler->Queues.end()) {
            // The counters grow by the asked timeout, not by the time that really passed, so tests
            // can check long silences without waiting for them.
            ++It->second.Timeouts;
            It->second.TimeoutTime += Timeout;
        }
        return TWaitResult::Timeout;
    }

    // Refresh and Next are scripted as separate operations. A refresh returns a copy of
    // RefreshBatch and never consumes it, so every refresh answers the same batch until SetRefresh
    // changes it.
    TNotifyBatch Next(bool Refresh) override {
        std::lock_guard Lock(FSpooler->Mutex);
        TTestSpooler::TQueue& Q = FSpooler->QueueOf(FQueue);
        if (Refresh) {
            FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::Refresh);
            ++Q.Refreshes;
            return Q.RefreshBatch;
        }
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::Next);
        // With nothing posted, Next answers a default-constructed batch instead of throwing.
        if (Q.Batches.empty()) return TNotifyBatch();
        TNotifyBatch Batch = std::move(Q.Batches.front());
        Q.Batches.pop_front();
        ++Q.BatchesTaken;
        return Batch;
    }

private:
    // A failure scripted for Wait is due (the spooler's mutex held).
    bool WaitFails() {
        try {
            FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::Wait);
        } catch (const ESpoolerError&) {
            return true;
        }
        return false;
    }

    std::shared_ptr<TTestSpooler> FSpooler;
    std::string FQueue;
    TEvent FChange;
};

class TTestPrinter : public ISpoolerPrinter {
public:
    TTestPrinter(std::shared_ptr<TTestSpooler> Spooler, std::string Queue)
        : FSpooler(std::move(Spooler)), FQueue(std::move(Queue)) {}

    const std::string& Name() const override { return FQueue; }

    uint32_t GetStatus() override {
        std::lock_guard Lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::GetStatus);
        // Only the paused bit is modelled, so the status is either PRINTER_STATUS_PAUSED or 0.
        return FSpooler->QueueOf(FQueue).Paused ? PRINTER_STATUS_PAUSED : 0;
    }

    void SetPrinter(uint32_t Command) override {
        std::lock_guard Lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::SetPrinter);
        TTestSpooler::TQueue& Q = FSpooler->QueueOf(FQueue);
        // The command is recorded before it is checked, so an unknown command still shows in
        // PrinterControls before the throw. A call stopped by CheckFailure is not recorded.
        Q.PrinterControls.push_back(Command);
        if (Command == PRINTER_CONTROL_PAUSE)
            Q.Paused = true;
        else if (Command == PRINTER_CONTROL_RESUME)
            Q.Paused = false;
        else if (Command == PRINTER_CONTROL_PURGE)
            Q.Jobs.clear();
        else
            throw ESpoolerError(SPOOLER_ERROR_NOT_POSSIBLE, "Unknown printer control command");
    }

    void SetJob(uint32_t JobId, uint32_t Command) override {
        std::lock_guard Lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::SetJob);
        TTestSpooler::TQueue& Q = FSpooler->QueueOf(FQueue);
        // The control is recorded even when the job is missing and NOT_FOUND is thrown below.
        Q.JobControls.emplace_back(JobId, Command);
        auto It = std::find_if(Q.Jobs.begin(), Q.Jobs.end(), [&](const auto& J) { return J.JobId == JobId; });
        if (It == Q.Jobs.end())
            throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND,
                                "Job #" + std::to_string(JobId) + " does not exist.");
        switch (Command) {
            case JOB_CONTROL_PAUSE:
                It->Status |= JOB_STATUS_PAUSED;
                break;
            case JOB_CONTROL_RESUME:
                It->Status &= ~JOB_STATUS_PAUSED;
                break;
            // A restart only sets the flag, and the job stays in the queue.
            case JOB_CONTROL_RESTART:
                It->Status |= JOB_STATUS_RESTART;
                break;
            case JOB_CONTROL_CANCEL:
            // A cancel and a delete both remove the job at once.
            case JOB_CONTROL_DELETE:
                Q.Jobs.erase(It);
                break;
            default:
                throw ESpoolerError(SPOOLER_ERROR_NOT_POSSIBLE, "Unknown job control command");
        }
    }

    std::vector<TSpoolerJobInfo> EnumJobs() override {
        std::lock_guard Lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::EnumJobs);
        // EnumJobs works on a copy, so Position is numbered from 1 in queue order only in the
        // answer. For example, three stored jobs come back as 1, 2 and 3, and the stored jobs are
        // unchanged.
        std::vector<TSpoolerJobInfo> Jobs = FSpooler->QueueOf(FQueue).Jobs;
        uint32_t Position = 0;
        for (auto& J : Jobs) J.Position = ++Position;
        return Jobs;
    }

    std::unique_ptr<ISpoolerNotification> OpenNotification() override {
        // The overload without arguments records a default-constructed TLookBack.
        return OpenNotification(TLookBack());
    }
    std::unique_ptr<ISpoolerNotification> OpenNotification(const TLookBack& LookBack) override {
        {
            std::lock_guard Lock(FSpooler->Mutex);
            FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::OpenNotification);
            ++FSpooler->QueueOf(FQueue).NotificationsOpened;
            FSpooler->QueueOf(FQueue).LookBack = LookBack;
        }
        // The handle is built after the lock is released because the TTestNotification constructor
        // locks the same non-recursive mutex.
        return std::make_unique<TTestNotification>(FSpooler, FQueue);
    }

private:
    std::shared_ptr<TTestSpooler> FSpooler;
    std::string FQueue;
};

}  // namespace

// The caller must already hold Mutex, since QueueOf does not lock.
TTestSpooler::TQueue& TTestSpooler::QueueOf(const std::string& Name) {
    auto It = Queues.find(Name);
    if (It == Queues.end())
        throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The printer or class does not exist.");
    return It->second;
}

void TTestSpooler::CheckFailure(const std::string& Queue, TOp Op) {
    auto It = Queues.find(Queue);
    // A missing queue never fails here, so callers that need NOT_FOUND must check for the queue
    // themselves.
    if (It == Queues.end()) return;
    auto F = It->second.Failures.find(Op);
    // Times counts down. With Times 2 the next two calls throw and later calls succeed, and a
    // count of zero or less never throws.
    if (F == It->second.Failures.end() || F->second.first <= 0) return;
    --F->second.first;
    throw ESpoolerError(F->second.second.first, F->second.second.second);
}

void TTestSpooler::AddQueue(const std::string& Name, std::vector<uint16_t> PaperCodes,
                            std::vector<TPaperSize> PaperSizes) {
    std::lock_guard Lock(Mutex);
    // Adding an existing name reuses its entry. Only the papers are replaced, while jobs, batches,
    // failures and counters remain.
    TQueue& Q = Queues[Name];
    Q.PaperCodes = std::move(PaperCodes);
    Q.PaperSizes = std::move(PaperSizes);
}

void TTestSpooler::RemoveQueue(const std::string& Name) {
    std::lock_guard Lock(Mutex);
    // Handles still open on a removed queue then get NOT_FOUND from QueueOf. Re-adding the name
    // creates a fresh queue with an empty Waiters list, and the old notifications are no longer in
    // it.
    Queues.erase(Name);
}

uint32_t TTestSpooler::AddJob(const std::string& Queue, TSpoolerJobInfo Job) {
    std::lock_guard Lock(Mutex);
    TQueue& Q = QueueOf(Queue);
    // NextJobId stays above every ID seen and is shared by all queues. For example, adding job 10
    // when NextJobId is 1 makes it 11, so the next job added with ID 0 gets 11. Explicit IDs are
    // not checked for duplicates.
    if (Job.JobId == 0) Job.JobId = NextJobId;
    NextJobId = std::max(NextJobId, Job.JobId + 1);
    Q.Jobs.push_back(Job);
    return Job.JobId;
}

std::vector<TSpoolerJobInfo> TTestSpooler::Jobs(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).Jobs;
}

void TTestSpooler::Post(const std::string& Queue, TNotifyBatch Batch) {
    std::lock_guard Lock(Mutex);
    TQueue& Q = QueueOf(Queue);
    Q.Batches.push_back(std::move(Batch));
    // Every notification open on this queue is woken, not just one.
    for (TEvent* E : Q.Waiters) E->Set();
}

void TTestSpooler::SetRefresh(const std::string& Queue, TNotifyBatch Batch) {
    std::lock_guard Lock(Mutex);
    QueueOf(Queue).RefreshBatch = std::move(Batch);
}

void TTestSpooler::Fail(const std::string& Queue, TOp Op, int Code, const std::string& Text, int Times) {
    std::lock_guard Lock(Mutex);
    TQueue& Q = QueueOf(Queue);
    // A new script replaces any earlier one for the same operation on this queue.
    Q.Failures[Op] = {Times, {Code, Text}};
    // A wait in progress fails now, as a real one would, however long it was.
    if (Op == TOp::Wait)
        for (TEvent* E : Q.Waiters) E->Set();
}

void TTestSpooler::SetInstantTimeouts(bool Value) {
    std::lock_guard Lock(Mutex);
    InstantTimeouts = Value;
}

std::vector<std::pair<uint32_t, uint32_t>> TTestSpooler::JobControls(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).JobControls;
}

std::vector<uint32_t> TTestSpooler::PrinterControls(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).PrinterControls;
}

int TTestSpooler::NotificationsOpened(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).NotificationsOpened;
}

std::time_t TTestSpooler::LastFinishedSince(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).LookBack.Since;
}

TLookBack TTestSpooler::LastLookBack(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).LookBack;
}

int TTestSpooler::RefreshesAsked(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).Refreshes;
}

int TTestSpooler::BatchesTaken(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).BatchesTaken;
}

size_t TTestSpooler::Pending(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).Batches.size();
}

int TTestSpooler::TimeoutsAnswered(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).Timeouts;
}

std::chrono::milliseconds TTestSpooler::TimeoutTimeAnswered(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).TimeoutTime;
}

std::chrono::milliseconds TTestSpooler::LastTimeoutAsked(const std::string& Queue) {
    std::lock_guard Lock(Mutex);
    return QueueOf(Queue).LastTimeout;
}

std::unique_ptr<ISpoolerPrinter> TTestSpooler::OpenPrinter(const std::string& Name) {
    {
        std::lock_guard Lock(Mutex);
        auto It = Queues.find(Name);
        if (It == Queues.end())
            throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The printer or class does not exist.");
        // The queue's existence is checked before CheckFailure because CheckFailure passes
        // silently for unknown names.
        CheckFailure(Name, TOp::Open);
    }
    // shared_from_this requires the spooler to be owned by a shared_ptr.
    return std::make_unique<TTestPrinter>(shared_from_this(), Name);
}

std::vector<std::string> TTestSpooler::EnumPrinterNames() {
    std::lock_guard Lock(Mutex);
    std::vector<std::string> Names;
    // Names come back in the map's sorted order.
    for (const auto& [name, q] : Queues) Names.push_back(name);
    return Names;
}

std::vector<uint16_t> TTestSpooler::GetPaperCodes(const std::string& PrinterName) {
    std::lock_guard Lock(Mutex);
    auto It = Queues.find(PrinterName);
    // An unknown printer gives an empty list here, unlike OpenPrinter, which throws.
    return It == Queues.end() ? std::vector<uint16_t>() : It->second.PaperCodes;
}

std::vector<TPaperSize> TTestSpooler::GetPaperSizes(const std::string& PrinterName) {
    std::lock_guard Lock(Mutex);
    auto It = Queues.find(PrinterName);
    return It == Queues.end() ? std::vector<TPaperSize>() : It->second.PaperSizes;
}
