/*
 * Implements the spooler interface against a CUPS server over IPP: printers are opened by name,
 * controlled by IPP operations, and watched through notifications. Every printer and notification
 * made by one spooler shares one TCupsShared, whose hub keeps one server subscription and one
 * pulling thread while at least one notification is registered. The hub's thread pulls events,
 * sorts them by queue, and marks job numbers or the printer dirty in each matching notification,
 * setting its change event. The caller's thread then wakes in Wait and calls Next, which reads the
 * marked jobs and turns them into entries. A discarded flag is set at the start, on a gap, and on
 * a lost subscription or server; it puts PRINTER_NOTIFY_INFO_DISCARDED in the next batch, and a
 * full refresh reports every job of the queue against what was last reported.
 */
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

// Compares queue names without letter case through strcasecmp, so "Office" and "OFFICE" are one
// queue; it checks a job's printer name, as the server gives it, against a handle's queue.
bool SameQueue(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) == 0; }

// Queue names compare without letter case, as SameQueue does.
struct TQueueLess {
    bool operator()(const std::string& A, const std::string& B) const {
        return strcasecmp(A.c_str(), B.c_str()) < 0;
    }
};
// Per-queue lists keyed without letter case, so an event naming "office" finds the clients
// registered under "Office".
template <class T>
using TByQueue = std::map<std::string, std::vector<T>, TQueueLess>;

// Declared ahead so the hub can hold pointers to its clients; the hub's methods that call into
// them are defined after the class is complete.
class TCupsNotification;

// One server-wide subscription, pulled by one thread, its events sorted by
// queue into the registered notifications.
class TCupsHub {
public:
    // Only copies the options; no thread starts until the first Register.
    explicit TCupsHub(const TCupsSpoolerOptions& Options) : FOptions(Options) {}
    // Joins the thread if it still runs; Run cancels the subscription before it returns.
    ~TCupsHub() { StopThread(); }

    // Adds the client to both lists and starts the thread if none runs; the notification's
    // constructor calls it as its last step.
    void Register(TCupsNotification* Client);
    // Removes the client from both lists; when the last one goes, stops and joins the thread, so
    // no event reaches a destroyed notification.
    void Unregister(TCupsNotification* Client);
    // A client found the server unavailable: the next answer wakes it.
    void ClientLostServer() { FClientLost.store(true); }

private:
    // One event's fields, parsed from one event-notification attribute group; attributes the
    // server left out keep their zero or empty defaults.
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
    void Dispatch(const TEventInfo& Event);
    void Resync();
    void StopThread();

    TCupsSpoolerOptions FOptions;
    std::mutex FThreadMutex;  // starting and stopping the thread
    std::mutex FMutex;        // the clients
    std::vector<TCupsNotification*> FClients;
    // The same clients by queue: an event visits only its own.
    TByQueue<TCupsNotification*> FByQueue;
    std::thread FThread;
    // Reset before each thread start and set to stop the thread; Run waits on it between pulls.
    TEvent FStop{true};
    // Set from client threads without FMutex; Poll exchanges it back to false once the server
    // answers.
    std::atomic<bool> FClientLost{false};

    // Used by the hub's thread only.
    int FSubscriptionId = 0;
    // The next event number expected: lower numbers are skipped as delivered, a higher one means
    // events were lost.
    int FNextSequence = 1;
    // Set when a pull threw; the next answered pull marks every client discarded.
    bool FServerLost = false;
    std::chrono::steady_clock::time_point FLastResync;
    std::chrono::steady_clock::time_point FLastRenew;
};

// State that the spooler, its printers and their notifications own jointly through shared_ptr; a
// notification unregisters in its destructor body before its own FShared is released, so the hub
// outlives every client it holds.
struct TCupsShared {
    explicit TCupsShared(const TCupsSpoolerOptions& Options) : Hub(Options) {}
    // Page totals per job: asked in Report and EnumJobs, and told to forget jobs that Prune drops.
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
    // The job was in a final state when reported; Refresh skips such a job while its creation time
    // still matches.
    bool Final = false;
    // The server's creation time; another value under the same number means another job.
    std::time_t Created = 0;
};

// Finished jobs are looked at for this long after their creation: a refresh
// reports those it has not seen finish, and their memory is kept that long.
constexpr std::time_t FinishedJobWindow = 3600;

