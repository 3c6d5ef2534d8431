/*
 * Answers the CUPS backend's two calls for each job and keeps the quota store in step with CUPS.
 * Decide reads the queue's policy from the gate folder, checks the job with CUPS, counts its pages
 * from the document, prices them with the printer's rates and reserves the cost. The reservation
 * goes to the central balances when the settings name a central store, else to the local
 * TQuotaStore. Its ID is returned as the ticket. Finished later settles or releases that ticket,
 * or, for ticket 0, charges what CUPS counted. Reconcile repairs reservations left open across a
 * restart. Central() caches one TCentralBalances per set of central settings, guarded by
 * FCentralMutex.
 */
#include "GateDecisions.h"

#include <cups/cups.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "CentralBalances.h"
#include "CentralOptions.h"
#include "CommonDateTime.h"
#include "CupsIpp.h"
#include "CupsJobs.h"
#include "DocumentCounter.h"
#include "GateQueues.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "Settings.h"
#include "Spooler.h"
#include "UserGroups.h"

namespace {

// Documents above this are not counted (the queue's counting-failure policy
// decides): the document is read into memory to be counted.
constexpr size_t MaxCountedBytes = size_t{256} << 20;

// What the database counts as large paper: above A4's area in square millimetres.
constexpr int64_t LargePaperArea = 62370;

// Logger may be null, and then warnings are dropped.
void LogWarning(const std::string& Text) {
    if (Logger) Logger->LogWarning(Text);
}

// Ticket 0 means nothing was reserved; Finished then charges from CUPS's count instead of
// settling.
TGateAnswer Allowed(uint64_t Ticket) { return TGateAnswer{TGateVerdict::Allow, "", Ticket}; }
TGateAnswer Denied(std::string Reason) { return TGateAnswer{TGateVerdict::Deny, std::move(Reason), 0}; }

// "auto" is priced as colour. When both the job's and the queue's modes are empty, the job is not
// colour.
bool ColorJob(const TCupsJobValues& Job, const TCupsQueueInfo& Queue) {
    const std::string& Mode = Job.ColorMode.empty() ? Queue.ColorModeDefault : Job.ColorMode;
    return Mode == "color" || Mode == "auto";
}

// Example: A4 is 2100 × 2970 tenths, and 6237000 / 100 = 62370, which is not greater than the
// limit, so A4 is not large. A3, at 2970 × 4200, gives 124740 and is large.
bool LargePaper(const TCupsJobValues& Job, const TCupsQueueInfo& Queue) {
    const TPaperSize Size = MediaSize(Job.Media.empty() ? Queue.MediaDefault : Job.Media);
    // Tenths of a millimetre to square millimetres.
    return int64_t{Size.Width} * Size.Height / 100 > LargePaperArea;
}

// __builtin_mul_overflow returns true when the exact product does not fit in Raw. The
// EConvertError is not an ESQLiteException, so Decide does not turn it into the down-policy
// answer.
TCurrency Times(TCurrency PerPage, int64_t Pages) {
    int64_t Raw = 0;
    if (__builtin_mul_overflow(PerPage.Raw(), Pages, &Raw))
        throw EConvertError("The job's cost is out of range");
    return TCurrency::FromRaw(Raw);
}

// The queue's defaults; without them (CUPS did not answer) the job's own
// settings count.
TCupsQueueInfo QueueDefaults(const std::string& Queue) {
    // An empty TCupsQueueInfo has empty defaults, so ColorJob, LargePaper and the sides option
    // fall back to the job's own values.
    try {
        return ReadQueueInfo(Queue);
    } catch (const ESpoolerError&) {
        return TCupsQueueInfo();
    }
}

// What the sides cost on the printer; nothing on a queue that is not monitored.
TCurrency JobCost(const std::optional<TGatePrinter>& Printer, const TCupsJobValues& Job,
                  const TCupsQueueInfo& Queue, bool Duplex, int64_t Sides) {
    // Sides is the number of printed sides, so a duplex job pays the per-page price, duplex rate
    // included, on every side.
    if (!Printer) return TCurrency();
    return Times(GatePagePrice(Printer->Costs, ColorJob(Job, Queue), Duplex, LargePaper(Job, Queue)), Sides);
}

}  // namespace

// An empty variable counts as unset.
std::string ServiceGateFolder() {
    // The backend reads the same variable (a print server's SetEnv gives it).
    const char* Folder = std::getenv("QUORVEL_GATE_DIR");
    return Folder && *Folder ? std::string(Folder) : DataFolder + "/gate";
}

