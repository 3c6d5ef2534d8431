// The history and usage queries against a database seeded with known jobs,
// compared with a plain C++ model of the same rules: the unfinished-jobs
// setting, the printer and date filters (both bounds inclusive), grouping,
// the printers-without-jobs rows, every ordering and row limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "RowWriters.h"
#include "TempFolder.h"

namespace {

// Seed printer with four per-page rates, handed to UpdatePrinterCosts in the order Base, Color,
// Large, Duplex. ExpectedCost always charges Base and adds Color, Duplex or Large when the job
// calls for them.
struct TSeedPrinter {
    std::string Name;
    double Base, Color, Large, Duplex;
};

// One JOB row to insert; each empty optional is bound as NULL. The tests take a job's row ID to be
// its position in SeedJobs plus one, so this order is also the insertion order.
struct TSeedJob {
    int Printer;  // index into the printers, 1-based like their IDs
    std::optional<std::string> User, Comp;
    std::string Title;
    std::string Date;  // "yyyy-mm-dd hh:nn:ss"
    std::optional<int> Pages, Copies, Color, Duplex;
    std::optional<int> Width, Height;
};

// Printer IDs come out as 1, 2 and 3 in this order, which TSeedJob::Printer relies on. The names
// are already in alphabetical order, so name-sorted results follow this list.
const std::vector<TSeedPrinter> SeedPrinters = {
    {"Alpha", 0.01, 0.05, 0.02, 0.005}, {"Beta", 0.1, 0.2, 0.3, 0.4}, {"Gamma", 1, 1, 1, 1},  // never prints
};

// The rows cover the edge cases: page count 0 (shown only with unfinished jobs on), NULL page
// count, NULL copies or page size, NULL user and computer, and times at both ends of a day so that
// inclusive day bounds can be checked.
const std::vector<TSeedJob> SeedJobs = {
    {1, "ann", "PC1", "a1", "2024-03-01 09:00:00", 3, 2, 1, 0, 210, 297},
    {1, "ann", "PC1", "a2", "2024-03-01 23:59:59", 1, 1, 0, 1, 297, 420},
    {1, "bob", "PC2", "b1", "2024-03-02 00:00:00", 0, 1, 0, 0, 210, 297},  // unfinished
    {2, "bob", "PC2", "b2", "2024-03-02 12:00:00", 10, 1, std::nullopt, std::nullopt, 210, 297},
    {2, "cid", "PC3", "c1", "2024-03-03 08:00:00", std::nullopt, 1, 1, 1, 210, 297},  // never shown
    {2, "dan", "PC1", "d1", "2024-02-29 10:00:00", 5, 3, 1, 1, 420, 297},
    {1, "cid", "PC3", "c2", "2024-03-03 18:00:00", 2, std::nullopt, 0, 0, std::nullopt, std::nullopt},
    {2, "ann", "PC2", "a3", "2024-03-02 07:00:00", 4, 1, 0, 0, 210, 297},
    {1, std::nullopt, std::nullopt, "anon", "2024-03-01 10:00:00", 1, 1, 0, 0, 100, 100},
    {2, "bob", "PC3", "b3", "2024-03-04 00:00:00", 0, 2, 1, 0, 210, 298},  // unfinished, large
    {1, "dan", "PC2", "d2", "2024-03-02 23:59:59", 6, 1, 1, 1, 210, 297},
};

// The pricing rule of the database, worked out here on its own.
double ExpectedCost(const TSeedJob& Job) {
    // Printer is 1-based, so the vector index is one less.
    const TSeedPrinter& P = SeedPrinters[static_cast<size_t>(Job.Printer - 1)];
    // Computed in long so the product cannot overflow int; a NULL width or height gives area 0,
    // which adds no large rate.
    const long Area = static_cast<long>(Job.Width.value_or(0)) * Job.Height.value_or(0);
    double Rate = P.Base;
    if (Job.Color.value_or(0)) Rate += P.Color;
    if (Job.Duplex.value_or(0)) Rate += P.Duplex;
    // 210x297 gives exactly 62370 and adds no Large rate, while 210x298 (62580) and 297x420
    // (124740) do.
    if (Area < 0 || Area > 62370) Rate += P.Large;
    // Job a1: Alpha with color gives 0.01 + 0.05 = 0.06, times 3 pages times 2 copies = 0.36. Job
    // c2 has NULL copies, so its cost is 0 even though it is shown.
    return Rate * Job.Pages.value_or(0) * Job.Copies.value_or(0);
}

// A printer ID or AllPrinters, plus a date range in which a zero whole-day part means that bound
// is missing.
struct TQueryCase {
    int PrinterID;
    TDateTime From, To;
};

// Model of which seed jobs a history or usage query returns for the given options and filter.
bool Visible(const TSeedJob& Job, const THistoryOptions& Options, const TQueryCase& Q) {
    // A NULL page count is never shown, whatever the unfinished-jobs setting is.
    if (!Job.Pages) return false;
    // With unfinished jobs shown, only negative counts drop out, so 0 passes; otherwise the count
    // must be positive.
    if (Options.DisplayUnfinishedJobs ? *Job.Pages < 0 : *Job.Pages <= 0) return false;
    if (Q.PrinterID != AllPrinters && Job.Printer != Q.PrinterID) return false;
    // The date filter applies only when both bounds have a nonzero day. From = 0.5 truncates to 0,
    // so that case lists every date.
    if (std::trunc(Q.From) != 0 && std::trunc(Q.To) != 0) {
        const std::string Day = Job.Date.substr(0, 10);
        // Only the "yyyy-mm-dd" part is compared, so the time of day on either bound is ignored
        // and both days are included. From 2024-03-01 18:00 still keeps a1 at 09:00, and From
        // later than To keeps nothing.
        if (Day < DateToISOText(Q.From) || Day > DateToISOText(Q.To)) return false;
    }
    return true;
}

// One grouped row of the model.
struct TModelRow {
    // Stays empty for jobs with a NULL user or computer; comparisons read it with value_or(""),
    // matching the text the database returns for that group.
    std::optional<std::string> Group;
    // Color and Duplex sum the flags, so they count jobs rather than pages.
    int Jobs = 0, Color = 0, Duplex = 0, Pages = 0;
    double Cost = 0;
};

// Sums the visible jobs per group the way the grouped usage query should. The rows come out in key
// order, not in query order, which the test checks on its own.
std::vector<TModelRow> ModelGrouped(const THistoryOptions& Options, const TQueryCase& Q, int ReportType) {
    // Keyed on the optional itself, so a NULL user or computer forms its own group, separate from
    // any named one.
    std::map<std::optional<std::string>, TModelRow> Groups;
    for (const TSeedJob& Job : SeedJobs) {
        if (!Visible(Job, Options, Q)) continue;
        // For any other report type the key stays empty and every visible job lands in one group.
        std::optional<std::string> Key;
        if (ReportType == rtGroupUsers) Key = Job.User;
        if (ReportType == rtGroupComputers) Key = Job.Comp;
        if (ReportType == rtGroupPrinters) Key = SeedPrinters[static_cast<size_t>(Job.Printer - 1)].Name;
        // operator[] creates a zeroed row the first time a key is seen.
        TModelRow& Row = Groups[Key];
        Row.Group = Key;
        ++Row.Jobs;
        Row.Color += Job.Color.value_or(0);
        Row.Duplex += Job.Duplex.value_or(0);
        // Pages are pages times copies and need both values; c2 with NULL copies adds a job but no
        // pages.
        if (Job.Pages && Job.Copies) Row.Pages += *Job.Pages * *Job.Copies;
        Row.Cost += ExpectedCost(Job);
    }
    std::vector<TModelRow> Rows;
    for (auto& [Key, Row] : Groups) Rows.push_back(Row);
    // A seed printer gets a zero row when no visible job fell into its group, including printers
    // removed by the printer or date filter. So a query for printer 1 still lists Beta and Gamma
    // with zeros.
    if (ReportType == rtGroupPrinters && Options.IncludePrintersNoJobs) {
        for (const TSeedPrinter& P : SeedPrinters)
            if (!Groups.count(P.Name)) Rows.push_back(TModelRow{P.Name});
    }
    return Rows;
}

// The ordering key of a row for a sort type; the name sorts ascending, every
// other key descending.
double SortKey(const TModelRow& Row, int SortType) {
    // The name sort and any type beyond stDuplex return 0; the test checks name order separately
    // and checks no order for the unknown type.
    switch (SortType) {
        case stJobs:
            return Row.Jobs;
        case stPages:
            return Row.Pages;
        case stCost:
            return Row.Cost;
        case stColor:
            return Row.Color;
        case stDuplex:
            return Row.Duplex;
        default:
            return 0;
    }
}

// Each test gets a new database file in its own temporary folder, seeded with the printers, their
// rates and the jobs above.
class HistoryQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // Folder is declared before DB, so it is built first and destroyed last, after the
        // database has closed its file.
        DB = std::make_unique<TServiceDatabase>(Folder.File("quorvel.db"));
        // The lock is held and a single transaction is open for the whole seeding, so all rows are
        // committed together.
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->BeginTrans();
        for (const TSeedPrinter& P : SeedPrinters) {
            // The returned ID is used for the rates; the jobs assume these IDs are 1, 2 and 3.
            const int ID = InsertPrinterRow(*DB, P.Name);
            TCosts Costs{TCurrency::FromDouble(P.Base), TCurrency::FromDouble(P.Color),
                         TCurrency::FromDouble(P.Large), TCurrency::FromDouble(P.Duplex)};
            UpdatePrinterCosts(*DB, ID, Costs);
        }
        // JOB_ID is a separate running number starting at 100; the tests identify rows by ID, not
        // by this column.
        int JobNumber = 100;
        for (const TSeedJob& Job : SeedJobs) {
            // The statement is opened, bound, executed and freed once per job.
            DB->OpenQuery(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
                "PAGE_COPIES, JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // An empty optional binds NULL, so the database sees the same gaps as the model.
            auto Text = [&](int I, const std::optional<std::string>& V) {
                V ? DB->SetParamAsString(I, *V) : DB->ParamSetNull(I);
            };
            auto Int = [&](int I, const std::optional<int>& V) {
                V ? DB->SetParamAsInt(I, *V) : DB->ParamSetNull(I);
            };
            Text(1, Job.User);
            Text(2, Job.Comp);
            Text(3, Job.Title);
            Text(4, Job.Date);
            Int(5, Job.Pages);
            Int(6, Job.Copies);
            Int(7, Job.Color);
            Int(8, Job.Duplex);
            Int(9, JobNumber++);
            Int(10, Job.Width);
            Int(11, Job.Height);
            Int(12, Job.Printer);
            DB->Exec();
            DB->FreeQuery();
        }
        // The cost trigger prices a row when it is updated, as the monitoring threads do.
        DB->ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");
        // Everything becomes visible at once, including the costs set by the trigger.
        DB->CommitTrans();
    }

