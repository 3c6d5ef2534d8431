// The quota gate's decisions on a large database: TQuotaStore::Reserve
// followed by Settle (a job that printed) or by Release (a job cancelled),
// for random users, from one thread and from four threads with a connection
// each, as decisions per second and the latency of each decision (reserve
// and settle or release together): median, 99th percentile and slowest.
//
// The reference is the same decision computed the naive way on the same
// file in the same run: every quota read and matched, and for each quota
// that applies a sum over the whole ledger (NOT INDEXED) and the
// reservations; the balance a sum over the whole ledger too. It is read
// only; for each charge of a sample its verdict is compared with the
// store's (whose reservation is then released), so the two must agree.
//
// Usage: bench_gate_decisions [users] [ledger rows] [jobs] [decisions] [file]
//   defaults 10000 users, 100000 ledger rows, 1000000 JOB rows, 4000
//   decisions per run (each thread of the four-thread runs makes a quarter);
//   the database is seeded into file (which must not exist) and kept there
//   when one is given, to look at the plans afterwards
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CommonDateTime.h"
#include "Database.h"
#include "QuotaPeriods.h"
#include "QuotaStatus.h"
#include "QuotaStore.h"
#include "TempFolder.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Printers = 20;
constexpr int Groups = 50;

struct TSizes {
    int Users = 10000;
    int LedgerRows = 100000;
    int Jobs = 1000000;
    int Decisions = 4000;
};

double MsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

std::string UserName(int User) { return "user" + std::to_string(User); }

// Every user is in one of the numbered groups and in "staff".
std::vector<std::string> GroupsOf(int User) { return {"group" + std::to_string(User % Groups), "staff"}; }

void Exec(TServiceDatabase& DB, const std::string& SQL) { DB.ExecSQL(SQL); }

// Printers, then the JOB rows, the ledger and the accounts with recursive
// CTEs in one transaction, then the quotas through the store (validated as
// the console's would be).
void Seed(TServiceDatabase& DB, const TSizes& Sizes, TDateTime Now) {
    const std::string NowText = DateTimeToSQL(Now);
    {
        TLockGuard<TSQLiteDBEx> Lock(DB);
        DB.BeginTrans();
        Exec(DB,
             "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < " +
                 std::to_string(Printers) +
                 ") INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) SELECT 'Printer ' || X, 0.01 * X FROM N");
        // A year of jobs before Now; JOB_COST given so the trigger's price is kept.
        Exec(DB,
             "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < " +
                 std::to_string(Sizes.Jobs) +
                 ") INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
                 "PAGE_COPIES, PAGE_TOTAL, JOB_COLOR, JOB_DUPLEX, JOB_ID, JOB_COST, PAGE_WIDTH, PAGE_HEIGHT, "
                 "PRINTER_ID) SELECT 'user' || (X * 7919 % " +
                 std::to_string(Sizes.Users) + "), 'PC' || (X % 200), 'Document ' || X, datetime('" +
                 NowText + "', '-' || ((" + std::to_string(Sizes.Jobs) + " - X) * 31536 / " +
                 std::to_string(Sizes.Jobs / 1000) +
                 ") || ' seconds'), X % 20 + 1, 1, X % 20 + 1, X % 3 = 0, X % 2 = 0, X, (X % 20 + 1) * 0.05, "
                 "210, 297, X % " +
                 std::to_string(Printers) + " + 1 FROM N");
        // Charges over the last year (a few refunds among them), one top-up
        // row per account holder first.
        Exec(DB, "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < " +
                     std::to_string(Sizes.LedgerRows) +
                     ") INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES, PRINTER_ID, JOB_ID, "
                     "JOB_DATE) SELECT datetime('" +
                     NowText + "', '-' || ((" + std::to_string(Sizes.LedgerRows) + " - X) * 31536 / " +
                     std::to_string(std::max(1, Sizes.LedgerRows / 1000)) +
                     ") || ' seconds'), 'user' || (X * 104729 % " + std::to_string(Sizes.Users) +
                     "), CASE WHEN X % 50 = 0 THEN 'refund' ELSE 'charge' END, CASE WHEN X % 50 = 0 THEN 500 "
                     "ELSE -(X % 40 + 1) * 500 END, CASE WHEN X % 50 = 0 THEN -1 ELSE X % 40 + 1 END, X % " +
                     std::to_string(Printers) + " + 1, X, datetime('" + NowText + "', '-400 days') FROM N");
        // Accounts for one user in five; every one topped up once.
        Exec(DB,
             "WITH RECURSIVE N(X) AS (SELECT 0 UNION ALL SELECT X + 5 FROM N WHERE X + 5 < " +
                 std::to_string(Sizes.Users) +
                 ") INSERT INTO ACCOUNT (USER_NAME, OVERDRAFT, LOW_THRESHOLD, TOP_UP_AMOUNT, "
                 "TOP_UP_PERIOD, TOP_UP_CAP) SELECT 'user' || X, (X % 3) * 10000, 50000, 100000, 'month', "
                 "500000 FROM N");
        Exec(DB,
             "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT, REASON) SELECT datetime('" + NowText +
                 "', '-200 days'), USER_NAME, 'top-up', 400000 + length(USER_NAME) * 1000, 'first top-up' "
                 "FROM ACCOUNT");
        DB.CommitTrans();
    }
    TQuotaStore Store(DB);
    const char* const Periods[] = {"day", "week", "month", "year", "none", "semester"};
    auto Add = [&](const std::string& Scope, const std::string& Target, int Index) {
        TQuotaRecord Quota;
        Quota.Scope = Scope;
        Quota.Target = Target;
        Quota.Period = Periods[Index % 6];
        if (Quota.Period == "semester") {
            Quota.DateFrom = DateOf(Now) - 60;
            Quota.DateTo = DateOf(Now) + 60;
        }
        Quota.PrinterID = Index % 3 == 0 ? AllPrinters : 1 + Index % Printers;
        Quota.HasPageLimit = Index % 4 != 3;
        Quota.PageLimit = 50 + (Index * 37) % 2000;
        Quota.HasMoneyLimit = Index % 4 != 0;
        Quota.MoneyLimit = TCurrency::FromDouble(5 + (Index * 13) % 200);
        Quota.Hard = Index % 5 != 4;
        Store.AddQuota(Quota);
    };
    int Index = 0;
    for (int User = 0; User < 300; ++User) Add("user", UserName(User * 31 % Sizes.Users), Index++);
    for (int Group = 0; Group < Groups; ++Group) Add("group", "group" + std::to_string(Group), Index++);
    for (int I = 0; I < 6; ++I) Add("group", "staff", Index++);
    for (int I = 0; I < 6; ++I) Add("everyone", "", Index++);
}

