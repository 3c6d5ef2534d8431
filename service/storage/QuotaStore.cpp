/*
 * Keeps print quotas, prepaid accounts with their ledger, and reservations that hold a job's pages
 * and cost between the decision and the charge. Reserve decides a job in one write transaction: it
 * checks each applicable quota's hard and soft limits against the ledger and the open reservations
 * of its window, then the account balance, and then records a reservation. Settle turns a
 * reservation into a charge dated when it was reserved; Release drops it. Every write runs through
 * InWriteTransaction, which queues this process's writers per database file ahead of BEGIN
 * IMMEDIATE. Reads that must agree run in one read transaction.
 */
#include "QuotaStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "CommonFormat.h"
#include "QuotaPeriods.h"
#include "StatementGuard.h"

namespace {

using TDB = TSQLiteDBEx;

// Next() reads a failed step as the end of the rows; a decision on money
// must not take a failure for "nothing used".
void CheckEndOfRows(TDB& DB) {
    const int Code = DB.LastErrorCode();
    if (Code != SQLITE_OK && Code != SQLITE_ROW && Code != SQLITE_DONE) DB.RaiseError(Code);
}

// Bind runs after OpenQuery because it sets parameters of the statement just opened. Row runs once
// per result row, while that row's fields can be read. The end code is checked after the loop so a
// failed step raises.
template <class TBind, class TRow>
void ForEachRow(TDB& DB, const std::string& SQL, TBind&& Bind, TRow&& Row) {
    DB.OpenQuery(SQL);
    TStatementGuard<TDB> Statement(DB);
    Bind();
    while (DB.Next()) Row();
    CheckEndOfRows(DB);
    Statement.Free();
}

// The same pattern for a statement without rows: Exec runs it once after binding.
template <class TBind>
void Run(TDB& DB, const std::string& SQL, TBind&& Bind) {
    DB.OpenQuery(SQL);
    TStatementGuard<TDB> Statement(DB);
    Bind();
    DB.Exec();
    Statement.Free();
}

void RollbackQuietly(TDB& DB) {
    try {
        DB.RollbackTrans();
    } catch (...) {
        // The failure that brought us here is the one to report.
    }
}

// Work in one write transaction under the connection lock. BEGIN IMMEDIATE
// takes the file's write lock first, so the reads of the work see what no
// other writer can change before the commit. A failure rolls everything
// back; another connection's lock held past the busy timeout comes out as
// ESQLiteBusy.
// The writers of this process to one file take their turns here, first
// come first served, rather than in SQLite's busy handler, which only polls:
// with four connections deciding jobs, the one that had just committed got
// the lock again before the others noticed it was free, and the slowest
// decisions waited hundreds of milliseconds. Writers of other processes
// still meet in the busy handler.
class TWriterQueue {
public:
    // False when the turn did not come within Wait (the ticket is given up).
    bool Enter(std::chrono::milliseconds Wait) {
        std::unique_lock<std::mutex> Lock(FMutex);
        // Tickets are handed out in call order, and FServing names the one whose turn it is. For
        // example, three callers get 0, 1 and 2, and when 0 leaves, 1 runs.
        const uint64_t Ticket = FNext++;
        // wait_for with a predicate returns false only when the turn still has not come at the end
        // of Wait.
        if (FTurn.wait_for(Lock, Wait, [&] { return FServing == Ticket; })) return true;
        // A ticket that timed out is recorded so Leave can skip it. Without this, FServing would
        // stop at a ticket nobody will ever leave, and every later writer would time out.
        FGivenUp.insert(Ticket);
        return false;
    }
    void Leave() {
        std::lock_guard<std::mutex> Lock(FMutex);
        ++FServing;
        while (FGivenUp.erase(FServing) > 0) ++FServing;
        // All waiters are woken because each waits for a different ticket, and only the one equal
        // to FServing goes on.
        FTurn.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FTurn;
    uint64_t FNext = 0;
    uint64_t FServing = 0;
    std::set<uint64_t> FGivenUp;
};

// There is one queue per file name, created on first use and kept for the life of the process, so
// every connection naming the same file shares it. The map has its own mutex. The returned
// reference stays valid because the unique_ptr values keep their objects in place as the map
// grows.
TWriterQueue& WriterQueue(const std::string& FileName) {
    static std::mutex Guard;
    static std::map<std::string, std::unique_ptr<TWriterQueue>> Queues;
    std::lock_guard<std::mutex> Lock(Guard);
    std::unique_ptr<TWriterQueue>& Queue = Queues[FileName];
    if (!Queue) Queue = std::make_unique<TWriterQueue>();
    return *Queue;
}

// A turn in the writer queue, left on every path.
class TWriterTurn {
public:
    // The wait is at most Wait milliseconds. When it runs out, the ticket is already marked given
    // up and the constructor throws, so the destructor's Leave does not run for a turn that never
    // came.
    TWriterTurn(TWriterQueue& Queue, int WaitMs) : FQueue(Queue) {
        if (!FQueue.Enter(std::chrono::milliseconds(WaitMs)))
            throw ESQLiteBusy("The database is locked by another writer of this program");
    }
    // Turn is a local of InWriteTransaction, so Leave runs after the commit or rollback, and the
    // connection lock is released after that.
    ~TWriterTurn() { FQueue.Leave(); }
    TWriterTurn(const TWriterTurn&) = delete;
    TWriterTurn& operator=(const TWriterTurn&) = delete;

private:
    TWriterQueue& FQueue;
};

template <class TWork>
auto InWriteTransaction(TDB& DB, TWork&& Work) {
    // The order is connection lock, then queue turn, then BEGIN. The turn is held until the
    // transaction has ended.
    TLockGuard<TDB> Lock(DB);
    const TWriterTurn Turn(WriterQueue(DB.FileName()), DB.BusyTimeout());
    try {
        DB.BeginWriteTrans();
    } catch (const ESQLiteException& E) {
        // A busy BEGIN becomes ESQLiteBusy, so a caller can tell a write lock held too long by
        // another process apart from other SQLite failures.
        if (DB.LastErrorWasBusy()) throw ESQLiteBusy(E.what());
        throw;
    }
    try {
        auto Result = Work();
        DB.CommitTrans();
        return Result;
    } catch (const ESQLiteException& E) {
        // Busy is read before the rollback, which could change the connection's last error.
        const bool Busy = DB.LastErrorWasBusy();
        RollbackQuietly(DB);
        if (Busy) throw ESQLiteBusy(E.what());
        throw;
    } catch (...) {
        RollbackQuietly(DB);
        throw;
    }
}

// Money is stored as the currency's raw 64-bit value and rebuilt from it unchanged.
TCurrency MoneyField(TDB& DB, int Index) { return TCurrency::FromRaw(DB.GetFieldAsInt64(Index)); }

// Page sums are 64-bit in SQL, so they are clamped to fit the 32-bit record fields.
int32_t ClampToInt32(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

// The group list is kept in one column as lines; SplitGroups reverses this, and an empty list is
// stored as empty text.
std::string JoinGroups(const std::vector<std::string>& Groups) {
    std::string Joined;
    for (const std::string& Group : Groups) {
        if (!Joined.empty()) Joined += '\n';
        Joined += Group;
    }
    return Joined;
}

// "staff\nlab" gives staff and lab; empty text gives no groups.
std::vector<std::string> SplitGroups(const std::string& Joined) {
    std::vector<std::string> Groups;
    size_t Start = 0;
    while (Start < Joined.size()) {
        size_t End = Joined.find('\n', Start);
        if (End == std::string::npos) End = Joined.size();
        Groups.push_back(Joined.substr(Start, End - Start));
        Start = End + 1;
    }
    return Groups;
}

// This is called before any transaction, so a malformed charge is refused without touching the
// database. Pages must lie in 0 to 1000000000, and cost must not be negative.
void CheckCharge(const TGateCharge& Charge) {
    if (Charge.User.empty()) throw EWarningError("A charge needs a user");
    if (Charge.Pages < 0 || Charge.Pages > 1000000000)
        throw EWarningError(fmt::format("A charge of {} pages cannot be right", Charge.Pages));
    if (Charge.Cost < TCurrency()) throw EWarningError("A charge cannot have a negative cost");
    // The reservation and the ledger row keep one printer for both.
    if (Charge.Key.PrinterID != Charge.PrinterID)
        throw EWarningError(fmt::format("A charge on printer {} names a job of printer {}", Charge.PrinterID,
                                        Charge.Key.PrinterID));
}

// --- quotas

const char* const QuotaSelect =
    "SELECT ID, SCOPE, TARGET, PRINTER_ID, PAGE_LIMIT, MONEY_LIMIT, PERIOD, DATE_FROM, DATE_TO, HARD FROM "
    "QUOTA";

// A NULL printer means AllPrinters. A NULL limit means the quota has no limit of that kind, and
// its value is set to 0.
TQuotaRecord QuotaOfRow(TDB& DB) {
    TQuotaRecord Quota;
    Quota.ID = DB.GetFieldAsInt(0);
    Quota.Scope = DB.GetFieldAsString(1);
    Quota.Target = DB.GetFieldAsString(2);
    Quota.PrinterID = DB.GetFieldIsNull(3) ? AllPrinters : DB.GetFieldAsInt(3);
    Quota.HasPageLimit = !DB.GetFieldIsNull(4);
    Quota.PageLimit = Quota.HasPageLimit ? DB.GetFieldAsInt(4) : 0;
    Quota.HasMoneyLimit = !DB.GetFieldIsNull(5);
    Quota.MoneyLimit = Quota.HasMoneyLimit ? MoneyField(DB, 5) : TCurrency();
    Quota.Period = DB.GetFieldAsString(6);
    Quota.DateFrom = DB.GetFieldAsDate(7);
    Quota.DateTo = DB.GetFieldAsDate(8);
    Quota.Hard = DB.GetFieldAsBool(9);
    return Quota;
}

std::vector<TQuotaRecord> ReadQuotas(TDB& DB) {
    std::vector<TQuotaRecord> Quotas;
    ForEachRow(
        DB, std::string(QuotaSelect) + " ORDER BY ID", [] {}, [&] { Quotas.push_back(QuotaOfRow(DB)); });
    return Quotas;
}

bool QuotaExists(TDB& DB, int32_t ID) {
    bool Found = false;
    ForEachRow(
        DB, "SELECT 1 FROM QUOTA WHERE ID = ?", [&] { DB.SetParamAsInt(1, ID); }, [&] { Found = true; });
    return Found;
}

// AllPrinters needs no row; any other ID must name an existing printer, or RefuseField is called
// with the ID.
void CheckPrinter(TDB& DB, int32_t PrinterID) {
    if (PrinterID == AllPrinters) return;
    bool Found = false;
    ForEachRow(
        DB, "SELECT 1 FROM PRINTER WHERE ID = ?", [&] { DB.SetParamAsInt(1, PrinterID); },
        [&] { Found = true; });
    if (!Found) RefuseField("PrinterID", fmt::format("no printer with the ID {}", PrinterID));
}

// The parameter order matches the column lists of both the INSERT and the UPDATE; the UPDATE binds
// the ID as the tenth. Dates are stored only for a semester quota, and every other period gets
// NULL.
void BindQuota(TDB& DB, const TQuotaRecord& Quota) {
    DB.SetParamAsString(1, Quota.Scope);
    DB.SetParamAsString(2, Quota.Target);
    if (Quota.PrinterID == AllPrinters)
        DB.ParamSetNull(3);
    else
        DB.SetParamAsInt(3, Quota.PrinterID);
    if (Quota.HasPageLimit)
        DB.SetParamAsInt64(4, Quota.PageLimit);
    else
        DB.ParamSetNull(4);
    if (Quota.HasMoneyLimit)
        DB.SetParamAsInt64(5, Quota.MoneyLimit.Raw());
    else
        DB.ParamSetNull(5);
    DB.SetParamAsString(6, Quota.Period);
    if (Quota.Period == "semester") {
        DB.SetParamAsDate(7, Quota.DateFrom);
        DB.SetParamAsDate(8, Quota.DateTo);
    } else {
        DB.ParamSetNull(7);
        DB.ParamSetNull(8);
    }
    DB.SetParamAsBool(9, Quota.Hard);
}

bool QuotaAppliesTo(const TQuotaRecord& Quota, const std::string& User,
                    const std::vector<std::string>& Groups, int32_t PrinterID) {
    // A quota bound to one printer matches only that printer, but AllPrinters on either side
    // matches anything. For example, a quota on printer 3 asked about with AllPrinters, as the
    // usage views do, applies.
    if (Quota.PrinterID != AllPrinters && PrinterID != AllPrinters && Quota.PrinterID != PrinterID)
        return false;
    if (Quota.Scope == "everyone") return true;
    if (Quota.Scope == "user") return Quota.Target == User;
    if (Quota.Scope == "group") return std::find(Groups.begin(), Groups.end(), Quota.Target) != Groups.end();
    return false;
}

struct TApplicable {
    TQuotaRecord Quota;
    TQuotaPeriod Period = TQuotaPeriod::None;
    TPeriodWindow Window;
};

// Quotas are filtered by scope and printer, then by period: a name QuotaPeriodOfName does not know
// is skipped, and so is a semester quota while Now lies outside its dates.
std::vector<TApplicable> ApplicableOf(const std::vector<TQuotaRecord>& Quotas, const std::string& User,
                                      const std::vector<std::string>& Groups, int32_t PrinterID,
                                      TDateTime Now) {
    std::vector<TApplicable> Result;
    for (const TQuotaRecord& Quota : Quotas) {
        if (!QuotaAppliesTo(Quota, User, Groups, PrinterID)) continue;
        const std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Quota.Period);
        if (!Period) continue;  // the table's CHECK keeps others out
        const std::optional<TPeriodWindow> Window = PeriodWindow(*Period, Now, Quota.DateFrom, Quota.DateTo);
        if (!Window) continue;
        Result.push_back({Quota, *Period, *Window});
    }
    return Result;
}

std::vector<TApplicable> ApplicableNow(TDB& DB, const std::string& User,
                                       const std::vector<std::string>& Groups, int32_t PrinterID,
                                       TDateTime Now) {
    return ApplicableOf(ReadQuotas(DB), User, Groups, PrinterID, Now);
}

// What the user used in the window on the printer (AllPrinters: on any):
// charges less refunds, and the open reservations.
struct TUsed {
    int64_t Pages = 0;
    TCurrency Money;
};

// Pages are the ledger's charge and refund pages (refund pages are negative) plus the reserved
// pages. Money negates the ledger amounts, because charges are stored negative, and adds the
// reserved costs. For example, a charge of -2.00, a refund of +0.50 and an open reservation of
// 0.30 give 1.80 used. A negative ?4 means every printer. Ledger rows count by ENTRY_DATE and
// reservations by CREATED, both in a half-open window.
TUsed UsedInWindow(TDB& DB, const std::string& User, int32_t PrinterID, const TPeriodWindow& Window) {
    TUsed Used;
    ForEachRow(
        DB,
        "SELECT (SELECT IFNULL(SUM(PAGES), 0) FROM LEDGER WHERE USER_NAME = ?1 AND KIND IN ('charge', "
        "'refund') AND ENTRY_DATE >= ?2 AND ENTRY_DATE < ?3 AND (?4 < 0 OR PRINTER_ID = ?4)) + (SELECT "
        "IFNULL(SUM(PAGES), 0) FROM RESERVATION WHERE USER_NAME = ?1 AND CREATED >= ?2 AND CREATED < ?3 AND "
        "(?4 < 0 OR PRINTER_ID = ?4)), "
        "(SELECT IFNULL(-SUM(AMOUNT), 0) FROM LEDGER WHERE USER_NAME = ?1 AND KIND IN ('charge', 'refund') "
        "AND ENTRY_DATE >= ?2 AND ENTRY_DATE < ?3 AND (?4 < 0 OR PRINTER_ID = ?4)) + (SELECT "
        "IFNULL(SUM(AMOUNT), 0) FROM RESERVATION WHERE USER_NAME = ?1 AND CREATED >= ?2 AND CREATED < ?3 AND "
        "(?4 < 0 OR PRINTER_ID = ?4))",
        [&] {
            DB.SetParamAsString(1, User);
            DB.SetParamAsDateTime(2, Window.Start);
            DB.SetParamAsDateTime(3, Window.End);
            DB.SetParamAsInt(4, PrinterID);
        },
        [&] {
            Used.Pages = DB.GetFieldAsInt64(0);
            Used.Money = MoneyField(DB, 1);
        });
    return Used;
}

// --- accounts and the ledger

const char* const AccountSelect =
    "SELECT USER_NAME, OVERDRAFT, LOW_THRESHOLD, TOP_UP_AMOUNT, TOP_UP_PERIOD, TOP_UP_CAP, (SELECT "
    "IFNULL(SUM(AMOUNT), 0) FROM LEDGER WHERE LEDGER.USER_NAME = ACCOUNT.USER_NAME), IFNULL(LOW_NOTICE_DONE, "
    "''), IFNULL(TOP_UP_DONE, '') FROM ACCOUNT";

// Columns 0 to 6 only; column 6 is the balance, the sum of all the user's ledger amounts. Columns
// 7 and 8 are read by the callers that need them.
TAccountRecord AccountOfRow(TDB& DB) {
    TAccountRecord Account;
    Account.User = DB.GetFieldAsString(0);
    Account.Overdraft = MoneyField(DB, 1);
    Account.LowThreshold = MoneyField(DB, 2);
    Account.TopUpAmount = MoneyField(DB, 3);
    Account.TopUpPeriod = DB.GetFieldAsString(4);
    Account.TopUpCap = MoneyField(DB, 5);
    Account.Balance = MoneyField(DB, 6);
    return Account;
}

struct TAccountState {
    TAccountRecord Account;
    std::string LowNoticeDone;  // the window start of the last low-balance notice
};

// Nothing when the user has no ACCOUNT row. LowNoticeDone is empty text when the column is NULL.
std::optional<TAccountState> ReadAccount(TDB& DB, const std::string& User) {
    std::optional<TAccountState> State;
    ForEachRow(
        DB, std::string(AccountSelect) + " WHERE USER_NAME = ?", [&] { DB.SetParamAsString(1, User); },
        [&] {
            State = TAccountState{AccountOfRow(DB), DB.GetFieldAsString(7)};
        });
    return State;
}

// The balance is the sum of every ledger amount, and 0 when the user has no rows.
TCurrency BalanceOf(TDB& DB, const std::string& User) {
    TCurrency Balance;
    ForEachRow(
        DB, "SELECT IFNULL(SUM(AMOUNT), 0) FROM LEDGER WHERE USER_NAME = ?",
        [&] { DB.SetParamAsString(1, User); }, [&] { Balance = MoneyField(DB, 0); });
    return Balance;
}

// Open reservations hold their cost against the balance until they are settled or released.
TCurrency ReservedMoney(TDB& DB, const std::string& User) {
    TCurrency Reserved;
    ForEachRow(
        DB, "SELECT IFNULL(SUM(AMOUNT), 0) FROM RESERVATION WHERE USER_NAME = ?",
        [&] { DB.SetParamAsString(1, User); }, [&] { Reserved = MoneyField(DB, 0); });
    return Reserved;
}

// The window a low-balance notice is given once in: the top-up period's, a
// month without a top-up.
TPeriodWindow NoticeWindow(const TAccountRecord& Account, TDateTime Now) {
    std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Account.TopUpPeriod);
    if (!Period || *Period == TQuotaPeriod::None || *Period == TQuotaPeriod::Semester)
        Period = TQuotaPeriod::Month;
    return *PeriodWindow(*Period, Now);
}

const char* const LedgerSelect =
    "SELECT ID, ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES, PRINTER_ID, JOB_ID, JOB_DATE, REASON, "
    "CONSOLE_USER FROM LEDGER";

TLedgerRecord LedgerOfRow(TDB& DB) {
    TLedgerRecord Row;
    Row.ID = DB.GetFieldAsInt(0);
    Row.Date = DB.GetFieldAsDateTime(1);
    Row.User = DB.GetFieldAsString(2);
    Row.Kind = DB.GetFieldAsString(3);
    Row.Amount = MoneyField(DB, 4);
    Row.Pages = ClampToInt32(DB.GetFieldAsInt64(5));
    Row.PrinterID = DB.GetFieldAsInt(6);
    Row.JobID = static_cast<uint32_t>(DB.GetFieldAsInt64(7));
    Row.JobDate = DB.GetFieldAsDateTime(8);
    Row.Reason = DB.GetFieldAsString(9);
    Row.ConsoleUser = DB.GetFieldAsString(10);
    return Row;
}

// Appends the row (its ID is ignored) and gives it back with its ID. Only
// charges and refunds carry a job.
TLedgerRecord AppendLedger(TDB& DB, TLedgerRecord Row) {
    const bool WithJob = Row.Kind == "charge" || Row.Kind == "refund";
    Run(DB,
        "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES, PRINTER_ID, JOB_ID, JOB_DATE, "
        "REASON, "
        "CONSOLE_USER) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [&] {
            DB.SetParamAsDateTime(1, Row.Date);
            DB.SetParamAsString(2, Row.User);
            DB.SetParamAsString(3, Row.Kind);
            DB.SetParamAsInt64(4, Row.Amount.Raw());
            DB.SetParamAsInt64(5, Row.Pages);
            if (WithJob) {
                DB.SetParamAsInt(6, Row.PrinterID);
                DB.SetParamAsInt64(7, Row.JobID);
                DB.SetParamAsDateTime(8, Row.JobDate);
            } else {
                DB.ParamSetNull(6);
                DB.ParamSetNull(7);
                DB.ParamSetNull(8);
            }
            DB.SetParamAsString(9, Row.Reason);
            DB.SetParamAsString(10, Row.ConsoleUser);
        });
    // Read straight after the insert, on the same connection and under its lock.
    Row.ID = static_cast<int32_t>(DB.LastInsertRowId());
    return Row;
}

