#include "CupsSpooler.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CupsIpp.h"
#include "CupsJobs.h"

namespace {

bool SameQueue(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Queue names compare without letter case, as SameQueue does.
struct TQueueLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
template <class T>
using TByQueue = std::map<std::string, std::vector<T>, TQueueLess>;

class TCupsNotification;

// One server-wide subscription, pulled by one thread, its events sorted by
// queue into the registered notifications.
class TCupsHub {
public:
    explicit TCupsHub(const TCupsSpoolerOptions& options) : FOptions(options) {}
    ~TCupsHub() { StopThread(); }

    void Register(TCupsNotification* client);
    void Unregister(TCupsNotification* client);
    // A client found the server unavailable: the next answer wakes it.
    void ClientLostServer() { FClientLost.store(true); }

private:
    struct TEventInfo {
        int Sequence = 0;
        std::string Event;
        std::string PrinterName;
        uint32_t JobId = 0;
        int JobState = 0;
        std::vector<std::string> JobReasons;
    };

    void Run();
    void Poll();
    bool Subscribe();
    void Renew();
    void CancelSubscription();
    void DiscardAll();
    void Dispatch(const TEventInfo& event);
    void Resync();
    void StopThread();

    TCupsSpoolerOptions FOptions;
    std::mutex FThreadMutex;  // starting and stopping the thread
    std::mutex FMutex;        // the clients
    std::vector<TCupsNotification*> FClients;
    // The same clients by queue: an event visits only its own.
    TByQueue<TCupsNotification*> FByQueue;
    std::thread FThread;
    TEvent FStop{true};
    std::atomic<bool> FClientLost{false};

    // Used by the hub's thread only.
    int FSubscriptionId = 0;
    int FNextSequence = 1;
    bool FServerLost = false;
    std::chrono::steady_clock::time_point FLastResync;
    std::chrono::steady_clock::time_point FLastRenew;
};

struct TCupsShared {
    explicit TCupsShared(const TCupsSpoolerOptions& options) : Hub(options) {}
    TCupsPageTotals Totals;
    TCupsHub Hub;
};

// What was last reported of a job.
struct TReported {
    std::string UserName, MachineName, Document, StatusText;
    uint32_t PagesPrinted = 0;
    std::optional<uint32_t> TotalPages;
    uint32_t Status = 0;
    TDevMode DevMode;
    bool Final = false;
    std::time_t Created = 0;
};

// Finished jobs are looked at for this long after their creation: a refresh
// reports those it has not seen finish, and their memory is kept that long.
constexpr std::time_t FinishedJobWindow = 3600;

class TCupsNotification : public ISpoolerNotification {
public:
    TCupsNotification(std::shared_ptr<TCupsShared> shared, std::string printerName, const TLookBack& catchUp)
        : FShared(std::move(shared)), FPrinterName(std::move(printerName)), FCatchUp(catchUp) {
        FQueue = ReadQueueInfo(FPrinterName);
        FOpenTime = std::time(nullptr) - 1;
        FShared->Hub.Register(this);
    }
    ~TCupsNotification() override { FShared->Hub.Unregister(this); }

    const std::string& PrinterName() const { return FPrinterName; }

    TWaitResult Wait(std::chrono::milliseconds timeout, TEvent& stopEvent) override {
        {
            std::lock_guard lock(FMutex);
            if (!FServerDown && (FDiscarded || FPrinterDirty || !FDirty.empty()))
                return TWaitResult::wrChange;
        }
        switch (TEvent::WaitForAny({&stopEvent, &FChange}, timeout)) {
            case 0:
                return TWaitResult::wrStop;
            case 1:
                return TWaitResult::wrChange;
            default:
                return TWaitResult::wrTimeout;
        }
    }

    TNotifyBatch Next(bool refresh) override {
        try {
            return refresh ? Refresh() : Changes();
        } catch (const ESpoolerError& e) {
            if (!IsServerUnavailable(e)) throw;
            // Everything is read again once the server answers again.
            {
                std::lock_guard lock(FMutex);
                FServerDown = true;
                FDiscarded = true;
            }
            FShared->Hub.ClientLostServer();
            return TNotifyBatch();
        }
    }

    // ---- called by the hub, under its lock ----
    void OnJobEvent(uint32_t jobId, bool created, uint32_t createdStatus) {
        {
            std::lock_guard lock(FMutex);
            FDirty.insert(jobId);
            if (created) FCreated[jobId] = createdStatus;
        }
        FChange.Set();
    }
    void OnPrinterEvent() {
        {
            std::lock_guard lock(FMutex);
            FPrinterDirty = true;
        }
        FChange.Set();
    }
    void MarkDiscarded() {
        {
            std::lock_guard lock(FMutex);
            FDiscarded = true;
        }
        FChange.Set();
    }
    // The queue's jobs as the whole server's list shows them (ID, state and
    // times only). Jobs not yet reported finished, and finished ones the
    // window still covers that were never reported, are read again; the
    // thread is woken only when there is such a job.
    void OnServerJobs(const std::vector<const TCupsJobValues*>& jobs) {
        bool dirty = false;
        {
            std::lock_guard lock(FMutex);
            const std::time_t since = FinishedSince();
            for (const TCupsJobValues* job : jobs) {
                if (job->Final() && job->Created < since && job->Completed < since) continue;
                if (auto reported = FReportedFinal.find(job->JobId);
                    reported != FReportedFinal.end() && reported->second == job->Created)
                    continue;
                dirty |= FDirty.insert(job->JobId).second;
            }
        }
        if (dirty) FChange.Set();
    }
    void ServerBack() {
        {
            std::lock_guard lock(FMutex);
            if (!FServerDown) return;
            FServerDown = false;
            FDiscarded = true;
        }
        FChange.Set();
    }

private:
    TNotifyBatch Refresh() {
        TCupsQueueInfo queue = ReadQueueInfo(FPrinterName);
        // The first refresh that reaches the server also reports the jobs
        // that finished while nobody was watching.
        TLookBack lookBack;
        lookBack.Since = FinishedSince();
        if (!FCaughtUp) {
            if (FCatchUp.Since > 0) lookBack.Since = std::min(lookBack.Since, FCatchUp.Since);
            lookBack.AfterJob = FCatchUp.AfterJob;
            lookBack.Floor = FCatchUp.Floor;
        }
        std::vector<TCupsJobValues> jobs = ReadJobs(FPrinterName, lookBack);
        FCaughtUp = true;
        FQueue = std::move(queue);
        TNotifyBatch batch;
        // Every job of the queue: in full when it was never reported, otherwise
        // what changed since it was (re-sending names of a job queued for long
        // would make the recorder start a second row for it).
        for (const TCupsJobValues& job : jobs) {
            auto last = FLast.find(job.JobId);
            if (last != FLast.end() && last->second.Final && last->second.Created == job.Created) continue;
            Report(job, batch, false, std::nullopt);
        }
        Prune();
        return batch;
    }

    TNotifyBatch Changes() {
        std::set<uint32_t> dirty;
        std::map<uint32_t, uint32_t> created;
        bool discarded, printerDirty;
        {
            std::lock_guard lock(FMutex);
            dirty.swap(FDirty);
            created.swap(FCreated);
            discarded = FDiscarded;
            printerDirty = FPrinterDirty;
            FDiscarded = FPrinterDirty = false;
        }
        TNotifyBatch batch;
        if (discarded) batch.Flags |= PRINTER_NOTIFY_INFO_DISCARDED;
        if (printerDirty) {
            // Also finds out when the queue was deleted.
            FQueue = ReadQueueInfo(FPrinterName);
            batch.Entries.push_back(
                TNotifyEntry::Num(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS, 0,
                                  FQueue.PrinterState == IPP_PSTATE_STOPPED ? PRINTER_STATUS_PAUSED : 0));
        }
        for (uint32_t jobId : dirty) {
            TCupsJobValues job;
            try {
                job = ReadJob(jobId);
            } catch (const ESpoolerError& e) {
                if (e.Code() == IPP_STATUS_ERROR_NOT_FOUND) continue;  // gone from the server
                throw;
            }
            if (!SameQueue(job.PrinterName, FPrinterName)) continue;
            std::optional<uint32_t> createdStatus;
            if (auto it = created.find(jobId); it != created.end()) createdStatus = it->second;
            Report(job, batch, false, createdStatus);
        }
        Prune();
        return batch;
    }

    // Entries for the job's fields; all of them, or only the changed ones.
    void Report(const TCupsJobValues& job, TNotifyBatch& batch, bool full,
                std::optional<uint32_t> createdStatus) {
        auto found = FLast.find(job.JobId);
        // A number the server gave again (it lost its job files) is another job.
        const bool known = found != FLast.end() && found->second.Created == job.Created;
        if (!known) full = true;
        TReported now;
        now.UserName = job.UserName;
        now.MachineName = job.MachineName;
        now.Document = job.Document;
        now.StatusText = job.StateMessage;
        now.PagesPrinted = job.PagesPrinted();
        now.TotalPages = FShared->Totals.Total(job);
        now.Status = job.StatusBits();
        now.DevMode = DevModeOf(job, FQueue);
        now.Final = job.Final();
        now.Created = job.Created;
        {
            std::lock_guard lock(FMutex);
            if (now.Final)
                FReportedFinal[job.JobId] = job.Created;
            else
                FReportedFinal.erase(job.JobId);
        }
        const TReported& was = known ? found->second : now;
        const uint32_t id = job.JobId;
        auto& out = batch.Entries;
        // Every report says which job it is: number and creation time.
        if (job.Created > 0)
            out.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SUBMITTED, id,
                                            static_cast<uint32_t>(job.Created)));
        // The moment of creation, documents still to come: seen by the pause rule.
        if (createdStatus && *createdStatus == JOB_STATUS_SPOOLING && now.Status != JOB_STATUS_SPOOLING &&
            !now.Final)
            out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, id, JOB_STATUS_SPOOLING));
        if (full || now.UserName != was.UserName)
            out.push_back(TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, id, now.UserName));
        if (full || now.MachineName != was.MachineName)
            out.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_MACHINE_NAME, id, now.MachineName));
        if (full || now.Document != was.Document)
            out.push_back(TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, id, now.Document));
        if (full || !(now.DevMode == was.DevMode)) out.push_back(TNotifyEntry::Dev(id, now.DevMode));
        if (now.TotalPages && (full || now.TotalPages != was.TotalPages))
            out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_TOTAL_PAGES, id, *now.TotalPages));
        if (full || now.PagesPrinted != was.PagesPrinted)
            out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, id, now.PagesPrinted));
        if (full || now.Status != was.Status)
            out.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, id, now.Status));
        if (full || now.StatusText != was.StatusText)
            out.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS_STRING, id, now.StatusText));
        FLast[id] = std::move(now);
    }

    // Finished jobs created before this are no longer looked at.
    std::time_t FinishedSince() const { return std::max(FOpenTime, std::time(nullptr) - FinishedJobWindow); }

    // Keeps the memory of reported jobs bounded: finished jobs outside the
    // window are no longer needed.
    void Prune() {
        if (FLast.size() < 1000) return;
        const std::time_t limit = std::time(nullptr) - FinishedJobWindow - 60;
        for (auto it = FLast.begin(); it != FLast.end();) {
            if (it->second.Final && it->second.Created < limit) {
                FShared->Totals.Forget(it->first, it->second.Created);
                {
                    std::lock_guard lock(FMutex);
                    FReportedFinal.erase(it->first);
                }
                it = FLast.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<TCupsShared> FShared;
    std::string FPrinterName;
    TCupsQueueInfo FQueue;
    std::time_t FOpenTime = 0;
    TLookBack FCatchUp;  // empty: only jobs finished after the opening
    bool FCaughtUp = false;
    std::map<uint32_t, TReported> FLast;

    std::mutex FMutex;
    std::set<uint32_t> FDirty;
    std::map<uint32_t, uint32_t> FCreated;
    // Jobs reported finished, with their creation time (a copy of what FLast
    // says, for the hub).
    std::map<uint32_t, std::time_t> FReportedFinal;
    bool FDiscarded = true;  // the start of monitoring reads everything
    bool FPrinterDirty = false;
    bool FServerDown = false;
    TEvent FChange;
};

// ---- hub ----

void TCupsHub::Register(TCupsNotification* client) {
    std::lock_guard threadLock(FThreadMutex);
    {
        std::lock_guard lock(FMutex);
        FClients.push_back(client);
        FByQueue[client->PrinterName()].push_back(client);
    }
    if (!FThread.joinable()) {
        FStop.Reset();
        FThread = std::thread([this] { Run(); });
    }
}

void TCupsHub::Unregister(TCupsNotification* client) {
    std::lock_guard threadLock(FThreadMutex);
    bool empty;
    {
        std::lock_guard lock(FMutex);
        FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
        auto queue = FByQueue.find(client->PrinterName());
        if (queue != FByQueue.end()) {
            auto& same = queue->second;
            same.erase(std::remove(same.begin(), same.end(), client), same.end());
            if (same.empty()) FByQueue.erase(queue);
        }
        empty = FClients.empty();
    }
    if (empty && FThread.joinable()) {
        FStop.Set();
        FThread.join();
    }
}

void TCupsHub::StopThread() {
    std::lock_guard threadLock(FThreadMutex);
    if (FThread.joinable()) {
        FStop.Set();
        FThread.join();
    }
}

void TCupsHub::Run() {
    FSubscriptionId = 0;
    FServerLost = false;
    FLastResync = std::chrono::steady_clock::now();
    do {
        try {
            Poll();
        } catch (const std::exception&) {
            // The next pull tries again; the clients were told to read everything.
            FServerLost = true;
            DiscardAll();
        }
    } while (!FStop.WaitFor(FOptions.PollInterval));
    CancelSubscription();
}

bool TCupsHub::Subscribe() {
    std::vector<const char*> events;
    for (const std::string& event : FOptions.Events) events.push_back(event.c_str());
    TIppPtr request = NewIppRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddStrings(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events",
                  static_cast<int>(events.size()), nullptr, events.data());
    ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  FOptions.LeaseSeconds);
    TIppPtr response = DoIppRequest(std::move(request));
    FSubscriptionId = IppInt(response.get(), "notify-subscription-id", 0);
    FNextSequence = 1;
    FLastRenew = std::chrono::steady_clock::now();
    return FSubscriptionId != 0;
}

void TCupsHub::Renew() {
    TIppPtr request = NewIppRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                  FSubscriptionId);
    ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  FOptions.LeaseSeconds);
    DoIppRequest(std::move(request));
    FLastRenew = std::chrono::steady_clock::now();
}

