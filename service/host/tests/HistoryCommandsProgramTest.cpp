// The history, usage, event log and maintenance commands, driven over HTTP
// against the real program on a database seeded with known jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "CommonTypes.h"
#include "Database.h"
#include "ProcessFixture.h"
#include "RowWriters.h"
#include "TempFolder.h"

namespace {

// Seeds Quorvel.db in the folder before the program opens it: three printers
// (the last one never prints) and five jobs.
void SeedDatabase(const std::string& FileName) {
    // Runs from SeedFolder, which SetUp calls before it starts the program, so the program finds
    // this file with its tables and rows already in place when it first opens it.
    TServiceDatabase DB(FileName);
    // Holds the database lock for the whole seeding, so the printer rows, the costs, the jobs and
    // the repricing below all run under one lock.
    TLockGuard<TSQLiteDBEx> Lock(DB);
    // Printer ids follow insertion order: Front is 1, Back is 2 and Idle is 3. The PRINTER_ID
    // values of the jobs, the expected pid elements and the printer names in the event log all
    // rely on this order.
    InsertPrinterRow(DB, "Front");
    InsertPrinterRow(DB, "Back");
    InsertPrinterRow(DB, "Idle");
    // Front gets only its first cost. Job1 is priced 2 pages × 1 copy × 0.1 = 0.2, and Job5 is
    // priced 4 × 2 × 0.1 = 0.8, even though Job5 is marked like Job2.
    UpdatePrinterCosts(DB, 1, {TCurrency::FromDouble(0.1), {}, {}, {}});
    // Back also gets a second cost. Job2's expected 0.75 is 1 page × 3 copies × (0.05 + 0.2).
    UpdatePrinterCosts(DB, 2, {TCurrency::FromDouble(0.05), TCurrency::FromDouble(0.2), {}, {}});
    // Two edge rows matter to the cases: Memo has a NULL page count and is never listed, and Draft
    // has 0 pages and is listed only once unfinished jobs are shown. The JOB_ID values 11..15 are
    // not the ids 1..5 that the replies carry.
    DB.ExecSQL(
        "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
        "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES "
        "('ann', 'PC1', 'Report', '2024-05-01 09:00:00', 2, 1, 0, 0, 11, 210, 297, 1),"
        "('bob', 'PC2', 'Photo', '2024-05-01 23:59:59', 1, 3, 1, 1, 12, 297, 420, 2),"
        "('ann', 'PC2', 'Draft', '2024-05-02 00:00:00', 0, 1, 0, 0, 13, 210, 297, 1),"
        "('cid', 'PC1', 'Memo', '2024-05-03 10:00:00', NULL, 1, 0, 0, 14, 210, 297, 2),"
        "('bob', 'PC1', 'Slides', '2024-05-03 11:30:00', 4, 2, 1, 1, 15, 210, 297, 1)");
    // Must run after the costs above are stored, so that the repricing of every row sees them.
    DB.ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");  // the cost trigger prices every row
}

// Expected history element for one job, with the date in the ISO form the reply uses ('T' in place
// of the space). SameElements compares children by name and position, so their order must match
// the reply exactly. No Job4 string exists because Memo never appears.
const std::string Job1 =
    "<job><id>1</id><user>ann</user><comp>PC1</comp><title>Report</title><date>2024-05-01T09:00:00</date>"
    "<pages>2</pages><copies>1</copies><color>0</color><duplex>0</duplex><width>210</width><height>297</"
    "height>"
    "<cost>0.2</cost><pid>1</pid></job>";
const std::string Job2 =
    "<job><id>2</id><user>bob</user><comp>PC2</comp><title>Photo</title><date>2024-05-01T23:59:59</date>"
    "<pages>1</pages><copies>3</copies><color>1</color><duplex>1</duplex><width>297</width><height>420</"
    "height>"
    "<cost>0.75</cost><pid>2</pid></job>";
const std::string Job3 =
    "<job><id>3</id><user>ann</user><comp>PC2</comp><title>Draft</title><date>2024-05-02T00:00:00</date>"
    "<pages>0</pages><copies>1</copies><color>0</color><duplex>0</duplex><width>210</width><height>297</"
    "height>"
    "<cost>0</cost><pid>1</pid></job>";
const std::string Job5 =
    "<job><id>5</id><user>bob</user><comp>PC1</comp><title>Slides</title><date>2024-05-03T11:30:00</date>"
    "<pages>4</pages><copies>2</copies><color>1</color><duplex>1</duplex><width>210</width><height>297</"
    "height>"
    "<cost>0.8</cost><pid>1</pid></job>";

// Builds one expected usage row. Cost is passed as text so it can hold the exact decimal the reply
// writes, such as "1.55", "1" or "0".
std::string Item(const std::string& Group, int Jobs, int Color, int Duplex, int Pages,
                 const std::string& Cost) {
    return "<item><group>" + Group + "</group><jobs>" + std::to_string(Jobs) + "</jobs><color>" +
           std::to_string(Color) + "</color><duplex>" + std::to_string(Duplex) + "</duplex><pages>" +
           std::to_string(Pages) + "</pages><cost>" + Cost + "</cost></item>";
}

// Arguments for XmlSelGroupedUsage over every printer with no row limit. More appends extra
// elements, such as date bounds; for example, Usage(3, 0) asks for type 3 with sort 0.
std::string Usage(int Type, int Sort, const std::string& More = "") {
    return "<printer_id>-1</printer_id><rows>-1</rows><sort>" + std::to_string(Sort) + "</sort><type>" +
           std::to_string(Type) + "</type>" + More;
}

// Fixture whose temp folder already holds the seeded database when the base SetUp starts the
// program.
class HistoryCommandsProgram : public TCommandsProgramTest {
protected:
    void SeedFolder() override { SeedDatabase(Folder.File("Quorvel.db")); }
};

// All cases share one running program and one database and run in order, so the settings change,
// the deletion and both cleanups change what every later case sees.
TEST_F(HistoryCommandsProgram, HistoryUsageAndMaintenanceCommands) {
    // A printer_id of -1 and rows of -1 ask for every printer and no row limit.
    const std::string All = "<printer_id>-1</printer_id><rows>-1</rows>";
    // Worked numbers: in usage by user, pages are page count × copies, so bob has 1×3 + 4×2 = 11
    // pages and 0.75 + 0.8 = 1.55, while cid is absent because his only job has no count. The date
    // case keeps Job1 at 09:00 although date_from says 12:00, so the bounds compare days only. The
    // final cleanup deletes 3 jobs: Job2, Job5 and the uncounted Memo.
    const std::vector<TCommandCase> Cases = {
        {"every finished job, newest first", "XmlSelHistory", All, true, "", Job5 + Job2 + Job1},
        {"missing arguments: printer 0 and no rows", "XmlSelHistory", "", true, "", ""},
        {"a row limit", "XmlSelHistory", "<printer_id>-1</printer_id><rows>2</rows>", true, "", Job5 + Job2},
        {"rows 0", "XmlSelHistory", "<printer_id>-1</printer_id><rows>0</rows>", true, "", ""},
        {"one printer", "XmlSelHistory", "<printer_id>2</printer_id><rows>-1</rows>", true, "", Job2},
        {"both date bounds are inclusive, times ignored", "XmlSelHistory",
         All + "<date_from>2024-05-01T12:00:00</date_from><date_to>2024-05-02T00:00:00</date_to>", true, "",
         Job2 + Job1},
        {"only date_from: no date filter", "XmlSelHistory",
         All + "<date_from>2024-05-03T00:00:00</date_from>", true, "", Job5 + Job2 + Job1},
        {"a printer that is no number", "XmlSelHistory", "<printer_id>x</printer_id>", false,
         "'x' is not a valid integer value", ""},
        {"a row count that is no integer", "XmlSelHistory", "<rows>1.5</rows>", false,
         "'1.5' is not a valid integer value", ""},
        {"a date that is no date", "XmlSelHistory", All + "<date_from>yesterday</date_from>", false,
         "\"yesterday\" is not a valid ISO datetime.", ""},
        {"usage by user, by name", "XmlSelGroupedUsage", Usage(1, 0), true, "",
         Item("ann", 1, 0, 0, 2, "0.2") + Item("bob", 2, 2, 2, 11, "1.55")},
        {"usage by printer, by cost", "XmlSelGroupedUsage", Usage(3, 3), true, "",
         Item("Front", 2, 1, 1, 10, "1") + Item("Back", 1, 1, 1, 3, "0.75")},
        {"usage by computer, by jobs, one row", "XmlSelGroupedUsage",
         "<printer_id>-1</printer_id><rows>1</rows><sort>1</sort><type>2</type>", true, "",
         Item("PC1", 2, 1, 1, 10, "1")},
        {"usage of one printer and one day", "XmlSelGroupedUsage",
         "<printer_id>2</printer_id><rows>10</rows><sort>2</sort><type>1</type>"
         "<date_from>2024-05-01T00:00:00</date_from><date_to>2024-05-01T00:00:00</date_to>",
         true, "", Item("bob", 1, 1, 1, 3, "0.75")},
        {"usage of type 0", "XmlSelGroupedUsage", Usage(0, 0), false, "SQL error or missing database: *", ""},
        {"show unfinished jobs and idle printers", "XmlSetSettings",
         "<displayunfinished>1</displayunfinished><incprintersnojobs>true</incprintersnojobs>", true, "", ""},
        {"a job with 0 pages now shows; one without a count never", "XmlSelHistory", All, true, "",
         Job5 + Job3 + Job2 + Job1},
        {"idle printers with zeros", "XmlSelGroupedUsage", Usage(3, 0), true, "",
         Item("Back", 1, 1, 1, 3, "0.75") + Item("Front", 3, 1, 1, 10, "1") + Item("Idle", 0, 0, 0, 0, "0")},
        {"idle printers ignore the printer filter", "XmlSelGroupedUsage",
         "<printer_id>2</printer_id><rows>-1</rows><sort>1</sort><type>3</type>", true, "",
         Item("Back", 1, 1, 1, 3, "0.75") + Item("Front", 0, 0, 0, 0, "0") + Item("Idle", 0, 0, 0, 0, "0")},
        {"delete one job", "XmlDelHistoryEntry", "<id>3</id>", true, "", "<deleted>1</deleted>"},
        {"delete a job that does not exist", "XmlDelHistoryEntry", "<id>999</id>", true, "",
         "<deleted>0</deleted>"},
        {"the job is gone", "XmlSelHistory", All, true, "", Job5 + Job2 + Job1},
        {"clean up one printer up to a day", "XmlCleanupDatabase",
         "<printer_id>1</printer_id><date>2024-05-01T00:00:00</date>", true, "", "<deleted>1</deleted>"},
        {"only that printer's jobs of that day went", "XmlSelHistory", All, true, "", Job5 + Job2},
        {"clean up every printer, the last day included", "XmlCleanupDatabase",
         "<printer_id>-1</printer_id><date>2024-05-03T00:00:00</date>", true, "", "<deleted>3</deleted>"},
        {"no job left", "XmlSelHistory", All, true, "", ""},
        {"every printer with zeros", "XmlSelGroupedUsage", Usage(3, 2), true, "", "?", "", false,
         [](const pugi::xml_node& Data) {
             // Runs after every job is deleted, so all three printers must report zero jobs and
             // zero cost. Sort 2 is used, but the order of the rows is not checked.
             int Rows = 0;
             for (auto Row : Data.children("item")) {
                 ++Rows;
                 EXPECT_STREQ(Row.child("jobs").text().get(), "0");
                 EXPECT_STREQ(Row.child("cost").text().get(), "0");
             }
             EXPECT_EQ(Rows, 3);
         }},
        {"every deletion is in the event log, newest first", "XmlGetEventLog", "", true, "", "?", "", false,
         [](const pugi::xml_node& Data) {
             // Collects only events that name the console as their source. Three are expected: two
             // cleanups and the one deletion. The delete of id 999, which removed nothing, must
             // not add a fourth.
             std::vector<std::string> Deletions;
             for (auto Event : Data.children("event")) {
                 const std::string Text = Event.child("text").text().get();
                 if (Text.find(" by the console at 127.0.0.1") != std::string::npos)
                     Deletions.push_back(Text);
             }
             // The log is newest first: index 0 is the cleanup of all printers, index 1 the
             // cleanup of Front, and index 2 the deletion of Draft.
             ASSERT_EQ(Deletions.size(), 3u);
             const std::string Console = " by the console at 127.0.0.1 (";
             // rfind with start position 0 checks that the text begins with the prefix, followed
             // by the console's address and an opening parenthesis.
             EXPECT_EQ(Deletions[0].rfind("Database maintenance" + Console, 0), 0u) << Deletions[0];
             EXPECT_NE(Deletions[0].find("): 3 jobs of all printers printed up to and including 2024-05-03 "
                                         "deleted"),
                       std::string::npos)
                 << Deletions[0];
             EXPECT_NE(Deletions[1].find("): 1 job of printer Front printed up to and including 2024-05-01 "
                                         "deleted"),
                       std::string::npos)
                 << Deletions[1];
             EXPECT_EQ(Deletions[2].rfind("History entry deleted" + Console, 0), 0u) << Deletions[2];
             // Draft was stored with PRINTER_ID 1, so its event names Front and shows the stored
             // date with a space, not a 'T'.
             EXPECT_NE(Deletions[2].find("): \"Draft\" of ann on PC2, printed 2024-05-02 00:00:00 on Front"),
                       std::string::npos)
                 << Deletions[2];
         }},
    };
    // An ASSERT failure inside RunCommandCases returns from it, so the cases after a failed one
    // are not run.
    RunCommandCases(*Program, Cases);
}

// The events are written through a second connection while the program is already running, so the
// program must read them from the shared file, not from anything it loaded at start.
TEST_F(HistoryCommandsProgram, EventLogCommands) {
    {
        // Two known events, written while the program runs.
        TServiceDatabase DB(Folder.File("Quorvel.db"));
        TLockGuard<TSQLiteDBEx> Lock(DB);
        // The error row is inserted second, so it gets the higher id and the later time. Its text
        // holds angle brackets, which the reply must escape for the parsed text to come back
        // unchanged.
        DB.ExecSQL(
            "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
            "('seeded warning', '2030-01-01 10:00:00', 1), ('seeded <error>', '2030-01-01 10:00:01', 2)");
    }
    // The block above has closed its connection before the first request is sent.
    RunCommandCases(*Program, {{"newest first", "XmlGetEventLog", "", true, "", "?", "", false,
                                [](const pugi::xml_node& Data) {
                                    std::vector<int> IDs;
                                    std::vector<std::string> Texts;
                                    for (auto Event : Data.children("event")) {
                                        IDs.push_back(Event.child("id").text().as_int());
                                        Texts.emplace_back(Event.child("text").text().get());
                                    }
                                    // Other events, such as the program's own start, may also be
                                    // present, so only a lower bound on the count and the relative
                                    // order are checked.
                                    ASSERT_GE(Texts.size(), 2u);
                                    // An ascending sort over the reversed ids means the ids
                                    // descend, that is, newest first.
                                    EXPECT_TRUE(std::is_sorted(IDs.rbegin(), IDs.rend()));
                                    const auto Error =
                                        std::find(Texts.begin(), Texts.end(), "seeded <error>");
                                    ASSERT_NE(Error, Texts.end());
                                    // The warning must come directly after the error, with no
                                    // event between them.
                                    ASSERT_NE(Error + 1, Texts.end());
                                    EXPECT_EQ(*(Error + 1), "seeded warning");
                                    // find_child returns an empty node when no child matches. The
                                    // two checks below then fail on empty text instead of
                                    // crashing.
                                    const auto Node = Data.find_child([](const pugi::xml_node& N) {
                                        return std::string(N.child("text").text().get()) == "seeded <error>";
                                    });
                                    // The stored MESSAGE_DATE comes back in ISO form, with 'T' in
                                    // place of the space.
                                    EXPECT_STREQ(Node.child("date").text().get(), "2030-01-01T10:00:01");
                                    EXPECT_STREQ(Node.child("type").text().get(), "2");
                                }},
                               {"clear", "XmlClearEventLog", "", true, "", ""},
                               {"the seeded events are gone", "XmlGetEventLog", "", true, "", "?", "", false,
                                [](const pugi::xml_node& Data) {
                                    // Only the absence of the seeded text is checked, so an event
                                    // written after the clear does not fail the case.
                                    for (auto Event : Data.children("event"))
                                        EXPECT_STRNE(Event.child("text").text().get(), "seeded <error>");
                                }}});
}

}  // namespace