// One queue's watcher, fed by the hub's thread through the On... methods, ServerBack and
// MarkDiscarded, and read by the caller's thread through Wait and Next. FMutex guards only what
// the hub also touches (FDirty, FCreated, FReportedFinal and the three flags). FLast, FQueue and
// FCaughtUp are used only from Next's calls.
class TCupsNotification : public ISpoolerNotification {
public:
    // Reads the queue first, so a server error escapes the constructor before anything is
    // registered. FOpenTime is one second before now, so a finished job created or completed in
    // that second still passes the Created < Since test. Registering comes last, because from then
    // on the hub's thread may call in.
    TCupsNotification(std::shared_ptr<TCupsShared> Shared, std::string PrinterName, const TLookBack& CatchUp)
        : FShared(std::move(Shared)), FPrinterName(std::move(PrinterName)), FCatchUp(CatchUp) {
        FQueue = ReadQueueInfo(FPrinterName);
        FOpenTime = std::time(nullptr) - 1;
        FShared->Hub.Register(this);
    }
    // After Unregister the hub's thread neither holds nor calls this object; if it was the last
    // client, the thread is joined here.
    ~TCupsNotification() override { FShared->Hub.Unregister(this); }

    const std::string& PrinterName() const { return FPrinterName; }

    // Returns Change at once when work is pending and the server is not known to be down, without
    // touching FChange. Otherwise it waits for the stop event (index 0) or FChange (index 1).
    // While FServerDown is set, pending flags alone do not return Change, so the caller does not
    // spin against an unreachable server until ServerBack sets FChange.
    TWaitResult Wait(std::chrono::milliseconds Timeout, TEvent& StopEvent) override {
        {
            std::lock_guard Lock(FMutex);
            if (!FServerDown && (FDiscarded || FPrinterDirty || !FDirty.empty())) return TWaitResult::Change;
        }
        switch (TEvent::WaitForAny({&StopEvent, &FChange}, Timeout)) {
            case 0:
                return TWaitResult::Stop;
            case 1:
                return TWaitResult::Change;
            default:
                return TWaitResult::Timeout;
        }
    }

    // FullRefresh picks Refresh, otherwise the gathered changes. A server-unavailable error
    // becomes an empty batch: the notification is marked down and discarded, and the hub is told,
    // so that its next answered pull calls ServerBack. Any other error propagates.
    TNotifyBatch Next(bool FullRefresh) override {
        try {
            return FullRefresh ? Refresh() : Changes();
        } catch (const ESpoolerError& E) {
            if (!IsServerUnavailable(E)) throw;
            // Everything is read again once the server answers again.
            {
                std::lock_guard Lock(FMutex);
                FServerDown = true;
                FDiscarded = true;
            }
            FShared->Hub.ClientLostServer();
            return TNotifyBatch();
        }
    }

    // ---- called by the hub, under its lock ----
    void OnJobEvent(uint32_t JobId, bool Created, uint32_t CreatedStatus) {
        {
            // Repeated events for one job collapse into one set entry, so Changes reads the job
            // once; a status is kept only from a job-created event.
            std::lock_guard Lock(FMutex);
            FDirty.insert(JobId);
            if (Created) FCreated[JobId] = CreatedStatus;
        }
        FChange.Set();
    }
    // Called for any printer-* event of this queue; Changes then reads the queue again and reports
    // whether it is paused.
    void OnPrinterEvent() {
        {
            std::lock_guard Lock(FMutex);
            FPrinterDirty = true;
        }
        FChange.Set();
    }
    // Called by the hub for a new or lost subscription, a gap or a failed pull; the next Changes
    // batch carries the discarded flag.
    void MarkDiscarded() {
        {
            std::lock_guard Lock(FMutex);
            FDiscarded = true;
        }
        FChange.Set();
    }
    // The queue's jobs as the whole server's list shows them (ID, state and
    // times only). Jobs not yet reported finished, and finished ones the
    // window still covers that were never reported, are read again; the
    // thread is woken only when there is such a job.
    void OnServerJobs(const std::vector<const TCupsJobValues*>& Jobs) {
        bool Dirty = false;
        {
            std::lock_guard Lock(FMutex);
            const std::time_t Since = FinishedSince();
            for (const TCupsJobValues* Job : Jobs) {
                // Example: with Since = 1000, a finished job created at 900 and completed at 950
                // is skipped; one completed at 1005 is still read.
                if (Job->Final() && Job->Created < Since && Job->Completed < Since) continue;
                // A job already reported final under the same creation time has nothing new; a
                // reused number with another creation time is read.
                if (auto Reported = FReportedFinal.find(Job->JobId);
                    Reported != FReportedFinal.end() && Reported->second == Job->Created)
                    continue;
                // Only a newly inserted number counts, so a job already pending does not wake the
                // thread again.
                Dirty |= FDirty.insert(Job->JobId).second;
            }
        }
        if (Dirty) FChange.Set();
    }
    // Does nothing unless Next saw the server unavailable; otherwise it clears the down state,
    // asks for a full read and wakes Wait.
    void ServerBack() {
        {
            std::lock_guard Lock(FMutex);
            if (!FServerDown) return;
            FServerDown = false;
            FDiscarded = true;
        }
        FChange.Set();
    }

private:
    // The queue is read before the jobs, and FQueue and FCaughtUp change only after ReadJobs
    // succeeded, so a failed first refresh keeps the catch-up range for the next try.
    TNotifyBatch Refresh() {
        TCupsQueueInfo Queue = ReadQueueInfo(FPrinterName);
        // The first refresh that reaches the server also reports the jobs
        // that finished while nobody was watching.
        TLookBack LookBack;
        LookBack.Since = FinishedSince();
        if (!FCaughtUp) {
            // An earlier catch-up time widens the range; a catch-up Since of 0 keeps the window's
            // start.
            if (FCatchUp.Since > 0) LookBack.Since = std::min(LookBack.Since, FCatchUp.Since);
            LookBack.AfterJob = FCatchUp.AfterJob;
            LookBack.Floor = FCatchUp.Floor;
        }
        std::vector<TCupsJobValues> Jobs = ReadJobs(FPrinterName, LookBack);
        FCaughtUp = true;
        FQueue = std::move(Queue);
        TNotifyBatch Batch;
        // Every job of the queue: in full when it was never reported, otherwise
        // what changed since it was (re-sending names of a job queued for long
        // would make the recorder start a second row for it).
        for (const TCupsJobValues& Job : Jobs) {
            auto Last = FLast.find(Job.JobId);
            // Finished jobs already reported final under the same creation time are skipped; for
            // the others, Report sends every field of an unknown job and only the differences of a
            // known one.
            if (Last != FLast.end() && Last->second.Final && Last->second.Created == Job.Created) continue;
            Report(Job, Batch, false, std::nullopt);
        }
        Prune();
        return Batch;
    }

