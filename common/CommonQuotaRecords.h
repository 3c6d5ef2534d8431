#pragma once
// The records of the quota commands, described like those of CommonRecords.h
// and walked by the same walkers (CommonRecordIO.h). Periods, scopes and
// ledger kinds travel as their lower-case names, so that a script reads them
// and a value the service does not know is refused by name.
#include <cstdint>
#include <string>

#include "CommonRecords.h"

// A quota: for one user, each member of a Unix group, or everyone; on one
// printer or all (AllPrinters); a page limit and/or a money limit per period.
// A semester's window is DateFrom to DateTo, whole days, both included.
struct TQuotaRecord {
    int32_t ID = 0;
    std::string Scope;   // "user", "group", "everyone"
    std::string Target;  // the user or group name; empty for everyone
    int32_t PrinterID = AllPrinters;
    bool HasPageLimit = false;
    int32_t PageLimit = 0;
    bool HasMoneyLimit = false;
    TCurrency MoneyLimit;
    std::string Period;  // "day", "week", "month", "semester", "year", "none"
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool Hard = true;  // hard: deny; soft: allow with a notice
    bool operator==(const TQuotaRecord&) const = default;
};
inline constexpr TRecordFields<TQuotaRecord, 12> QuotaFields{{
    {"id", &TQuotaRecord::ID},
    {"scope", &TQuotaRecord::Scope},
    {"target", &TQuotaRecord::Target},
    {"printer_id", &TQuotaRecord::PrinterID},
    {"has_page_limit", &TQuotaRecord::HasPageLimit},
    {"page_limit", &TQuotaRecord::PageLimit},
    {"has_money_limit", &TQuotaRecord::HasMoneyLimit},
    {"money_limit", &TQuotaRecord::MoneyLimit},
    {"period", &TQuotaRecord::Period},
    {"date_from", &TQuotaRecord::DateFrom},
    {"date_to", &TQuotaRecord::DateTo},
    {"hard", &TQuotaRecord::Hard},
}};
inline constexpr const char* QuotaElement = "quota";

// A user's money account. Balance is the sum of the user's ledger rows and
// only comes back; the set-account request carries the rest. A job may take
// the balance down to -Overdraft. Below LowThreshold the user gets a notice,
// once per top-up period (per month without a top-up). Every TopUpPeriod
// ("none", "day", "week", "month", "year") TopUpAmount is added, never above
// TopUpCap.
struct TAccountRecord {
    std::string User;
    TCurrency Balance;
    TCurrency Overdraft;
    TCurrency LowThreshold;
    TCurrency TopUpAmount;
    std::string TopUpPeriod;
    TCurrency TopUpCap;
    bool operator==(const TAccountRecord&) const = default;
};
inline constexpr TRecordFields<TAccountRecord, 7> AccountFields{{
    {"user", &TAccountRecord::User, 0},
    {"balance", &TAccountRecord::Balance, ReplyOnly},
    {"overdraft", &TAccountRecord::Overdraft, 1},
    {"low_threshold", &TAccountRecord::LowThreshold, 2},
    {"top_up_amount", &TAccountRecord::TopUpAmount, 3},
    {"top_up_period", &TAccountRecord::TopUpPeriod, 4},
    {"top_up_cap", &TAccountRecord::TopUpCap, 5},
}};
inline constexpr const char* AccountElement = "account";

// A row of the ledger. Amount is the change to the balance (a charge is
// negative); Pages the printed pages (a refund's are negative). A charge
// names its job: printer, CUPS job number and the job's creation time.
// ConsoleUser is the name the console sent with an adjustment.
struct TLedgerRecord {
    int32_t ID = 0;
    TDateTime Date = 0;
    std::string User;
    std::string Kind;  // "charge", "refund", "top-up", "adjustment"
    TCurrency Amount;
    int32_t Pages = 0;
    int32_t PrinterID = 0;
    uint32_t JobID = 0;
    TDateTime JobDate = 0;
    std::string Reason;
    std::string ConsoleUser;
    bool operator==(const TLedgerRecord&) const = default;
};
inline constexpr TRecordFields<TLedgerRecord, 11> LedgerFields{{
    {"id", &TLedgerRecord::ID},
    {"date", &TLedgerRecord::Date},
    {"user", &TLedgerRecord::User},
    {"kind", &TLedgerRecord::Kind},
    {"amount", &TLedgerRecord::Amount},
    {"pages", &TLedgerRecord::Pages},
    {"printer_id", &TLedgerRecord::PrinterID},
    {"job_id", &TLedgerRecord::JobID},
    {"job_date", &TLedgerRecord::JobDate},
    {"reason", &TLedgerRecord::Reason},
    {"console_user", &TLedgerRecord::ConsoleUser},
}};
inline constexpr const char* LedgerElement = "entry";