    // Temporary folder that holds the database file for the test.
    TTempFolder Folder;
    // The connection under test, owned by the fixture.
    std::unique_ptr<TServiceDatabase> DB;
};

// The cases cover all printers, each single printer including Gamma (which has no jobs), and the
// date-range edge cases noted on each entry.
const std::vector<TQueryCase> QueryCases = {
    {AllPrinters, 0, 0},
    {1, 0, 0},
    {2, 0, 0},
    {3, 0, 0},
    {AllPrinters, EncodeDate(2024, 3, 1) + 0.75, EncodeDate(2024, 3, 2) + 0.25},  // only the days count
    {1, EncodeDate(2024, 3, 2), EncodeDate(2024, 3, 2)},
    {AllPrinters, EncodeDate(2024, 3, 1), 0},                       // one bound missing: no date filter
    {AllPrinters, 0.5, EncodeDate(2024, 3, 3)},                     // whole day 0: no date filter
    {AllPrinters, EncodeDate(2024, 3, 3), EncodeDate(2024, 3, 1)},  // empty range
};

// -1 means no limit, 0 must return no rows, and 100 is more than the number of jobs.
const std::vector<int> RowLimits = {-1, 0, 1, 2, 3, 100};

TEST_F(HistoryQueries, HistoryRowsFollowTheFiltersNewestFirst) {
    for (bool Unfinished : {false, true}) {
        // The printers-without-jobs setting stays off here; only the grouped query uses it.
        THistoryOptions Options{Unfinished, false};
        for (const TQueryCase& Q : QueryCases) {
            for (int Rows : RowLimits) {
                SCOPED_TRACE(testing::Message() << "unfinished " << Unfinished << " printer " << Q.PrinterID
                                                << " from " << Q.From << " to " << Q.To << " rows " << Rows);
                // "Newest first" is expected as descending row ID, not by date. Row 6 (d1, dated
                // 2024-02-29) comes before row 5.
                std::vector<int> Expected;  // row IDs, newest first
                for (int I = static_cast<int>(SeedJobs.size()) - 1; I >= 0; --I)
                    if (Visible(SeedJobs[static_cast<size_t>(I)], Options, Q)) Expected.push_back(I + 1);
                // A negative limit keeps every row; otherwise the first rows of that order are
                // kept.
                if (Rows >= 0 && static_cast<int>(Expected.size()) > Rows)
                    Expected.resize(static_cast<size_t>(Rows));

                TBaseHistoryList List;
                // The filter is built from the printer ID, row limit and date range of the case.
                SelectHistoryFrom(*DB, Options, {Q.PrinterID, Rows, Q.From, Q.To}, List);
                // ASSERT ends this test at the first count mismatch, so the item loop never reads
                // past the expected list.
                ASSERT_EQ(List.Count(), static_cast<int>(Expected.size()));
                for (int I = 0; I < List.Count(); ++I) {
                    const TBaseHistoryItem& Item = List[I];
                    const TSeedJob& Job = SeedJobs[static_cast<size_t>(Expected[static_cast<size_t>(I)] - 1)];
                    EXPECT_EQ(Item.ID(), Expected[static_cast<size_t>(I)]);
                    // A NULL user or computer reads back as empty text.
                    EXPECT_EQ(Item.UserName(), Job.User.value_or(""));
                    EXPECT_EQ(Item.CompName(), Job.Comp.value_or(""));
                    EXPECT_EQ(Item.DocumentTitle(), Job.Title);
                    EXPECT_EQ(DateTimeToISOText(Item.PrintDate()), Job.Date);
                    EXPECT_EQ(Item.PageCount(), Job.Pages.value_or(0));
                    // NULL copies read back as 0.
                    EXPECT_EQ(Item.Copies(), Job.Copies.value_or(0));
                    EXPECT_EQ(Item.Color(), Job.Color.value_or(0) != 0);
                    EXPECT_EQ(Item.Duplex(), Job.Duplex.value_or(0) != 0);
                    EXPECT_EQ(Item.PageWidth(), Job.Width.value_or(0));
                    EXPECT_EQ(Item.PageHeight(), Job.Height.value_or(0));
                    // Compared as TCurrency values, so the model's double and the stored cost must
                    // agree after conversion.
                    EXPECT_EQ(Item.Cost(), TCurrency::FromDouble(ExpectedCost(Job)));
                    EXPECT_EQ(Item.PrinterID(), Job.Printer);
                }
            }
        }
    }
}