    // Swaps the pending sets and flags out under the lock, so events that arrive during the server
    // reads land in fresh sets for the next call.
    TNotifyBatch Changes() {
        std::set<uint32_t> Dirty;
        std::map<uint32_t, uint32_t> Created;
        bool Discarded, PrinterDirty;
        {
            std::lock_guard Lock(FMutex);
            Dirty.swap(FDirty);
            Created.swap(FCreated);
            Discarded = FDiscarded;
            PrinterDirty = FPrinterDirty;
            FDiscarded = FPrinterDirty = false;
        }
        TNotifyBatch Batch;
        if (Discarded) Batch.Flags |= PRINTER_NOTIFY_INFO_DISCARDED;
        if (PrinterDirty) {
            // Also finds out when the queue was deleted.
            FQueue = ReadQueueInfo(FPrinterName);
            // One printer status entry with id 0: PRINTER_STATUS_PAUSED when the queue is stopped,
            // else 0.
            Batch.Entries.push_back(
                TNotifyEntry::Num(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS, 0,
                                  FQueue.PrinterState == IPP_PSTATE_STOPPED ? PRINTER_STATUS_PAUSED : 0));
        }
        // Each dirty job is read by number from the whole server; a job the server no longer
        // knows, or one whose record names another queue, is skipped.
        for (uint32_t JobId : Dirty) {
            TCupsJobValues Job;
            try {
                Job = ReadJob(JobId);
            } catch (const ESpoolerError& E) {
                if (E.Code() == IPP_STATUS_ERROR_NOT_FOUND) continue;  // gone from the server
                throw;
            }
            if (!SameQueue(Job.PrinterName, FPrinterName)) continue;
            std::optional<uint32_t> CreatedStatus;
            // Present only when the job-created event marked the job as spooling; otherwise it
            // holds 0 or is absent.
            if (auto It = Created.find(JobId); It != Created.end()) CreatedStatus = It->second;
            Report(Job, Batch, false, CreatedStatus);
        }
        Prune();
        return Batch;
    }