void TCupsHub::CancelSubscription() {
    if (FSubscriptionId == 0) return;
    try {
        TIppPtr request = NewIppRequest(IPP_OP_CANCEL_SUBSCRIPTION);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                      FSubscriptionId);
        DoIppRequest(std::move(request));
    } catch (const ESpoolerError&) {
        // The lease ends it anyway.
    }
    FSubscriptionId = 0;
}

void TCupsHub::DiscardAll() {
    std::lock_guard lock(FMutex);
    for (TCupsNotification* client : FClients) client->MarkDiscarded();
}

void TCupsHub::Poll() {
    const auto now = std::chrono::steady_clock::now();
    if (FSubscriptionId == 0) {
        if (!Subscribe()) return;
        // Events before the subscription are unknown: read everything.
        DiscardAll();
    } else if (now - FLastRenew > std::chrono::seconds(std::max(1, FOptions.LeaseSeconds / 3))) {
        Renew();
    }
    TIppPtr response;
    try {
        TIppPtr request = NewIppRequest(IPP_OP_GET_NOTIFICATIONS);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                      FSubscriptionId);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                      FNextSequence);
        ippAddBoolean(request.get(), IPP_TAG_OPERATION, "notify-wait", 0);
        response = DoIppRequest(std::move(request));
    } catch (const ESpoolerError& e) {
        if (e.Code() == IPP_STATUS_ERROR_NOT_FOUND) {
            // The subscription is gone (server restarted without it).
            FSubscriptionId = 0;
            DiscardAll();
            return;
        }
        throw;
    }
    // The server answers: clients that lost it read everything again. Only
    // then are all of them visited; a thousand quiet queues cost nothing here.
    if (FClientLost.exchange(false) || FServerLost) {
        std::lock_guard lock(FMutex);
        for (TCupsNotification* client : FClients) {
            client->ServerBack();
            if (FServerLost) client->MarkDiscarded();
        }
        FServerLost = false;
    }
    // Events, one attribute group each.
    std::vector<TEventInfo> events;
    TEventInfo current;
    bool inEvent = false;
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
         attr = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attr);
        if (ippGetGroupTag(attr) != IPP_TAG_EVENT_NOTIFICATION || !name) {
            if (inEvent) events.push_back(std::move(current));
            current = TEventInfo();
            inEvent = false;
            continue;
        }
        inEvent = true;
        const std::string n = name;
        if (n == "notify-sequence-number")
            current.Sequence = ippGetInteger(attr, 0);
        else if (n == "notify-subscribed-event")
            current.Event = ippGetString(attr, 0, nullptr) ? ippGetString(attr, 0, nullptr) : "";
        else if (n == "printer-name")
            current.PrinterName = ippGetString(attr, 0, nullptr) ? ippGetString(attr, 0, nullptr) : "";
        else if (n == "notify-job-id")
            current.JobId = static_cast<uint32_t>(ippGetInteger(attr, 0));
        else if (n == "job-state")
            current.JobState = ippGetInteger(attr, 0);
        else if (n == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(attr); ++i)
                if (const char* r = ippGetString(attr, i, nullptr)) current.JobReasons.emplace_back(r);
        }
    }
    if (inEvent) events.push_back(std::move(current));

    bool gap = false;
    for (const TEventInfo& event : events) {
        if (event.Sequence < FNextSequence) continue;
        if (event.Sequence > FNextSequence) gap = true;  // the server dropped events (its buffer is limited)
        FNextSequence = event.Sequence + 1;
        Dispatch(event);
    }
    if (gap) DiscardAll();
    if (now - FLastResync > FOptions.ResyncInterval) {
        FLastResync = now;
        Resync();
    }
}

