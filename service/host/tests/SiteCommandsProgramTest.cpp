// The site-wide views over the intercom: a running service with a central
// store answers the history and the grouped usage of every server's rows in
// the central job table (written here straight into a private PostgreSQL),
// with the local views' filters and sorts, server names on the rows and
// printers named "server/printer"; without a central store it refuses them.
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PgSandbox.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"
#include "SiteProgramFixture.h"

using montest::TPgSandbox;

namespace {

using TRows = std::vector<std::string>;

class SiteCommandsProgram : public TSiteProgramFixture {
protected:
    static std::string Request(const std::string& Server, int Printer, int Rows, int Type, int Sort,
                               const std::string& From = "", const std::string& To = "") {
        return "<server_id>" + Server + "</server_id><printer_id>" + std::to_string(Printer) +
               "</printer_id><rows>" + std::to_string(Rows) + "</rows><type>" + std::to_string(Type) +
               "</type><sort>" + std::to_string(Sort) + "</sort>" +
               (From.empty() ? "" : "<date_from>" + From + "</date_from><date_to>" + To + "</date_to>");
    }
    // Two servers' jobs, written straight into the central job table.
    static void SeedCentral(const TPgSandbox& Pg) {
        const std::string Said = Pg.Psql(
            std::string("INSERT INTO server (server_id, name) VALUES ('") + North + "', 'north'), ('" +
            South +
            "', 'south');\n"
            "INSERT INTO job (server_id, local_id, user_name, computer_name, document_name, document_date, "
            "page_count, page_copies, job_color, job_duplex, job_id, job_cost, printer_id, printer_name) "
            "VALUES\n"
            "('" +
            North +
            "', 1, 'ann', 'pc1', 'a1', '2026-03-01 09:00:00', 2, 1, false, false, 1, 0.2, 1, 'Hall'),\n"
            "('" +
            North +
            "', 2, 'bob', 'pc2', 'b1', '2026-03-02 10:00:00', 3, 2, true, true, 2, 1.5, 2, 'Lab'),\n"
            "('" +
            North +
            "', 3, 'ann', 'pc1', 'a0', '2026-03-02 11:00:00', 0, 1, false, false, 3, 0, 1, 'Hall'),\n"
            "('" +
            South +
            "', 1, 'ann', 'pc9', 'a2', '2026-03-31 23:59:59', 5, 1, true, false, 7, 2.5, 1, 'Hall'),\n"
            "('" +
            South +
            "', 2, 'cid', 'pc9', 'c1', '2026-04-01 00:00:00', 1, 1, false, true, 8, 0.05, 1, "
            "'Hall');");
        // psql is quiet unless something fails.
        EXPECT_EQ(Said, "");
    }
    // A site-wide usage series of March and April 2026.
    static std::string Series(int Printer, int Period, int Split, int Top) {
        return "<printer_id>" + std::to_string(Printer) + "</printer_id><period>" + std::to_string(Period) +
               "</period><split>" + std::to_string(Split) + "</split><top>" + std::to_string(Top) +
               "</top><date_from>2026-03-01T00:00:00</date_from><date_to>2026-04-30T00:00:00</date_to>"
               "<site>1</site>";
    }
    // Each point as "start series jobs pages sheets saved colour mono duplex cost".
    TRows Points(const std::string& Args) {
        const pugi::xml_node Root = Ask("XmlGetUsageSeries", Args);
        EXPECT_TRUE(Accepted(Root)) << Message(Root);
        TRows Rows;
        for (const pugi::xml_node Point : Root.child("data").children("point")) {
            std::string Row = Point.child_value("start");
            for (const char* Name : {"series", "jobs", "pages", "sheets", "saved", "color_pages",
                                     "mono_pages", "duplex_jobs", "cost"})
                Row += std::string(" ") + Point.child_value(Name);
            Rows.push_back(Row);
        }
        return Rows;
    }
    // Each account as "user balance live known_at".
    TRows SiteBalances() {
        const pugi::xml_node Root = Ask("XmlGetSiteBalances", "");
        EXPECT_TRUE(Accepted(Root)) << Message(Root);
        TRows Rows;
        for (const pugi::xml_node Site : Root.child("data").children("site_balance"))
            Rows.push_back(std::string(Site.child_value("user")) + " " + Site.child_value("balance") + " " +
                           Site.child_value("live") + " " + Site.child_value("known_at"));
        return Rows;
    }
    // Each job as "server printer user title date cost".
    TRows Jobs(const std::string& Args) {
        const pugi::xml_node Root = Ask("XmlSelSiteHistory", Args);
        EXPECT_TRUE(Accepted(Root)) << Message(Root);
        TRows Rows;
        for (const pugi::xml_node Job : Root.child("data").children("job"))
            Rows.push_back(std::string(Job.child_value("server")) + " " + Job.child_value("printer") + " " +
                           Job.child_value("user") + " " + Job.child_value("title") + " " +
                           Job.child_value("date") + " " + Job.child_value("cost"));
        return Rows;
    }
    // Each group as "group jobs color duplex pages cost".
    TRows Groups(const std::string& Args) {
        const pugi::xml_node Root = Ask("XmlSelSiteGroupedUsage", Args);
        EXPECT_TRUE(Accepted(Root)) << Message(Root);
        TRows Rows;
        for (const pugi::xml_node Item : Root.child("data").children("item"))
            Rows.push_back(std::string(Item.child_value("group")) + " " + Item.child_value("jobs") + " " +
                           Item.child_value("color") + " " + Item.child_value("duplex") + " " +
                           Item.child_value("pages") + " " + Item.child_value("cost"));
        return Rows;
    }
};

}  // namespace