// Checks every combination of the settings, report type, sort type, query case and row limit
// against ModelGrouped.
TEST_F(HistoryQueries, GroupedRowsFollowTheFiltersOrderingAndLimit) {
    for (bool Unfinished : {false, true})
        for (bool NoJobs : {false, true})
            for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)})
                for (int Sort : {0, 1, 2, 3, 4, 5, 6})  // every TSortType, and one beyond
                    for (const TQueryCase& Q : QueryCases)
                        for (int Rows : RowLimits) {
                            SCOPED_TRACE(testing::Message()
                                         << "unfinished " << Unfinished << " nojobs " << NoJobs << " type "
                                         << Type << " sort " << Sort << " printer " << Q.PrinterID << " from "
                                         << Q.From << " to " << Q.To << " rows " << Rows);
                            THistoryOptions Options{Unfinished, NoJobs};
                            std::vector<TModelRow> Model = ModelGrouped(Options, Q, Type);
                            const size_t Total = Model.size();
                            // Same limit rule as the history query: -1 keeps all, otherwise at
                            // most Rows rows.
                            const size_t Want = Rows < 0 ? Total : std::min(Total, static_cast<size_t>(Rows));

                            TGroupedUsageItemList List;
                            SelectGroupedUsageFrom(*DB, Options, {Q.PrinterID, Rows, Q.From, Q.To}, Type,
                                                   Sort, List);
                            ASSERT_EQ(static_cast<size_t>(List.Count()), Want);

                            // Every row is the model's row of its group.
                            std::vector<std::string> Names;
                            for (int I = 0; I < List.Count(); ++I) {
                                const TGroupedUsageItem& Item = List[I];
                                // Groups are matched by text; the unnamed group matches the empty
                                // text on both sides.
                                auto Found =
                                    std::find_if(Model.begin(), Model.end(), [&](const TModelRow& R) {
                                        return R.Group.value_or("") == Item.GroupField();
                                    });
                                ASSERT_NE(Found, Model.end()) << Item.GroupField();
                                EXPECT_EQ(Item.Jobs(), Found->Jobs);
                                EXPECT_EQ(Item.Color(), Found->Color);
                                EXPECT_EQ(Item.Duplex(), Found->Duplex);
                                EXPECT_EQ(Item.Pages(), Found->Pages);
                                EXPECT_EQ(Item.Cost(), TCurrency::FromDouble(Found->Cost))
                                    << Item.GroupField();
                                Names.push_back(Item.GroupField());
                            }
                            // Ordered, and the limit keeps the first rows of that order.
                            if (Sort == stName) {
                                std::vector<std::string> All;
                                for (const TModelRow& R : Model) All.push_back(R.Group.value_or(""));
                                std::sort(All.begin(), All.end());
                                All.resize(Want);
                                EXPECT_EQ(Names, All);
                            } else if (Sort <= stDuplex) {
                                std::vector<double> Keys, AllKeys;
                                // Group names are unique within the model, so each returned name
                                // adds exactly one key.
                                for (int I = 0; I < List.Count(); ++I)
                                    for (const TModelRow& R : Model)
                                        if (R.Group.value_or("") == Names[static_cast<size_t>(I)])
                                            Keys.push_back(SortKey(R, Sort));
                                for (const TModelRow& R : Model) AllKeys.push_back(SortKey(R, Sort));
                                std::sort(AllKeys.rbegin(), AllKeys.rend());
                                AllKeys.resize(Want);
                                EXPECT_EQ(Keys, AllKeys);
                            }
                        }
}