void TCupsHub::Resync() {
    // Events missed without a gap in their numbers are caught here: one
    // request lists every job of the server, and each queue's notification
    // reads again only those of its jobs it has not seen finish. Printer
    // changes come as events; a lost subscription or a gap makes every
    // queue read everything anyway.
    const std::vector<TCupsJobValues> jobs = ReadServerJobs();
    TByQueue<const TCupsJobValues*> byQueue;
    for (const TCupsJobValues& job : jobs)
        if (job.JobId != 0) byQueue[job.PrinterName].push_back(&job);
    std::lock_guard lock(FMutex);
    for (const auto& [queue, queueJobs] : byQueue) {
        auto clients = FByQueue.find(queue);
        if (clients == FByQueue.end()) continue;
        for (TCupsNotification* client : clients->second) client->OnServerJobs(queueJobs);
    }
}

void TCupsHub::Dispatch(const TEventInfo& event) {
    const bool jobEvent = event.Event.rfind("job-", 0) == 0 && event.JobId != 0;
    const bool printerEvent = !jobEvent && event.Event.rfind("printer-", 0) == 0;
    if (!jobEvent && !printerEvent) return;
    const bool created = jobEvent && event.Event == "job-created";
    uint32_t status = 0;
    if (created) {
        const bool heldForDocuments = event.JobState == IPP_JSTATE_HELD &&
                                      std::find(event.JobReasons.begin(), event.JobReasons.end(),
                                                "job-hold-until-specified") != event.JobReasons.end();
        const bool incoming = std::find(event.JobReasons.begin(), event.JobReasons.end(), "job-incoming") !=
                              event.JobReasons.end();
        if (heldForDocuments || incoming) status = JOB_STATUS_SPOOLING;
    }
    auto deliver = [&](TCupsNotification* client) {
        if (jobEvent)
            client->OnJobEvent(event.JobId, created, status);
        else
            client->OnPrinterEvent();
    };
    std::lock_guard lock(FMutex);
    if (event.PrinterName.empty()) {
        for (TCupsNotification* client : FClients) deliver(client);
        return;
    }
    auto queue = FByQueue.find(event.PrinterName);
    if (queue == FByQueue.end()) return;
    for (TCupsNotification* client : queue->second) deliver(client);
}

