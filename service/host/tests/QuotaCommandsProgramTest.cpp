// The quota, account and ledger commands, driven over HTTP against the real
// program: round trips of each record, and every refusal naming its field
// and changing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "Database.h"
#include "ProcessFixture.h"
#include "QuotaStore.h"
#include "RowWriters.h"
#include "TempFolder.h"
#include "UserGroups.h"

namespace {

// Two printers and one charge of root's on the first, made now.
void SeedDatabase(const std::string& FileName) {
    // The printer rows are written before the charge, which names printer 1. The tests below rely
    // on Front being printer 1 and on there being no printer 9.
    TServiceDatabase DB(FileName);
    {
        // The guard's block ends before the charge, so the lock covers only the two inserts.
        TLockGuard<TSQLiteDBEx> Lock(DB);
        InsertPrinterRow(DB, "Front");
        InsertPrinterRow(DB, "Back");
    }
    // Root's charge: 15 pages costing 1.5 on printer 1, job 7. It comes back as ledger entry 1
    // with amount -1.5. It is also why root's account starts at -1.5 and why every usage shows 15
    // pages and 1.5 used.
    TGateCharge Charge;
    Charge.User = "root";
    Charge.PrinterID = 1;
    Charge.Key = {1, 7, Now()};
    Charge.Pages = 15;
    Charge.Cost = TCurrency::FromDouble(1.5);
    // Charged at the moment of the run, which is why the expectations give the ledger's date and
    // job date as *.
    TQuotaStore(DB).ChargeJobOnce(Charge, Now());
}

// Text is inserted as it is, so a value such as an ampersand must already be written as &amp;.
std::string Element(const std::string& Name, const std::string& Text) {
    return "<" + Name + ">" + Text + "</" + Name + ">";
}

// The text the replies give for a date that is not set: a quota's default dates, and the job date
// of a ledger entry that belongs to no job.
const std::string NoDate = "1899-12-30T00:00:00";

// Every quota element as text. The defaults are a hard page quota of 100 for user root, on all
// printers (-1), with no period and no money limit. ID 0 is what an add sends; the reply carries
// the ID the service gave, as ForRoot's 1 shows.
struct TQuotaXml {
    std::string ID = "0", Scope = "user", Target = "root", Printer = "-1", HasPages = "1", Pages = "100",
                HasMoney = "0", Money = "0", Period = "none", From = NoDate, To = NoDate, Hard = "1";
    // The reply's form: every element.
    std::string Record() const {
        // The elements follow the reply's order, since records are compared as text.
        return "<quota>" + Element("id", ID) + Element("scope", Scope) + Element("target", Target) +
               Element("printer_id", Printer) + Element("has_page_limit", HasPages) +
               Element("page_limit", Pages) + Element("has_money_limit", HasMoney) +
               Element("money_limit", Money) + Element("period", Period) + Element("date_from", From) +
               Element("date_to", To) + Element("hard", Hard) + "</quota>";
    }
    // The request's form: the record's elements without the wrapper.
    std::string Args() const {
        const std::string R = Record();
        // Cuts the wrapper off. "<quota>" is 7 characters and "</quota>" is 8, so the inner text
        // starts at 7 and is 15 characters shorter than the record.
        return R.substr(7, R.size() - 15);
    }
};

// Starts from the defaults and applies Change, so each definition below states only what differs
// from them.
TQuotaXml Quota(std::function<void(TQuotaXml&)> Change) {
    TQuotaXml Q;
    Change(Q);
    return Q;
}

class QuotaCommandsProgram : public TCommandsProgramTest {
protected:
    // Seeds Quorvel.db in the fixture's folder with the two printers and root's charge.
    void SeedFolder() override { SeedDatabase(Folder.File("Quorvel.db")); }
};

}  // namespace