// Binds printer, job ID and job date to three consecutive parameters, starting at First.
void BindKey(TDB& DB, int First, const TGateJobKey& Key) {
    DB.SetParamAsInt(First, Key.PrinterID);
    DB.SetParamAsInt64(First + 1, Key.JobID);
    DB.SetParamAsDateTime(First + 2, Key.Created);
}

enum class TJobRowKind { Charge, Refund };

// The kind is written into the statement, not bound: the planner picks the
// partial index of a kind (LEDGER_CHARGE_ONCE, LEDGER_REFUND_ONCE) only for
// a literal; with a parameter every lookup scanned the whole ledger.
std::optional<TLedgerRecord> LedgerRowOfJob(TDB& DB, TJobRowKind Kind, const TGateJobKey& Key) {
    std::optional<TLedgerRecord> Row;
    ForEachRow(
        DB,
        std::string(LedgerSelect) +
            (Kind == TJobRowKind::Charge ? " WHERE KIND = 'charge'" : " WHERE KIND = 'refund'") +
            " AND PRINTER_ID = ? AND JOB_ID = ? AND JOB_DATE = ?",
        [&] { BindKey(DB, 1, Key); }, [&] { Row = LedgerOfRow(DB); });
    return Row;
}

// Amount is the negated cost, so a cost of 1.20 writes -1.20 and lowers the balance by that much.
TLedgerRecord ChargeRow(const TGateCharge& Charge, TDateTime When) {
    TLedgerRecord Row;
    Row.Date = When;
    Row.User = Charge.User;
    Row.Kind = "charge";
    Row.Amount = TCurrency() - Charge.Cost;
    Row.Pages = static_cast<int32_t>(Charge.Pages);
    Row.PrinterID = Charge.Key.PrinterID;
    Row.JobID = Charge.Key.JobID;
    Row.JobDate = Charge.Key.Created;
    return Row;
}

