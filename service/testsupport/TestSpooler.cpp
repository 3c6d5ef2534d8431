#include "TestSpooler.h"

#include <algorithm>
#include <thread>

namespace {

class TTestNotification : public ISpoolerNotification {
public:
    TTestNotification(std::shared_ptr<TTestSpooler> spooler, std::string queue)
        : FSpooler(std::move(spooler)), FQueue(std::move(queue)) {
        std::lock_guard lock(FSpooler->Mutex);
        FSpooler->QueueOf(FQueue).Waiters.push_back(&FChange);
    }
    ~TTestNotification() override {
        std::lock_guard lock(FSpooler->Mutex);
        auto it = FSpooler->Queues.find(FQueue);
        if (it != FSpooler->Queues.end()) {
            auto& w = it->second.Waiters;
            w.erase(std::remove(w.begin(), w.end(), &FChange), w.end());
        }
    }

    TWaitResult Wait(std::chrono::milliseconds timeout, TEvent& stopEvent) override {
        bool instant;
        {
            std::lock_guard lock(FSpooler->Mutex);
            auto it = FSpooler->Queues.find(FQueue);
            if (it != FSpooler->Queues.end()) it->second.LastTimeout = timeout;
            if (WaitFails()) return TWaitResult::wrFailed;
            if (it != FSpooler->Queues.end() && !it->second.Batches.empty()) return TWaitResult::wrChange;
            instant = FSpooler->InstantTimeouts;
        }
        const int r =
            TEvent::WaitForAny({&stopEvent, &FChange}, instant ? std::chrono::milliseconds(0) : timeout);
        if (r == 0) return TWaitResult::wrStop;
        std::lock_guard lock(FSpooler->Mutex);
        // Woken by a change or by a failure scripted while waiting.
        if (r == 1) return WaitFails() ? TWaitResult::wrFailed : TWaitResult::wrChange;
        auto it = FSpooler->Queues.find(FQueue);
        if (it != FSpooler->Queues.end()) {
            ++it->second.Timeouts;
            it->second.TimeoutTime += timeout;
        }
        return TWaitResult::wrTimeout;
    }

    TNotifyBatch Next(bool refresh) override {
        std::lock_guard lock(FSpooler->Mutex);
        TTestSpooler::TQueue& q = FSpooler->QueueOf(FQueue);
        if (refresh) {
            FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::Refresh);
            ++q.Refreshes;
            return q.RefreshBatch;
        }
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::Next);
        if (q.Batches.empty()) return TNotifyBatch();
        TNotifyBatch batch = std::move(q.Batches.front());
        q.Batches.pop_front();
        ++q.BatchesTaken;
        return batch;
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
    TTestPrinter(std::shared_ptr<TTestSpooler> spooler, std::string queue)
        : FSpooler(std::move(spooler)), FQueue(std::move(queue)) {}

    const std::string& Name() const override { return FQueue; }

    uint32_t GetStatus() override {
        std::lock_guard lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::GetStatus);
        return FSpooler->QueueOf(FQueue).Paused ? PRINTER_STATUS_PAUSED : 0;
    }

    void SetPrinter(uint32_t command) override {
        std::lock_guard lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::SetPrinter);
        TTestSpooler::TQueue& q = FSpooler->QueueOf(FQueue);
        q.PrinterControls.push_back(command);
        if (command == PRINTER_CONTROL_PAUSE)
            q.Paused = true;
        else if (command == PRINTER_CONTROL_RESUME)
            q.Paused = false;
        else if (command == PRINTER_CONTROL_PURGE)
            q.Jobs.clear();
        else
            throw ESpoolerError(SPOOLER_ERROR_NOT_POSSIBLE, "Unknown printer control command");
    }

    void SetJob(uint32_t jobId, uint32_t command) override {
        std::lock_guard lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::SetJob);
        TTestSpooler::TQueue& q = FSpooler->QueueOf(FQueue);
        q.JobControls.emplace_back(jobId, command);
        auto it = std::find_if(q.Jobs.begin(), q.Jobs.end(), [&](const auto& j) { return j.JobId == jobId; });
        if (it == q.Jobs.end())
            throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND,
                                "Job #" + std::to_string(jobId) + " does not exist.");
        switch (command) {
            case JOB_CONTROL_PAUSE:
                it->Status |= JOB_STATUS_PAUSED;
                break;
            case JOB_CONTROL_RESUME:
                it->Status &= ~JOB_STATUS_PAUSED;
                break;
            case JOB_CONTROL_RESTART:
                it->Status |= JOB_STATUS_RESTART;
                break;
            case JOB_CONTROL_CANCEL:
            case JOB_CONTROL_DELETE:
                q.Jobs.erase(it);
                break;
            default:
                throw ESpoolerError(SPOOLER_ERROR_NOT_POSSIBLE, "Unknown job control command");
        }
    }

    std::vector<TSpoolerJobInfo> EnumJobs() override {
        std::lock_guard lock(FSpooler->Mutex);
        FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::EnumJobs);
        std::vector<TSpoolerJobInfo> jobs = FSpooler->QueueOf(FQueue).Jobs;
        uint32_t position = 0;
        for (auto& j : jobs) j.Position = ++position;
        return jobs;
    }

    std::unique_ptr<ISpoolerNotification> OpenNotification() override {
        return OpenNotification(TLookBack());
    }
    std::unique_ptr<ISpoolerNotification> OpenNotification(const TLookBack& lookBack) override {
        {
            std::lock_guard lock(FSpooler->Mutex);
            FSpooler->CheckFailure(FQueue, TTestSpooler::TOp::OpenNotification);
            ++FSpooler->QueueOf(FQueue).NotificationsOpened;
            FSpooler->QueueOf(FQueue).LookBack = lookBack;
        }
        return std::make_unique<TTestNotification>(FSpooler, FQueue);
    }

