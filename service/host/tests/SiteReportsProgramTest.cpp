// Site-wide reports in a running service: a schedule of a report marked
// "site" writes the rows of every server of the central store (two servers'
// jobs written here straight into a private PostgreSQL); without a central
// store, or with it away, the run fails with the reason in the reply and the
// event log and never falls back to the local jobs. The report types the
// central store cannot answer refuse "site" when they are defined.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "PgSandbox.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"
#include "SiteProgramFixture.h"

using montest::TPgSandbox;
using spine_test::ReadFile;

namespace {

class SiteReportsProgram : public TSiteProgramFixture {
protected:
    // A site-wide report of March 2026 (a custom period) of the given type.
    static std::string SiteReport(const std::string& Name, int Type, int Site = 1) {
        return "<name>" + Name + "</name><type>" + std::to_string(Type) +
               "</type><period>7</period><sort>0</sort><date_from>2026-03-01T00:00:00</date_from>"
               "<date_to>2026-03-31T00:00:00</date_to><printer_id>-1</printer_id><site>" +
               std::to_string(Site) + "</site>";
    }
    // Adds the report and a schedule writing it as CSV into File; runs it.
    pugi::xml_node AddAndRun(const std::string& Report, const std::string& File) {
        EXPECT_TRUE(Accepted(Ask("XmlAddReport", Report)));
        ++Reports;
        EXPECT_TRUE(Accepted(Ask("XmlAddSchedule",
                                 "<name>S</name><freq>0</freq><type>1</type><format>0</format>"
                                 "<target>" +
                                     File + "</target><offset>0</offset><report_id>" +
                                     std::to_string(Reports) + "</report_id>")));
        ++Schedules;
        return Run();
    }
    pugi::xml_node Run() { return Ask("XmlRunSchedule", "<id>" + std::to_string(Schedules) + "</id>"); }
    std::string Events() {
        std::string Text;
        for (const pugi::xml_node Event : Ask("XmlGetEventLog", "").child("data").children("event"))
            Text += std::string(Event.child_value("text")) + "\n";
        return Text;
    }
    static void SeedCentral(const TPgSandbox& Pg) {
        const std::string N = North, S = South;
        const std::string Said = Pg.Psql(
            "INSERT INTO server (server_id, name) VALUES ('" + N + "', 'north'), ('" + S +
            "', 'south');\n"
            "INSERT INTO job (server_id, local_id, user_name, computer_name, document_name, document_date, "
            "page_count, page_copies, job_color, job_duplex, job_id, job_cost, printer_id, printer_name) "
            "VALUES\n"
            "('" +
            N +
            "', 1, 'ann', 'pc1', 'a1', '2026-03-01 09:00:00', 2, 1, false, false, 1, 0.2, 1, 'Hall'),\n('" +
            N + "', 2, 'bob', 'pc2', 'b1', '2026-03-02 10:00:00', 3, 2, true, true, 2, 1.5, 2, 'Lab'),\n('" +
            S +
            "', 1, 'ann', 'pc9', 'a2', '2026-03-31 23:59:59', 5, 1, true, false, 7, 2.5, 1, 'Hall'),\n('" +
            S + "', 2, 'cid', 'pc9', 'c1', '2026-04-01 00:00:00', 1, 1, false, true, 8, 0.05, 1, 'Hall');");
        // psql is quiet unless something fails.
        EXPECT_EQ(Said, "");
    }

    int Reports = 0, Schedules = 0;
};

}  // namespace

TEST_F(SiteReportsProgram, RefusedWithoutACentralStore) {
    // The quota status (4) and the paper report (5) have no site form.
    for (int Type : {4, 5}) {
        const pugi::xml_node Root = Ask("XmlAddReport", SiteReport("Q", Type));
        EXPECT_FALSE(Accepted(Root)) << Type;
        EXPECT_NE(Message(Root).find("The report Q cannot run site-wide"), std::string::npos)
            << Message(Root);
        EXPECT_TRUE(Accepted(Ask("XmlAddReport", SiteReport("Q", Type, 0)))) << Type;
        ++Reports;
    }
    const std::string File = Folder.File("site.csv");
    const pugi::xml_node Root = AddAndRun(SiteReport("Users", 1), File);
    EXPECT_FALSE(Accepted(Root));
    const std::string Expected = "The report Users is site-wide but this service has no central store";
    EXPECT_EQ(Message(Root), Expected);
    EXPECT_NE(Events().find(Expected), std::string::npos) << Events();
    EXPECT_FALSE(std::filesystem::exists(File));
}

TEST_F(SiteReportsProgram, GroupedReportOfEveryServer) {
    if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    TPgSandbox Pg;
    ASSERT_TRUE(Pg.Started) << Pg.StartLog;
    ASSERT_TRUE(SetCentralStore(Pg));
    SeedCentral(Pg);

    // By users over March: ann's jobs on both servers in one row; cid's job
    // of April is outside.
    const std::string Users = Folder.File("users.csv");
    const pugi::xml_node ByUsers = AddAndRun(SiteReport("Users", 1), Users);
    ASSERT_TRUE(Accepted(ByUsers)) << Message(ByUsers);
    const std::string UsersCsv = ReadFile(Users);
    EXPECT_NE(UsersCsv.find("Whole site"), std::string::npos) << UsersCsv;
    EXPECT_NE(UsersCsv.find("\"ann\",2,1,0,7,2.7,"), std::string::npos) << UsersCsv;
    EXPECT_NE(UsersCsv.find("\"bob\",1,1,1,6,1.5,"), std::string::npos) << UsersCsv;
    EXPECT_EQ(UsersCsv.find("cid"), std::string::npos) << UsersCsv;

    // By printers: each server's printers named "server/printer".
    const std::string Printers = Folder.File("printers.csv");
    ASSERT_TRUE(Accepted(AddAndRun(SiteReport("Printers", 3), Printers)));
    const std::string PrintersCsv = ReadFile(Printers);
    for (const char* Name : {"north/Hall", "north/Lab", "south/Hall"})
        EXPECT_NE(PrintersCsv.find(Name), std::string::npos) << Name << "\n" << PrintersCsv;

    // The central store away: the run fails with its reason, the last file stays.
    Pg.Stop();
    const pugi::xml_node Away = Run();
    EXPECT_FALSE(Accepted(Away));
    EXPECT_NE(Events().find("The schedule S did not run"), std::string::npos) << Events();
    EXPECT_EQ(ReadFile(Printers), PrintersCsv);
}
