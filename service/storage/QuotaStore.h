#pragma once
// Quotas, money accounts, the ledger and the gate's reservations, in the
// service's database. Every decision on a job is one write transaction
// (BEGIN IMMEDIATE): two jobs racing for the last pages, from two threads or
// two connections to the file, are decided one after the other, and a
// failure (the file locked past the busy timeout, the disk full) leaves no
// row behind and reaches the caller as an ESQLiteException (ESQLiteBusy for
// a lock), for it to apply the queue's down-policy.
//
// Each call is a transaction of its own: not to be made while the caller
// holds a transaction open on the same connection.
//
// Balance is the sum of a user's ledger rows; the ledger is only appended to.
// Usage against a quota is the charges less the refunds in the quota's window
// on the quota's printer, plus the open reservations.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CommonQuotaRecords.h"
#include "QuotaPeriods.h"
#include "QuotaValidation.h"
#include "SQLiteDB.h"

// A job as CUPS knows it: the printer, the CUPS job number and the job's
// creation time (CUPS numbers jobs anew after its job files are cleared).
struct TGateJobKey {
    int32_t PrinterID = 0;
    uint32_t JobID = 0;
    TDateTime Created = 0;
    bool operator==(const TGateJobKey&) const = default;
};

// What a job would cost its user. Groups are the user's Unix groups, as the
// caller resolved them; the store does not look them up. Key.PrinterID must
// be PrinterID; a charge without a user, with negative pages or cost, or with
// two printers is refused (EWarningError) before the database is touched.
struct TGateCharge {
    std::string User;
    std::vector<std::string> Groups;
    int32_t PrinterID = 0;
    TGateJobKey Key;
    int64_t Pages = 0;
    TCurrency Cost;
    bool operator==(const TGateCharge&) const = default;
};

enum class TQuotaNoticeKind { SoftLimit, BalanceLow };

// Something the user should be told by mail though the job was allowed.
struct TQuotaNotice {
    std::string User;
    TQuotaNoticeKind Kind = TQuotaNoticeKind::SoftLimit;
    std::string Text;
    bool operator==(const TQuotaNotice&) const = default;
};

struct TQuotaVerdict {
    bool Allow = false;
    std::string Reason;         // why not, when denied
    int64_t ReservationID = 0;  // the reservation made, when allowed
    std::vector<TQuotaNotice> Notices;
};

struct TOpenReservation {
    int64_t ID = 0;
    TDateTime Created = 0;
    TGateCharge Charge;
};

// With a central store, what the rest of the site (the other servers) holds
// for a user, read by the caller from the central store: the storage layer
// does not reach it. This server's own part is its local ledger and
// reservations, whether shipped yet or not.
struct TSiteWindowUse {
    TDateTime Start = 0;  // a window of a quota on all printers
    TDateTime End = 0;
    int64_t Pages = 0;  // the others' charges less refunds in it, and their open reservations
    TCurrency Money;
};

struct TSiteShare {
    // False: the central store is away; the share last known (kept per user
    // by every decision that reached it) counts instead, and the user may go
    // OfflineLimit beyond it.
    bool Reachable = false;
    TCurrency Balance;  // the others' ledger rows less their open reservations
    std::vector<TSiteWindowUse> Windows;
    TCurrency OfflineLimit;
};

struct TKnownSiteShare {
    TCurrency Amount;
    TDateTime KnownAt = 0;
};

// A site-wide claim on a user's top-up of one period: Mine when this server
// gives it (OthersBalance is then the rest of the site's share, for the cap),
// Taken when another server gave it, Unknown when the central store is away
// (tried again at the next round).
enum class TTopUpClaim { Mine, Taken, Unknown };
struct TSiteTopUp {
    TTopUpClaim Claim = TTopUpClaim::Unknown;
    TCurrency OthersBalance;
};
using TTopUpClaimer = std::function<TSiteTopUp(const std::string& User, TDateTime WindowStart)>;

class TQuotaStore {
public:
    explicit TQuotaStore(TSQLiteDBEx& Database);

    // --- the gate

