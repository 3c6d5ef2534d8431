// Balances across servers through a real central PostgreSQL: two servers,
// each with its own local database and quota store, spend one user's money;
// two of them race for the last of it; the central store goes away (the
// offline limit) and comes back (its reservations are brought up to date and
// the shipped ledger makes the site's balance true again); a top-up is given
// once per period site-wide; a quota on all printers counts every server.
//
// Most cases ship the ledger rows by copying them into the central ledger
// table, as the shipper leaves them, so that each step controls what the rest
// of the site has seen; one runs the service's own shipper through an outage.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <thread>
#include <vector>

#include "CentralBalances.h"
#include "CentralConnection.h"
#include "CentralSchema.h"
#include "CentralShipper.h"
#include "CentralTestSupport.h"
#include "CommonFormat.h"
#include "Database.h"
#include "ProgramSupport.h"
#include "QuotaStore.h"

using namespace centraltest;
using spine_test::TRawDB;

namespace {

TDateTime At(const std::string& Text) { return ISOTextToDateTime(Text); }
TCurrency Money(double Value) { return TCurrency::FromDouble(Value); }

const TDateTime Monday = At("2026-12-14 10:00:00");

// One print server: its own database file, quota store and central side.
struct TServer {
    TServer(const TCentralOptions& Options, TCurrency OfflineLimit)
        : ID(Options.ServerID), DB(std::make_unique<TServiceDatabase>(Folder / "Quorvel.db")) {
        TRawDB(Folder / "Quorvel.db").Exec("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('Office'), ('Lab')");
        Store = std::make_unique<TQuotaStore>(*DB);
        // Tried again at once after a failure: the test says when it is away.
        Central = std::make_unique<TCentralBalances>(Options, OfflineLimit, std::chrono::milliseconds(0));
    }

    std::string ID;
    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
    std::unique_ptr<TQuotaStore> Store;
    std::unique_ptr<TCentralBalances> Central;
    uint32_t NextJobID = 100;
};

class CentralBalancesPg : public TCentralPgTest {
protected:
    void SetUp() override {
        TCentralPgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetFormatSettings(TFormatSettings());  // "1.20": no symbol, two decimals
        {
            TCentralConnection Connection(Options());
            EnsureCentralSchema(Connection);
        }
        A = std::make_unique<TServer>(Options(TestServerID, "alpha"), Money(2.00));
        B = std::make_unique<TServer>(Options(OtherServerID, "beta"), TCurrency());
        for (TServer* Server : {A.get(), B.get()}) Server->Store->SetAccount(Account("ann"));
    }

    static TAccountRecord Account(const std::string& User) {
        TAccountRecord Result;
        Result.User = User;
        return Result;
    }

    static TGateCharge Job(TServer& Server, const std::string& User, double Cost, int64_t Pages = 1,
                           int32_t PrinterID = 1) {
        TGateCharge Charge;
        Charge.User = User;
        Charge.PrinterID = PrinterID;
        Charge.Key = {PrinterID, Server.NextJobID++, At("2026-12-14 09:00:00")};
        Charge.Pages = Pages;
        Charge.Cost = Money(Cost);
        return Charge;
    }

    static TQuotaVerdict Reserve(TServer& Server, const std::string& User, double Cost, int64_t Pages = 1,
                                 int32_t PrinterID = 1) {
        return Server.Central->Reserve(*Server.Store, Job(Server, User, Cost, Pages, PrinterID), Monday);
    }

    // A job that printed: reserved, then settled as the gate does.
    static TQuotaVerdict Print(TServer& Server, const std::string& User, double Cost, int64_t Pages = 1,
                               int32_t PrinterID = 1) {
        const TQuotaVerdict Verdict = Reserve(Server, User, Cost, Pages, PrinterID);
        if (Verdict.Allow) {
            EXPECT_TRUE(Server.Store->Settle(Verdict.ReservationID));
            Server.Central->Sync(*Server.Store);
        }
        return Verdict;
    }