// The adds are expected to get IDs 1, 2 and 3 in turn. The refusals sit between the changes and
// the final listing, so that listing shows that no refusal stored anything.
TEST_F(QuotaCommandsProgram, QuotaDefinitions) {
    // The defaults, sent with ID 0, come back as this record with ID 1.
    const TQuotaXml ForRoot = Quota([](TQuotaXml& Q) { Q.ID = "1"; });
    // A soft monthly money limit of 5.25 for the group root on printer 1, with the page limit off
    // and set to 0.
    const TQuotaXml ForGroup = Quota([](TQuotaXml& Q) {
        Q.ID = "2";
        Q.Scope = "group";
        Q.Printer = "1";
        Q.HasPages = "0";
        Q.Pages = "0";
        Q.HasMoney = "1";
        Q.Money = "5.25";
        Q.Period = "month";
        Q.Hard = "0";
    });
    // The stored form: everyone with no target, and a semester on whole days.
    const TQuotaXml Term = Quota([](TQuotaXml& Q) {
        Q.ID = "3";
        Q.Scope = "everyone";
        Q.Target = "";
        Q.Period = "semester";
        Q.From = "2020-09-01T00:00:00";
        Q.To = "2021-01-31T00:00:00";
    });
    // Sent with a target and times of day: everyone has no target, a semester is whole days.
    const TQuotaXml TermSent = Quota([&](TQuotaXml& Q) {
        Q = Term;
        Q.Target = "whoever";
        Q.From = "2020-09-01T08:30:00";
        Q.To = "2021-01-31T17:00:00";
    });
    // Sent with XmlModQuota, ID 1 selects the quota to change. Only the page limit differs, from
    // 100 to 50.
    const TQuotaXml RootFifty = Quota([&](TQuotaXml& Q) {
        Q = ForRoot;
        Q.Pages = "50";
    });
    // A failing case with the given message and no expected data.
    auto Refused = [](const char* Title, const std::string& Command, const std::string& Args,
                      const std::string& Message) {
        return TCommandCase(Title, Command, Args, false, Message, "");
    };
    // Each refusal names its field before the colon. Pages must be whole numbers, so "2.5", "-5",
    // "1000000001" and a value past 32 bits all get this one message.
    const std::string Pages = "PageLimit: must be a whole number from 0 to 1000000000";
    const std::string Money = "MoneyLimit: must be an amount from 0 to 1000000000";
    // Each refusal sends RootFifty with one field changed, so every other field is valid and the
    // message points at the changed one.
    auto With = [&](std::function<void(TQuotaXml&)> Change) {
        TQuotaXml Q = RootFifty;
        Change(Q);
        return Q.Args();
    };
    RunCommandCases(
        *Program,
        {
            {"no quotas", "XmlGetQuotas", "", true, "", ""},
            {"a page quota for root", "XmlAddQuota", Quota([](TQuotaXml&) {}).Args(), true, "",
             ForRoot.Record()},
            {"a soft money quota for a group on one printer", "XmlAddQuota", ForGroup.Args(), true, "",
             ForGroup.Record()},
            {"a semester for everyone", "XmlAddQuota", TermSent.Args(), true, "", Term.Record()},
            {"all three", "XmlGetQuotas", "", true, "", ForRoot.Record() + ForGroup.Record() + Term.Record()},
            {"root's limit lowered", "XmlModQuota", RootFifty.Args(), true, "", RootFifty.Record()},
            Refused("pages that are no number", "XmlModQuota", With([](TQuotaXml& Q) { Q.Pages = "many"; }),
                    Pages),
            Refused("negative pages", "XmlModQuota", With([](TQuotaXml& Q) { Q.Pages = "-5"; }), Pages),
            Refused("pages over the top", "XmlModQuota", With([](TQuotaXml& Q) { Q.Pages = "1000000001"; }),
                    Pages),
            Refused("pages past 32 bits", "XmlModQuota", With([](TQuotaXml& Q) { Q.Pages = "99999999999"; }),
                    Pages),
            Refused("fractional pages", "XmlModQuota", With([](TQuotaXml& Q) { Q.Pages = "2.5"; }), Pages),
            Refused("money that is no number", "XmlAddQuota", With([](TQuotaXml& Q) {
                        Q.HasMoney = "1";
                        Q.Money = "lots";
                    }),
                    Money),
            Refused("negative money", "XmlAddQuota", With([](TQuotaXml& Q) {
                        Q.HasMoney = "1";
                        Q.Money = "-0.01";
                    }),
                    Money),
            Refused("too much money", "XmlAddQuota", With([](TQuotaXml& Q) {
                        // 1e10 is ten times the top of 1000000000, and 1e300 below is far past it.
                        // Both are written with an exponent.
                        Q.HasMoney = "1";
                        Q.Money = "1e10";
                    }),
                    Money),
            Refused("money beyond any amount", "XmlAddQuota", With([](TQuotaXml& Q) {
                        Q.HasMoney = "1";
                        Q.Money = "1e300";
                    }),
                    Money),
            Refused("an unknown period", "XmlAddQuota", With([](TQuotaXml& Q) { Q.Period = "fortnight"; }),
                    "Period: must be one of day, week, month, semester, year, none"),
            Refused("a semester ending before it starts", "XmlAddQuota", With([](TQuotaXml& Q) {
                        // The dates are whole days one apart with To before From, so only their
                        // order is wrong.
                        Q.Period = "semester";
                        Q.From = "2026-09-01T00:00:00";
                        Q.To = "2026-08-31T00:00:00";
                    }),
                    "DateTo: must not be before DateFrom"),
            Refused("a date that is no date", "XmlAddQuota", With([](TQuotaXml& Q) { Q.From = "soon"; }),
                    "DateFrom: must be a date"),
            Refused("an unknown printer", "XmlAddQuota", With([](TQuotaXml& Q) { Q.Printer = "9"; }),
                    "PrinterID: no printer with the ID 9"),
            Refused("an unknown scope", "XmlAddQuota", With([](TQuotaXml& Q) { Q.Scope = "users"; }),
                    "Scope: must be one of user, group, everyone"),
            Refused("a user quota without its user", "XmlAddQuota", With([](TQuotaXml& Q) { Q.Target = ""; }),
                    "Target: must name the user or the group"),
            Refused("no limit at all", "XmlAddQuota", With([](TQuotaXml& Q) { Q.HasPages = "0"; }),
                    "HasPageLimit: a quota needs a page limit, a money limit or both"),
            Refused("hard that is no Boolean", "XmlAddQuota", With([](TQuotaXml& Q) { Q.Hard = "maybe"; }),
                    "Hard: must be 1 or 0"),
            Refused("changing a quota that does not exist", "XmlModQuota",
                    With([](TQuotaXml& Q) { Q.ID = "42"; }), "ID: no quota with the ID 42"),
            Refused("deleting a quota that does not exist", "XmlDelQuota", "<id>42</id>",
                    "ID: no quota with the ID 42"),
            Refused("deleting by no number", "XmlDelQuota", "<id>x</id>", "ID: must be the ID of a quota"),
            {"nothing refused changed anything", "XmlGetQuotas", "", true, "",
             RootFifty.Record() + ForGroup.Record() + Term.Record()},
            {"the group quota deleted", "XmlDelQuota", "<id>2</id>", true, "", ""},
            {"two left", "XmlGetQuotas", "", true, "", RootFifty.Record() + Term.Record()},
        });
}

