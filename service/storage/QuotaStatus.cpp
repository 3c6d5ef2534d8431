/*
 * Builds the quota status lines. It collects the users that quotas, accounts, ledger rows and
 * reservations name, and looks up each user's groups. It then reads all accounts and, in one read
 * transaction, each user's usage per applicable quota, and joins them into one line per user and
 * quota. The users come from a sorted set, so the lines run by user, then in each user's usage
 * order.
 */
#include "QuotaStatus.h"

#include <map>
#include <set>

#include "QuotaStore.h"
#include "StatementGuard.h"

namespace {

// UNION drops duplicates and the set sorts them, so a user named in several tables is listed once.
std::set<std::string> StatusUsers(TSQLiteDBEx& DB) {
    std::set<std::string> Users;
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery(
        "SELECT TARGET FROM QUOTA WHERE SCOPE = 'user' UNION SELECT USER_NAME FROM ACCOUNT UNION SELECT "
        "DISTINCT USER_NAME FROM LEDGER UNION SELECT USER_NAME FROM RESERVATION");
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    while (DB.Next()) Users.insert(DB.GetFieldAsString(0));
    // Next() treats a failed step like the last row, so the final code is checked; a read failure
    // then raises instead of giving a short user list.
    const int Code = DB.LastErrorCode();
    if (Code != SQLITE_OK && Code != SQLITE_ROW && Code != SQLITE_DONE) DB.RaiseError(Code);
    Statement.Free();
    return Users;
}

}  // namespace

std::vector<TQuotaStatusRecord> QuotaStatus(TSQLiteDBEx& Database, const TGroupsOfUser& GroupsOf,
                                            TDateTime Now) {
    TQuotaStore Store(Database);
    // The groups are looked up before the database is read: the system's
    // user database may be slow, and the usage is read in one go.
    std::vector<TQuotaStore::TUserGroups> Users;
    // Empty names are skipped. Without GroupsOf every user gets an empty group list, so only user
    // and everyone quotas can apply.
    for (const std::string& User : StatusUsers(Database))
        if (!User.empty()) Users.push_back({User, GroupsOf ? GroupsOf(User) : std::vector<std::string>{}});
    std::map<std::string, TAccountRecord> Accounts;
    for (TAccountRecord& Account : Store.Accounts()) Accounts.emplace(Account.User, std::move(Account));
    // One call reads every user's usage at one moment; Usage[I] belongs to Users[I].
    const std::vector<std::vector<TQuotaUsageRecord>> Usage = Store.UsageOfUsers(Users, Now);

    std::vector<TQuotaStatusRecord> Lines;
    for (size_t I = 0; I < Users.size(); ++I) {
        const auto Account = Accounts.find(Users[I].User);
        TQuotaStatusRecord Line;
        Line.User = Users[I].User;
        Line.HasAccount = Account != Accounts.end();
        if (Line.HasAccount) Line.Balance = Account->second.Balance;
        // A user with no quota that applies now gets a single line without a quota, and only when
        // holding an account.
        if (Usage[I].empty() && Line.HasAccount) Lines.push_back(Line);
        for (const TQuotaUsageRecord& Row : Usage[I]) {
            Line.QuotaID = Row.QuotaID;
            Line.Scope = Row.Scope;
            Line.Target = Row.Target;
            Line.PrinterID = Row.PrinterID;
            Line.Period = Row.Period;
            Line.Hard = Row.Hard;
            Line.HasPageLimit = Row.HasPageLimit;
            Line.PageLimit = Row.PageLimit;
            Line.PagesUsed = Row.PagesUsed;
            Line.PagesLeft = Row.PagesLeft;
            Line.HasMoneyLimit = Row.HasMoneyLimit;
            Line.MoneyLimit = Row.MoneyLimit;
            Line.MoneyUsed = Row.MoneyUsed;
            Line.MoneyLeft = Row.MoneyLeft;
            // The balance is taken from the usage row, which was read in the same transaction as
            // the usage, not from Accounts, which was read before. Line is reused from row to row,
            // so each quota field is overwritten on every row.
            Line.Balance = Line.HasAccount ? Row.Balance : TCurrency();  // of the same moment as the usage
            Lines.push_back(Line);
        }
    }
    return Lines;
}