    // The server's ledger rows into the central ledger, as the shipper does.
    void Ship(TServer& Server) {
        pqxx::connection Connection(Pg->AdminConnInfo());
        pqxx::work Work(Connection);
        Work.exec_params("INSERT INTO server (server_id, name) VALUES ($1::uuid, $1) ON CONFLICT DO NOTHING",
                         Server.ID);
        for (const auto& Row :
             TRawDB(Server.Folder / "Quorvel.db")
                 .Query("SELECT ID, ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES FROM LEDGER"))
            Work.exec_params(
                "INSERT INTO ledger (server_id, local_id, entry_date, user_name, kind, amount, pages) VALUES "
                "($1::uuid, $2, $3::timestamp, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
                Server.ID, Row[0], Row[1], Row[2], Row[3], Row[4], Row[5]);
        Work.commit();
    }

    // This server's central reservations: "local id amount settled".
    std::vector<std::string> CentralReservations(const TServer& Server) {
        std::vector<std::string> Result;
        for (const auto& Row :
             Central("SELECT local_id, amount, ledger_id IS NOT NULL FROM reservation WHERE "
                     "server_id = '" +
                     Server.ID + "' ORDER BY local_id"))
            Result.push_back(Row[0] + " " + Row[1] + " " + Row[2]);
        return Result;
    }

    std::unique_ptr<TServer> A;
    std::unique_ptr<TServer> B;
};

}  // namespace

