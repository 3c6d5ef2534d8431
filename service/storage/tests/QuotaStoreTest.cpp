// The quota store against real database files: which quotas apply, hard and
// soft limits, balances with overdrafts, top-ups, reservations raced from
// threads and connections, charges that happen once, and failures that
// leave nothing half-written.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommonFormat.h"
#include "Database.h"
#include "ProgramSupport.h"
#include "QuotaStore.h"

using namespace spine_test;

namespace {

TDateTime At(const std::string& Text) { return ISOTextToDateTime(Text); }
TCurrency Money(double Value) { return TCurrency::FromDouble(Value); }

TQuotaRecord Quota(const std::string& Scope, const std::string& Target, const std::string& Period,
                   int32_t PageLimit, double MoneyLimit = -1, bool Hard = true,
                   int32_t PrinterID = AllPrinters) {
    TQuotaRecord Q;
    Q.Scope = Scope;
    Q.Target = Target;
    Q.Period = Period;
    Q.HasPageLimit = PageLimit >= 0;
    Q.PageLimit = PageLimit >= 0 ? PageLimit : 0;
    Q.HasMoneyLimit = MoneyLimit >= 0;
    Q.MoneyLimit = MoneyLimit >= 0 ? Money(MoneyLimit) : TCurrency();
    Q.Hard = Hard;
    Q.PrinterID = PrinterID;
    return Q;
}

TAccountRecord AccountOf(const std::string& User, double Overdraft, double LowThreshold = 0,
                         double TopUpAmount = 0, const std::string& TopUpPeriod = "none",
                         double TopUpCap = 0) {
    TAccountRecord A;
    A.User = User;
    A.Overdraft = Money(Overdraft);
    A.LowThreshold = Money(LowThreshold);
    A.TopUpAmount = Money(TopUpAmount);
    A.TopUpPeriod = TopUpPeriod;
    A.TopUpCap = Money(TopUpCap);
    return A;
}

class QuotaStore : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings(TFormatSettings());  // "1.20": no symbol, two decimals
        DB = std::make_unique<TServiceDatabase>(FileName());
        TRawDB Raw(FileName());
        Raw.Exec("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('Office'), ('Lab')");
        Store = std::make_unique<TQuotaStore>(*DB);
    }

    std::string FileName() const { return Folder / "Quorvel.db"; }

    // A job of the user on a printer; each call a new CUPS job number.
    TGateCharge Job(const std::string& User, int64_t Pages, double Cost = 0, int32_t PrinterID = 1,
                    std::vector<std::string> Groups = {}) {
        TGateCharge C;
        C.User = User;
        C.Groups = std::move(Groups);
        C.PrinterID = PrinterID;
        C.Key = {PrinterID, NextJobID++, At("2026-12-14 09:00:00")};
        C.Pages = Pages;
        C.Cost = Money(Cost);
        return C;
    }

    // Reserves and settles at once: a job that printed.
    TQuotaVerdict Print(const TGateCharge& Charge, TDateTime When) {
        TQuotaVerdict Verdict = Store->Reserve(Charge, When);
        if (Verdict.Allow) {
            EXPECT_TRUE(Store->Settle(Verdict.ReservationID));
        }
        return Verdict;
    }

    std::string Count(const std::string& Table) {
        return TRawDB(FileName()).Value("SELECT COUNT(*) FROM " + Table);
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
    std::unique_ptr<TQuotaStore> Store;
    uint32_t NextJobID = 100;
};

const TDateTime Monday = At("2026-12-14 10:00:00");

std::vector<int32_t> IDsOf(const std::vector<TQuotaRecord>& Quotas) {
    std::vector<int32_t> IDs;
    for (const TQuotaRecord& Q : Quotas) IDs.push_back(Q.ID);
    return IDs;
}

}  // namespace