    // Checks every quota that applies to the charge's user on its printer
    // now, and the user's balance (when the user has an account), counting
    // the other open reservations; on allow the reservation is written. A job
    // key that already has an open reservation gets that reservation back.
    // With Site (a central store is set) the balance and the quotas on all
    // printers count the rest of the site too; quotas on one printer stay
    // this server's own (printer IDs are per server).
    TQuotaVerdict Reserve(const TGateCharge& Charge, TDateTime Now, const TSiteShare* Site = nullptr);
    // The reservation becomes a charge row dated when it was made. False
    // when there was no such reservation, or the job was already charged
    // (the reservation is dropped then, nothing charged twice).
    bool Settle(int64_t ReservationID);
    // Drops the reservation, charging nothing. False when there was none.
    bool Release(int64_t ReservationID);
    // Charges a job the gate did not decide (the service was down), unless
    // its job key is already charged. True when a row was written.
    bool ChargeJobOnce(const TGateCharge& Charge, TDateTime When);
    // The reservations not yet settled or released, oldest first.
    std::vector<TOpenReservation> OpenReservations();
    // The job's charge row, if it was charged.
    std::optional<TLedgerRecord> ChargeOfJob(const TGateJobKey& Key);
    // The windows of the quotas on all printers that apply to the user now:
    // the ones the rest of the site's usage is asked for.
    std::vector<TPeriodWindow> SiteWindows(const std::string& User, const std::vector<std::string>& Groups,
                                           TDateTime Now);
    // The rest of the site's share of the user's balance as last known, if ever.
    std::optional<TCurrency> KnownSiteShare(const std::string& User);
    // Every user's share as last known, and when, by user name.
    std::map<std::string, TKnownSiteShare> KnownSiteShares();

    // --- quotas

    std::vector<TQuotaRecord> Quotas();
    // Validated first (EQuotaFieldError, QuotaValidation.h; an unknown printer
    // too); the record as stored, with its ID.
    TQuotaRecord AddQuota(const TQuotaRecord& Quota);
    TQuotaRecord ModifyQuota(const TQuotaRecord& Quota);
    void DeleteQuota(int32_t ID);
    // The quotas for this user (by name, through one of the groups, or as
    // everyone) whose window holds Now, on the printer or on all printers;
    // PrinterID AllPrinters takes the quotas of every printer.
    std::vector<TQuotaRecord> ApplicableQuotas(const std::string& User,
                                               const std::vector<std::string>& Groups, int32_t PrinterID,
                                               TDateTime Now);
    // Where the user stands against each of them.
    std::vector<TQuotaUsageRecord> Usage(const std::string& User, const std::vector<std::string>& Groups,
                                         TDateTime Now);
    // The same for many users at once, in their order, of one moment (one
    // read transaction; the quotas are read once).
    struct TUserGroups {
        std::string User;
        std::vector<std::string> Groups;
    };
    std::vector<std::vector<TQuotaUsageRecord>> UsageOfUsers(const std::vector<TUserGroups>& Users,
                                                             TDateTime Now);

    // --- accounts and the ledger

    std::vector<TAccountRecord> Accounts();
    std::optional<TAccountRecord> Account(const std::string& User);
    // Creates or changes the account (validated; the balance is not touched).
    TAccountRecord SetAccount(const TAccountRecord& Account);
    TCurrency Balance(const std::string& User);
    // The user's rows in date order; From and To whole days, both included,
    // none when both are 0.
    std::vector<TLedgerRecord> Ledger(const std::string& User, TDateTime From = 0, TDateTime To = 0);
    // An adjustment row (Amount may be negative, not 0); the row written.
    TLedgerRecord Adjust(const std::string& User, TCurrency Amount, const std::string& Reason,
                         const std::string& ConsoleUser, TDateTime When);
    // A refund of a charged job: its pages and money back, once. False when
    // the job was never charged or is refunded already.
    bool Refund(const TGateJobKey& Key, const std::string& Reason, TDateTime When);
    // For each account with a top-up whose period holding Now has had none,
    // adds it (up to the cap) as a "top-up" row dated Now; once per period,
    // also across restarts. The number of rows written.
    // With Claim (a central store is set) each top-up is claimed site-wide
    // first, outside the local transaction, and given by one server only;
    // the cap then counts the site's balance.
    int ApplyDueTopUps(TDateTime Now, const TTopUpClaimer& Claim = {});

private:
    TSQLiteDBEx& FDatabase;
};