// Where a user stands against one quota that applies to them now: used
// counts charges less refunds in the window and the open reservations; left
// is the limit less used (negative past a soft limit). Balance is the user's.
struct TQuotaUsageRecord {
    int32_t QuotaID = 0;
    std::string Scope;
    std::string Target;
    int32_t PrinterID = AllPrinters;
    std::string Period;
    bool Hard = true;
    TDateTime WindowStart = 0;
    TDateTime WindowEnd = 0;  // excluded
    bool HasPageLimit = false;
    int32_t PageLimit = 0;
    int32_t PagesUsed = 0;
    int32_t PagesLeft = 0;
    bool HasMoneyLimit = false;
    TCurrency MoneyLimit;
    TCurrency MoneyUsed;
    TCurrency MoneyLeft;
    TCurrency Balance;
    bool operator==(const TQuotaUsageRecord&) const = default;
};
inline constexpr TRecordFields<TQuotaUsageRecord, 17> QuotaUsageFields{{
    {"quota_id", &TQuotaUsageRecord::QuotaID},
    {"scope", &TQuotaUsageRecord::Scope},
    {"target", &TQuotaUsageRecord::Target},
    {"printer_id", &TQuotaUsageRecord::PrinterID},
    {"period", &TQuotaUsageRecord::Period},
    {"hard", &TQuotaUsageRecord::Hard},
    {"window_start", &TQuotaUsageRecord::WindowStart},
    {"window_end", &TQuotaUsageRecord::WindowEnd},
    {"has_page_limit", &TQuotaUsageRecord::HasPageLimit},
    {"page_limit", &TQuotaUsageRecord::PageLimit},
    {"pages_used", &TQuotaUsageRecord::PagesUsed},
    {"pages_left", &TQuotaUsageRecord::PagesLeft},
    {"has_money_limit", &TQuotaUsageRecord::HasMoneyLimit},
    {"money_limit", &TQuotaUsageRecord::MoneyLimit},
    {"money_used", &TQuotaUsageRecord::MoneyUsed},
    {"money_left", &TQuotaUsageRecord::MoneyLeft},
    {"balance", &TQuotaUsageRecord::Balance},
}};
inline constexpr const char* QuotaUsageElement = "usage";

// A line of the quota status of every user with a quota or an account: one
// per quota that applies to the user now (as TQuotaUsageRecord), or one with
// QuotaID 0 for an account holder no quota applies to. HasAccount and
// Balance are the user's on every line.
struct TQuotaStatusRecord {
    std::string User;
    int32_t QuotaID = 0;
    std::string Scope;
    std::string Target;
    int32_t PrinterID = AllPrinters;
    std::string Period;
    bool Hard = true;
    bool HasPageLimit = false;
    int32_t PageLimit = 0;
    int32_t PagesUsed = 0;
    int32_t PagesLeft = 0;
    bool HasMoneyLimit = false;
    TCurrency MoneyLimit;
    TCurrency MoneyUsed;
    TCurrency MoneyLeft;
    bool HasAccount = false;
    TCurrency Balance;
    bool operator==(const TQuotaStatusRecord&) const = default;
};
inline constexpr TRecordFields<TQuotaStatusRecord, 17> QuotaStatusFields{{
    {"user", &TQuotaStatusRecord::User},
    {"quota_id", &TQuotaStatusRecord::QuotaID},
    {"scope", &TQuotaStatusRecord::Scope},
    {"target", &TQuotaStatusRecord::Target},
    {"printer_id", &TQuotaStatusRecord::PrinterID},
    {"period", &TQuotaStatusRecord::Period},
    {"hard", &TQuotaStatusRecord::Hard},
    {"has_page_limit", &TQuotaStatusRecord::HasPageLimit},
    {"page_limit", &TQuotaStatusRecord::PageLimit},
    {"pages_used", &TQuotaStatusRecord::PagesUsed},
    {"pages_left", &TQuotaStatusRecord::PagesLeft},
    {"has_money_limit", &TQuotaStatusRecord::HasMoneyLimit},
    {"money_limit", &TQuotaStatusRecord::MoneyLimit},
    {"money_used", &TQuotaStatusRecord::MoneyUsed},
    {"money_left", &TQuotaStatusRecord::MoneyLeft},
    {"has_account", &TQuotaStatusRecord::HasAccount},
    {"balance", &TQuotaStatusRecord::Balance},
}};
inline constexpr const char* QuotaStatusElement = "status";

// The usage and ledger requests: whose, and for the ledger the days (none
// when both are 0; whole days, both included).
struct TQuotaUserRequest {
    std::string User;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool operator==(const TQuotaUserRequest&) const = default;
};
inline constexpr TRecordFields<TQuotaUserRequest, 3> QuotaUserRequestFields{{
    {"user", &TQuotaUserRequest::User},
    {"date_from", &TQuotaUserRequest::DateFrom},
    {"date_to", &TQuotaUserRequest::DateTo},
}};

// A change of a balance by hand. The intercom has no login of its own:
// ConsoleUser is the name the console sends, kept in the ledger row.
struct TAdjustRequest {
    std::string User;
    TCurrency Amount;
    std::string Reason;
    std::string ConsoleUser;
    bool operator==(const TAdjustRequest&) const = default;
};
inline constexpr TRecordFields<TAdjustRequest, 4> AdjustRequestFields{{
    {"user", &TAdjustRequest::User},
    {"amount", &TAdjustRequest::Amount},
    {"reason", &TAdjustRequest::Reason},
    {"console_user", &TAdjustRequest::ConsoleUser},
}};

// A monitored printer's place under the quota gate: whether its queue is
// gated, what the gate does while the service cannot be reached ("allow",
// "hold", "deny") and with a document whose pages cannot be counted
// ("charge-after": print it and charge what CUPS counted; "deny").
struct TPrinterGateRecord {
    int32_t PrinterID = 0;
    bool Gated = false;
    std::string Down = "allow";
    std::string CountFailure = "charge-after";
    bool operator==(const TPrinterGateRecord&) const = default;
};
inline constexpr TRecordFields<TPrinterGateRecord, 4> PrinterGateFields{{
    {"printer_id", &TPrinterGateRecord::PrinterID},
    {"gated", &TPrinterGateRecord::Gated},
    {"down", &TPrinterGateRecord::Down},
    {"count_failure", &TPrinterGateRecord::CountFailure},
}};
inline constexpr const char* PrinterGateElement = "gate";