TEST_F(QuotaStore, QuotasThatApply) {
    TQuotaRecord Semester = Quota("everyone", "", "semester", 500);
    Semester.DateFrom = At("2026-09-01");
    Semester.DateTo = At("2027-01-31");
    TQuotaRecord PastSemester = Semester;
    PastSemester.DateFrom = At("2026-02-01");
    PastSemester.DateTo = At("2026-07-31");
    const int32_t ForAnn = Store->AddQuota(Quota("user", "ann", "week", 100)).ID;            // 1
    const int32_t ForStaff = Store->AddQuota(Quota("group", "staff", "month", 300)).ID;      // 2
    const int32_t ForAll = Store->AddQuota(Quota("everyone", "ignored", "year", 1000)).ID;   // 3
    const int32_t OnLab = Store->AddQuota(Quota("user", "ann", "day", 10, -1, true, 2)).ID;  // 4
    const int32_t ThisTerm = Store->AddQuota(Semester).ID;                                   // 5
    Store->AddQuota(PastSemester);                                                           // 6
    EXPECT_EQ(Store->Quotas()[2].Target, "");  // everyone has no target

    struct TCase {
        const char* Title;
        std::string User;
        std::vector<std::string> Groups;
        int32_t PrinterID;
        std::vector<int32_t> Expected;
    } Cases[] = {
        {"ann on the office printer", "ann", {}, 1, {ForAnn, ForAll, ThisTerm}},
        {"ann in staff on the lab printer", "ann", {"staff"}, 2, {ForAnn, ForStaff, ForAll, OnLab, ThisTerm}},
        {"every printer", "ann", {}, AllPrinters, {ForAnn, ForAll, OnLab, ThisTerm}},
        {"names are exact", "Ann", {"Staff"}, 1, {ForAll, ThisTerm}},
        {"bob in staff", "bob", {"users", "staff"}, 1, {ForStaff, ForAll, ThisTerm}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Title);
        EXPECT_EQ(IDsOf(Store->ApplicableQuotas(C.User, C.Groups, C.PrinterID, Monday)), C.Expected);
    }
    // After the semester only the others.
    EXPECT_EQ(IDsOf(Store->ApplicableQuotas("bob", {}, 1, At("2027-02-01 08:00:00"))), (std::vector{ForAll}));
}

TEST_F(QuotaStore, HardQuotasDenyNamingTheStrictest) {
    Store->AddQuota(Quota("user", "ann", "week", 100));
    Store->AddQuota(Quota("group", "staff", "month", -1, 10.00));
    Store->AddQuota(Quota("everyone", "", "year", 1000));
    ASSERT_TRUE(Print(Job("ann", 88, 9.00, 1, {"staff"}), Monday).Allow);
    // The week's pages are the strictest of the three.
    TQuotaVerdict Verdict = Store->Reserve(Job("ann", 20, 0.10, 1, {"staff"}), Monday);
    EXPECT_FALSE(Verdict.Allow);
    EXPECT_EQ(Verdict.Reason, "Quota exceeded: 12 of 100 pages left this week");
    EXPECT_EQ(Verdict.ReservationID, 0);
    // Money: 1.00 of 10.00 left against 12 of 100 pages; the money is the smaller share.
    Verdict = Store->Reserve(Job("ann", 20, 2.00, 1, {"staff"}), Monday);
    EXPECT_EQ(Verdict.Reason, "Quota exceeded: 1.00 of 10.00 left this month");
    // Without the group the money quota does not apply.
    Verdict = Store->Reserve(Job("ann", 20, 2.00, 1), Monday);
    EXPECT_EQ(Verdict.Reason, "Quota exceeded: 12 of 100 pages left this week");
    // What fits passes; the next week starts anew.
    EXPECT_TRUE(Store->Reserve(Job("ann", 12, 0.10, 1, {"staff"}), Monday).Allow);
    EXPECT_EQ(Store->Reserve(Job("ann", 1, 0, 1), Monday).Reason,
              "Quota exceeded: 0 of 100 pages left this week");
    EXPECT_TRUE(Store->Reserve(Job("ann", 50, 0, 1), At("2026-12-21 00:00:00")).Allow);
    // Nothing else is written for a denied job.
    EXPECT_EQ(Count("RESERVATION"), "2");
    EXPECT_EQ(Count("LEDGER"), "1");
}

TEST_F(QuotaStore, SoftQuotaAllowsAndSaysSoOnceWhenPassed) {
    Store->AddQuota(Quota("user", "ann", "day", 10, -1, false));
    Store->AddQuota(Quota("user", "ann", "month", -1, 1.00, false));
    struct TStep {
        int64_t Pages;
        double Cost;
        std::vector<std::string> Notices;
    } Steps[] = {
        {8, 0.50, {}},
        {2, 0.50, {}},  // exactly at both limits
        {1,
         0.25,
         {"Soft quota passed: 11 of 10 pages used today", "Soft quota passed: 1.25 of 1.00 used this month"}},
        {5, 0.25, {}},  // already past: said once
    };
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.Pages);
        const TQuotaVerdict Verdict = Print(Job("ann", Step.Pages, Step.Cost), Monday);
        EXPECT_TRUE(Verdict.Allow);
        std::vector<std::string> Texts;
        for (const TQuotaNotice& Notice : Verdict.Notices) {
            EXPECT_EQ(Notice.User, "ann");
            EXPECT_EQ(Notice.Kind, TQuotaNoticeKind::SoftLimit);
            Texts.push_back(Notice.Text);
        }
        EXPECT_EQ(Texts, Step.Notices);
    }
    // A soft limit passed does not keep a hard one from denying, nor its notice from being dropped.
    Store->AddQuota(Quota("user", "ann", "day", 20));
    const TQuotaVerdict Verdict = Store->Reserve(Job("ann", 5, 0), Monday);
    EXPECT_EQ(Verdict.Reason, "Quota exceeded: 4 of 20 pages left today");
    EXPECT_TRUE(Verdict.Notices.empty());
}