// --- reservations

const char* const ReservationSelect =
    "SELECT ID, CREATED, USER_NAME, GROUP_NAMES, PRINTER_ID, JOB_ID, JOB_DATE, PAGES, AMOUNT FROM "
    "RESERVATION";

// The key's printer is taken from PRINTER_ID, since the table keeps one printer for both, as
// CheckCharge requires.
TOpenReservation ReservationOfRow(TDB& DB) {
    TOpenReservation Open;
    Open.ID = DB.GetFieldAsInt64(0);
    Open.Created = DB.GetFieldAsDateTime(1);
    Open.Charge.User = DB.GetFieldAsString(2);
    Open.Charge.Groups = SplitGroups(DB.GetFieldAsString(3));
    Open.Charge.PrinterID = DB.GetFieldAsInt(4);
    Open.Charge.Key.PrinterID = Open.Charge.PrinterID;
    Open.Charge.Key.JobID = static_cast<uint32_t>(DB.GetFieldAsInt64(5));
    Open.Charge.Key.Created = DB.GetFieldAsDateTime(6);
    Open.Charge.Pages = DB.GetFieldAsInt64(7);
    Open.Charge.Cost = MoneyField(DB, 8);
    return Open;
}

std::optional<TOpenReservation> ReservationByID(TDB& DB, int64_t ID) {
    std::optional<TOpenReservation> Open;
    ForEachRow(
        DB, std::string(ReservationSelect) + " WHERE ID = ?", [&] { DB.SetParamAsInt64(1, ID); },
        [&] { Open = ReservationOfRow(DB); });
    return Open;
}