// The rates add per page. Example: base 0.10 plus colour 0.20 plus large 0.05 gives 0.35 a page;
// the duplex rate is added the same way.
TCurrency GatePagePrice(const TCosts& Costs, bool Color, bool Duplex, bool Large) {
    TCurrency Price = Costs.BaseCost;
    if (Color) Price = Price + Costs.ColorCost;
    if (Duplex) Price = Price + Costs.DuplexCost;
    if (Large) Price = Price + Costs.LargeCost;
    return Price;
}

TGateDecisions::TGateDecisions(TSQLiteDBEx& Database, std::string GateFolder,
                               TGatePrinterLookup PrinterOfQueue)
    : FStore(Database), FFolder(std::move(GateFolder)), FPrinterOfQueue(std::move(PrinterOfQueue)) {}

// Both handlers capture this, so this object must outlive every use of the returned TGateHandlers.
TGateHandlers TGateDecisions::Handlers() {
    return TGateHandlers{[this](const TGateRequest& Request) { return Decide(Request); },
                         [this](const TGateOutcome& Outcome) { Finished(Outcome); }};
}

TGateAnswer TGateDecisions::Decide(const TGateRequest& Request) {
    // The policies are read again for every request, so a changed policy file applies to the next
    // job. A queue without an entry gets a default TGatePolicy.
    const TGatePolicies Policies = ReadGatePolicies(FFolder);
    const auto Found = Policies.Queues.find(Request.Queue);
    const TGatePolicy Policy = Found == Policies.Queues.end() ? TGatePolicy{} : Found->second;
    // Only ESQLiteException is mapped to the down-policy; any other exception leaves Decide.
    try {
        return DecideJob(Request, Policy);
    } catch (const ESQLiteException& E) {
        // The database is locked or full: nothing was reserved (the store's
        // transaction is whole or absent); the queue's policy for a service
        // that cannot decide applies.
        return DownAnswer(Policy, E.what());
    }
}

TGateAnswer TGateDecisions::DecideJob(const TGateRequest& Request, const TGatePolicy& Policy) {
    const std::string JobText = "job " + std::to_string(Request.JobID);
    TCupsJobValues Job;
    try {
        // A job CUPS does not know is always refused, whatever the queue's down-policy says.
        Job = ReadJob(Request.JobID);
    } catch (const ESpoolerError& E) {
        LogWarning("Quota gate: " + JobText + " of queue " + Request.Queue +
                   " is not known to CUPS: " + E.what());
        return Denied("Quota check failed: the print server does not know " + JobText);
    }
    // The job must be the one printing on this queue: a request naming
    // another queue's job (or a number CUPS gave again) is refused.
    if (Job.PrinterName != Request.Queue || Job.Final()) {
        LogWarning("Quota gate: " + JobText + " is not printing on queue " + Request.Queue);
        return Denied("Quota check failed: " + JobText + " is not printing on this queue");
    }
    const std::optional<TGatePrinter> Printer = FPrinterOfQueue(Request.Queue);
    const TCupsQueueInfo Queue = QueueDefaults(Request.Queue);

    // Pages stays empty when no document comes back within MaxCountedBytes or the counter cannot
    // count it.
    std::optional<uint32_t> Pages;
    if (const auto Data = FetchJobDocument(Request.JobID, MaxCountedBytes))
        Pages = CountDocumentPages(*Data, Job.DocumentFormat,
                                   TextLayoutFromOptions(Request.Options, Queue.MediaDefault));
    // Allowed with ticket 0: Finished charges the job through ChargeWhatCupsCounted once it has
    // printed successfully.
    if (!Pages) {
        if (Policy.CountFailure == TGateCountFailurePolicy::Deny)
            return Denied("Quota check failed: the pages of this document cannot be counted");
        // Printed, and charged with what CUPS counted once it has printed.
        return Allowed(0);
    }
    // The queue's default sides come first: the job's own option wins.
    const std::string Options =
        (Queue.SidesDefault.empty() ? std::string() : "sides=" + Queue.SidesDefault + " ") + Request.Options;
    const TPrintLayout Layout = LayoutFromOptions(Request.Copies, Options);
    // Amount.Pages is the sides to print for every copy, and both the quota check and the price
    // use it.
    const TJobAmount Amount = AmountFor(*Pages, Layout);

    TGateCharge Charge;
    Charge.User = Request.User;
    Charge.Groups = UserGroups(Request.User);
    Charge.PrinterID = Printer ? Printer->PrinterID : 0;
    // The key includes CUPS's creation time, so a reused job number makes a different key;
    // Reconcile compares that time.
    Charge.Key = TGateJobKey{Charge.PrinterID, Request.JobID, UnixToDateTime(Job.Created)};
    Charge.Pages = Amount.Pages;
    Charge.Cost = JobCost(Printer, Job, Queue, Layout.Duplex, Amount.Pages);
    const std::shared_ptr<TCentralBalances> Site = Central();
    const TQuotaVerdict Verdict = Site ? Site->Reserve(FStore, Charge, Now()) : FStore.Reserve(Charge, Now());
    // Notices are sent whether or not the job is allowed, so a soft-limit warning reaches the user
    // with an accepted job.
    if (OnNotice)
        for (const TQuotaNotice& Notice : Verdict.Notices) OnNotice(Notice.User, Notice.Text);
    if (!Verdict.Allow) {
        if (Logger)
            Logger->LogInfoFmt("Quota gate: %s of %s on %s refused: %s", JobText, Request.User, Request.Queue,
                               Verdict.Reason);
        if (OnNotice)
            OnNotice(Request.User, "Your print job \"" + Request.Title + "\" (" + JobText + ") on " +
                                       Request.Queue + " was not printed. " + Verdict.Reason);
        return Denied(Verdict.Reason);
    }
    // The reservation ID travels to the backend as the ticket, and Finished casts it back.
    return Allowed(static_cast<uint64_t>(Verdict.ReservationID));
}