TEST_F(QuotaStore, QuotaOnOnePrinterCountsOnlyThatPrinter) {
    Store->AddQuota(Quota("user", "ann", "day", 10, -1, true, 2));
    ASSERT_TRUE(Print(Job("ann", 50, 0, 1), Monday).Allow);  // another printer: no limit
    ASSERT_TRUE(Print(Job("ann", 9, 0, 2), Monday).Allow);
    EXPECT_EQ(Store->Reserve(Job("ann", 2, 0, 2), Monday).Reason, "Quota exceeded: 1 of 10 pages left today");
    const std::vector<TQuotaUsageRecord> Usage = Store->Usage("ann", {}, Monday);
    ASSERT_EQ(Usage.size(), 1u);
    EXPECT_EQ(Usage[0].PagesUsed, 9);
    EXPECT_EQ(Usage[0].PagesLeft, 1);
    EXPECT_EQ(Usage[0].PrinterID, 2);
    EXPECT_EQ(Usage[0].WindowStart, At("2026-12-14"));
    EXPECT_EQ(Usage[0].WindowEnd, At("2026-12-15"));
}

TEST_F(QuotaStore, BalanceOverdraftAndLowBalanceNotice) {
    Store->SetAccount(AccountOf("ann", 0.50, 2.00));
    Store->Adjust("ann", Money(1.00), "Opening balance", "admin", Monday);
    // 1.00 and 0.50 overdraft: a job of 1.20 fits; the balance falls below 2.00 once a month.
    TQuotaVerdict Verdict = Store->Reserve(Job("ann", 12, 1.20), Monday);
    ASSERT_TRUE(Verdict.Allow);
    ASSERT_EQ(Verdict.Notices.size(), 1u);
    EXPECT_EQ(Verdict.Notices[0].Kind, TQuotaNoticeKind::BalanceLow);
    EXPECT_EQ(Verdict.Notices[0].Text, "Balance low: -0.20 left after this job");
    // The open reservation counts: 1.00 - 1.20 + 0.50 = 0.30 left.
    Verdict = Store->Reserve(Job("ann", 4, 0.40), Monday);
    EXPECT_FALSE(Verdict.Allow);
    EXPECT_EQ(Verdict.Reason, "Balance too low: 0.30 left, job costs 0.40");
    Verdict = Store->Reserve(Job("ann", 3, 0.30), Monday);
    EXPECT_TRUE(Verdict.Allow);
    EXPECT_TRUE(Verdict.Notices.empty());  // said already this month
    EXPECT_EQ(Store->Reserve(Job("ann", 1, 0.01), Monday).Reason,
              "Balance too low: 0.00 left, job costs 0.01");
    // A free job passes even at the limit; a user without an account has no limit.
    EXPECT_TRUE(Store->Reserve(Job("ann", 1, 0), Monday).Allow);
    EXPECT_TRUE(Store->Reserve(Job("bob", 1000, 500.00), Monday).Allow);
    // Next month the notice comes again.
    Store->Adjust("ann", Money(5.00), "Cash", "admin", Monday);
    Verdict = Store->Reserve(Job("ann", 1, 4.00), At("2027-01-04 10:00:00"));
    ASSERT_EQ(Verdict.Notices.size(), 1u);
    EXPECT_EQ(Verdict.Notices[0].Text, "Balance low: 0.50 left after this job");
    EXPECT_EQ(Store->Balance("ann"), Money(6.00));  // reservations are not charges
}