std::optional<int64_t> ReservationOfJob(TDB& DB, const TGateJobKey& Key) {
    std::optional<int64_t> ID;
    ForEachRow(
        DB, "SELECT ID FROM RESERVATION WHERE PRINTER_ID = ? AND JOB_ID = ? AND JOB_DATE = ?",
        [&] { BindKey(DB, 1, Key); }, [&] { ID = DB.GetFieldAsInt64(0); });
    return ID;
}

void DeleteReservation(TDB& DB, int64_t ID) {
    Run(DB, "DELETE FROM RESERVATION WHERE ID = ?", [&] { DB.SetParamAsInt64(1, ID); });
}

// A hard limit the job does not fit in.
struct TShortfall {
    bool Money = false;
    int64_t Left = 0;  // pages, or money's raw value; never below 0
    int64_t Limit = 0;
    std::string Reason;
};

// The strictest of two shortfalls: the least left; between a page and a
// money limit, the smaller share of its limit left.
bool Stricter(const TShortfall& A, const TShortfall& B) {
    if (A.Money == B.Money) return A.Left < B.Left;
    const double ShareA = A.Limit > 0 ? static_cast<double>(A.Left) / static_cast<double>(A.Limit) : 0;
    const double ShareB = B.Limit > 0 ? static_cast<double>(B.Left) / static_cast<double>(B.Limit) : 0;
    return ShareA < ShareB;
}

std::string Money(TCurrency Value) { return FormatDisplayCurrency(Value); }

// --- the rest of the site

void AddSiteUse(TUsed& Used, const TSiteShare& Site, const TPeriodWindow& Window) {
    for (const TSiteWindowUse& Use : Site.Windows)
        if (Use.Start == Window.Start && Use.End == Window.End) {
            Used.Pages += Use.Pages;
            Used.Money += Use.Money;
            return;
        }
}