    // Entries for the job's fields; all of them, or only the changed ones.
    void Report(const TCupsJobValues& Job, TNotifyBatch& Batch, bool Full,
                std::optional<uint32_t> CreatedStatus) {
        // Builds the job's current TReported and compares it with FLast when the same number and
        // creation time were reported before. It appends one entry per field that differs, or for
        // every field when the job is unknown. FLast then holds the new state, and FReportedFinal
        // mirrors finality for the hub's resync.
        auto Found = FLast.find(Job.JobId);
        // A number the server gave again (it lost its job files) is another job.
        const bool Known = Found != FLast.end() && Found->second.Created == Job.Created;
        if (!Known) Full = true;
        TReported Now;
        Now.UserName = Job.UserName;
        Now.MachineName = Job.MachineName;
        Now.Document = Job.Document;
        Now.StatusText = Job.StateMessage;
        Now.PagesPrinted = Job.PagesPrinted();
        // The total may be unknown; then no total entry is sent.
        Now.TotalPages = FShared->Totals.Total(Job);
        Now.Status = Job.StatusBits();
        Now.DevMode = DevModeOf(Job, FQueue);
        Now.Final = Job.Final();
        Now.Created = Job.Created;
        {
            std::lock_guard Lock(FMutex);
            // Final jobs are recorded with their creation time so OnServerJobs can skip them; a
            // job no longer final is dropped there, so resyncs read it again.
            if (Now.Final)
                FReportedFinal[Job.JobId] = Job.Created;
            else
                FReportedFinal.erase(Job.JobId);
        }
        // For an unknown job, Was is Now itself; Full is true then, so no comparison decides
        // anything.
        const TReported& Was = Known ? Found->second : Now;
        const uint32_t Id = Job.JobId;
        auto& Out = Batch.Entries;
        // Every report says which job it is: number and creation time.
        if (Job.Created > 0)
            Out.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SUBMITTED, Id,
                                            static_cast<uint32_t>(Job.Created)));
        // The moment of creation, documents still to come: seen by the pause rule.
        if (CreatedStatus && *CreatedStatus == JOB_STATUS_SPOOLING && Now.Status != JOB_STATUS_SPOOLING &&
            !Now.Final)
            Out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, Id, JOB_STATUS_SPOOLING));
        // Example: a known job whose printed pages went from 2 to 3, with nothing else changed,
        // yields the submitted entry and one pages-printed entry.
        if (Full || Now.UserName != Was.UserName)
            Out.push_back(TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, Id, Now.UserName));
        if (Full || Now.MachineName != Was.MachineName)
            Out.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_MACHINE_NAME, Id, Now.MachineName));
        if (Full || Now.Document != Was.Document)
            Out.push_back(TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, Id, Now.Document));
        if (Full || !(Now.DevMode == Was.DevMode)) Out.push_back(TNotifyEntry::Dev(Id, Now.DevMode));
        // Sent only while a total is known; a total that becomes unknown sends nothing.
        if (Now.TotalPages && (Full || Now.TotalPages != Was.TotalPages))
            Out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_TOTAL_PAGES, Id, *Now.TotalPages));
        if (Full || Now.PagesPrinted != Was.PagesPrinted)
            Out.push_back(
                TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, Id, Now.PagesPrinted));
        if (Full || Now.Status != Was.Status)
            Out.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, Id, Now.Status));
        if (Full || Now.StatusText != Was.StatusText)
            Out.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS_STRING, Id, Now.StatusText));
        // Stored after every comparison, since Was may refer to the very FLast entry being
        // replaced.
        FLast[Id] = std::move(Now);
    }

    // Finished jobs created before this are no longer looked at.
    std::time_t FinishedSince() const { return std::max(FOpenTime, std::time(nullptr) - FinishedJobWindow); }

    // Keeps the memory of reported jobs bounded: finished jobs outside the
    // window are no longer needed.
    void Prune() {
        // Below 1000 remembered jobs nothing is pruned; above that, finished jobs created before
        // the limit are forgotten in FLast, Totals and FReportedFinal.
        if (FLast.size() < 1000) return;
        // Example: at now = 10000, Limit = 10000 - 3600 - 60 = 6340; a final job created at 6000
        // goes, one created at 7000 stays. The extra minute keeps entries a little past
        // FinishedSince.
        const std::time_t Limit = std::time(nullptr) - FinishedJobWindow - 60;
        for (auto It = FLast.begin(); It != FLast.end();) {
            if (It->second.Final && It->second.Created < Limit) {
                FShared->Totals.Forget(It->first, It->second.Created);
                {
                    // Locked only for FReportedFinal, which the hub's thread reads in
                    // OnServerJobs.
                    std::lock_guard Lock(FMutex);
                    FReportedFinal.erase(It->first);
                }
                It = FLast.erase(It);
            } else {
                ++It;
            }
        }
    }

    std::shared_ptr<TCupsShared> FShared;
    std::string FPrinterName;
    // The queue as last read; DevModeOf uses it, and Changes reports its state.
    TCupsQueueInfo FQueue;
    std::time_t FOpenTime = 0;
    TLookBack FCatchUp;  // empty: only jobs finished after the opening
    // Set after the first successful Refresh; the catch-up range applies only before that.
    bool FCaughtUp = false;
    // What was last reported for each job number; only Next's calls touch it.
    std::map<uint32_t, TReported> FLast;

    // Guards the fields below, which the hub's thread also writes.
    std::mutex FMutex;
    std::set<uint32_t> FDirty;
    // Job number mapped to the status taken from its job-created event.
    std::map<uint32_t, uint32_t> FCreated;
    // Jobs reported finished, with their creation time (a copy of what FLast
    // says, for the hub).
    std::map<uint32_t, std::time_t> FReportedFinal;
    // A first Next(false) returns the discarded flag, which asks for a full refresh.
    bool FDiscarded = true;  // the start of monitoring reads everything
    bool FPrinterDirty = false;
    // Set when Next saw the server unavailable; ServerBack clears it.
    bool FServerDown = false;
    TEvent FChange;
};