TEST_F(QuotaStore, TopUpsStopAtTheCapOncePerPeriodAcrossRestarts) {
    Store->SetAccount(AccountOf("ann", 0, 0, 5.00, "week", 8.00));
    Store->SetAccount(AccountOf("bob", 0, 0, 1.00, "none", 100));  // no period: no top-up
    EXPECT_EQ(Store->ApplyDueTopUps(Monday), 1);
    EXPECT_EQ(Store->Balance("ann"), Money(5.00));
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-20 23:59:59")), 0);  // same week
    // A restart: a new connection and store on the same file.
    Store.reset();
    DB = std::make_unique<TServiceDatabase>(FileName());
    Store = std::make_unique<TQuotaStore>(*DB);
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-16 08:00:00")), 0);
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-21 00:00:01")), 1);
    EXPECT_EQ(Store->Balance("ann"), Money(8.00));                   // 3.00 up to the cap
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-28 09:00:00")), 0);  // at the cap
    ASSERT_TRUE(Store->ChargeJobOnce(Job("ann", 20, 2.00), At("2026-12-29 09:00:00")));
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-30 09:00:00")), 0);  // this week was done at the cap
    EXPECT_EQ(Store->ApplyDueTopUps(At("2027-01-04 09:00:00")), 1);
    EXPECT_EQ(Store->Balance("ann"), Money(8.00));
    EXPECT_EQ(Store->Balance("bob"), TCurrency());
    std::vector<std::string> Kinds;
    for (const TLedgerRecord& Row : Store->Ledger("ann"))
        Kinds.push_back(Row.Kind + " " + std::to_string(Row.Amount.Raw()));
    EXPECT_EQ(Kinds,
              (std::vector<std::string>{"top-up 50000", "top-up 30000", "charge -20000", "top-up 20000"}));
}