// The share of other sites last remembered for the user, or nothing if none was ever stored.
std::optional<TCurrency> KnownShareOf(TDB& DB, const std::string& User) {
    std::optional<TCurrency> Share;
    ForEachRow(
        DB, "SELECT OTHERS_AMOUNT FROM SITE_BALANCE WHERE USER_NAME = ?",
        [&] { DB.SetParamAsString(1, User); }, [&] { Share = MoneyField(DB, 0); });
    return Share;
}

// One row per user; a new share and time replace the old ones.
void RememberSiteShare(TDB& DB, const std::string& User, TCurrency Share, TDateTime Now) {
    Run(DB,
        "INSERT INTO SITE_BALANCE (USER_NAME, OTHERS_AMOUNT, KNOWN_AT) VALUES (?1, ?2, ?3) ON CONFLICT "
        "(USER_NAME) DO UPDATE SET OTHERS_AMOUNT = ?2, KNOWN_AT = ?3",
        [&] {
            DB.SetParamAsString(1, User);
            DB.SetParamAsInt64(2, Share.Raw());
            DB.SetParamAsDateTime(3, Now);
        });
}

}  // namespace

TQuotaStore::TQuotaStore(TSQLiteDBEx& Database) : FDatabase(Database) {}

// --- the gate

TQuotaVerdict TQuotaStore::Reserve(const TGateCharge& Charge, TDateTime Now, const TSiteShare* Site) {
    CheckCharge(Charge);
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        TQuotaVerdict Verdict;
        // The backend asked again for a job it already has an answer for.
        if (const std::optional<int64_t> Open = ReservationOfJob(DB, Charge.Key)) {
            Verdict.Allow = true;
            Verdict.ReservationID = *Open;
            return Verdict;
        }
        std::vector<TShortfall> Shortfalls;
        for (const TApplicable& Item : ApplicableNow(DB, Charge.User, Charge.Groups, Charge.PrinterID, Now)) {
            const TQuotaRecord& Quota = Item.Quota;
            TUsed Used = UsedInWindow(DB, Charge.User, Quota.PrinterID, Item.Window);
            // Other sites count only while the central store is reachable, and only toward quotas
            // that cover all printers.
            if (Site && Site->Reachable && Quota.PrinterID == AllPrinters)
                AddSiteUse(Used, *Site, Item.Window);
            const char* Words = QuotaPeriodWords(Item.Period);
            // A job fits when used plus its pages stays at or under the limit. For example, a
            // limit of 100 with 95 used and a 10-page job gives 105, so 5 are left; a hard quota
            // refuses with "5 of 100 pages left".
            if (Quota.HasPageLimit && Used.Pages + Charge.Pages > Quota.PageLimit) {
                const int64_t Left = std::max<int64_t>(0, Quota.PageLimit - Used.Pages);
                if (Quota.Hard)
                    Shortfalls.push_back({false, Left, Quota.PageLimit,
                                          fmt::format("Quota exceeded: {} of {} pages left {}", Left,
                                                      Quota.PageLimit, Words)});
                else if (Used.Pages <= Quota.PageLimit)
                    Verdict.Notices.push_back(
                        {Charge.User, TQuotaNoticeKind::SoftLimit,
                         fmt::format("Soft quota passed: {} of {} pages used {}", Used.Pages + Charge.Pages,
                                     Quota.PageLimit, Words)});
            }
            if (Quota.HasMoneyLimit && Used.Money + Charge.Cost > Quota.MoneyLimit) {
                const TCurrency Left = std::max(TCurrency(), Quota.MoneyLimit - Used.Money);
                if (Quota.Hard)
                    Shortfalls.push_back({true, Left.Raw(), Quota.MoneyLimit.Raw(),
                                          fmt::format("Quota exceeded: {} of {} left {}", Money(Left),
                                                      Money(Quota.MoneyLimit), Words)});
                else if (Used.Money <= Quota.MoneyLimit)
                    Verdict.Notices.push_back(
                        {Charge.User, TQuotaNoticeKind::SoftLimit,
                         fmt::format("Soft quota passed: {} of {} used {}", Money(Used.Money + Charge.Cost),
                                     Money(Quota.MoneyLimit), Words)});
            }
        }
        // Any hard shortfall refuses the job. The soft notices are dropped, and the reason is that
        // of the strictest shortfall.
        if (!Shortfalls.empty()) {
            Verdict.Notices.clear();
            Verdict.Reason = std::min_element(Shortfalls.begin(), Shortfalls.end(), Stricter)->Reason;
            return Verdict;
        }
        // The money check runs only when no hard quota refused and the user has an account; a user
        // without an account is never refused for money.
        if (const std::optional<TAccountState> State = ReadAccount(DB, Charge.User)) {
            const TAccountRecord& Account = State->Account;
            // For example, a balance of 5.00 with 1.00 reserved and an overdraft of 2.00 can spend
            // 6.00.
            TCurrency Spendable = Account.Balance - ReservedMoney(DB, Charge.User) + Account.Overdraft;
            // Away: what may be spent beyond the balance last known.
            TCurrency Beyond;
            // While the central store is reachable, its balance for the other sites is added and
            // remembered. While it is away, the remembered share plus the offline limit is used
            // instead.
            if (Site && Site->Reachable) {
                Spendable += Site->Balance;
                RememberSiteShare(DB, Charge.User, Site->Balance, Now);
            } else if (Site) {
                Spendable += KnownShareOf(DB, Charge.User).value_or(TCurrency());
                Beyond = Site->OfflineLimit;
            }
            // The job is refused only when its cost is above the limit; a cost equal to what may
            // be spent passes.
            if (Charge.Cost > Spendable + Beyond) {
                Verdict.Notices.clear();
                if (Site && !Site->Reachable)
                    Verdict.Reason = fmt::format(
                        "The central store is away and the balance known here is too low: {} left with the "
                        "offline limit of {}, job costs {}",
                        Money(std::max(TCurrency(), Spendable + Beyond)), Money(Beyond), Money(Charge.Cost));
                else
                    Verdict.Reason = fmt::format("Balance too low: {} left, job costs {}",
                                                 Money(std::max(TCurrency(), Spendable)), Money(Charge.Cost));
                return Verdict;
            }
            // The balance left after this job, with the overdraft taken back out. In the example
            // above, a 1.50 job leaves 6.00 - 2.00 - 1.50 = 2.50.
            const TCurrency After = Spendable - Account.Overdraft - Charge.Cost;
            const std::string Window = DateTimeToSQL(NoticeWindow(Account, Now).Start);
            // LOW_NOTICE_DONE holds the start of the notice window, so the notice is given at most
            // once per window; the mark is written in this same transaction.
            if (After < Account.LowThreshold && State->LowNoticeDone != Window) {
                Verdict.Notices.push_back({Charge.User, TQuotaNoticeKind::BalanceLow,
                                           fmt::format("Balance low: {} left after this job", Money(After))});
                Run(DB, "UPDATE ACCOUNT SET LOW_NOTICE_DONE = ? WHERE USER_NAME = ?", [&] {
                    DB.SetParamAsString(1, Window);
                    DB.SetParamAsString(2, Charge.User);
                });
            }
        }
        // The reservation is written in the transaction that checked the limits, so the next
        // Reserve counts it in UsedInWindow and ReservedMoney.
        Run(DB,
            "INSERT INTO RESERVATION (CREATED, USER_NAME, GROUP_NAMES, PRINTER_ID, JOB_ID, JOB_DATE, PAGES, "
            "AMOUNT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            [&] {
                DB.SetParamAsDateTime(1, Now);
                DB.SetParamAsString(2, Charge.User);
                DB.SetParamAsString(3, JoinGroups(Charge.Groups));
                DB.SetParamAsInt(4, Charge.PrinterID);
                DB.SetParamAsInt64(5, Charge.Key.JobID);
                DB.SetParamAsDateTime(6, Charge.Key.Created);
                DB.SetParamAsInt64(7, Charge.Pages);
                DB.SetParamAsInt64(8, Charge.Cost.Raw());
            });
        Verdict.Allow = true;
        Verdict.ReservationID = DB.LastInsertRowId();
        return Verdict;
    });
}