TGateAnswer TGateDecisions::DownAnswer(const TGatePolicy& Policy, const std::string& Why) {
    LogWarning("Quota gate: the quota check failed (" + Why +
               "); the queue's policy for an unreachable service (" + GateDownPolicyName(Policy.Down) +
               ") applies");
    // Deny breaks out to the final return, which also answers any policy value not listed here.
    switch (Policy.Down) {
        case TGateDownPolicy::Allow:
            return Allowed(0);
        case TGateDownPolicy::Hold:
            return TGateAnswer{TGateVerdict::Hold, "Quota service unavailable; job held", 0};
        case TGateDownPolicy::Deny:
            break;
    }
    return Denied("Quota service unavailable");
}

void TGateDecisions::Finished(const TGateOutcome& Outcome) {
    try {
        // An unreserved job is charged only when its backend exited with 0; a failed one costs
        // nothing.
        if (Outcome.Ticket == 0) {
            if (Outcome.ExitStatus == 0) ChargeWhatCupsCounted(Outcome);
            return;
        }
        const auto Reservation = static_cast<int64_t>(Outcome.Ticket);
        if (Outcome.ExitStatus == 0)
            FStore.Settle(Reservation);
        else
            // Nothing printed, or the printer failed: the job is not charged.
            FStore.Release(Reservation);
        // SyncCentral runs after the local settle or release. If it throws, the catch only logs,
        // and the local change stays made.
        SyncCentral();
    } catch (const std::exception& E) {
        // Left open; the next start settles or drops it from what CUPS says.
        LogWarning("Quota gate: the outcome of job " + std::to_string(Outcome.JobID) + " on " +
                   Outcome.Queue + " could not be recorded: " + E.what());
    }
}

void TGateDecisions::ChargeWhatCupsCounted(const TGateOutcome& Outcome) {
    const TCupsJobValues Job = ReadJob(Outcome.JobID);
    // A job now printing on another queue is left uncharged, as are jobs with no counted sides and
    // jobs without a user name below.
    if (Job.PrinterName != Outcome.Queue) return;
    const std::optional<TGatePrinter> Printer = FPrinterOfQueue(Outcome.Queue);
    const TCupsQueueInfo Queue = QueueDefaults(Outcome.Queue);
    // Every printed side of every copy, as CUPS counted them through the filters.
    const int64_t Pages = Job.ImpressionsCompleted;
    if (Pages <= 0) return;
    TGateCharge Charge;
    Charge.User = Job.UserName;
    Charge.PrinterID = Printer ? Printer->PrinterID : 0;
    Charge.Key = TGateJobKey{Charge.PrinterID, Outcome.JobID, UnixToDateTime(Job.Created)};
    Charge.Pages = Pages;
    // Duplex comes from the job's own sides value, and every "two-sided-…" value counts.
    const bool Duplex = Job.Sides.rfind("two-sided", 0) == 0;
    Charge.Cost = JobCost(Printer, Job, Queue, Duplex, Pages);
    if (!Charge.User.empty()) FStore.ChargeJobOnce(Charge, Now());
}