// ---- hub ----

void TCupsHub::Register(TCupsNotification* Client) {
    // FThreadMutex orders starting and stopping against Unregister; FMutex is held only for the
    // lists, so the hub's thread can keep dispatching.
    std::lock_guard ThreadLock(FThreadMutex);
    {
        std::lock_guard Lock(FMutex);
        FClients.push_back(Client);
        // Several notifications on one queue share one FByQueue entry, and each is woken by that
        // queue's events.
        FByQueue[Client->PrinterName()].push_back(Client);
    }
    // Starts a thread only when none runs, such as for the first client or after the last one
    // left.
    if (!FThread.joinable()) {
        FStop.Reset();
        FThread = std::thread([this] { Run(); });
    }
}

void TCupsHub::Unregister(TCupsNotification* Client) {
    std::lock_guard ThreadLock(FThreadMutex);
    bool Empty;
    {
        std::lock_guard Lock(FMutex);
        FClients.erase(std::remove(FClients.begin(), FClients.end(), Client), FClients.end());
        auto Queue = FByQueue.find(Client->PrinterName());
        if (Queue != FByQueue.end()) {
            auto& Same = Queue->second;
            Same.erase(std::remove(Same.begin(), Same.end(), Client), Same.end());
            // Empty queue entries are dropped, so Dispatch and Resync stop looking at them.
            if (Same.empty()) FByQueue.erase(Queue);
        }
        Empty = FClients.empty();
    }
    // Joined after FMutex is released: the thread takes FMutex in Dispatch, Resync and DiscardAll,
    // and joining while holding it could deadlock.
    if (Empty && FThread.joinable()) {
        FStop.Set();
        FThread.join();
    }
}

void TCupsHub::StopThread() {
    // The same stop and join as the last Unregister, for a hub destroyed while its thread still
    // runs.
    std::lock_guard ThreadLock(FThreadMutex);
    if (FThread.joinable()) {
        FStop.Set();
        FThread.join();
    }
}

// Thread body: starts with no subscription, pulls once per PollInterval until FStop is set, and
// cancels the subscription on the way out. Any exception from a pull marks the server lost and
// every client discarded, and the loop carries on.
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

// Creates the server-wide pull subscription for the configured events and lease, and restarts
// sequence numbering at 1. A response without an id returns false, and Poll skips that round.
bool TCupsHub::Subscribe() {
    std::vector<const char*> Events;
    // The pointers stay valid while FOptions lives, which covers the whole request.
    for (const std::string& Event : FOptions.Events) Events.push_back(Event.c_str());
    TIppPtr Request = NewIppRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(Request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddStrings(Request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events",
                  static_cast<int>(Events.size()), nullptr, Events.data());
    ippAddInteger(Request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  FOptions.LeaseSeconds);
    TIppPtr Response = DoIppRequest(std::move(Request));
    FSubscriptionId = IppInt(Response.get(), "notify-subscription-id", 0);
    FNextSequence = 1;
    FLastRenew = std::chrono::steady_clock::now();
    return FSubscriptionId != 0;
}

// Extends the lease under the same id; it is called outside Poll's try, so a failure reaches Run's
// handler.
void TCupsHub::Renew() {
    TIppPtr Request = NewIppRequest(IPP_OP_RENEW_SUBSCRIPTION);
    ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                  FSubscriptionId);
    ippAddInteger(Request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  FOptions.LeaseSeconds);
    DoIppRequest(std::move(Request));
    FLastRenew = std::chrono::steady_clock::now();
}

// Best effort on thread exit: errors are ignored, and the id is cleared either way.
void TCupsHub::CancelSubscription() {
    if (FSubscriptionId == 0) return;
    try {
        TIppPtr Request = NewIppRequest(IPP_OP_CANCEL_SUBSCRIPTION);
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                      FSubscriptionId);
        DoIppRequest(std::move(Request));
    } catch (const ESpoolerError&) {
        // The lease ends it anyway.
    }
    FSubscriptionId = 0;
}