// Money put in on one server is spent on the other; a charge not yet shipped
// still holds the money (its central reservation points at it); a released
// job gives it back.
TEST_F(CentralBalancesPg, BalanceSpentOnTwoServers) {
    A->Store->Adjust("ann", Money(10.00), "Cash at alpha", "admin", Monday);
    EXPECT_EQ(Reserve(*B, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");  // not shipped
    Ship(*A);
    const TQuotaVerdict Printed = Print(*B, "ann", 6.00);
    ASSERT_TRUE(Printed.Allow) << Printed.Reason;
    EXPECT_EQ(CentralReservations(*B), (std::vector<std::string>{"1 60000 t"}));  // settled, not shipped
    EXPECT_EQ(Reserve(*A, "ann", 5.00).Reason, "Balance too low: 4.00 left, job costs 5.00");
    // Shipped: the charge counts instead of the reservation, which goes.
    Ship(*B);
    EXPECT_EQ(Reserve(*A, "ann", 4.01).Reason, "Balance too low: 4.00 left, job costs 4.01");
    B->Central->Sync(*B->Store);
    EXPECT_TRUE(CentralReservations(*B).empty());
    // Held while printing, given back when the job fails.
    const TQuotaVerdict Open = Reserve(*B, "ann", 3.00);
    ASSERT_TRUE(Open.Allow);
    EXPECT_EQ(Reserve(*A, "ann", 1.01).Reason, "Balance too low: 1.00 left, job costs 1.01");
    ASSERT_TRUE(B->Store->Release(Open.ReservationID));
    B->Central->Sync(*B->Store);
    EXPECT_TRUE(Print(*A, "ann", 4.00).Allow);
    Ship(*A);
    EXPECT_EQ(Reserve(*B, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");
    EXPECT_EQ(A->Store->KnownSiteShare("ann"), Money(-6.00));  // beta's charge, as alpha last saw it
}

// Two servers ask for the user's last money at the same moment, round after
// round: exactly one of them gets it.
TEST_F(CentralBalancesPg, RaceForTheLastMoneyHasOneWinner) {
    for (int Round = 0; Round < 8; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        const std::string User = "racer" + std::to_string(Round);
        A->Store->SetAccount(Account(User));
        B->Store->SetAccount(Account(User));
        (Round % 2 ? A : B)->Store->Adjust(User, Money(1.00), "Cash", "admin", Monday);
        Ship(Round % 2 ? *A : *B);
        std::latch Start(2);
        TQuotaVerdict Verdicts[2];
        std::thread Threads[2];
        TServer* Servers[2] = {A.get(), B.get()};
        for (int I = 0; I < 2; ++I)
            Threads[I] = std::thread([&, I] {
                const TGateCharge Charge = Job(*Servers[I], User, 0.60);
                Start.arrive_and_wait();
                Verdicts[I] = Servers[I]->Central->Reserve(*Servers[I]->Store, Charge, Monday);
            });
        for (std::thread& Thread : Threads) Thread.join();
        EXPECT_NE(Verdicts[0].Allow, Verdicts[1].Allow) << Verdicts[0].Reason << " / " << Verdicts[1].Reason;
        const TQuotaVerdict& Loser = Verdicts[0].Allow ? Verdicts[1] : Verdicts[0];
        EXPECT_EQ(Loser.Reason, "Balance too low: 0.40 left, job costs 0.60");
    }
}

// While the central store is away a server spends up to its offline limit
// beyond the site balance it last knew (none without a limit); when it is
// back, the reservations made meanwhile are recorded centrally and the
// shipped ledger shows the other servers what was spent.
TEST_F(CentralBalancesPg, OfflineLimitThenReconciliation) {
    A->Store->Adjust("ann", Money(1.00), "Cash at alpha", "admin", Monday);
    B->Store->Adjust("ann", Money(2.00), "Cash at beta", "admin", Monday);
    Ship(*A);
    Ship(*B);
    // Each learns the rest of the site's share with a decision that reaches it.
    ASSERT_TRUE(Print(*A, "ann", 0).Allow);
    ASSERT_TRUE(Print(*B, "ann", 0).Allow);
    EXPECT_TRUE(A->Central->Reachable());

    Pg->Stop();
    // alpha: 3.00 known and 2.00 of offline limit.
    EXPECT_TRUE(Print(*A, "ann", 2.50).Allow);
    EXPECT_FALSE(A->Central->Reachable());
    EXPECT_FALSE(A->Central->AwayReason().empty());
    const TQuotaVerdict Held = Reserve(*A, "ann", 2.00);
    ASSERT_TRUE(Held.Allow);  // still printing when the store comes back
    EXPECT_EQ(Reserve(*A, "ann", 0.51).Reason,
              "The central store is away and the balance known here is too low: 0.50 left with the offline "
              "limit of 2.00, job costs 0.51");
    // beta has no offline limit: the known balance, not a cent beyond.
    EXPECT_TRUE(Print(*B, "ann", 3.00).Allow);
    EXPECT_EQ(Reserve(*B, "ann", 0.01).Reason,
              "The central store is away and the balance known here is too low: 0.00 left with the offline "
              "limit of 0.00, job costs 0.01");

    ASSERT_TRUE(Pg->Start()) << Pg->StartLog;
    // alpha's next decision brings its reservations up to date first.
    EXPECT_EQ(Reserve(*A, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");
    EXPECT_TRUE(A->Central->Reachable());
    // The free job's charge is not shipped yet; the open one made while away is added.
    EXPECT_EQ(CentralReservations(*A), (std::vector<std::string>{"1 0 t", "3 20000 f"}));
    // Until beta ships, alpha sees beta's 2.00 only: 3.00 - 2.50 - 2.00.
    EXPECT_EQ(A->Store->KnownSiteShare("ann"), Money(2.00));
    Ship(*B);
    Ship(*A);
    ASSERT_TRUE(A->Store->Settle(Held.ReservationID));
    A->Central->Sync(*A->Store);
    B->Central->Sync(*B->Store);
    EXPECT_EQ(CentralReservations(*A), (std::vector<std::string>{"3 20000 t"}));
    Ship(*A);
    A->Central->Sync(*A->Store);
    EXPECT_TRUE(CentralReservations(*A).empty());
    EXPECT_TRUE(CentralReservations(*B).empty());
    // The site's balance is true again: 3.00 in, 7.50 spent.
    EXPECT_EQ(CentralValue("SELECT SUM(amount) FROM ledger WHERE user_name = 'ann'"), "-45000");
    EXPECT_EQ(Reserve(*B, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");
    B->Store->Adjust("ann", Money(5.00), "Settling up", "admin", Monday);
    EXPECT_EQ(Reserve(*B, "ann", 0.51).Reason, "Balance too low: 0.50 left, job costs 0.51");
}

// A weekly top-up is given by one server of the site, whichever claims it
// first; the cap counts the whole site's balance.
TEST_F(CentralBalancesPg, TopUpGivenOncePerPeriodSiteWide) {
    TAccountRecord WithTopUp = Account("ann");
    WithTopUp.TopUpAmount = Money(5.00);
    WithTopUp.TopUpPeriod = "week";
    WithTopUp.TopUpCap = Money(8.00);
    A->Store->SetAccount(WithTopUp);
    B->Store->SetAccount(WithTopUp);
    B->Store->Adjust("ann", Money(4.00), "Cash at beta", "admin", Monday);
    Ship(*B);
    const auto Claim = [](TServer& Server) {
        return [&Server](const std::string& User, TDateTime WindowStart) {
            return Server.Central->ClaimTopUp(User, WindowStart);
        };
    };
    EXPECT_EQ(A->Store->ApplyDueTopUps(Monday, Claim(*A)), 1);
    EXPECT_EQ(B->Store->ApplyDueTopUps(Monday, Claim(*B)), 0);
    EXPECT_EQ(A->Store->Balance("ann"), Money(4.00));  // up to the cap of 8.00 site-wide
    EXPECT_EQ(B->Store->Balance("ann"), Money(4.00));
    EXPECT_EQ(Central("SELECT user_name, window_start, server_id FROM top_up_claim"),
              (TRows{{"ann", "2026-12-14 00:00:00", TestServerID}}));
    // Next week beta claims first.
    const TDateTime NextWeek = At("2026-12-21 08:00:00");
    Ship(*A);
    EXPECT_EQ(B->Store->ApplyDueTopUps(NextWeek, Claim(*B)), 0);  // at the cap: claimed, nothing given
    EXPECT_EQ(A->Store->ApplyDueTopUps(NextWeek, Claim(*A)), 0);
    EXPECT_EQ(CentralValue("SELECT server_id FROM top_up_claim WHERE window_start = '2026-12-21'"),
              OtherServerID);
    // Away: nothing is given and the week stays open for a later round.
    Pg->Stop();
    const TDateTime WeekAfter = At("2026-12-28 08:00:00");
    EXPECT_EQ(A->Store->ApplyDueTopUps(WeekAfter, Claim(*A)), 0);
    ASSERT_TRUE(Pg->Start()) << Pg->StartLog;
    ASSERT_TRUE(A->Store->ChargeJobOnce(Job(*A, "ann", 3.00), Monday));
    Ship(*A);
    EXPECT_EQ(A->Store->ApplyDueTopUps(WeekAfter, Claim(*A)), 1);
    EXPECT_EQ(A->Store->Balance("ann") + B->Store->Balance("ann"), Money(8.00));
}

// A quota on all printers counts the pages printed on every server; one on a
// printer counts that server's printer only (printer IDs are per server).
TEST_F(CentralBalancesPg, QuotaOnAllPrintersCountsEveryServer) {
    TQuotaRecord Weekly;
    Weekly.Scope = "user";
    Weekly.Target = "bob";
    Weekly.Period = "week";
    Weekly.HasPageLimit = true;
    Weekly.PageLimit = 10;
    TQuotaRecord OnOffice = Weekly;
    OnOffice.PrinterID = 1;
    OnOffice.PageLimit = 4;
    for (TServer* Server : {A.get(), B.get()}) {
        Server->Store->AddQuota(Weekly);
        Server->Store->AddQuota(OnOffice);
    }
    ASSERT_TRUE(Print(*A, "bob", 0, 3, 1).Allow);
    ASSERT_TRUE(Reserve(*A, "bob", 0, 3, 2).Allow);  // open: counts while printing
    EXPECT_EQ(Reserve(*B, "bob", 0, 5, 2).Reason, "Quota exceeded: 4 of 10 pages left this week");
    EXPECT_TRUE(Print(*B, "bob", 0, 4, 1).Allow);  // beta's Office quota is beta's own
    EXPECT_EQ(Reserve(*A, "bob", 0, 1, 1).Reason, "Quota exceeded: 0 of 10 pages left this week");
}

// The same with the service's own shipper moving the ledger rows: money put
// in on alpha pays on beta once shipped; alpha spends offline within its
// limit; when PostgreSQL is back the shipper delivers alpha's charge and
// beta sees the site's balance as it truly is.
TEST_F(CentralBalancesPg, TheShipperReconcilesTheSiteBalance) {
    std::vector<std::unique_ptr<TCentralShipper>> Shippers;
    for (TServer* Server : {A.get(), B.get()}) {
        // The outbox fills only while the database names a central store.
        TRawDB(Server->Folder / "Quorvel.db")
            .Exec("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('CentralStore', '" + Pg->ConnInfo() +
                  "')");
        Shippers.push_back(std::make_unique<TCentralShipper>(
            Server->Folder / "Quorvel.db", Options(Server->ID, Server == A.get() ? "alpha" : "beta")));
    }
    const auto SiteSum = [&] {
        return CentralValue("SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE user_name = 'ann'");
    };
    A->Store->Adjust("ann", Money(5.00), "Cash at alpha", "admin", Monday);
    ASSERT_TRUE(montest::WaitUntil([&] { return SiteSum() == "50000"; }, std::chrono::seconds(60)));
    ASSERT_TRUE(Print(*B, "ann", 5.00).Allow);
    EXPECT_EQ(Reserve(*A, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");

    Pg->Stop();
    EXPECT_TRUE(Print(*A, "ann", 1.00).Allow);  // the offline limit of 2.00
    EXPECT_EQ(Reserve(*A, "ann", 1.01).Reason,
              "The central store is away and the balance known here is too low: 1.00 left with the offline "
              "limit of 2.00, job costs 1.01");
    ASSERT_TRUE(Pg->Start()) << Pg->StartLog;
    // 5.00 in, 6.00 spent: once both charges are shipped every server sees it.
    ASSERT_TRUE(montest::WaitUntil([&] { return SiteSum() == "-10000"; }, std::chrono::seconds(120)))
        << SiteSum();
    EXPECT_EQ(Reserve(*B, "ann", 0.01).Reason, "Balance too low: 0.00 left, job costs 0.01");
    EXPECT_EQ(B->Store->KnownSiteShare("ann"), Money(4.00));
    A->Central->Sync(*A->Store);
    B->Central->Sync(*B->Store);
    EXPECT_TRUE(CentralReservations(*A).empty());
    EXPECT_TRUE(CentralReservations(*B).empty());
}

// The offline limit as an administrator writes it; anything that is not a
// non-negative amount is no limit at all (the settings command refuses it
// before it gets here).
TEST(OfflineLimitText, AmountsAndWhatIsNotOne) {
    const struct {
        const char* Text;
        int64_t Raw;
    } Cases[] = {
        {"5.00", 50000}, {"5", 50000}, {"0.5", 5000},  {"12.3456", 123456}, {"0", 0},   {"", 0},
        {"-1.00", 0},    {"+1", 0},    {"1.23456", 0}, {"1,50", 0},         {"abc", 0}, {".5", 0},
    };
    for (const auto& Case : Cases) EXPECT_EQ(OfflineLimitOf(Case.Text).Raw(), Case.Raw) << Case.Text;
}