// The rest of the site's share, as the central side hands it in: the balance
// and the quotas on all printers count it; a quota on one printer does not;
// while the central store is away the share last known counts, plus the
// offline limit.
TEST_F(QuotaStore, SiteShareCountsInTheBalanceAndInQuotasOnAllPrinters) {
    Store->SetAccount(AccountOf("ann", 0));
    Store->Adjust("ann", Money(2.00), "Cash here", "admin", Monday);
    Store->AddQuota(Quota("user", "ann", "week", 30));               // all printers
    Store->AddQuota(Quota("user", "ann", "week", 12, -1, true, 1));  // this server's Office only
    const std::vector<TPeriodWindow> Windows = Store->SiteWindows("ann", {}, Monday);
    ASSERT_EQ(Windows.size(), 1u);  // the printer quota's window is not asked for
    EXPECT_EQ(Windows[0], *PeriodWindow(TQuotaPeriod::Week, Monday));

    TSiteShare Site;
    Site.Reachable = true;
    Site.Balance = Money(3.00);  // topped up on another server
    Site.Windows = {{Windows[0].Start, Windows[0].End, 20, Money(1.00)}};
    EXPECT_FALSE(Store->KnownSiteShare("ann"));
    struct TCase {
        const char* Title;
        TGateCharge Charge;
        bool Allow;
        std::string Reason;
    } Cases[] = {
        {"the balance counts the site", Job("ann", 1, 4.50, 2), true, ""},
        {"only 0.50 left site-wide", Job("ann", 1, 0.60, 2), false,
         "Balance too low: 0.50 left, job costs 0.60"},
        {"30 pages site-wide, 21 used", Job("ann", 10, 0, 2), false,
         "Quota exceeded: 9 of 30 pages left this week"},
        {"the printer quota counts this server only", Job("ann", 9, 0, 1), true, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const TQuotaVerdict Verdict = Store->Reserve(Case.Charge, Monday, &Site);
        EXPECT_EQ(Verdict.Allow, Case.Allow);
        EXPECT_EQ(Verdict.Reason, Case.Reason);
    }
    EXPECT_EQ(Store->KnownSiteShare("ann"), Money(3.00));
    // Without a share (no central store) the local figures alone count.
    EXPECT_EQ(Store->Reserve(Job("ann", 1, 0.10, 2), Monday).Reason,
              "Balance too low: 0.00 left, job costs 0.10");  // 2.00 - 4.50 here

    // Away: 2.00 + 3.00 known - 4.50 reserved = 0.50, and 1.00 of offline limit.
    TSiteShare Away;
    Away.OfflineLimit = Money(1.00);
    EXPECT_TRUE(Store->Reserve(Job("ann", 1, 1.20, 2), Monday, &Away).Allow);
    EXPECT_EQ(Store->Reserve(Job("ann", 1, 0.40, 2), Monday, &Away).Reason,
              "The central store is away and the balance known here is too low: 0.30 left with the "
              "offline limit of 1.00, job costs 0.40");
    // No offline limit: nothing beyond the balance last known.
    Away.OfflineLimit = TCurrency();
    EXPECT_EQ(Store->Reserve(Job("ann", 1, 0.01, 2), Monday, &Away).Reason,
              "The central store is away and the balance known here is too low: 0.00 left with the "
              "offline limit of 0.00, job costs 0.01");
    // A user never seen by the central store: only this server's ledger is known.
    Store->SetAccount(AccountOf("bob", 0));
    Store->Adjust("bob", Money(1.00), "Cash here", "admin", Monday);
    EXPECT_FALSE(Store->Reserve(Job("bob", 1, 1.01, 2), Monday, &Away).Allow);
    EXPECT_TRUE(Store->Reserve(Job("bob", 1, 1.00, 2), Monday, &Away).Allow);
}

// Site-wide top-ups: the claim decides which server gives it; a claim that
// could not be made (central store away) leaves the period to a later round.
TEST_F(QuotaStore, TopUpsClaimedSiteWide) {
    Store->SetAccount(AccountOf("ann", 0, 0, 5.00, "week", 8.00));
    Store->SetAccount(AccountOf("bob", 0, 0, 5.00, "week", 8.00));
    Store->SetAccount(AccountOf("cay", 0, 0, 5.00, "week", 8.00));
    std::vector<std::string> Asked;
    TTopUpClaim Answer = TTopUpClaim::Unknown;
    const TTopUpClaimer Claim = [&](const std::string& User, TDateTime WindowStart) {
        Asked.push_back(User + " " + DateTimeToSQL(WindowStart));
        if (User == "ann") return TSiteTopUp{TTopUpClaim::Mine, Money(6.00)};  // 6.00 elsewhere: 2.00 room
        if (User == "bob") return TSiteTopUp{TTopUpClaim::Taken, TCurrency()};
        return TSiteTopUp{Answer, TCurrency()};
    };
    EXPECT_EQ(Store->ApplyDueTopUps(Monday, Claim), 1);
    EXPECT_EQ(Store->Balance("ann"), Money(2.00));
    EXPECT_EQ(Store->Balance("bob"), TCurrency());
    EXPECT_EQ(Store->Balance("cay"), TCurrency());
    EXPECT_EQ(Asked, (std::vector<std::string>{"ann 2026-12-14 00:00:00", "bob 2026-12-14 00:00:00",
                                               "cay 2026-12-14 00:00:00"}));
    // Next round: only cay's week is still open; now it is this server's.
    Asked.clear();
    Answer = TTopUpClaim::Mine;
    EXPECT_EQ(Store->ApplyDueTopUps(At("2026-12-15 09:00:00"), Claim), 1);
    EXPECT_EQ(Asked, (std::vector<std::string>{"cay 2026-12-14 00:00:00"}));
    EXPECT_EQ(Store->Balance("cay"), Money(5.00));
}

TEST_F(QuotaStore, SettleAndChargeHappenOncePerJob) {
    const TGateCharge Charge = Job("ann", 3, 0.30, 1, {"staff", "print"});
    const TQuotaVerdict First = Store->Reserve(Charge, Monday);
    ASSERT_TRUE(First.Allow);
    // The backend asked again: the same reservation, not a second one.
    EXPECT_EQ(Store->Reserve(Charge, Monday).ReservationID, First.ReservationID);
    const TGateCharge Other = Job("bob", 1, 0.10);
    const int64_t Second = Store->Reserve(Other, Monday).ReservationID;
    // After a restart the open reservations are there to reconcile.
    Store.reset();
    DB = std::make_unique<TServiceDatabase>(FileName());
    Store = std::make_unique<TQuotaStore>(*DB);
    const std::vector<TOpenReservation> Open = Store->OpenReservations();
    ASSERT_EQ(Open.size(), 2u);
    EXPECT_EQ(Open[0].ID, First.ReservationID);
    EXPECT_EQ(Open[0].Charge, Charge);
    EXPECT_EQ(Open[0].Created, Monday);
    EXPECT_EQ(Open[1].Charge, Other);

    EXPECT_TRUE(Store->Settle(First.ReservationID));
    EXPECT_FALSE(Store->Settle(First.ReservationID));
    EXPECT_FALSE(Store->ChargeJobOnce(Charge, Monday));  // already charged
    EXPECT_TRUE(Store->Release(Second));
    EXPECT_FALSE(Store->Release(Second));
    EXPECT_FALSE(Store->Settle(Second));
    EXPECT_TRUE(Store->OpenReservations().empty());
    // A job the gate never saw is charged once.
    const TGateCharge Unseen = Job("bob", 2, 0.20);
    EXPECT_TRUE(Store->ChargeJobOnce(Unseen, Monday));
    EXPECT_FALSE(Store->ChargeJobOnce(Unseen, Monday));
    // A reservation of a job charged meanwhile is dropped by Settle, not charged again.
    const int64_t Late = Store->Reserve(Unseen, Monday).ReservationID;
    EXPECT_FALSE(Store->Settle(Late));
    EXPECT_EQ(Store->Balance("ann"), Money(-0.30));
    EXPECT_EQ(Store->Balance("bob"), Money(-0.20));
    const std::vector<TLedgerRecord> Rows = Store->Ledger("ann");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Kind, "charge");
    EXPECT_EQ(Rows[0].Pages, 3);
    EXPECT_EQ(Rows[0].PrinterID, 1);
    EXPECT_EQ(Rows[0].JobID, Charge.Key.JobID);
    EXPECT_EQ(Rows[0].JobDate, Charge.Key.Created);
    EXPECT_EQ(Count("LEDGER"), "2");
}