TEST_F(SiteCommandsProgram, RefusedWithoutACentralStore) {
    for (const char* Command : {"XmlSelSiteHistory", "XmlSelSiteGroupedUsage"}) {
        const pugi::xml_node Root = Ask(Command, Request("", -1, -1, 1, 0));
        EXPECT_FALSE(Accepted(Root)) << Command;
        EXPECT_EQ(Message(Root).rfind("This service has no central store", 0), 0u) << Message(Root);
    }
    const pugi::xml_node SiteSeries = Ask("XmlGetUsageSeries", Series(-1, 2, 1, 5));
    EXPECT_FALSE(Accepted(SiteSeries));
    EXPECT_EQ(Message(SiteSeries).rfind("This service has no central store", 0), 0u) << Message(SiteSeries);
    const pugi::xml_node Balances = Ask("XmlGetSiteBalances", "");
    EXPECT_FALSE(Accepted(Balances));
    EXPECT_EQ(Message(Balances).rfind("This service has no central store", 0), 0u) << Message(Balances);
    const pugi::xml_node Status = Ask("XmlGetCentralStatus", "");
    EXPECT_TRUE(Accepted(Status));
    EXPECT_STREQ(Status.child("data").child_value("state"), "off");
    EXPECT_EQ(std::string(Status.child("data").child_value("server_id")).size(), 36u);
    EXPECT_STRNE(Status.child("data").child_value("server_name"), "");
}