bool TQuotaStore::Settle(int64_t ReservationID) {
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        const std::optional<TOpenReservation> Open = ReservationByID(DB, ReservationID);
        // False when the reservation is gone, because it was already settled or released.
        if (!Open) return false;
        // The reservation is deleted before the charge lookup, so a job already charged loses its
        // reservation and is not charged twice.
        DeleteReservation(DB, ReservationID);
        if (LedgerRowOfJob(DB, TJobRowKind::Charge, Open->Charge.Key)) return false;
        // Dated when it was reserved: the window it counted in while open.
        AppendLedger(DB, ChargeRow(Open->Charge, Open->Created));
        return true;
    });
}

// Drops the reservation without writing a ledger row; false when there is no such reservation.
bool TQuotaStore::Release(int64_t ReservationID) {
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        if (!ReservationByID(DB, ReservationID)) return false;
        DeleteReservation(DB, ReservationID);
        return true;
    });
}

// Charges without a reservation and without any quota or balance check; false when the job already
// has a charge.
bool TQuotaStore::ChargeJobOnce(const TGateCharge& Charge, TDateTime When) {
    CheckCharge(Charge);
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        if (LedgerRowOfJob(DB, TJobRowKind::Charge, Charge.Key)) return false;
        AppendLedger(DB, ChargeRow(Charge, When));
        return true;
    });
}

// Oldest first, by creation time, then by ID.
std::vector<TOpenReservation> TQuotaStore::OpenReservations() {
    TDB& DB = FDatabase;
    TLockGuard<TDB> Lock(DB);
    std::vector<TOpenReservation> Result;
    ForEachRow(
        DB, std::string(ReservationSelect) + " ORDER BY CREATED, ID", [] {},
        [&] { Result.push_back(ReservationOfRow(DB)); });
    return Result;
}

std::optional<TLedgerRecord> TQuotaStore::ChargeOfJob(const TGateJobKey& Key) {
    TLockGuard<TDB> Lock(FDatabase);
    return LedgerRowOfJob(FDatabase, TJobRowKind::Charge, Key);
}

// The distinct windows of the quotas on all printers that apply to the user now; these are the
// windows AddSiteUse can match.
std::vector<TPeriodWindow> TQuotaStore::SiteWindows(const std::string& User,
                                                    const std::vector<std::string>& Groups, TDateTime Now) {
    TLockGuard<TDB> Lock(FDatabase);
    std::vector<TPeriodWindow> Windows;
    for (const TApplicable& Item : ApplicableNow(FDatabase, User, Groups, AllPrinters, Now))
        if (Item.Quota.PrinterID == AllPrinters &&
            std::find(Windows.begin(), Windows.end(), Item.Window) == Windows.end())
            Windows.push_back(Item.Window);
    return Windows;
}

std::optional<TCurrency> TQuotaStore::KnownSiteShare(const std::string& User) {
    TLockGuard<TDB> Lock(FDatabase);
    return KnownShareOf(FDatabase, User);
}

std::map<std::string, TKnownSiteShare> TQuotaStore::KnownSiteShares() {
    TDB& DB = FDatabase;
    TLockGuard<TDB> Lock(DB);
    std::map<std::string, TKnownSiteShare> Shares;
    ForEachRow(
        DB, "SELECT USER_NAME, OTHERS_AMOUNT, KNOWN_AT FROM SITE_BALANCE", [] {},
        [&] {
            // USER_NAME is the conflict key of SITE_BALANCE, so each user appears once.
            Shares[DB.GetFieldAsString(0)] = {MoneyField(DB, 1), DB.GetFieldAsDateTime(2)};
        });
    return Shares;
}

// --- quotas

std::vector<TQuotaRecord> TQuotaStore::Quotas() {
    TLockGuard<TDB> Lock(FDatabase);
    return ReadQuotas(FDatabase);
}

TQuotaRecord TQuotaStore::AddQuota(const TQuotaRecord& Quota) {
    // Validation happens before the transaction. The printer is checked inside it, so the printer
    // row cannot vanish between the check and the insert.
    TQuotaRecord Stored = ValidatedQuota(Quota);
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        CheckPrinter(DB, Stored.PrinterID);
        Run(DB,
            "INSERT INTO QUOTA (SCOPE, TARGET, PRINTER_ID, PAGE_LIMIT, MONEY_LIMIT, PERIOD, DATE_FROM, "
            "DATE_TO, "
            "HARD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            [&] { BindQuota(DB, Stored); });
        Stored.ID = static_cast<int32_t>(DB.LastInsertRowId());
        return Stored;
    });
}

TQuotaRecord TQuotaStore::ModifyQuota(const TQuotaRecord& Quota) {
    const TQuotaRecord Stored = ValidatedQuota(Quota);
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        // The ID must exist, and the new printer must exist, before the row is rewritten.
        if (!QuotaExists(DB, Stored.ID)) RefuseField("ID", fmt::format("no quota with the ID {}", Stored.ID));
        CheckPrinter(DB, Stored.PrinterID);
        Run(DB,
            "UPDATE QUOTA SET SCOPE = ?, TARGET = ?, PRINTER_ID = ?, PAGE_LIMIT = ?, MONEY_LIMIT = ?, PERIOD "
            "= ?, "
            "DATE_FROM = ?, DATE_TO = ?, HARD = ? WHERE ID = ?",
            [&] {
                BindQuota(DB, Stored);
                DB.SetParamAsInt(10, Stored.ID);
            });
        return Stored;
    });
}

void TQuotaStore::DeleteQuota(int32_t ID) {
    TDB& DB = FDatabase;
    InWriteTransaction(DB, [&] {
        if (!QuotaExists(DB, ID)) RefuseField("ID", fmt::format("no quota with the ID {}", ID));
        Run(DB, "DELETE FROM QUOTA WHERE ID = ?", [&] { DB.SetParamAsInt(1, ID); });
        // The value is unused; InWriteTransaction stores Work's result in a variable, so the work
        // cannot return void.
        return true;
    });
}