void TGateDecisions::Reconcile() {
    // Each reservation is handled on its own, so one failure does not stop the others.
    for (const TOpenReservation& Open : FStore.OpenReservations()) {
        const TGateJobKey& Key = Open.Charge.Key;
        try {
            const TCupsJobValues Job = ReadJob(Key.JobID);
            // CUPS numbered another job so: the reserved one is gone.
            if (std::abs(UnixToDateTime(Job.Created) - Key.Created) > 1.0 / 86400) {
                FStore.Release(Open.ID);
            } else if (Job.State == IPP_JSTATE_COMPLETED) {
                FStore.Settle(Open.ID);
            } else if (Job.Final()) {
                FStore.Release(Open.ID);
            }
            // Still printing: its backend tells the outcome.
        } catch (const ESpoolerError& E) {
            // Only a not-found error releases; other spooler errors leave the reservation open for
            // a later pass, without a log line.
            if (E.Code() == IPP_STATUS_ERROR_NOT_FOUND) FStore.Release(Open.ID);
        } catch (const std::exception& E) {
            LogWarning("Quota gate: the reservation of job " + std::to_string(Key.JobID) +
                       " could not be settled: " + E.what());
        }
    }
    // A failing central sync is only logged, so the held jobs below are still released.
    try {
        SyncCentral();
    } catch (const std::exception& E) {
        LogWarning(std::string("Quota gate: the central reservations could not be brought up to date: ") +
                   E.what());
    }
    ReleaseHeldJobs();
}

// Without Config there is no central store. Key joins every setting the instance is built from, so
// a change to any of them builds a new TCentralBalances. A caller still holding the old shared_ptr
// keeps that instance alive.
std::shared_ptr<TCentralBalances> TGateDecisions::Central() {
    if (!Config) return nullptr;
    const TServiceConfig Settings = Config->GetConfig();
    const TCentralOptions Options = CentralOptionsFrom(Settings);
    const std::string Key = Options.ConnInfo + '\n' + Options.PasswordFile + '\n' + Options.ServerID + '\n' +
                            Settings.OfflineLimit;
    // The lock guards FCentral and FCentralSettings, because Decide, Finished and the service's
    // own calls may arrive on different threads.
    std::lock_guard<std::mutex> Lock(FCentralMutex);
    if (Options.ConnInfo.empty()) {
        FCentral.reset();
    } else if (!FCentral || Key != FCentralSettings) {
        FCentral = std::make_shared<TCentralBalances>(Options, OfflineLimitOf(Settings.OfflineLimit));
        FCentralSettings = Key;
    }
    return FCentral;
}

void TGateDecisions::SyncCentral() {
    if (const std::shared_ptr<TCentralBalances> Site = Central()) Site->Sync(FStore);
}

int TGateDecisions::ApplyDueTopUps(TDateTime Now) {
    const std::shared_ptr<TCentralBalances> Site = Central();
    if (!Site) return FStore.ApplyDueTopUps(Now);
    // With a central store, each due top-up is claimed site-wide through ClaimTopUp before the
    // store applies it.
    return FStore.ApplyDueTopUps(Now, [&](const std::string& User, TDateTime WindowStart) {
        return Site->ClaimTopUp(User, WindowStart);
    });
}

void TGateDecisions::ReleaseHeldJobs() {
    const TGatePolicies Policies = ReadGatePolicies(FFolder);
    for (const auto& [Queue, Policy] : Policies.Queues) {
        // Only queues whose down-policy is Hold can have jobs held by the gate.
        if (Policy.Down != TGateDownPolicy::Hold) continue;
        try {
            for (const TCupsJobValues& Job : ReadJobs(Queue)) {
                // Held jobs are matched by the text DownAnswer gives for Hold, so jobs held for
                // other reasons stay held. Changing that text breaks this match.
                if (Job.State != IPP_JSTATE_HELD ||
                    Job.StateMessage.find("Quota service unavailable") == std::string::npos)
                    continue;
                TIppPtr Request = NewIppRequest(IPP_OP_RELEASE_JOB, Queue);
                ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                              static_cast<int>(Job.JobId));
                DoIppRequest(std::move(Request));
                if (Logger)
                    Logger->LogInfoFmt("Quota gate: job %u on %s, held while the service was away, released",
                                       Job.JobId, Queue);
            }
        } catch (const ESpoolerError& E) {
            // The error is logged per queue, and the loop goes on with the next queue.
            LogWarning("Quota gate: the held jobs of " + Queue + " could not be released: " + E.what());
        }
    }
}