// Zero rows for idle printers appear only for printer grouping and only when printers without jobs
// are asked for.
TEST_F(HistoryQueries, GroupedByPrinterListsIdlePrintersWithZerosOnlyWhenAsked) {
    // A date range without any job: only the idle-printer rows remain.
    const TQueryCase NoJobs{AllPrinters, EncodeDate(2030, 1, 1), EncodeDate(2030, 1, 2)};
    TGroupedUsageItemList List;
    SelectGroupedUsageFrom(*DB, {false, true}, {NoJobs.PrinterID, -1, NoJobs.From, NoJobs.To},
                           rtGroupPrinters, stName, List);
    // All three printers come back with zeros, in the seed order, because that order is also the
    // name order.
    ASSERT_EQ(List.Count(), 3);
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(List[I].GroupField(), SeedPrinters[static_cast<size_t>(I)].Name);
        EXPECT_EQ(std::make_tuple(List[I].Jobs(), List[I].Color(), List[I].Duplex(), List[I].Pages()),
                  std::make_tuple(0, 0, 0, 0));
        // A default TCurrency is the expected zero cost.
        EXPECT_EQ(List[I].Cost(), TCurrency());
    }
    // The same range with the setting off returns nothing at all.
    SelectGroupedUsageFrom(*DB, {false, false}, {NoJobs.PrinterID, -1, NoJobs.From, NoJobs.To},
                           rtGroupPrinters, stName, List);
    EXPECT_EQ(List.Count(), 0);
    // Users and computers never get such rows.
    SelectGroupedUsageFrom(*DB, {false, true}, {NoJobs.PrinterID, -1, NoJobs.From, NoJobs.To}, rtGroupUsers,
                           stName, List);
    // Users are not padded with idle rows, so the result is empty.
    EXPECT_EQ(List.Count(), 0);
}

