#include "CentralBalances.h"

#include <charconv>
#include <map>
#include <pqxx/pqxx>
#include <utility>

#include "CentralConnection.h"
#include "CentralSchema.h"
#include "Logger.h"
#include "ProcessObjects.h"

namespace {

// The advisory lock class of a user's money (the two-key form: apart from
// the one-key locks the services' identities take).
constexpr int UserLockClass = 0x51424C31;

// A central reservation still holds money until its charge row has been
// shipped (ledger_id null while the job prints).
const char* const StillOpen =
    "NOT EXISTS (SELECT 1 FROM ledger l WHERE l.server_id = r.server_id AND l.local_id = r.ledger_id)";

std::string Amount(TCurrency Value) { return std::to_string(Value.Raw()); }

// The connection string with a short connect time-out and a bound on a
// silent network, unless it sets them: a job waits for them while the central
// store is away.
TCentralOptions WithShortConnect(TCentralOptions Options) {
    const bool URI = Options.ConnInfo.rfind("postgres", 0) == 0;
    if (URI) return Options;
    if (Options.ConnInfo.find("connect_timeout") == std::string::npos)
        Options.ConnInfo += " connect_timeout=3";
    if (Options.ConnInfo.find("tcp_user_timeout") == std::string::npos)
        Options.ConnInfo += " tcp_user_timeout=10000";
    return Options;
}

int64_t Int64Of(const pqxx::field& Field) { return Field.is_null() ? 0 : Field.as<int64_t>(); }

// The rest of the site's share of the user's balance and of the windows.
TSiteShare ShareOf(pqxx::work& Work, const std::string& ServerID, const std::string& User,
                   const std::vector<TPeriodWindow>& Windows) {
    TSiteShare Share;
    Share.Reachable = true;
    const pqxx::result Balance = Work.exec_params(
        std::string("SELECT (SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE user_name = $1 AND server_id "
                    "<> $2::uuid)::bigint - (SELECT COALESCE(SUM(r.amount), 0) FROM reservation r WHERE "
                    "r.user_name = $1 AND r.server_id <> $2::uuid AND ") +
            StillOpen + ")::bigint",
        User, ServerID);
    Share.Balance = TCurrency::FromRaw(Int64Of(Balance[0][0]));
    for (const TPeriodWindow& Window : Windows) {
        const std::string Charged =
            " FROM ledger WHERE user_name = $1 AND server_id <> $2::uuid AND kind IN ('charge', 'refund') "
            "AND "
            "entry_date >= $3::timestamp AND entry_date < $4::timestamp)::bigint";
        const std::string Reserved = std::string(
                                         " FROM reservation r WHERE r.user_name = $1 AND r.server_id <> "
                                         "$2::uuid AND r.created >= $3::timestamp AND r.created < "
                                         "$4::timestamp AND ") +
                                     StillOpen + ")::bigint";
        const pqxx::result Used = Work.exec_params(
            "SELECT (SELECT COALESCE(SUM(pages), 0)" + Charged + " + (SELECT COALESCE(SUM(r.pages), 0)" +
                Reserved + ", (SELECT COALESCE(-SUM(amount), 0)" + Charged +
                " + (SELECT COALESCE(SUM(r.amount), 0)" + Reserved,
            User, ServerID, DateTimeToSQL(Window.Start), DateTimeToSQL(Window.End));
        Share.Windows.push_back(
            {Window.Start, Window.End, Int64Of(Used[0][0]), TCurrency::FromRaw(Int64Of(Used[0][1]))});
    }
    return Share;
}

void LockUser(pqxx::work& Work, const std::string& User) {
    Work.exec("SET LOCAL lock_timeout = '10s'");
    Work.exec("SET LOCAL statement_timeout = '10s'");
    Work.exec_params("SELECT pg_advisory_xact_lock($1, hashtext($2))", UserLockClass, User);
}

void RecordReservation(pqxx::work& Work, const std::string& ServerID, int64_t ID, TDateTime Created,
                       const TGateCharge& Charge) {
    Work.exec_params(
        "INSERT INTO reservation (server_id, local_id, user_name, pages, amount, created, printer_id, "
        "job_id, "
        "job_date) VALUES ($1::uuid, $2, $3, $4, $5, $6::timestamp, $7, $8, $9::timestamp) ON CONFLICT "
        "(server_id, local_id) DO NOTHING",
        ServerID, ID, Charge.User, Charge.Pages, Amount(Charge.Cost), DateTimeToSQL(Created),
        Charge.PrinterID, static_cast<int64_t>(Charge.Key.JobID), DateTimeToSQL(Charge.Key.Created));
}

}  // namespace