// ---- printer ----

class TCupsPrinter : public ISpoolerPrinter {
public:
    TCupsPrinter(std::shared_ptr<TCupsShared> shared, const std::string& name) : FShared(std::move(shared)) {
        if (name.empty())
            throw ESpoolerError(IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.");
        TIppPtr request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
        IppRequestAttributes(request.get(), {"printer-name"});
        TIppPtr response = DoIppRequest(std::move(request));
        FName = IppString(response.get(), "printer-name", name);
    }

    const std::string& Name() const override { return FName; }

    uint32_t GetStatus() override {
        TIppPtr request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, FName);
        IppRequestAttributes(request.get(), {"printer-state"});
        TIppPtr response = DoIppRequest(std::move(request));
        return IppInt(response.get(), "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED
                   ? PRINTER_STATUS_PAUSED
                   : 0;
    }

    void SetPrinter(uint32_t command) override {
        ipp_op_t op;
        switch (command) {
            case PRINTER_CONTROL_PAUSE:
                op = IPP_OP_PAUSE_PRINTER;
                break;
            case PRINTER_CONTROL_RESUME:
                op = IPP_OP_RESUME_PRINTER;
                break;
            case PRINTER_CONTROL_PURGE:
                // Cancels every job but keeps the history (Purge-Jobs would erase it).
                op = IPP_OP_CANCEL_JOBS;
                break;
            default:
                throw ESpoolerError(IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED,
                                    "Unknown printer control command");
        }
        DoIppRequest(NewIppRequest(op, FName));
    }

    void SetJob(uint32_t jobId, uint32_t command) override {
        ipp_op_t op;
        switch (command) {
            case JOB_CONTROL_PAUSE:
                op = IPP_OP_HOLD_JOB;
                break;
            case JOB_CONTROL_RESUME:
                op = IPP_OP_RELEASE_JOB;
                break;
            case JOB_CONTROL_RESTART:
                op = IPP_OP_RESTART_JOB;
                break;
            case JOB_CONTROL_CANCEL:
            case JOB_CONTROL_DELETE:
                op = IPP_OP_CANCEL_JOB;
                break;
            default:
                throw ESpoolerError(IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED, "Unknown job control command");
        }
        // Only jobs of this queue are touched through its handle.
        const TCupsJobValues job = ReadJob(jobId);
        if (!SameQueue(job.PrinterName, FName))
            throw ESpoolerError(IPP_STATUS_ERROR_NOT_FOUND,
                                "Job #" + std::to_string(jobId) + " does not exist.");
        TIppPtr request = NewIppRequest(op, FName);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(jobId));
        DoIppRequest(std::move(request));
    }