std::vector<TQuotaRecord> TQuotaStore::ApplicableQuotas(const std::string& User,
                                                        const std::vector<std::string>& Groups,
                                                        int32_t PrinterID, TDateTime Now) {
    TLockGuard<TDB> Lock(FDatabase);
    std::vector<TQuotaRecord> Result;
    // AllPrinters as the printer matches quotas on any printer, as in QuotaAppliesTo.
    for (TApplicable& Item : ApplicableNow(FDatabase, User, Groups, PrinterID, Now))
        Result.push_back(std::move(Item.Quota));
    return Result;
}

namespace {

// Where the user stands against each of the quotas that apply now.
std::vector<TQuotaUsageRecord> UsageOf(TDB& DB, const std::vector<TQuotaRecord>& Quotas,
                                       const std::string& User, const std::vector<std::string>& Groups,
                                       TDateTime Now) {
    std::vector<TQuotaUsageRecord> Result;
    // Read once per user and copied to every row.
    const TCurrency Balance = BalanceOf(DB, User);
    // AllPrinters as the job printer lists every quota that applies to the user, whatever printer
    // it is bound to.
    for (const TApplicable& Item : ApplicableOf(Quotas, User, Groups, AllPrinters, Now)) {
        const TQuotaRecord& Quota = Item.Quota;
        const TUsed Used = UsedInWindow(DB, User, Quota.PrinterID, Item.Window);
        TQuotaUsageRecord Row;
        Row.QuotaID = Quota.ID;
        Row.Scope = Quota.Scope;
        Row.Target = Quota.Target;
        Row.PrinterID = Quota.PrinterID;
        Row.Period = Quota.Period;
        Row.Hard = Quota.Hard;
        Row.WindowStart = Item.Window.Start;
        Row.WindowEnd = Item.Window.End;
        Row.HasPageLimit = Quota.HasPageLimit;
        Row.PageLimit = Quota.PageLimit;
        Row.PagesUsed = ClampToInt32(Used.Pages);
        // Unlike a shortfall's Left, this goes negative when the user is over the limit; for
        // example, 110 used of 100 gives -10.
        Row.PagesLeft = Quota.HasPageLimit ? ClampToInt32(Quota.PageLimit - Used.Pages) : 0;
        Row.HasMoneyLimit = Quota.HasMoneyLimit;
        Row.MoneyLimit = Quota.MoneyLimit;
        Row.MoneyUsed = Used.Money;
        // This also goes negative when over the limit; it is 0 when the quota has no money limit.
        Row.MoneyLeft = Quota.HasMoneyLimit ? Quota.MoneyLimit - Used.Money : TCurrency();
        Row.Balance = Balance;
        Result.push_back(std::move(Row));
    }
    return Result;
}

// Work in one read transaction under the connection lock: what it reads is
// of one moment.
template <class TWork>
auto InReadTransaction(TDB& DB, TWork&& Work) {
    TLockGuard<TDB> Lock(DB);
    DB.BeginTrans();
    try {
        auto Result = Work();
        DB.CommitTrans();
        return Result;
    } catch (...) {
        RollbackQuietly(DB);
        throw;
    }
}

}  // namespace

std::vector<TQuotaUsageRecord> TQuotaStore::Usage(const std::string& User,
                                                  const std::vector<std::string>& Groups, TDateTime Now) {
    TDB& DB = FDatabase;
    // The quotas and the usage are read in one transaction, so they match one another.
    return InReadTransaction(DB, [&] { return UsageOf(DB, ReadQuotas(DB), User, Groups, Now); });
}

std::vector<std::vector<TQuotaUsageRecord>> TQuotaStore::UsageOfUsers(const std::vector<TUserGroups>& Users,
                                                                      TDateTime Now) {
    TDB& DB = FDatabase;
    return InReadTransaction(DB, [&] {
        // The quotas are read once and shared by all users' usage.
        const std::vector<TQuotaRecord> Quotas = ReadQuotas(DB);
        std::vector<std::vector<TQuotaUsageRecord>> Result;
        Result.reserve(Users.size());
        for (const TUserGroups& User : Users)
            Result.push_back(UsageOf(DB, Quotas, User.User, User.Groups, Now));
        return Result;
    });
}

// --- accounts and the ledger

std::vector<TAccountRecord> TQuotaStore::Accounts() {
    TDB& DB = FDatabase;
    TLockGuard<TDB> Lock(DB);
    std::vector<TAccountRecord> Result;
    ForEachRow(
        DB, std::string(AccountSelect) + " ORDER BY USER_NAME", [] {},
        [&] { Result.push_back(AccountOfRow(DB)); });
    return Result;
}

std::optional<TAccountRecord> TQuotaStore::Account(const std::string& User) {
    TLockGuard<TDB> Lock(FDatabase);
    const std::optional<TAccountState> State = ReadAccount(FDatabase, User);
    if (!State) return std::nullopt;
    return State->Account;
}

TAccountRecord TQuotaStore::SetAccount(const TAccountRecord& Account) {
    // The upsert leaves the ledger and both done-marks as they are. Reading the row back returns
    // the balance with it, and the row surely exists after the upsert.
    const TAccountRecord Stored = ValidatedAccount(Account);
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        Run(DB,
            "INSERT INTO ACCOUNT (USER_NAME, OVERDRAFT, LOW_THRESHOLD, TOP_UP_AMOUNT, TOP_UP_PERIOD, "
            "TOP_UP_CAP) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (USER_NAME) DO UPDATE SET OVERDRAFT = ?2, "
            "LOW_THRESHOLD = ?3, TOP_UP_AMOUNT = ?4, TOP_UP_PERIOD = ?5, TOP_UP_CAP = ?6",
            [&] {
                DB.SetParamAsString(1, Stored.User);
                DB.SetParamAsInt64(2, Stored.Overdraft.Raw());
                DB.SetParamAsInt64(3, Stored.LowThreshold.Raw());
                DB.SetParamAsInt64(4, Stored.TopUpAmount.Raw());
                DB.SetParamAsString(5, Stored.TopUpPeriod);
                DB.SetParamAsInt64(6, Stored.TopUpCap.Raw());
            });
        return ReadAccount(DB, Stored.User)->Account;
    });
}

TCurrency TQuotaStore::Balance(const std::string& User) {
    TLockGuard<TDB> Lock(FDatabase);
    return BalanceOf(FDatabase, User);
}