// Report types that are not grouped ones make the query fail with the database's generic error
// text.
TEST_F(HistoryQueries, UnknownReportTypeFailsWithTheDatabaseSyntaxError) {
    TGroupedUsageItemList List;
    // rtDetailed, 4 and -1 are all outside the grouped report types.
    for (int Type : {static_cast<int>(rtDetailed), 4, -1}) {
        try {
            // Default options and filter: all printers, no date range.
            SelectGroupedUsageFrom(*DB, {}, {}, Type, stName, List);
            ADD_FAILURE() << "type " << Type << " was accepted";
        } catch (const ESQLiteException& E) {
            // The message must contain the database's generic error text.
            EXPECT_NE(std::string(E.what()).find("SQL error or missing database"), std::string::npos)
                << E.what();
        }
    }
    // The connection is still usable afterwards.
    SelectGroupedUsageFrom(*DB, {}, {}, rtGroupUsers, stName, List);
    // A failed statement must not leave the connection unusable for the next query.
    EXPECT_GT(List.Count(), 0);
}

// The printer ID and the dates reach the database as bound parameters; only the row limit is
// written into the statement text.
TEST(HistoryStatements, OnlyIntegersAreWrittenIntoTheText) {
    // Printer 42, limit 7, and a range from 2024-05-06 to 2024-06-07.
    const THistoryFilter Filter{42, 7, EncodeDate(2024, 5, 6), EncodeDate(2024, 6, 7)};
    for (const std::string& SQL :
         {BuildHistorySQL(Filter, {}), BuildGroupedUsageSQL(Filter, rtGroupPrinters, stCost, {true, true})}) {
        // The printer ID never appears in the text.
        EXPECT_EQ(SQL.find("42"), std::string::npos) << SQL;
        // No year appears, so the dates are not written as text.
        EXPECT_EQ(SQL.find("2024"), std::string::npos) << SQL;
        // The printer and date conditions appear as placeholders; the upper date uses a strict
        // comparison.
        EXPECT_NE(SQL.find("AND PRINTER_ID = ?\nAND DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?"),
                  std::string::npos)
            << SQL;
        // The limit is the last part of the text.
        EXPECT_EQ(SQL.substr(SQL.size() - 7), "LIMIT 7") << SQL;
    }
}