TGateCharge RandomCharge(std::mt19937& Random, const TSizes& Sizes, uint32_t JobID, TDateTime Now) {
    TGateCharge Charge;
    const int User = static_cast<int>(Random() % static_cast<unsigned>(Sizes.Users));
    Charge.User = UserName(User);
    Charge.Groups = GroupsOf(User);
    Charge.PrinterID = 1 + static_cast<int>(Random() % Printers);
    Charge.Key = {Charge.PrinterID, JobID, Now};
    Charge.Pages = 1 + Random() % 10;
    Charge.Cost = TCurrency::FromRaw(static_cast<int64_t>(Charge.Pages) * 500);
    return Charge;
}

struct TLatencies {
    std::vector<double> Ms;
    int Allowed = 0;
    double WallMs = 0;
};

void PrintRow(const char* Title, TLatencies& L) {
    std::sort(L.Ms.begin(), L.Ms.end());
    const auto At = [&](double Share) {
        return L.Ms[std::min(L.Ms.size() - 1, static_cast<size_t>(Share * static_cast<double>(L.Ms.size())))];
    };
    std::printf("%-44s %8zu %10.0f %9.3f %9.3f %9.3f   %5.1f%%\n", Title, L.Ms.size(),
                L.WallMs > 0 ? 1000.0 * static_cast<double>(L.Ms.size()) / L.WallMs : 0.0, At(0.5), At(0.99),
                L.Ms.back(), 100.0 * L.Allowed / static_cast<double>(L.Ms.size()));
    std::fflush(stdout);
}