TEST_F(SiteCommandsProgram, HistoryAndUsageOfEveryServer) {
    if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    TPgSandbox Pg;
    ASSERT_TRUE(Pg.Started) << Pg.StartLog;
    ASSERT_TRUE(SetCentralStore(Pg));
    // A central store nobody has shipped to yet: set up, and empty.
    EXPECT_EQ(Jobs(Request("", -1, -1, 0, 0)), TRows{});

    SeedCentral(Pg);

    const std::string March = "2026-03-01T00:00:00", MarchEnd = "2026-03-31T00:00:00";
    // Newest first; unfinished jobs (0 pages) left out as locally.
    EXPECT_EQ(Jobs(Request("", -1, -1, 0, 0)), (TRows{"south south/Hall cid c1 2026-04-01T00:00:00 0.05",
                                                      "south south/Hall ann a2 2026-03-31T23:59:59 2.5",
                                                      "north north/Lab bob b1 2026-03-02T10:00:00 1.5",
                                                      "north north/Hall ann a1 2026-03-01T09:00:00 0.2"}));
    // A month, both ends whole days; a row limit; one server's printer.
    EXPECT_EQ(Jobs(Request("", -1, 2, 0, 0, March, MarchEnd)),
              (TRows{"south south/Hall ann a2 2026-03-31T23:59:59 2.5",
                     "north north/Lab bob b1 2026-03-02T10:00:00 1.5"}));
    EXPECT_EQ(Jobs(Request(North, 1, -1, 0, 0)), (TRows{"north north/Hall ann a1 2026-03-01T09:00:00 0.2"}));

    // Users matched by name across servers; printers qualified by server.
    EXPECT_EQ(Groups(Request("", -1, -1, 1, 0, March, MarchEnd)),
              (TRows{"ann 2 1 0 7 2.7", "bob 1 1 1 6 1.5"}));
    EXPECT_EQ(Groups(Request("", -1, -1, 3, 2)),
              (TRows{"north/Lab 1 1 1 6 1.5", "south/Hall 2 1 1 6 2.55", "north/Hall 1 0 0 2 0.2"}));
    EXPECT_EQ(Groups(Request("", -1, 1, 2, 3)), (TRows{"pc9 2 1 1 6 2.55"}));
    EXPECT_EQ(Groups(Request(South, -1, -1, 1, 0)), (TRows{"ann 1 1 0 5 2.5", "cid 1 0 1 1 0.05"}));

    // A printer is a server's own: without its server it is refused.
    const pugi::xml_node Root = Ask("XmlSelSiteHistory", Request("", 1, -1, 0, 0));
    EXPECT_FALSE(Accepted(Root));
    EXPECT_EQ(Message(Root), "A printer of the site is chosen with its server");

    // The central store away: a clear refusal, and the next request after it
    // is back connects again.
    Pg.Stop();
    const pugi::xml_node Away = Ask("XmlSelSiteGroupedUsage", Request("", -1, -1, 1, 0));
    EXPECT_FALSE(Accepted(Away));
    EXPECT_NE(Message(Away).find("central store"), std::string::npos) << Message(Away);
    ASSERT_TRUE(Pg.Start()) << Pg.StartLog;
    EXPECT_EQ(Groups(Request(South, -1, -1, 1, 0)).size(), 2u);
}

// The site's usage series through the intercom: printers named by server and
// ranked over the site (a tie by name), the rest in "Others", every month for
// every series; a printer identifier is refused, being each server's own.
TEST_F(SiteCommandsProgram, UsageSeriesOfEveryServer) {
    if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    TPgSandbox Pg;
    ASSERT_TRUE(Pg.Started) << Pg.StartLog;
    ASSERT_TRUE(SetCentralStore(Pg));
    SeedCentral(Pg);

    EXPECT_EQ(Points(Series(-1, 2, 1, 2)), (TRows{
                                               "2026-03-01T00:00:00 north/Lab 1 6 4 2 6 0 1 1.5",
                                               "2026-03-01T00:00:00 south/Hall 1 5 5 0 5 0 0 2.5",
                                               "2026-03-01T00:00:00 Others 1 2 2 0 0 2 0 0.2",
                                               "2026-04-01T00:00:00 north/Lab 0 0 0 0 0 0 0 0",
                                               "2026-04-01T00:00:00 south/Hall 1 1 1 0 0 1 1 0.05",
                                               "2026-04-01T00:00:00 Others 0 0 0 0 0 0 0 0",
                                           }));
    // ann printed on both servers: one series.
    EXPECT_EQ(Points(Series(-1, 2, 2, 1)), (TRows{
                                               "2026-03-01T00:00:00 ann 2 7 7 0 5 2 0 2.7",
                                               "2026-03-01T00:00:00 Others 1 6 4 2 6 0 1 1.5",
                                               "2026-04-01T00:00:00 ann 0 0 0 0 0 0 0 0",
                                               "2026-04-01T00:00:00 Others 1 1 1 0 0 1 1 0.05",
                                           }));

    const pugi::xml_node Refused = Ask("XmlGetUsageSeries", Series(1, 2, 1, 2));
    EXPECT_FALSE(Accepted(Refused));
    EXPECT_EQ(Message(Refused).rfind("The site's usage series covers every printer, not printer 1", 0), 0u)
        << Message(Refused);
}