// A charge that cannot be right is refused before anything is written.
TEST_F(QuotaStore, ChargesThatCannotBeRightAreRefused) {
    const std::pair<std::function<void(TGateCharge&)>, std::string> Cases[] = {
        {[](TGateCharge& C) { C.User.clear(); }, "A charge needs a user"},
        {[](TGateCharge& C) { C.Pages = -1; }, "A charge of -1 pages cannot be right"},
        {[](TGateCharge& C) { C.Cost = Money(-0.01); }, "A charge cannot have a negative cost"},
        {[](TGateCharge& C) { C.Key.PrinterID = 2; }, "A charge on printer 1 names a job of printer 2"},
    };
    for (const auto& [Change, Message] : Cases) {
        SCOPED_TRACE(Message);
        TGateCharge Charge = Job("ann", 1, 0.10);
        Change(Charge);
        for (const std::function<void()>& Call : std::vector<std::function<void()>>{
                 [&] { Store->Reserve(Charge, Monday); }, [&] { Store->ChargeJobOnce(Charge, Monday); }}) {
            try {
                Call();
                ADD_FAILURE() << "accepted";
            } catch (const EWarningError& E) {
                EXPECT_EQ(std::string(E.what()), Message);
            }
        }
    }
    EXPECT_EQ(Count("RESERVATION"), "0");
    EXPECT_EQ(Count("LEDGER"), "0");
}

TEST_F(QuotaStore, RefundGivesPagesAndMoneyBackOnce) {
    Store->AddQuota(Quota("user", "ann", "day", 10));
    const TGateCharge Charge = Job("ann", 10, 1.00);
    ASSERT_TRUE(Print(Charge, Monday).Allow);
    EXPECT_FALSE(Store->Reserve(Job("ann", 1), Monday).Allow);
    EXPECT_TRUE(Store->Refund(Charge.Key, "Paper jam", Monday + 0.01));
    EXPECT_FALSE(Store->Refund(Charge.Key, "Paper jam", Monday + 0.01));
    EXPECT_FALSE(Store->Refund(Job("ann", 1).Key, "Never printed", Monday));
    EXPECT_TRUE(Store->Reserve(Job("ann", 10), Monday + 0.02).Allow);
    EXPECT_EQ(Store->Balance("ann"), TCurrency());
}

TEST_F(QuotaStore, LedgerByDaysAndAdjustments) {
    Store->Adjust("ann", Money(2.50), "Deposit", "clerk", At("2026-12-01 10:00:00"));
    Store->Adjust("ann", Money(-0.75), "Correction", "clerk", At("2026-12-02 23:59:59"));
    Store->Adjust("ann", Money(1.00), "Deposit", "clerk", At("2026-12-03 00:00:00"));
    EXPECT_EQ(Store->Ledger("ann").size(), 3u);
    const std::vector<TLedgerRecord> Rows = Store->Ledger("ann", At("2026-12-02"), At("2026-12-02"));
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Amount, Money(-0.75));
    EXPECT_EQ(Rows[0].ConsoleUser, "clerk");
    EXPECT_EQ(Rows[0].Kind, "adjustment");
    EXPECT_EQ(Rows[0].PrinterID, 0);
    EXPECT_EQ(Store->Balance("ann"), Money(2.75));
    const std::pair<std::function<void()>, std::string> Refusals[] = {
        {[&] { Store->Adjust("ann", TCurrency(), "Nothing", "clerk", Monday); },
         "Amount: must be an amount from -1000000000 to 1000000000, not 0"},
        {[&] { Store->Adjust("ann", Money(1e9 + 1), "Lots", "clerk", Monday); },
         "Amount: must be an amount from -1000000000 to 1000000000, not 0"},
        {[&] { Store->Adjust("", Money(1), "Who", "clerk", Monday); }, "User: must name a user"},
        {[&] { Store->Adjust("ann", Money(1), "", "clerk", Monday); }, "Reason: must not be empty"},
    };
    for (const auto& [Action, Message] : Refusals) {
        try {
            Action();
            ADD_FAILURE() << "no refusal: " << Message;
        } catch (const EQuotaFieldError& E) {
            EXPECT_EQ(std::string(E.what()), Message);
        }
    }
    EXPECT_EQ(Count("LEDGER"), "3");
}