    std::vector<TSpoolerJobInfo> EnumJobs() override {
        std::vector<TSpoolerJobInfo> result;
        uint32_t position = 0;
        for (const TCupsJobValues& job : ReadJobs(FName))
            result.push_back(JobInfoOf(job, FShared->Totals.Total(job), ++position));
        return result;
    }

    std::unique_ptr<ISpoolerNotification> OpenNotification() override {
        return OpenNotification(TLookBack());
    }
    std::unique_ptr<ISpoolerNotification> OpenNotification(const TLookBack& lookBack) override {
        return std::make_unique<TCupsNotification>(FShared, FName, lookBack);
    }

private:
    std::shared_ptr<TCupsShared> FShared;
    std::string FName;
};

class TCupsSpooler : public ISpooler {
public:
    explicit TCupsSpooler(const TCupsSpoolerOptions& options)
        : FShared(std::make_shared<TCupsShared>(options)) {}

    std::unique_ptr<ISpoolerPrinter> OpenPrinter(const std::string& name) override {
        return std::make_unique<TCupsPrinter>(FShared, name);
    }

    std::vector<std::string> EnumPrinterNames() override {
        TIppPtr request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        IppRequestAttributes(request.get(), {"printer-name"});
        std::vector<std::string> names;
        TIppPtr response;
        try {
            response = DoIppRequest(std::move(request));
        } catch (const ESpoolerError& e) {
            if (e.Code() == IPP_STATUS_ERROR_NOT_FOUND) return names;  // no printers at all
            throw;
        }
        for (ipp_attribute_t* attr = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); attr;
             attr = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME))
            if (const char* name = ippGetString(attr, 0, nullptr)) names.emplace_back(name);
        return names;
    }

    std::vector<uint16_t> GetPaperCodes(const std::string& printerName) override {
        std::vector<uint16_t> codes;
        try {
            const TCupsQueueInfo info = ReadQueueInfo(printerName);
            for (size_t i = 0; i < info.MediaSupported.size(); ++i)
                codes.push_back(static_cast<uint16_t>(i + 1));
        } catch (const ESpoolerError&) {
            // No papers known.
        }
        return codes;
    }

    std::vector<TPaperSize> GetPaperSizes(const std::string& printerName) override {
        std::vector<TPaperSize> sizes;
        try {
            for (const std::string& media : ReadQueueInfo(printerName).MediaSupported)
                sizes.push_back(MediaSize(media));
        } catch (const ESpoolerError&) {
            // No papers known.
        }
        return sizes;
    }

private:
    std::shared_ptr<TCupsShared> FShared;
};

}  // namespace

std::shared_ptr<ISpooler> CreateCupsSpooler(const TCupsSpoolerOptions& options) {
    return std::make_shared<TCupsSpooler>(options);
}