// CleanupJobs removes jobs up to and including the given day, for one printer or for all of them.
TEST_F(HistoryQueries, CleanupDeletesJobsUpToAndIncludingTheDay) {
    // Reads the remaining row IDs under the lock, in ascending order.
    auto RowsLeft = [&] {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery("SELECT ID FROM JOB ORDER BY ID");
        std::vector<int> Left;
        while (DB->Next()) Left.push_back(DB->GetFieldAsInt(0));
        DB->FreeQuery();
        return Left;
    };
    // Expected IDs are the seed positions plus one of the jobs that Gone keeps.
    auto Expected = [](const std::function<bool(const TSeedJob&)>& Gone) {
        std::vector<int> IDs;
        for (size_t I = 0; I < SeedJobs.size(); ++I)
            if (!Gone(SeedJobs[I])) IDs.push_back(static_cast<int>(I) + 1);
        return IDs;
    };
    auto Day = [](const TSeedJob& Job) { return Job.Date.substr(0, 10); };

    // One printer, a day given with a time of day: that whole day goes.
    CleanupJobs(*DB, 1, EncodeDate(2024, 3, 1) + 0.5);
    // The first pass removes a1, a2 and anon; printer 2's d1 from February stays.
    const auto FirstPass = [&](const TSeedJob& Job) { return Job.Printer == 1 && Day(Job) <= "2024-03-01"; };
    EXPECT_EQ(RowsLeft(), Expected(FirstPass));
    // Every printer.
    CleanupJobs(*DB, AllPrinters, EncodeDate(2024, 3, 2));
    EXPECT_EQ(RowsLeft(),
              Expected([&](const TSeedJob& Job) { return FirstPass(Job) || Day(Job) <= "2024-03-02"; }));
}