TCurrency OfflineLimitOf(const std::string& Text) {
    // Whole units and up to four decimals: "5", "5.5", "5.00".
    const size_t Dot = Text.find('.');
    const std::string Whole = Text.substr(0, Dot);
    std::string Fraction = Dot == std::string::npos ? "" : Text.substr(Dot + 1);
    if (Whole.empty() || Fraction.size() > 4) return TCurrency();
    int64_t Units = 0;
    int64_t Parts = 0;
    const auto Parse = [](const std::string& Digits, int64_t& Value) {
        if (Digits.empty()) return true;
        const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
        return Error == std::errc() && End == Digits.data() + Digits.size() && Digits[0] != '-' &&
               Digits[0] != '+';
    };
    Fraction.resize(4, '0');
    if (!Parse(Whole, Units) || !Parse(Fraction, Parts) || Units > 1000000000) return TCurrency();
    return TCurrency::FromRaw(Units * 10000 + Parts);
}

TCentralBalances::TCentralBalances(TCentralOptions Options, TCurrency OfflineLimit,
                                   std::chrono::milliseconds RetryAfter)
    : FOptions(WithShortConnect(std::move(Options))), FOfflineLimit(OfflineLimit), FRetryAfter(RetryAfter) {}

TCentralBalances::~TCentralBalances() = default;

TCentralConnection* TCentralBalances::Connection() {
    if (FConnection) return FConnection.get();
    if (std::chrono::steady_clock::now() < FNextTry) return nullptr;
    try {
        if (FOptions.ServerID.empty()) throw ECentralError("This service has no server identity yet");
        auto Connection = std::make_unique<TCentralConnection>(FOptions);
        EnsureCentralSchema(*Connection);
        FConnection = std::move(Connection);
    } catch (const ECentralError& E) {
        GoAway(E.what());
        return nullptr;
    }
    FSyncDue = true;
    FAwayReason.clear();
    if (FWasAway && Logger)
        Logger->LogInfo("Quota gate: the central store is back; balances are site-wide again");
    FWasAway = false;
    return FConnection.get();
}

void TCentralBalances::GoAway(const std::string& Why) {
    FConnection.reset();
    FNextTry = std::chrono::steady_clock::now() + FRetryAfter;
    FAwayReason = Why;
    if (!FWasAway && Logger)
        Logger->LogWarning("Quota gate: the central store is away (" + Why +
                           "); balances are decided on what was last known and the offline limit");
    FWasAway = true;
}

bool TCentralBalances::Reachable() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return Connection() != nullptr;
}

std::string TCentralBalances::AwayReason() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FAwayReason;
}

bool TCentralBalances::Converse(const std::function<void(TCentralConnection&)>& Work) {
    // Twice at most: a connection that broke while idle (the central store
    // restarted, a dropped network) is found out only by using it, and is
    // not yet a reason to decide offline.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        const bool Fresh = !FConnection;
        TCentralConnection* Central = Connection();
        if (!Central) return false;
        std::string Why;
        try {
            Work(*Central);
            return true;
        } catch (const ECentralError& E) {
            Why = E.what();
        } catch (const Exception&) {
            throw;  // the local store's: a database failure or a charge refused
        } catch (const std::exception& E) {
            Why = E.what();
        }
        if (Fresh) {
            GoAway(Why);
            return false;
        }
        FConnection.reset();
        FNextTry = {};
    }
    GoAway("the connection broke again at once");
    return false;
}

TQuotaVerdict TCentralBalances::Reserve(TQuotaStore& Store, const TGateCharge& Charge, TDateTime Now) {
    std::lock_guard<std::mutex> Lock(FMutex);
    TQuotaVerdict Verdict;
    // A reservation allowed just before a failure is found again below by its
    // job (offline), and the next sync records it centrally.
    if (Converse([&](TCentralConnection& Central) {
            if (FSyncDue) SyncConnected(Store);
            pqxx::work Work(Central.Raw());
            LockUser(Work, Charge.User);
            const TSiteShare Share = ShareOf(Work, FOptions.ServerID, Charge.User,
                                             Store.SiteWindows(Charge.User, Charge.Groups, Now));
            Verdict = Store.Reserve(Charge, Now, &Share);
            if (Verdict.Allow) RecordReservation(Work, FOptions.ServerID, Verdict.ReservationID, Now, Charge);
            Work.commit();
        }))
        return Verdict;
    TSiteShare Away;
    Away.OfflineLimit = FOfflineLimit;
    return Store.Reserve(Charge, Now, &Away);
}

