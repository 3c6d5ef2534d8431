#pragma once
// Money balances and quotas on all printers across the site's servers. The
// local reservation and ledger stay the store of record; with a central store
// each decision on a job is also taken site-wide, in one PostgreSQL
// transaction that holds the user's advisory lock (so two servers racing for
// the user's last money take their turns): the rest of the site's share is
// read (their shipped ledger rows less their open central reservations), the
// local store decides with it, and an allowed job's reservation is recorded
// centrally before the lock is let go.
//
// This server's own part is always its local ledger and reservations, shipped
// or not, so what the shipper has not sent yet is never missed nor counted
// twice. A settled reservation stays in the central store, pointing at its
// ledger row, until that row has been shipped: the others see the money
// reserved, then charged, never neither.
//
// While the central store is away the share last known counts (kept per user
// by the local store) and the user may go OfflineLimit beyond it; a try to
// reach it again is made at most every few seconds, so decisions do not each
// wait for a connect time-out.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CentralOptions.h"
#include "QuotaStore.h"

class TCentralConnection;

// The rest of the site's share of every user's balance, as the gate counts
// it: the other servers' shipped ledger rows less their open central
// reservations, per user name. ECentralError when the central store cannot
// answer.
std::map<std::string, TCurrency> SelectOtherServersShares(TCentralConnection& Connection,
                                                          const std::string& ServerID);

// The offline limit of the service's settings ("5.00"); empty, "0" or a text
// that is not a non-negative amount: nothing.
TCurrency OfflineLimitOf(const std::string& Text);

class TCentralBalances {
public:
    // RetryAfter: how long decisions go on without the central store after
    // it failed before it is tried again.
    TCentralBalances(TCentralOptions Options, TCurrency OfflineLimit,
                     std::chrono::milliseconds RetryAfter = std::chrono::seconds(5));
    ~TCentralBalances();
    TCentralBalances(const TCentralBalances&) = delete;
    TCentralBalances& operator=(const TCentralBalances&) = delete;

    // The gate's decision, site-wide when the central store answers, else on
    // the share last known and the offline limit. A local database failure
    // comes out as the store's ESQLiteException (the queue's down-policy).
    TQuotaVerdict Reserve(TQuotaStore& Store, const TGateCharge& Charge, TDateTime Now);
    // Brings this server's central reservations in line with the local ones:
    // released ones go, settled ones point at their charge (and go once it is
    // shipped), ones made while the central store was away are added. After
    // every job's outcome and when the central store is back.
    void Sync(TQuotaStore& Store);
    // The site-wide claim on a user's top-up of the period starting at
    // WindowStart (TTopUpClaimer for TQuotaStore::ApplyDueTopUps).
    TSiteTopUp ClaimTopUp(const std::string& User, TDateTime WindowStart);

    // Whether the last try reached the central store, and why not.
    bool Reachable();
    std::string AwayReason();

private:
    TCentralConnection* Connection();
    void GoAway(const std::string& Why);
    void SyncConnected(TQuotaStore& Store);
    // Runs Work on the connection; false when the central store is away (a
    // local failure comes out as it is).
    bool Converse(const std::function<void(TCentralConnection&)>& Work);

    TCentralOptions FOptions;
    TCurrency FOfflineLimit;
    std::chrono::milliseconds FRetryAfter;
    std::mutex FMutex;  // one central conversation at a time; outer to the database lock
    std::unique_ptr<TCentralConnection> FConnection;
    std::chrono::steady_clock::time_point FNextTry{};
    bool FSyncDue = true;
    bool FWasAway = false;
    std::string FAwayReason;
};
