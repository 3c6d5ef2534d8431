#pragma once
// The service's answers to the quota gate (the CUPS backend `quorvel`): a job
// on a gated queue is counted from its document, priced with its printer's
// rates, checked against every quota and balance that applies and, when it
// may print, reserved; the backend's outcome then charges the reservation or
// drops it. Whatever cannot be decided (the database locked or full) gets the
// queue's down-policy, as when the service is not running at all.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CommonCurrency.h"
#include "CommonGate.h"
#include "CommonGatePolicy.h"
#include "GateServer.h"
#include "QuotaStore.h"
#include "SQLiteDB.h"

class TCentralBalances;

// The gate's folder of this run, for its socket and the queues' policies:
// QUORVEL_GATE_DIR when set, else "gate" in the data folder.
std::string ServiceGateFolder();

// A monitored printer as the gate prices its jobs.
struct TGatePrinter {
    int32_t PrinterID = 0;  // 0: the queue is not monitored (no rates, no printer quotas)
    TCosts Costs;
};

// What one page costs: the base rate and, when they apply, the colour,
// duplex and large-paper rates (as the database prices a recorded job).
TCurrency GatePagePrice(const TCosts& Costs, bool Color, bool Duplex, bool Large);

// The monitored printer whose queue this is (by CUPS's rule, in any letter
// case), or none.
using TGatePrinterLookup = std::function<std::optional<TGatePrinter>(const std::string& Queue)>;

class TGateDecisions {
public:
    TGateDecisions(TSQLiteDBEx& Database, std::string GateFolder, TGatePrinterLookup PrinterOfQueue);

    TGateAnswer Decide(const TGateRequest& Request);
    void Finished(const TGateOutcome& Outcome);
    TGateHandlers Handlers();

    // At the service's start: reservations of jobs CUPS finished or forgot
    // while the service was away are charged or dropped, and jobs the
    // backend held because the service was down are released, so that the
    // gate decides them now.
    void Reconcile();

    // The accounts' due top-ups; with a central store each is claimed
    // site-wide first, so a period's top-up is given by one server.
    int ApplyDueTopUps(TDateTime Now);

    // Tells a job's owner what the quota check found (job refused, soft
    // limit reached, balance low); set by the service, empty in tests that
    // do not mail.
    std::function<void(const std::string& User, const std::string& Text)> OnNotice;

private:
    TGateAnswer DecideJob(const TGateRequest& Request, const TGatePolicy& Policy);
    TGateAnswer DownAnswer(const TGatePolicy& Policy, const std::string& Why);
    // The job's charge from what CUPS counted, for a job printed without a
    // reservation (its document could not be counted, or the database was
    // away when it was decided).
    void ChargeWhatCupsCounted(const TGateOutcome& Outcome);
    void ReleaseHeldJobs();
    // The site-wide side while the settings name a central store; made
    // again when its settings change, none without one.
    std::shared_ptr<TCentralBalances> Central();
    void SyncCentral();

    TQuotaStore FStore;
    std::mutex FCentralMutex;
    std::shared_ptr<TCentralBalances> FCentral;
    std::string FCentralSettings;  // what FCentral was made from
    std::string FFolder;
    TGatePrinterLookup FPrinterOfQueue;
};