// Decisions from Threads threads, each on its own connection to the file;
// after an allowed Reserve comes Settle (or Release).
TLatencies Decide(const std::string& File, const TSizes& Sizes, int Threads, bool SettleAfter, TDateTime Now,
                  uint32_t& NextJobID) {
    TLatencies All;
    std::mutex Merge;
    const int Each = Sizes.Decisions / Threads;
    const uint32_t FirstJob = NextJobID;
    NextJobID += static_cast<uint32_t>(Each * Threads);
    const auto Start = TClock::now();
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            TServiceDatabase DB(File);
            TQuotaStore Store(DB);
            std::mt19937 Random(1000u + static_cast<unsigned>(T) + FirstJob);
            TLatencies Mine;
            for (int I = 0; I < Each; ++I) {
                const TGateCharge Charge =
                    RandomCharge(Random, Sizes, FirstJob + static_cast<uint32_t>(T * Each + I), Now);
                const auto Begin = TClock::now();
                const TQuotaVerdict Verdict = Store.Reserve(Charge, Now);
                if (Verdict.Allow) {
                    ++Mine.Allowed;
                    if (SettleAfter)
                        Store.Settle(Verdict.ReservationID);
                    else
                        Store.Release(Verdict.ReservationID);
                }
                Mine.Ms.push_back(MsSince(Begin));
            }
            std::lock_guard<std::mutex> Lock(Merge);
            All.Ms.insert(All.Ms.end(), Mine.Ms.begin(), Mine.Ms.end());
            All.Allowed += Mine.Allowed;
        });
    for (std::thread& Worker : Workers) Worker.join();
    All.WallMs = MsSince(Start);
    return All;
}

// --- the naive reference: the same allow or deny, by full scans

struct TUsedSum {
    int64_t Pages = 0;
    int64_t Money = 0;  // raw
};

TUsedSum NaiveUsed(TServiceDatabase& DB, const std::string& User, int32_t PrinterID,
                   const TPeriodWindow& Window) {
    TUsedSum Used;
    for (const char* SQL :
         {"SELECT IFNULL(SUM(PAGES), 0), IFNULL(-SUM(AMOUNT), 0) FROM LEDGER NOT INDEXED WHERE USER_NAME = "
          "?1 "
          "AND KIND IN ('charge', 'refund') AND ENTRY_DATE >= ?2 AND ENTRY_DATE < ?3 AND (?4 < 0 OR "
          "PRINTER_ID = ?4)",
          "SELECT IFNULL(SUM(PAGES), 0), IFNULL(SUM(AMOUNT), 0) FROM RESERVATION NOT INDEXED WHERE USER_NAME "
          "= "
          "?1 AND CREATED >= ?2 AND CREATED < ?3 AND (?4 < 0 OR PRINTER_ID = ?4)"}) {
        DB.OpenQuery(SQL);
        DB.SetParamAsString(1, User);
        DB.SetParamAsDateTime(2, Window.Start);
        DB.SetParamAsDateTime(3, Window.End);
        DB.SetParamAsInt(4, PrinterID);
        if (DB.Next()) {
            Used.Pages += DB.GetFieldAsInt64(0);
            Used.Money += DB.GetFieldAsInt64(1);
        }
        DB.FreeQuery();
    }
    return Used;
}

bool NaiveAllow(TServiceDatabase& DB, const std::vector<TQuotaRecord>& AllQuotas, const TGateCharge& Charge,
                TDateTime Now) {
    TLockGuard<TSQLiteDBEx> Lock(DB);
    for (const TQuotaRecord& Quota : AllQuotas) {
        if (!Quota.Hard) continue;
        if (Quota.PrinterID != AllPrinters && Quota.PrinterID != Charge.PrinterID) continue;
        const bool Applies =
            Quota.Scope == "everyone" || (Quota.Scope == "user" && Quota.Target == Charge.User) ||
            (Quota.Scope == "group" &&
             std::find(Charge.Groups.begin(), Charge.Groups.end(), Quota.Target) != Charge.Groups.end());
        if (!Applies) continue;
        const std::optional<TPeriodWindow> Window =
            PeriodWindow(*QuotaPeriodOfName(Quota.Period), Now, Quota.DateFrom, Quota.DateTo);
        if (!Window) continue;
        const TUsedSum Used = NaiveUsed(DB, Charge.User, Quota.PrinterID, *Window);
        if (Quota.HasPageLimit && Used.Pages + Charge.Pages > Quota.PageLimit) return false;
        if (Quota.HasMoneyLimit && Used.Money + Charge.Cost.Raw() > Quota.MoneyLimit.Raw()) return false;
    }
    bool HasAccount = false;
    int64_t Overdraft = 0;
    DB.OpenQuery("SELECT OVERDRAFT FROM ACCOUNT NOT INDEXED WHERE USER_NAME = ?");
    DB.SetParamAsString(1, Charge.User);
    if (DB.Next()) {
        HasAccount = true;
        Overdraft = DB.GetFieldAsInt64(0);
    }
    DB.FreeQuery();
    if (!HasAccount) return true;
    int64_t Spendable = Overdraft;
    DB.OpenQuery(
        "SELECT (SELECT IFNULL(SUM(AMOUNT), 0) FROM LEDGER NOT INDEXED WHERE USER_NAME = ?1) - (SELECT "
        "IFNULL(SUM(AMOUNT), 0) FROM RESERVATION NOT INDEXED WHERE USER_NAME = ?1)");
    DB.SetParamAsString(1, Charge.User);
    if (DB.Next()) Spendable += DB.GetFieldAsInt64(0);
    DB.FreeQuery();
    return Charge.Cost.Raw() <= Spendable;
}

}  // namespace