// Marks every registered client discarded under FMutex.
void TCupsHub::DiscardAll() {
    std::lock_guard Lock(FMutex);
    for (TCupsNotification* Client : FClients) Client->MarkDiscarded();
}

// One round: subscribe or renew, pull the events after FNextSequence, wake clients that lost the
// server, parse and dispatch the events in order, then run a resync when its interval has passed.
void TCupsHub::Poll() {
    const auto Now = std::chrono::steady_clock::now();
    if (FSubscriptionId == 0) {
        if (!Subscribe()) return;
        // Events before the subscription are unknown: read everything.
        DiscardAll();
    } else if (Now - FLastRenew > std::chrono::seconds(std::max(1, FOptions.LeaseSeconds / 3))) {
        // Renews once a third of the lease has passed, but at most once a second: with 300
        // seconds, after 100.
        Renew();
    }
    TIppPtr Response;
    try {
        TIppPtr Request = NewIppRequest(IPP_OP_GET_NOTIFICATIONS);
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                      FSubscriptionId);
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                      FNextSequence);
        // With notify-wait off, the server answers at once instead of holding the request open.
        ippAddBoolean(Request.get(), IPP_TAG_OPERATION, "notify-wait", 0);
        Response = DoIppRequest(std::move(Request));
    } catch (const ESpoolerError& E) {
        if (E.Code() == IPP_STATUS_ERROR_NOT_FOUND) {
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
        std::lock_guard Lock(FMutex);
        for (TCupsNotification* Client : FClients) {
            Client->ServerBack();
            // After a failed pull, every client reads everything, not only those that saw the
            // error themselves.
            if (FServerLost) Client->MarkDiscarded();
        }
        FServerLost = false;
    }
    // Events, one attribute group each.
    std::vector<TEventInfo> Events;
    TEventInfo Current;
    bool InEvent = false;
    // One event's attributes share the event-notification group; any other group or a nameless
    // separator closes the event being collected.
    for (ipp_attribute_t* Attr = ippFirstAttribute(Response.get()); Attr;
         Attr = ippNextAttribute(Response.get())) {
        const char* Name = ippGetName(Attr);
        if (ippGetGroupTag(Attr) != IPP_TAG_EVENT_NOTIFICATION || !Name) {
            if (InEvent) Events.push_back(std::move(Current));
            Current = TEventInfo();
            InEvent = false;
            continue;
        }
        InEvent = true;
        const std::string N = Name;
        if (N == "notify-sequence-number")
            Current.Sequence = ippGetInteger(Attr, 0);
        else if (N == "notify-subscribed-event")
            Current.Event = ippGetString(Attr, 0, nullptr) ? ippGetString(Attr, 0, nullptr) : "";
        else if (N == "printer-name")
            Current.PrinterName = ippGetString(Attr, 0, nullptr) ? ippGetString(Attr, 0, nullptr) : "";
        else if (N == "notify-job-id")
            Current.JobId = static_cast<uint32_t>(ippGetInteger(Attr, 0));
        else if (N == "job-state")
            Current.JobState = ippGetInteger(Attr, 0);
        else if (N == "job-state-reasons") {
            // Every value of the reasons is kept, for Dispatch's held-for-documents and incoming
            // checks.
            for (int I = 0; I < ippGetCount(Attr); ++I)
                if (const char* R = ippGetString(Attr, I, nullptr)) Current.JobReasons.emplace_back(R);
        }
    }
    // The last event has no separator after it.
    if (InEvent) Events.push_back(std::move(Current));

    bool Gap = false;
    for (const TEventInfo& Event : Events) {
        // Numbers below FNextSequence are skipped as already delivered.
        if (Event.Sequence < FNextSequence) continue;
        if (Event.Sequence > FNextSequence) Gap = true;  // the server dropped events (its buffer is limited)
        // Example: expecting 5 and getting 7 and 8 sets Gap and leaves FNextSequence at 9.
        FNextSequence = Event.Sequence + 1;
        Dispatch(Event);
    }
    // A gap makes every client read everything, not only the queues of the events seen.
    if (Gap) DiscardAll();
    // Measured from this pull's start time; the first resync comes one interval after Run began.
    if (Now - FLastResync > FOptions.ResyncInterval) {
        FLastResync = Now;
        Resync();
    }
}

