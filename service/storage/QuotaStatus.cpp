#include "QuotaStatus.h"

#include <optional>
#include <set>

#include "QuotaStore.h"
#include "StatementGuard.h"

namespace {

std::set<std::string> StatusUsers(TSQLiteDBEx& DB) {
    std::set<std::string> Users;
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery(
        "SELECT TARGET FROM QUOTA WHERE SCOPE = 'user' UNION SELECT USER_NAME FROM ACCOUNT UNION SELECT "
        "DISTINCT USER_NAME FROM LEDGER UNION SELECT USER_NAME FROM RESERVATION");
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    while (DB.Next()) Users.insert(DB.GetFieldAsString(0));
    const int Code = DB.LastErrorCode();
    if (Code != SQLITE_OK && Code != SQLITE_ROW && Code != SQLITE_DONE) DB.RaiseError(Code);
    Statement.Free();
    return Users;
}

}  // namespace

std::vector<TQuotaStatusRecord> QuotaStatus(TSQLiteDBEx& Database, const TGroupsOfUser& GroupsOf,
                                            TDateTime Now) {
    TQuotaStore Store(Database);
    std::vector<TQuotaStatusRecord> Lines;
    for (const std::string& User : StatusUsers(Database)) {
        if (User.empty()) continue;
        const std::optional<TAccountRecord> Account = Store.Account(User);
        TQuotaStatusRecord Line;
        Line.User = User;
        Line.HasAccount = Account.has_value();
        Line.Balance = Account ? Account->Balance : TCurrency();
        const std::vector<TQuotaUsageRecord> Usage =
            Store.Usage(User, GroupsOf ? GroupsOf(User) : std::vector<std::string>{}, Now);
        if (Usage.empty() && Account) Lines.push_back(Line);
        for (const TQuotaUsageRecord& Row : Usage) {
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
            Lines.push_back(Line);
        }
    }
    return Lines;
}