TEST_F(HistoryQueries, DeleteRowRemovesOneRowAndIgnoresUnknownIdentifiers) {
    // Row 4 is b2.
    DeleteRow(*DB, "JOB", 4);
    // An ID that does not exist is not an error.
    DeleteRow(*DB, "JOB", 9999);
    TBaseHistoryList List;
    // Unfinished jobs are shown so that b1 and b3 count; the default filter has no printer, date
    // or row limit.
    SelectHistoryFrom(*DB, {true, false}, {}, List);
    std::vector<int> IDs;
    for (int I = 0; I < List.Count(); ++I) IDs.push_back(List[I].ID());
    EXPECT_EQ(std::count(IDs.begin(), IDs.end(), 4), 0);
    EXPECT_EQ(IDs.size(), 9u);  // 11 seeded, one without a page count, one deleted
}

TEST_F(HistoryQueries, EventLogComesNewestFirstAndClears) {
    {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        // The table is emptied first so only the two rows below are read.
        DB->ExecSQL("DELETE FROM EVENT");
        // A row can be inserted directly because MESSAGE_TEXT, MESSAGE_DATE and MESSAGE_TYPE are
        // the only columns needed.
        DB->ExecSQL(
            "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
            "('first', '2024-01-02 03:04:05', 0), ('second <&>', '2024-01-02 03:04:06', 2)");
    }
    // Rows come back newest first.
    std::vector<TEventRecord> Events = SelectEventLog(*DB);
    ASSERT_EQ(Events.size(), 2u);
    // Markup characters come back unchanged.
    EXPECT_EQ(Events[0].Text, "second <&>");
    EXPECT_EQ(Events[0].Type, 2);
    EXPECT_EQ(DateTimeToISOText(Events[0].Date), "2024-01-02 03:04:06");
    EXPECT_EQ(Events[1].Text, "first");
    // The newer event has the larger ID.
    EXPECT_GT(Events[0].ID, Events[1].ID);
    ClearEventLog(*DB);
    // After clearing, the log reads back empty.
    EXPECT_TRUE(SelectEventLog(*DB).empty());
}

// Each rate is rounded to four decimals: 0.12346 to 0.1235, 0.00004 to 0, and -1.23456 to -1.2346.
TEST_F(HistoryQueries, CostsRoundToFourDecimalsOnTheWayIn) {
    TCosts Costs{TCurrency::FromDouble(0.12346), TCurrency::FromDouble(0.00004),
                 TCurrency::FromDouble(2.71828), TCurrency::FromDouble(-1.23456)};
    // Only printer 2 gets the new rates.
    UpdatePrinterCosts(*DB, 2, Costs);
    TLockGuard<TSQLiteDBEx> Lock(*DB);
    // The stored values are read back directly from the PRINTER table.
    DB->OpenQuery("SELECT BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST FROM PRINTER WHERE ID = 2");
    ASSERT_TRUE(DB->Next());
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDouble(0), 0.1235);
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDouble(1), 0.0);
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDouble(2), 2.7183);
    EXPECT_DOUBLE_EQ(DB->GetFieldAsDouble(3), -1.2346);
    // Raw 1235 for 0.1235 shows that TCurrency counts in ten-thousandths.
    EXPECT_EQ(TCurrency::FromDouble(DB->GetFieldAsDouble(0)).Raw(), 1235);
    DB->FreeQuery();
    // The other printers keep their rates; AllPrinters changes every row.
    DB->OpenQuery("SELECT COUNT(*) FROM PRINTER WHERE BASE_COST = 0.1235");
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsInt(0), 1);
    DB->FreeQuery();
    // AllPrinters writes the rates to all three rows.
    UpdatePrinterCosts(*DB, AllPrinters, Costs);
    // With an unknown ID nothing changes, so the count below stays 3 instead of falling to 0.
    UpdatePrinterCosts(*DB, 77, TCosts{});  // unknown: nothing changes
    DB->OpenQuery("SELECT COUNT(*) FROM PRINTER WHERE BASE_COST = 0.1235");
    ASSERT_TRUE(DB->Next());
    EXPECT_EQ(DB->GetFieldAsInt(0), 3);
    DB->FreeQuery();
}

}  // namespace