void TCupsHub::Resync() {
    // Events missed without a gap in their numbers are caught here: one
    // request lists every job of the server, and each queue's notification
    // reads again only those of its jobs it has not seen finish. Printer
    // changes come as events; a lost subscription or a gap makes every
    // queue read everything anyway.
    const std::vector<TCupsJobValues> Jobs = ReadServerJobs();
    // Jobs grouped by the server's printer name, without letter case; the pointers point into
    // Jobs, which lives until this call returns.
    TByQueue<const TCupsJobValues*> ByQueue;
    for (const TCupsJobValues& Job : Jobs)
        if (Job.JobId != 0) ByQueue[Job.PrinterName].push_back(&Job);
    // Locked only after the server read, so the request does not hold up Register or Dispatch.
    std::lock_guard Lock(FMutex);
    for (const auto& [queue, queueJobs] : ByQueue) {
        auto Clients = FByQueue.find(queue);
        // Queues that nobody watches are ignored.
        if (Clients == FByQueue.end()) continue;
        for (TCupsNotification* Client : Clients->second) Client->OnServerJobs(queueJobs);
    }
}

void TCupsHub::Dispatch(const TEventInfo& Event) {
    // A job-* event needs a job number; printer-* events are those not already taken as job
    // events, and any other event is dropped.
    const bool JobEvent = Event.Event.rfind("job-", 0) == 0 && Event.JobId != 0;
    const bool PrinterEvent = !JobEvent && Event.Event.rfind("printer-", 0) == 0;
    if (!JobEvent && !PrinterEvent) return;
    const bool Created = JobEvent && Event.Event == "job-created";
    uint32_t Status = 0;
    // A created job counts as spooling when it is held with job-hold-until-specified or has
    // job-incoming; otherwise the status stays 0 and Report adds no spooling entry.
    if (Created) {
        const bool HeldForDocuments = Event.JobState == IPP_JSTATE_HELD &&
                                      std::find(Event.JobReasons.begin(), Event.JobReasons.end(),
                                                "job-hold-until-specified") != Event.JobReasons.end();
        const bool Incoming = std::find(Event.JobReasons.begin(), Event.JobReasons.end(), "job-incoming") !=
                              Event.JobReasons.end();
        if (HeldForDocuments || Incoming) Status = JOB_STATUS_SPOOLING;
    }
    auto Deliver = [&](TCupsNotification* Client) {
        if (JobEvent)
            Client->OnJobEvent(Event.JobId, Created, Status);
        else
            Client->OnPrinterEvent();
    };
    std::lock_guard Lock(FMutex);
    // An event with no printer name reaches every client.
    if (Event.PrinterName.empty()) {
        for (TCupsNotification* Client : FClients) Deliver(Client);
        return;
    }
    auto Queue = FByQueue.find(Event.PrinterName);
    if (Queue == FByQueue.end()) return;
    for (TCupsNotification* Client : Queue->second) Deliver(Client);
}

// ---- printer ----

class TCupsPrinter : public ISpoolerPrinter {
public:
    // An empty name is refused as not found before any request. Otherwise the server's own
    // printer-name for the queue becomes FName, falling back to the given name when the answer
    // lacks it.
    TCupsPrinter(std::shared_ptr<TCupsShared> Shared, const std::string& Name) : FShared(std::move(Shared)) {
        if (Name.empty())
            throw ESpoolerError(IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.");
        TIppPtr Request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Name);
        IppRequestAttributes(Request.get(), {"printer-name"});
        TIppPtr Response = DoIppRequest(std::move(Request));
        FName = IppString(Response.get(), "printer-name", Name);
    }

    const std::string& Name() const override { return FName; }

    // A missing printer-state reads as idle, so only a stopped queue maps to paused.
    uint32_t GetStatus() override {
        TIppPtr Request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, FName);
        IppRequestAttributes(Request.get(), {"printer-state"});
        TIppPtr Response = DoIppRequest(std::move(Request));
        return IppInt(Response.get(), "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED
                   ? PRINTER_STATUS_PAUSED
                   : 0;
    }

    // Unknown commands throw before any request is sent.
    void SetPrinter(uint32_t Command) override {
        ipp_op_t Op;
        switch (Command) {
            case PRINTER_CONTROL_PAUSE:
                Op = IPP_OP_PAUSE_PRINTER;
                break;
            case PRINTER_CONTROL_RESUME:
                Op = IPP_OP_RESUME_PRINTER;
                break;
            case PRINTER_CONTROL_PURGE:
                // Cancels every job but keeps the history (Purge-Jobs would erase it).
                Op = IPP_OP_CANCEL_JOBS;
                break;
            default:
                throw ESpoolerError(IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED,
                                    "Unknown printer control command");
        }
        DoIppRequest(NewIppRequest(Op, FName));
    }