TEST_F(QuotaStore, QuotasAndAccountsAreValidated) {
    auto With = [](auto Change) {
        TQuotaRecord Q = Quota("user", "ann", "week", 100, 5.00);
        Change(Q);
        return Q;
    };
    const std::pair<TQuotaRecord, std::string> Quotas[] = {
        {With([](TQuotaRecord& Q) { Q.PageLimit = -1; }),
         "PageLimit: must be a whole number from 0 to 1000000000"},
        {With([](TQuotaRecord& Q) { Q.PageLimit = 1000000001; }),
         "PageLimit: must be a whole number from 0 to 1000000000"},
        {With([](TQuotaRecord& Q) { Q.MoneyLimit = Money(-0.01); }),
         "MoneyLimit: must be an amount from 0 to 1000000000"},
        {With([](TQuotaRecord& Q) { Q.MoneyLimit = Money(1e9 + 0.01); }),
         "MoneyLimit: must be an amount from 0 to 1000000000"},
        {With([](TQuotaRecord& Q) { Q.HasPageLimit = Q.HasMoneyLimit = false; }),
         "HasPageLimit: a quota needs a page limit, a money limit or both"},
        {With([](TQuotaRecord& Q) { Q.Period = "fortnight"; }),
         "Period: must be one of day, week, month, semester, year, none"},
        {With([](TQuotaRecord& Q) { Q.Scope = "users"; }), "Scope: must be one of user, group, everyone"},
        {With([](TQuotaRecord& Q) { Q.Target = ""; }), "Target: must name the user or the group"},
        {With([](TQuotaRecord& Q) { Q.PrinterID = 7; }), "PrinterID: no printer with the ID 7"},
        {With([](TQuotaRecord& Q) { Q.PrinterID = -2; }),
         "PrinterID: must be the ID of a printer, or -1 for all printers"},
        {With([](TQuotaRecord& Q) { Q.Period = "semester"; }), "DateFrom: must be the semester's first day"},
        {With([](TQuotaRecord& Q) {
             Q.Period = "semester";
             Q.DateFrom = At("2026-09-01");
             Q.DateTo = At("2026-08-31");
         }),
         "DateTo: must not be before DateFrom"},
    };
    for (const auto& [Q, Message] : Quotas) {
        SCOPED_TRACE(Message);
        try {
            Store->AddQuota(Q);
            ADD_FAILURE() << "added";
        } catch (const EQuotaFieldError& E) {
            EXPECT_EQ(std::string(E.what()), Message);
        }
    }
    EXPECT_EQ(Count("QUOTA"), "0");
    // Limits not in force are not looked at.
    const TQuotaRecord Added = Store->AddQuota(With([](TQuotaRecord& Q) {
        Q.HasMoneyLimit = false;
        Q.MoneyLimit = Money(-5);
    }));
    EXPECT_EQ(Added.MoneyLimit, TCurrency());
    TQuotaRecord Changed = Added;
    Changed.PageLimit = 50;
    Changed.Hard = false;
    Store->ModifyQuota(Changed);
    EXPECT_EQ(Store->Quotas(), (std::vector{Changed}));
    Changed.ID = 99;
    EXPECT_THROW(Store->ModifyQuota(Changed), EQuotaFieldError);
    EXPECT_THROW(Store->DeleteQuota(99), EQuotaFieldError);
    Store->DeleteQuota(Added.ID);
    EXPECT_TRUE(Store->Quotas().empty());

    const std::pair<TAccountRecord, std::string> Accounts[] = {
        {AccountOf("", 0), "User: must name a user"},
        {AccountOf("ann", -1), "Overdraft: must be an amount from 0 to 1000000000"},
        {AccountOf("ann", 0, -1), "LowThreshold: must be an amount from 0 to 1000000000"},
        {AccountOf("ann", 0, 0, 2e9), "TopUpAmount: must be an amount from 0 to 1000000000"},
        {AccountOf("ann", 0, 0, 1, "semester"), "TopUpPeriod: must be one of none, day, week, month, year"},
        {AccountOf("ann", 0, 0, 1, "week", -3), "TopUpCap: must be an amount from 0 to 1000000000"},
    };
    for (const auto& [A, Message] : Accounts) {
        SCOPED_TRACE(Message);
        try {
            Store->SetAccount(A);
            ADD_FAILURE() << "stored";
        } catch (const EQuotaFieldError& E) {
            EXPECT_EQ(std::string(E.what()), Message);
        }
    }
    EXPECT_TRUE(Store->Accounts().empty());
    // Set twice: changed in place, the balance kept.
    Store->SetAccount(AccountOf("ann", 1));
    Store->Adjust("ann", Money(3), "Deposit", "clerk", Monday);
    const TAccountRecord Stored = Store->SetAccount(AccountOf("ann", 2, 1, 0, ""));
    EXPECT_EQ(Stored.Overdraft, Money(2));
    EXPECT_EQ(Stored.TopUpPeriod, "none");
    EXPECT_EQ(Stored.Balance, Money(3));
    EXPECT_EQ(Store->Accounts(), (std::vector{Stored}));
}