// Each account's balance over the site: this server's ledger (shipped or
// not, never counted twice) plus the other servers' shipped ledger rows less
// the money their printing jobs hold; while the central store is away, the
// other servers' part as the quota gate last knew it, for the users it knew.
TEST_F(SiteCommandsProgram, BalancesOverTheSite) {
    if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    TPgSandbox Pg;
    ASSERT_TRUE(Pg.Started) << Pg.StartLog;
    for (const char* User : {"ann", "zed"})
        ASSERT_TRUE(
            Accepted(Ask("XmlSetAccount", std::string("<user>") + User + "</user><overdraft>0</overdraft>")));
    ASSERT_TRUE(
        Accepted(Ask("XmlAdjustBalance", "<user>ann</user><amount>5</amount><reason>Deposit</reason>")));
    ASSERT_TRUE(SetCentralStore(Pg));
    const std::string N = North;
    EXPECT_EQ(
        Pg.Psql(
            "INSERT INTO server (server_id, name) VALUES ('" + N +
            "', 'north');\n"
            "INSERT INTO ledger (server_id, local_id, entry_date, user_name, kind, amount, pages) VALUES "
            "('" +
            N + "', 1, '2026-12-01 08:00:00', 'ann', 'top-up', 30000, 0), ('" + N +
            "', 2, '2026-12-02 09:00:00', 'ann', 'charge', -5000, 5), ('" + N +
            "', 3, '2026-12-02 10:00:00', 'bob', 'top-up', 10000, 0);\n"
            // ann's job printing on north holds 0.20; one settled and shipped holds nothing.
            "INSERT INTO reservation (server_id, local_id, user_name, pages, amount, created, printer_id, "
            "job_id, job_date, ledger_id) VALUES ('" +
            N + "', 1, 'ann', 2, 2000, '2026-12-03 10:00:00', 1, 7, '2026-12-03 10:00:00', NULL), ('" + N +
            "', 2, 'ann', 5, 5000, '2026-12-02 09:00:00', 1, 6, '2026-12-02 09:00:00', 2);"),
        "");
    // This server's deposit, once shipped, is still counted once.
    ASSERT_TRUE(spine_test::WaitUntil([&] {
        return Pg.Psql("SELECT COUNT(*) FROM ledger WHERE user_name = 'ann' AND amount = 50000") == "1\n";
    }));
    const TRows Live = SiteBalances();
    ASSERT_EQ(Live.size(), 2u);
    EXPECT_EQ(Live[0].substr(0, Live[0].rfind(' ')), "ann 7.3 1");
    EXPECT_EQ(Live[1].substr(0, Live[1].rfind(' ')), "zed 0 1");

    // Away: ann's part elsewhere as the gate last knew it; nothing known of zed.
    Pg.Stop();
    ASSERT_TRUE(Program->Stop());
    spine_test::TRawDB(Folder.File("Quorvel.db"))
        .Exec(
            "INSERT INTO SITE_BALANCE (USER_NAME, OTHERS_AMOUNT, KNOWN_AT) VALUES ('ann', 12000, "
            "'2026-12-01 08:30:00')");
    Program->Start();
    EXPECT_EQ(SiteBalances(), (TRows{"ann 6.2 0 2026-12-01T08:30:00"}));
}