int main(int argc, char** argv) {
    TSizes Sizes;
    if (argc > 1) Sizes.Users = std::max(10, std::atoi(argv[1]));
    if (argc > 2) Sizes.LedgerRows = std::max(1000, std::atoi(argv[2]));
    if (argc > 3) Sizes.Jobs = std::max(1000, std::atoi(argv[3]));
    if (argc > 4) Sizes.Decisions = std::max(4, std::atoi(argv[4]));
    const TDateTime Now = EncodeDateTime({2026, 12, 14, 12, 0, 0, 0});

    TTempFolder Folder;
    const std::string File = argc > 5 ? std::string(argv[5]) : Folder.File("Quorvel.db");
    auto Start = TClock::now();
    TServiceDatabase DB(File);
    Seed(DB, Sizes, Now);
    const std::vector<TQuotaRecord> AllQuotas = TQuotaStore(DB).Quotas();
    std::printf(
        "%d users, %d ledger rows, %d jobs, %d printers, %zu quotas (user, group, everyone; six periods; one "
        "printer or all), %d accounts; seeded in %.0f ms; %u cores\n\n",
        Sizes.Users, Sizes.LedgerRows, Sizes.Jobs, Printers, AllQuotas.size(), (Sizes.Users + 4) / 5,
        MsSince(Start), std::thread::hardware_concurrency());

    // The reference on a sample, and whether it agrees with the store.
    uint32_t NextJobID = 1;
    const int Sample = std::max(2, std::min(200, Sizes.Decisions / 20));
    std::mt19937 Random(42);
    TQuotaStore Store(DB);
    TLatencies Naive, Ours;
    int Differ = 0;
    for (int I = 0; I < Sample; ++I) {
        const TGateCharge Charge = RandomCharge(Random, Sizes, NextJobID++, Now);
        auto Begin = TClock::now();
        const bool Reference = NaiveAllow(DB, AllQuotas, Charge, Now);
        Naive.Ms.push_back(MsSince(Begin));
        Naive.WallMs += Naive.Ms.back();
        Naive.Allowed += Reference;
        Begin = TClock::now();
        const TQuotaVerdict Verdict = Store.Reserve(Charge, Now);
        if (Verdict.Allow) Store.Release(Verdict.ReservationID);
        Ours.Ms.push_back(MsSince(Begin));
        Ours.WallMs += Ours.Ms.back();
        Ours.Allowed += Verdict.Allow;
        if (Verdict.Allow != Reference) ++Differ;
    }
    std::printf("%-44s %8s %10s %9s %9s %9s   %6s\n", "decision", "count", "per second", "p50 ms", "p99 ms",
                "max ms", "allowed");
    PrintRow("reference: naive scans (read only)", Naive);
    PrintRow("store: Reserve + Release, same charges", Ours);

    TLatencies Run = Decide(File, Sizes, 1, true, Now, NextJobID);
    PrintRow("store: Reserve + Settle, 1 thread", Run);
    Run = Decide(File, Sizes, 1, false, Now, NextJobID);
    PrintRow("store: Reserve + Release, 1 thread", Run);
    Run = Decide(File, Sizes, 4, true, Now, NextJobID);
    PrintRow("store: Reserve + Settle, 4 threads", Run);
    Run = Decide(File, Sizes, 4, false, Now, NextJobID);
    PrintRow("store: Reserve + Release, 4 threads", Run);

    // The quota status report's data: every listed user's usage and balance.
    const auto StatusStart = TClock::now();
    const std::vector<TQuotaStatusRecord> Status = QuotaStatus(
        DB, [](const std::string& User) { return GroupsOf(std::atoi(User.c_str() + 4)); }, Now);
    std::printf("\nquota status of every user: %zu lines in %.0f ms\n", Status.size(), MsSince(StatusStart));

    std::printf("\nverdicts of the reference and the store %s (%d of %d differ)\n",
                Differ == 0 ? "agree" : "DIFFER", Differ, Sample);
    return Differ == 0 ? 0 : 1;
}