void TCentralBalances::Sync(TQuotaStore& Store) {
    std::lock_guard<std::mutex> Lock(FMutex);
    Converse([&](TCentralConnection&) { SyncConnected(Store); });
}

void TCentralBalances::SyncConnected(TQuotaStore& Store) {
    std::map<int64_t, TOpenReservation> Open;
    for (TOpenReservation& Item : Store.OpenReservations()) Open.emplace(Item.ID, std::move(Item));
    pqxx::work Work(FConnection->Raw());
    Work.exec("SET LOCAL statement_timeout = '30s'");
    const pqxx::result Rows = Work.exec_params(
        std::string("SELECT local_id, printer_id, job_id, job_date::text, ledger_id IS NOT NULL, NOT ") +
            StillOpen + " FROM reservation r WHERE server_id = $1::uuid",
        FOptions.ServerID);
    for (const auto& Row : Rows) {
        const int64_t ID = Row[0].as<int64_t>();
        const bool Settled = Row[4].as<bool>();
        const bool Shipped = Row[5].as<bool>();
        const auto Local = Open.find(ID);
        if (Local != Open.end()) {
            Open.erase(Local);
            continue;
        }
        if (Settled && !Shipped) continue;  // the charge is on its way
        std::optional<TLedgerRecord> Charge;
        if (!Settled) {
            const TGateJobKey Key{Row[1].as<int32_t>(), static_cast<uint32_t>(Row[2].as<int64_t>()),
                                  SQLToDateTime(Row[3].c_str())};
            Charge = Store.ChargeOfJob(Key);
        }
        if (Charge)
            Work.exec_params(
                "UPDATE reservation SET ledger_id = $3 WHERE server_id = $1::uuid AND local_id = $2",
                FOptions.ServerID, ID, static_cast<int64_t>(Charge->ID));
        else
            // Released, or charged and shipped: nothing held any more.
            Work.exec_params("DELETE FROM reservation WHERE server_id = $1::uuid AND local_id = $2",
                             FOptions.ServerID, ID);
    }
    // Made while the central store was away.
    for (const auto& [ID, Item] : Open)
        RecordReservation(Work, FOptions.ServerID, ID, Item.Created, Item.Charge);
    Work.commit();
    FSyncDue = false;
}

std::map<std::string, TCurrency> SelectOtherServersShares(TCentralConnection& Connection,
                                                          const std::string& ServerID) {
    std::map<std::string, TCurrency> Shares;
    try {
        pqxx::read_transaction Work(Connection.Raw(), "site_shares");
        const pqxx::result Rows = Work.exec_params(
            std::string("SELECT user_name, SUM(amount)::bigint FROM (SELECT user_name, amount FROM ledger "
                        "WHERE server_id <> $1::uuid UNION ALL SELECT r.user_name, -r.amount FROM "
                        "reservation r WHERE r.server_id <> $1::uuid AND ") +
                StillOpen + ") AS share GROUP BY user_name",
            ServerID);
        for (const pqxx::row& Row : Rows)
            Shares[Row[0].as<std::string>()] = TCurrency::FromRaw(Int64Of(Row[1]));
        Work.commit();
    } catch (const pqxx::failure& E) {
        throw ECentralError(std::string("The central store could not answer: ") + E.what());
    }
    return Shares;
}

TSiteTopUp TCentralBalances::ClaimTopUp(const std::string& User, TDateTime WindowStart) {
    std::lock_guard<std::mutex> Lock(FMutex);
    TSiteTopUp Result;
    if (!Converse([&](TCentralConnection& Central) {
            pqxx::work Work(Central.Raw());
            LockUser(Work, User);
            const std::string Window = DateTimeToSQL(WindowStart);
            Work.exec_params(
                "INSERT INTO top_up_claim (user_name, window_start, server_id) VALUES ($1, $2::timestamp, "
                "$3::uuid) ON CONFLICT (user_name, window_start) DO NOTHING",
                User, Window, FOptions.ServerID);
            // Ours also when this server claimed it before but could not write
            // the row then (it asks again only when its row is missing).
            const pqxx::result Owner = Work.exec_params(
                "SELECT server_id = $3::uuid FROM top_up_claim WHERE user_name = $1 AND window_start = "
                "$2::timestamp",
                User, Window, FOptions.ServerID);
            Result.Claim = Owner[0][0].as<bool>() ? TTopUpClaim::Mine : TTopUpClaim::Taken;
            if (Result.Claim == TTopUpClaim::Mine)
                Result.OthersBalance = ShareOf(Work, FOptions.ServerID, User, {}).Balance;
            Work.commit();
        }))
        return {};
    return Result;
}