// Root's account is created after the seeded charge, yet its first balance is -1.5. The balance is
// the sum of the ledger rows: -1.5 plus the deposit of 10 gives 8.5.
TEST_F(QuotaCommandsProgram, AccountsUsageAndLedger) {
    // Overdraft 2, low threshold 1, and a weekly top-up of 5 capped at 20. The reply repeats these
    // values, with the balance placed after the user.
    const std::string Account =
        "<user>root</user><overdraft>2</overdraft><low_threshold>1</low_threshold><top_up_amount>5</"
        "top_up_amount>"
        "<top_up_period>week</top_up_period><top_up_cap>20</top_up_cap>";
    auto AccountRecord = [](const std::string& Balance) {
        return "<account><user>root</user><balance>" + Balance +
               "</balance><overdraft>2</overdraft><low_threshold>1</low_threshold><top_up_amount>5</"
               "top_up_amount>"
               "<top_up_period>week</top_up_period><top_up_cap>20</top_up_cap></account>";
    };
    // Entry 1 is the seeded charge: -1.5 for 15 pages of job 7 on printer 1. Its dates vary with
    // the run, and its reason and console user are empty.
    const std::string Charge =
        "<entry><id>1</id><date>*</date><user>root</user><kind>charge</kind><amount>-1.5</amount><pages>15</"
        "pages>"
        "<printer_id>1</printer_id><job_id>7</job_id><job_date>*</job_date><reason/><console_user/></entry>";
    // Entry 2 is the deposit: printer 0, job 0 and NoDate as the job date, with the reason's
    // ampersand escaped as it was sent.
    const std::string Deposit =
        "<entry><id>2</id><date>*</date><user>root</user><kind>adjustment</kind><amount>10</amount><pages>0</"
        "pages>"
        "<printer_id>0</printer_id><job_id>0</job_id><job_date>" +
        NoDate + "</job_date><reason>Cash &amp; cheque</reason><console_user>clerk</console_user></entry>";
    // Root's group quota applies through root's Unix group, resolved by the service.
    const std::string Quotas =
        "<user>root</user>" + Element("date_from", NoDate) + Element("date_to", NoDate);
    // Sent without an ID. As the first quota of this test's program it becomes quota 1, and the 15
    // seeded pages leave 25 of its 40.
    const std::string RootQuota =
        "<scope>user</scope><target>root</target><printer_id>-1</printer_id><has_page_limit>1</"
        "has_page_limit>"
        "<page_limit>40</page_limit><has_money_limit>0</has_money_limit><money_limit>0</money_limit>"
        "<period>none</period><hard>1</hard>";
    // 1.5 spent of its 5 leaves 3.5. With no page limit, pages_left reads 0.
    const std::string GroupQuota =
        "<scope>group</scope><target>root</target><printer_id>1</printer_id><has_page_limit>0</"
        "has_page_limit>"
        "<page_limit>0</page_limit><has_money_limit>1</has_money_limit><money_limit>5</money_limit>"
        "<period>year</period><hard>0</hard>";
    // Quota 1 has period none, and its window runs from 1900-01-01 to 9999-12-31; the yearly
    // quota's window is given as *. money_left is 0 where there is no money limit, and each usage
    // repeats the balance of 8.5.
    const std::string Usage =
        "<usage><quota_id>1</quota_id><scope>user</scope><target>root</target><printer_id>-1</printer_id>"
        "<period>none</period><hard>1</hard><window_start>1900-01-01T00:00:00</window_start>"
        "<window_end>9999-12-31T00:00:00</window_end><has_page_limit>1</has_page_limit><page_limit>40</"
        "page_limit>"
        "<pages_used>15</pages_used><pages_left>25</pages_left><has_money_limit>0</has_money_limit>"
        "<money_limit>0</money_limit><money_used>1.5</money_used><money_left>0</money_left>"
        "<balance>8.5</balance></usage>"
        "<usage><quota_id>2</quota_id><scope>group</scope><target>root</target><printer_id>1</printer_id>"
        "<period>year</period><hard>0</hard><window_start>*</window_start><window_end>*</window_end>"
        "<has_page_limit>0</has_page_limit><page_limit>0</page_limit><pages_used>15</pages_used>"
        "<pages_left>0</pages_left><has_money_limit>1</has_money_limit><money_limit>5</money_limit>"
        "<money_used>1.5</money_used><money_left>3.5</money_left><balance>8.5</balance></usage>";
    // Shared by the negative overdraft and the overdraft that is no number.
    const std::string Overdraft = "Overdraft: must be an amount from 0 to 1000000000";
    // Later cases read what earlier ones wrote. The refusals come before "nothing refused changed
    // anything", which still shows 8.5. The -0.5 debit near the end then takes the balance from
    // 8.5 to 8.
    RunCommandCases(
        *Program,
        {
            {"no accounts", "XmlGetAccounts", "", true, "", ""},
            {"root's account", "XmlSetAccount", Account, true, "", AccountRecord("-1.5")},
            {"a deposit", "XmlAdjustBalance",
             "<user>root</user><amount>10</amount><reason>Cash &amp; cheque</reason>"
             "<console_user>clerk</console_user>",
             true, "", Deposit},
            {"the balance is the ledger's sum", "XmlGetAccounts", "", true, "", AccountRecord("8.5")},
            {"the ledger", "XmlGetLedger", "<user>root</user>", true, "", Charge + Deposit},
            {"the ledger of a day long ago", "XmlGetLedger",
             "<user>root</user><date_from>2020-01-01T00:00:00</date_from><date_to>2020-01-01T00:00:00</"
             "date_to>",
             true, "", ""},
            {"a quota for root", "XmlAddQuota", RootQuota, true, "", "?"},
            {"a soft quota for root's group", "XmlAddQuota", GroupQuota, true, "", "?"},
            {"root's usage, and the account", "XmlGetQuotaUsage", Quotas, true, "",
             Usage + AccountRecord("8.5")},
            {"someone without quotas or account", "XmlGetQuotaUsage", "<user>nobody-here</user>", true, "",
             ""},
            // Every user's status in one reply: root through the quota, the
            // group and the account.
            {"every user's status", "XmlGetQuotaStatus", "", true, "",
             "<status><user>root</user><quota_id>1</quota_id><scope>user</scope><target>root</target>"
             "<printer_id>-1</printer_id><period>none</period><hard>1</hard><has_page_limit>1</"
             "has_page_limit>"
             "<page_limit>40</page_limit><pages_used>15</pages_used><pages_left>25</pages_left>"
             "<has_money_limit>0</has_money_limit><money_limit>0</money_limit><money_used>1.5</money_used>"
             "<money_left>0</money_left><has_account>1</has_account><balance>8.5</balance></status>"
             "<status><user>root</user><quota_id>2</quota_id><scope>group</scope><target>root</target>"
             "<printer_id>1</printer_id><period>year</period><hard>0</hard><has_page_limit>0</has_page_limit>"
             "<page_limit>0</page_limit><pages_used>15</pages_used><pages_left>0</pages_left>"
             "<has_money_limit>1</has_money_limit><money_limit>5</money_limit><money_used>1.5</money_used>"
             "<money_left>3.5</money_left><has_account>1</has_account><balance>8.5</balance></status>"},
            {"usage of nobody", "XmlGetQuotaUsage", "", false, "User: must name a user", ""},
            {"a ledger of nobody", "XmlGetLedger", "", false, "User: must name a user", ""},
            {"a ledger backwards", "XmlGetLedger",
             "<user>root</user><date_from>2020-01-02T00:00:00</date_from><date_to>2020-01-01T00:00:00</"
             "date_to>",
             false, "DateTo: must not be before DateFrom", ""},
            {"a negative overdraft", "XmlSetAccount", "<user>root</user><overdraft>-1</overdraft>", false,
             Overdraft, ""},
            {"an overdraft that is no number", "XmlSetAccount", "<user>root</user><overdraft>x</overdraft>",
             false, Overdraft, ""},
            {"a top-up each semester", "XmlSetAccount",
             "<user>root</user><top_up_period>semester</top_up_period>", false,
             "TopUpPeriod: must be one of none, day, week, month, year", ""},
            {"a cap over the top", "XmlSetAccount", "<user>root</user><top_up_cap>1000000000.01</top_up_cap>",
             false, "TopUpCap: must be an amount from 0 to 1000000000", ""},
            {"an account of nobody", "XmlSetAccount", "<overdraft>1</overdraft>", false,
             "User: must name a user", ""},
            {"an amount that is no number", "XmlAdjustBalance",
             "<user>root</user><amount>ten</amount><reason>x</reason>", false,
             "Amount: must be an amount from -1000000000 to 1000000000, not 0", ""},
            {"an amount of 0", "XmlAdjustBalance", "<user>root</user><amount>0</amount><reason>x</reason>",
             false, "Amount: must be an amount from -1000000000 to 1000000000, not 0", ""},
            {"an adjustment without a reason", "XmlAdjustBalance", "<user>root</user><amount>1</amount>",
             false, "Reason: must not be empty", ""},
            {"nothing refused changed anything", "XmlGetAccounts", "", true, "", AccountRecord("8.5")},
            {"a debit", "XmlAdjustBalance", "<user>root</user><amount>-0.5</amount><reason>Fee</reason>",
             true, "", "?"},
            {"the account after it", "XmlGetAccounts", "", true, "", AccountRecord("8")},
            {"the event log names the adjustments", "XmlGetEventLog", "", true, "", "?", "", false,
             [](const pugi::xml_node& Data) {
                 // Keeps only the balance events, each cut before " at " so that what follows is
                 // not compared. A text without " at " is kept whole.
                 std::vector<std::string> Texts;
                 for (auto Event : Data.children("event")) {
                     const std::string Text = Event.child("text").text().get();
                     if (Text.rfind("Balance of", 0) == 0) Texts.push_back(Text.substr(0, Text.find(" at ")));
                 }
                 // The debit, made last, is listed first. Amounts show two decimals, and the
                 // debit, sent without a console user, is put down to an unnamed user.
                 EXPECT_EQ(Texts,
                           (std::vector<std::string>{"Balance of root adjusted by -0.50 by an unnamed user",
                                                     "Balance of root adjusted by 10.00 by clerk"}));
             }},
        });
}

// Calls UserGroups in the test process itself, against the system's user database, without the
// program.
TEST(UserGroups, FromTheSystemsUserDatabase) {
    const std::vector<std::string> Root = UserGroups("root");
    // Asserted so that front() below is never called on an empty list.
    ASSERT_FALSE(Root.empty());
    EXPECT_EQ(Root.front(), "root");  // the primary group first
    EXPECT_TRUE(UserGroups("no-such-user-here").empty());
    // An empty name gives no groups, just as an unknown user does.
    EXPECT_TRUE(UserGroups("").empty());
}
