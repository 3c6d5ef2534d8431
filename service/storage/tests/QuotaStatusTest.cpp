// Every user's quota status: who is listed (a user quota's user, account
// holders, users the gate charged), a line per quota that applies, a line
// for an account alone, and what used, left and the balance say.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CommonFormat.h"
#include "Database.h"
#include "ProgramSupport.h"
#include "QuotaStatus.h"
#include "QuotaStore.h"

using namespace spine_test;

namespace {

TDateTime At(const std::string& Text) { return ISOTextToDateTime(Text); }
TCurrency Money(double Value) { return TCurrency::FromDouble(Value); }

TQuotaRecord Quota(const std::string& Scope, const std::string& Target, int32_t PageLimit, double MoneyLimit,
                   bool Hard, int32_t PrinterID = AllPrinters) {
    TQuotaRecord Q;
    Q.Scope = Scope;
    Q.Target = Target;
    Q.Period = "month";
    Q.HasPageLimit = PageLimit >= 0;
    Q.PageLimit = PageLimit >= 0 ? PageLimit : 0;
    Q.HasMoneyLimit = MoneyLimit >= 0;
    Q.MoneyLimit = MoneyLimit >= 0 ? Money(MoneyLimit) : TCurrency();
    Q.Hard = Hard;
    Q.PrinterID = PrinterID;
    return Q;
}

TAccountRecord Account(const std::string& User) {
    TAccountRecord A;
    A.User = User;
    A.TopUpPeriod = "none";
    return A;
}

const TDateTime Monday = At("2026-12-14 10:00:00");

}  // namespace

TEST(QuotaStatus, UsersWithAQuotaOrAnAccount) {
    TTempFolder Folder;
    TServiceDatabase DB(Folder / "Quorvel.db");
    {
        TLockGuard<TSQLiteDBEx> Lock(DB);
        DB.ExecSQL("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('Office'), ('Lab')");
    }
    TQuotaStore Store(DB);
    const int32_t Ann = Store.AddQuota(Quota("user", "ann", 100, -1, true)).ID;
    const int32_t Staff = Store.AddQuota(Quota("group", "staff", -1, 5, true, 2)).ID;
    const int32_t Dan = Store.AddQuota(Quota("user", "dan", 10, -1, false)).ID;
    const int32_t Nobody = Store.AddQuota(Quota("user", "nobody", 10, -1, true)).ID;  // listed by the quota
    Store.SetAccount(Account("bob"));
    Store.SetAccount(Account("cy"));
    Store.Adjust("bob", Money(12.5), "start", "admin", Monday);
    Store.Adjust("cy", Money(3), "start", "admin", Monday);
    uint32_t JobID = 1;
    const auto Charge = [&](const std::string& User, int32_t PrinterID, int64_t Pages, double Cost) {
        TGateCharge C;
        C.User = User;
        C.PrinterID = PrinterID;
        C.Key = {PrinterID, JobID++, Monday};
        C.Pages = Pages;
        C.Cost = Money(Cost);
        ASSERT_TRUE(Store.ChargeJobOnce(C, Monday));
    };
    Charge("ann", 1, 40, 0);
    Charge("cy", 2, 4, 1.2);   // cy's staff quota on the lab: 1.20 of 5.00
    Charge("dan", 1, 14, 0);   // past his soft limit of 10 pages
    Charge("eve", 1, 3, 0.3);  // no quota applies to her, no account: not listed
    const std::map<std::string, std::vector<std::string>> Groups = {{"cy", {"staff"}}, {"eve", {"guests"}}};
    const auto GroupsOf = [&](const std::string& User) {
        const auto Found = Groups.find(User);
        return Found == Groups.end() ? std::vector<std::string>{} : Found->second;
    };

    struct TLine {
        std::string User;
        int32_t QuotaID;
        int32_t PagesUsed, PagesLeft;
        double MoneyUsed, MoneyLeft;
        bool HasAccount;
        double Balance;
    };
    const std::vector<TLine> Expected = {
        {"ann", Ann, 40, 60, 0, 0, false, 0},       // quota only
        {"bob", 0, 0, 0, 0, 0, true, 12.5},         // account only
        {"cy", Staff, 4, 0, 1.2, 3.8, true, 1.8},   // both: a group quota on one printer
        {"dan", Dan, 14, -4, 0, 0, false, 0},       // over the soft limit
        {"nobody", Nobody, 0, 10, 0, 0, false, 0},  // a quota, nothing printed yet
    };
    const std::vector<TQuotaStatusRecord> Lines = QuotaStatus(DB, GroupsOf, Monday);
    ASSERT_EQ(Lines.size(), Expected.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
        const TQuotaStatusRecord& Line = Lines[I];
        const TLine& Want = Expected[I];
        SCOPED_TRACE(Want.User);
        EXPECT_EQ(Line.User, Want.User);
        EXPECT_EQ(Line.QuotaID, Want.QuotaID);
        EXPECT_EQ(Line.PagesUsed, Want.PagesUsed);
        EXPECT_EQ(Line.PagesLeft, Want.PagesLeft);
        EXPECT_EQ(Line.MoneyUsed, Money(Want.MoneyUsed));
        EXPECT_EQ(Line.MoneyLeft, Money(Want.MoneyLeft));
        EXPECT_EQ(Line.HasAccount, Want.HasAccount);
        EXPECT_EQ(Line.Balance, Money(Want.Balance));
    }
    EXPECT_EQ(Lines[2].Scope, "group");
    EXPECT_EQ(Lines[2].Target, "staff");
    EXPECT_EQ(Lines[2].PrinterID, 2);
    EXPECT_FALSE(Lines[3].Hard);
}