private:
    std::shared_ptr<TTestSpooler> FSpooler;
    std::string FQueue;
};

}  // namespace

TTestSpooler::TQueue& TTestSpooler::QueueOf(const std::string& name) {
    auto it = Queues.find(name);
    if (it == Queues.end())
        throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The printer or class does not exist.");
    return it->second;
}

void TTestSpooler::CheckFailure(const std::string& queue, TOp op) {
    auto it = Queues.find(queue);
    if (it == Queues.end()) return;
    auto f = it->second.Failures.find(op);
    if (f == it->second.Failures.end() || f->second.first <= 0) return;
    --f->second.first;
    throw ESpoolerError(f->second.second.first, f->second.second.second);
}

void TTestSpooler::AddQueue(const std::string& name, std::vector<uint16_t> paperCodes,
                            std::vector<TPaperSize> paperSizes) {
    std::lock_guard lock(Mutex);
    TQueue& q = Queues[name];
    q.PaperCodes = std::move(paperCodes);
    q.PaperSizes = std::move(paperSizes);
}

void TTestSpooler::RemoveQueue(const std::string& name) {
    std::lock_guard lock(Mutex);
    Queues.erase(name);
}

uint32_t TTestSpooler::AddJob(const std::string& queue, TSpoolerJobInfo job) {
    std::lock_guard lock(Mutex);
    TQueue& q = QueueOf(queue);
    if (job.JobId == 0) job.JobId = NextJobId;
    NextJobId = std::max(NextJobId, job.JobId + 1);
    q.Jobs.push_back(job);
    return job.JobId;
}

std::vector<TSpoolerJobInfo> TTestSpooler::Jobs(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).Jobs;
}

void TTestSpooler::Post(const std::string& queue, TNotifyBatch batch) {
    std::lock_guard lock(Mutex);
    TQueue& q = QueueOf(queue);
    q.Batches.push_back(std::move(batch));
    for (TEvent* e : q.Waiters) e->Set();
}

void TTestSpooler::SetRefresh(const std::string& queue, TNotifyBatch batch) {
    std::lock_guard lock(Mutex);
    QueueOf(queue).RefreshBatch = std::move(batch);
}

void TTestSpooler::Fail(const std::string& queue, TOp op, int code, const std::string& text, int times) {
    std::lock_guard lock(Mutex);
    TQueue& q = QueueOf(queue);
    q.Failures[op] = {times, {code, text}};
    // A wait in progress fails now, as a real one would, however long it was.
    if (op == TOp::Wait)
        for (TEvent* e : q.Waiters) e->Set();
}

void TTestSpooler::SetInstantTimeouts(bool value) {
    std::lock_guard lock(Mutex);
    InstantTimeouts = value;
}

std::vector<std::pair<uint32_t, uint32_t>> TTestSpooler::JobControls(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).JobControls;
}

std::vector<uint32_t> TTestSpooler::PrinterControls(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).PrinterControls;
}

int TTestSpooler::NotificationsOpened(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).NotificationsOpened;
}

std::time_t TTestSpooler::LastFinishedSince(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).LookBack.Since;
}

TLookBack TTestSpooler::LastLookBack(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).LookBack;
}

int TTestSpooler::RefreshesAsked(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).Refreshes;
}

int TTestSpooler::BatchesTaken(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).BatchesTaken;
}

size_t TTestSpooler::Pending(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).Batches.size();
}

int TTestSpooler::TimeoutsAnswered(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).Timeouts;
}

std::chrono::milliseconds TTestSpooler::TimeoutTimeAnswered(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).TimeoutTime;
}

std::chrono::milliseconds TTestSpooler::LastTimeoutAsked(const std::string& queue) {
    std::lock_guard lock(Mutex);
    return QueueOf(queue).LastTimeout;
}

std::unique_ptr<ISpoolerPrinter> TTestSpooler::OpenPrinter(const std::string& name) {
    {
        std::lock_guard lock(Mutex);
        auto it = Queues.find(name);
        if (it == Queues.end())
            throw ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The printer or class does not exist.");
        CheckFailure(name, TOp::Open);
    }
    return std::make_unique<TTestPrinter>(shared_from_this(), name);
}

std::vector<std::string> TTestSpooler::EnumPrinterNames() {
    std::lock_guard lock(Mutex);
    std::vector<std::string> names;
    for (const auto& [name, q] : Queues) names.push_back(name);
    return names;
}

std::vector<uint16_t> TTestSpooler::GetPaperCodes(const std::string& printerName) {
    std::lock_guard lock(Mutex);
    auto it = Queues.find(printerName);
    return it == Queues.end() ? std::vector<uint16_t>() : it->second.PaperCodes;
}

std::vector<TPaperSize> TTestSpooler::GetPaperSizes(const std::string& printerName) {
    std::lock_guard lock(Mutex);
    auto it = Queues.find(printerName);
    return it == Queues.end() ? std::vector<TPaperSize>() : it->second.PaperSizes;
}