std::vector<TLedgerRecord> TQuotaStore::Ledger(const std::string& User, TDateTime From, TDateTime To) {
    TDB& DB = FDatabase;
    TLockGuard<TDB> Lock(DB);
    // From and To at 0 mean no bound. When only one is given, the other is replaced by a date far
    // outside the data. To's whole day is included, so From = To gives that single day.
    const bool Dated = From != 0 || To != 0;
    const TDateTime Start = From != 0 ? DateOf(From) : EncodeDate(1900, 1, 1);
    const TDateTime End = To != 0 ? DateOf(To) + 1 : EncodeDate(9999, 12, 31);
    std::vector<TLedgerRecord> Result;
    ForEachRow(
        DB,
        std::string(LedgerSelect) + " WHERE USER_NAME = ?" +
            (Dated ? " AND ENTRY_DATE >= ? AND ENTRY_DATE < ?" : "") + " ORDER BY ENTRY_DATE, ID",
        [&] {
            DB.SetParamAsString(1, User);
            if (Dated) {
                DB.SetParamAsDateTime(2, Start);
                DB.SetParamAsDateTime(3, End);
            }
        },
        [&] { Result.push_back(LedgerOfRow(DB)); });
    return Result;
}

TLedgerRecord TQuotaStore::Adjust(const std::string& User, TCurrency Amount, const std::string& Reason,
                                  const std::string& ConsoleUser, TDateTime When) {
    ValidateAdjustment(User, Amount, Reason);
    TLedgerRecord Row;
    Row.Date = When;
    Row.User = User;
    Row.Kind = "adjustment";
    Row.Amount = Amount;
    Row.Reason = Reason;
    Row.ConsoleUser = ConsoleUser;
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] { return AppendLedger(DB, Row); });
}

bool TQuotaStore::Refund(const TGateJobKey& Key, const std::string& Reason, TDateTime When) {
    TDB& DB = FDatabase;
    return InWriteTransaction(DB, [&] {
        const std::optional<TLedgerRecord> Charge = LedgerRowOfJob(DB, TJobRowKind::Charge, Key);
        // Nothing is refunded for a job without a charge, or for one already refunded.
        if (!Charge || LedgerRowOfJob(DB, TJobRowKind::Refund, Key)) return false;
        TLedgerRecord Row = *Charge;
        Row.Date = When;
        Row.Kind = "refund";
        // The refund mirrors the charge: the amount comes back and the pages are negated, so usage
        // sums and the balance return to what they were before the charge. The job key and printer
        // are kept from the charge.
        Row.Amount = TCurrency() - Charge->Amount;
        Row.Pages = -Charge->Pages;
        Row.Reason = Reason;
        Row.ConsoleUser.clear();
        AppendLedger(DB, Row);
        return true;
    });
}

namespace {

struct TDueTopUp {
    TAccountRecord Account;
    std::string Done;  // the window start of the last top-up
};

// Accounts whose top-up period is not "none" and whose amount is above 0, for one user when User
// is not empty.
std::vector<TDueTopUp> AccountsWithTopUps(TDB& DB, const std::string& User = {}) {
    std::vector<TDueTopUp> Accounts;
    ForEachRow(
        DB,
        std::string(AccountSelect) + " WHERE TOP_UP_PERIOD <> 'none' AND TOP_UP_AMOUNT > 0" +
            (User.empty() ? "" : " AND USER_NAME = ?"),
        [&] {
            if (!User.empty()) DB.SetParamAsString(1, User);
        },
        [&] {
            // Column 8 is TOP_UP_DONE, or empty text when it is NULL.
            Accounts.push_back({AccountOfRow(DB), DB.GetFieldAsString(8)});
        });
    return Accounts;
}

// The window the account's top-up is due in now, unless it had it.
std::optional<TPeriodWindow> DueWindow(const TDueTopUp& Due, TDateTime Now) {
    const std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Due.Account.TopUpPeriod);
    if (!Period) return std::nullopt;
    const TPeriodWindow Window = *PeriodWindow(*Period, Now);
    // Done holds the SQL text of the last window's start, so an equal text means this window
    // already had its top-up.
    if (Due.Done == DateTimeToSQL(Window.Start)) return std::nullopt;
    return Window;
}

// Gives the top-up (when Give; up to the cap, counting Others) and marks the
// window done. True when a row was written.
bool TopUpAccount(TDB& DB, const TDueTopUp& Due, const TPeriodWindow& Window, bool Give, TCurrency Others,
                  TDateTime Now) {
    const TAccountRecord& Account = Due.Account;
    bool Written = false;
    // Never above the cap; a balance at or over it gets nothing this period.
    const TCurrency Room = Account.TopUpCap - (Account.Balance + Others);
    const TCurrency Amount = std::min(Account.TopUpAmount, Room);
    if (Give && Amount > TCurrency()) {
        TLedgerRecord Row;
        Row.Date = Now;
        Row.User = Account.User;
        Row.Kind = "top-up";
        Row.Amount = Amount;
        Row.Reason =
            fmt::format("Top-up for the {} from {}", Account.TopUpPeriod, DateToISOText(Window.Start));
        AppendLedger(DB, Row);
        Written = true;
    }
    // The window is marked even when nothing was given, so it is not tried again until the next
    // window.
    Run(DB, "UPDATE ACCOUNT SET TOP_UP_DONE = ? WHERE USER_NAME = ?", [&] {
        DB.SetParamAsString(1, DateTimeToSQL(Window.Start));
        DB.SetParamAsString(2, Account.User);
    });
    return Written;
}

}  // namespace

// Without a claimer, every due account is topped up in one write transaction.
int TQuotaStore::ApplyDueTopUps(TDateTime Now, const TTopUpClaimer& Claim) {
    TDB& DB = FDatabase;
    if (!Claim)
        return InWriteTransaction(DB, [&] {
            int Written = 0;
            for (const TDueTopUp& Due : AccountsWithTopUps(DB))
                if (const std::optional<TPeriodWindow> Window = DueWindow(Due, Now))
                    Written += TopUpAccount(DB, Due, *Window, true, TCurrency(), Now) ? 1 : 0;
            return Written;
        });
    // Site-wide: the claims go to the central store without the local write
    // lock held, so a slow central store never stalls the recording of jobs.
    const std::vector<TDueTopUp> Accounts = InReadTransaction(DB, [&] { return AccountsWithTopUps(DB); });
    int Written = 0;
    for (const TDueTopUp& Listed : Accounts) {
        const std::optional<TPeriodWindow> Window = DueWindow(Listed, Now);
        if (!Window) continue;
        const TSiteTopUp Site = Claim(Listed.Account.User, Window->Start);
        // An Unknown claim writes nothing and leaves the window open, so the next call tries
        // again.
        if (Site.Claim == TTopUpClaim::Unknown) continue;
        // Each user gets its own write transaction. A window that differs from the one claimed,
        // because it was marked meanwhile or the period changed, writes nothing and counts 0.
        Written += InWriteTransaction(DB, [&] {
            // Read again: the account may have changed or been topped up meanwhile.
            for (const TDueTopUp& Due : AccountsWithTopUps(DB, Listed.Account.User))
                if (DueWindow(Due, Now) == Window)
                    return TopUpAccount(DB, Due, *Window, Site.Claim == TTopUpClaim::Mine, Site.OthersBalance,
                                        Now)
                               ? 1
                               : 0;
            return 0;
        });
    }
    return Written;
}