    void SetJob(uint32_t JobId, uint32_t Command) override {
        ipp_op_t Op;
        switch (Command) {
            case JOB_CONTROL_PAUSE:
                Op = IPP_OP_HOLD_JOB;
                break;
            case JOB_CONTROL_RESUME:
                Op = IPP_OP_RELEASE_JOB;
                break;
            case JOB_CONTROL_RESTART:
                Op = IPP_OP_RESTART_JOB;
                break;
            case JOB_CONTROL_CANCEL:
            // Both map to Cancel-Job.
            case JOB_CONTROL_DELETE:
                Op = IPP_OP_CANCEL_JOB;
                break;
            default:
                throw ESpoolerError(IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED, "Unknown job control command");
        }
        // Only jobs of this queue are touched through its handle.
        const TCupsJobValues Job = ReadJob(JobId);
        if (!SameQueue(Job.PrinterName, FName))
            throw ESpoolerError(IPP_STATUS_ERROR_NOT_FOUND,
                                "Job #" + std::to_string(JobId) + " does not exist.");
        TIppPtr Request = NewIppRequest(Op, FName);
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(JobId));
        DoIppRequest(std::move(Request));
    }

    std::vector<TSpoolerJobInfo> EnumJobs() override {
        std::vector<TSpoolerJobInfo> Result;
        uint32_t Position = 0;
        // Positions count from 1, in the order ReadJobs returns the jobs.
        for (const TCupsJobValues& Job : ReadJobs(FName))
            Result.push_back(JobInfoOf(Job, FShared->Totals.Total(Job), ++Position));
        return Result;
    }

    std::unique_ptr<ISpoolerNotification> OpenNotification() override {
        // An empty look-back: only jobs finished after opening are reported.
        return OpenNotification(TLookBack());
    }
    std::unique_ptr<ISpoolerNotification> OpenNotification(const TLookBack& LookBack) override {
        return std::make_unique<TCupsNotification>(FShared, FName, LookBack);
    }

private:
    std::shared_ptr<TCupsShared> FShared;
    std::string FName;
};

// Owns the shared state; every printer it opens and each printer's notifications hold the same
// TCupsShared, so one hub serves them all.
class TCupsSpooler : public ISpooler {
public:
    explicit TCupsSpooler(const TCupsSpoolerOptions& Options)
        : FShared(std::make_shared<TCupsShared>(Options)) {}

    std::unique_ptr<ISpoolerPrinter> OpenPrinter(const std::string& Name) override {
        return std::make_unique<TCupsPrinter>(FShared, Name);
    }

    std::vector<std::string> EnumPrinterNames() override {
        // Asks the server for all printers on behalf of the current CUPS user; a not-found answer
        // means no printers and gives an empty list.
        TIppPtr Request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
        ippAddString(Request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        IppRequestAttributes(Request.get(), {"printer-name"});
        std::vector<std::string> Names;
        TIppPtr Response;
        try {
            Response = DoIppRequest(std::move(Request));
        } catch (const ESpoolerError& E) {
            if (E.Code() == IPP_STATUS_ERROR_NOT_FOUND) return Names;  // no printers at all
            throw;
        }
        // Names are collected in the server's order; values without a string are skipped.
        for (ipp_attribute_t* Attr = ippFindAttribute(Response.get(), "printer-name", IPP_TAG_NAME); Attr;
             Attr = ippFindNextAttribute(Response.get(), "printer-name", IPP_TAG_NAME))
            if (const char* Name = ippGetString(Attr, 0, nullptr)) Names.emplace_back(Name);
        return Names;
    }

    // Codes are the positions 1..n in the queue's media-supported list, in the same order as
    // GetPaperSizes; three media give 1, 2, 3. Any spooler error gives an empty list.
    std::vector<uint16_t> GetPaperCodes(const std::string& PrinterName) override {
        std::vector<uint16_t> Codes;
        try {
            const TCupsQueueInfo Info = ReadQueueInfo(PrinterName);
            for (size_t I = 0; I < Info.MediaSupported.size(); ++I)
                Codes.push_back(static_cast<uint16_t>(I + 1));
        } catch (const ESpoolerError&) {
            // No papers known.
        }
        return Codes;
    }

    std::vector<TPaperSize> GetPaperSizes(const std::string& PrinterName) override {
        std::vector<TPaperSize> Sizes;
        try {
            for (const std::string& Media : ReadQueueInfo(PrinterName).MediaSupported)
                Sizes.push_back(MediaSize(Media));
        } catch (const ESpoolerError&) {
            // No papers known.
        }
        return Sizes;
    }

private:
    std::shared_ptr<TCupsShared> FShared;
};

}  // namespace

// Each call makes a separate spooler with its own hub and subscription.
std::shared_ptr<ISpooler> CreateCupsSpooler(const TCupsSpoolerOptions& Options) {
    return std::make_shared<TCupsSpooler>(Options);
}