// Two jobs racing for a day's last page, from two threads on two connections
// to the file (and on one shared connection): each round exactly one passes,
// the other is decided on what the first wrote.
TEST_F(QuotaStore, RacingReservationsNeverShareTheLastPage) {
    Store->AddQuota(Quota("user", "ann", "day", 1));
    constexpr int Rounds = 40;
    for (bool SameConnection : {false, true}) {
        SCOPED_TRACE(SameConnection ? "one connection" : "two connections");
        TServiceDatabase OtherDB(FileName());
        TQuotaStore Other(SameConnection ? static_cast<TSQLiteDBEx&>(*DB) : OtherDB);
        const int FirstDay = SameConnection ? Rounds : 0;
        int Allowed = 0;
        for (int Round = 0; Round < Rounds; ++Round) {
            const TDateTime Day = Monday + FirstDay + Round;
            const TGateCharge JobA = Job("ann", 1);
            const TGateCharge JobB = Job("ann", 1);
            std::latch Start(2);
            bool AllowedA = false;
            bool AllowedB = false;
            std::thread A([&] {
                Start.arrive_and_wait();
                AllowedA = Store->Reserve(JobA, Day).Allow;
            });
            std::thread B([&] {
                Start.arrive_and_wait();
                AllowedB = Other.Reserve(JobB, Day).Allow;
            });
            A.join();
            B.join();
            EXPECT_NE(AllowedA, AllowedB) << "round " << Round;
            Allowed += (AllowedA ? 1 : 0) + (AllowedB ? 1 : 0);
        }
        EXPECT_EQ(Allowed, Rounds);
    }
    EXPECT_EQ(Count("RESERVATION"), std::to_string(2 * Rounds));
}

// A top-up and a charge written at the same moment from two connections:
// the balance is exactly their sum, every time.
TEST_F(QuotaStore, LedgerSumIsExactUnderConcurrentWriters) {
    Store->SetAccount(AccountOf("ann", 100, 0, 0.10, "day", 1000));
    TServiceDatabase OtherDB(FileName());
    TQuotaStore Other(OtherDB);
    for (int Day = 0; Day < 20; ++Day) {
        const TDateTime When = Monday + Day;
        TGateCharge Charge = Job("ann", 1, 0.07);
        std::thread A([&] { EXPECT_EQ(Store->ApplyDueTopUps(When), 1); });
        std::thread B([&] { EXPECT_TRUE(Other.ChargeJobOnce(Charge, When)); });
        A.join();
        B.join();
    }
    EXPECT_EQ(Store->Balance("ann"), Money(0.60));
    EXPECT_EQ(Other.Balance("ann"), Money(0.60));
    EXPECT_EQ(Count("LEDGER"), "40");
}

// A reservation the file cannot take leaves nothing behind: not the
// reservation, not the low-balance mark written before it in the same
// transaction. Another program's lock comes out as ESQLiteBusy.
TEST_F(QuotaStore, ReserveThatCannotBeWrittenLeavesNothing) {
    Store->SetAccount(AccountOf("ann", 0, 5.00));
    Store->Adjust("ann", Money(10), "Deposit", "clerk", Monday);
    TGateCharge Big = Job("ann", 1, 6.00);
    Big.Groups.assign(200, std::string(100, 'g'));  // needs pages of its own
    {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->FetchTable("PRAGMA page_count");
        const std::string Pages = DB->GetResultSet(1);
        DB->CloseTable();
        DB->ExecSQL("PRAGMA max_page_count = " + Pages);
    }
    EXPECT_THROW(Store->Reserve(Big, Monday), ESQLiteException);
    {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->ExecSQL("PRAGMA max_page_count = 1073741823");
    }
    EXPECT_EQ(Count("RESERVATION"), "0");
    EXPECT_EQ(TRawDB(FileName()).Value("SELECT quote(LOW_NOTICE_DONE) FROM ACCOUNT"), "NULL");

    DB->SetBusyTimeout(50);
    TRawDB Holder(FileName());
    Holder.Exec("BEGIN IMMEDIATE");
    EXPECT_THROW(Store->Reserve(Job("ann", 1, 6.00), Monday), ESQLiteBusy);
    Holder.Exec("ROLLBACK");
    EXPECT_EQ(Count("RESERVATION"), "0");
    // Once the file is free the same job passes, with its notice.
    const TQuotaVerdict Verdict = Store->Reserve(Big, Monday);
    EXPECT_TRUE(Verdict.Allow);
    EXPECT_EQ(Verdict.Notices.size(), 1u);
}
