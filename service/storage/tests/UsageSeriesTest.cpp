// The usage series against the same sums worked out by plain SQL from the JOB
// rows (date() and strftime() for the periods, GROUP BY for the sums, a
// recursive list of the periods), for every period and split; then the edges
// of periods, a range without jobs, the daylight-saving days and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonSeriesRecords.h"
#include "Database.h"
#include "RowWriters.h"
#include "SQLiteDB.h"
#include "TempFolder.h"
#include "UsageSeries.h"

namespace {

// What a point holds, as one comparable text.
std::string SumsText(int64_t Jobs, int64_t Pages, int64_t Sheets, int64_t Saved, int64_t Color,
                     int64_t Duplex, TCurrency Cost) {
    // Cost enters as its raw TCurrency units, so two texts match only if both sides rounded to the
    // same unit; saved sheets are passed in rather than derived, so a point's own SavedSheets is
    // checked too.
    return std::to_string(Jobs) + " jobs " + std::to_string(Pages) + " pages " + std::to_string(Sheets) +
           " sheets " + std::to_string(Saved) + " saved " + std::to_string(Color) + " colour " +
           std::to_string(Duplex) + " duplex " + std::to_string(Cost.Raw()) + " cost";
}

// One (period, series) cell of the reference; cost stays a double, so sums folded into "Others"
// are added before the single rounding in Text.
struct TReferenceSums {
    int64_t Jobs = 0, Pages = 0, Sheets = 0, Color = 0, Duplex = 0;
    double Cost = 0;
    std::string Text() const {
        // Saved sheets are pages minus sheets: 5 pages duplex, one copy, gives 3 sheets and 2
        // saved.
        return SumsText(Jobs, Pages, Sheets, Pages - Sheets, Color, Duplex, TCurrency::FromDouble(Cost));
    }
};

// The period key of each job, by plain SQL.
const char* PeriodKeySQL(int32_t Period) {
    // Day keys are YYYY-MM-DD texts. For weeks, going back six days and then forward to the next
    // Monday gives the Monday on or before the date: Thursday 2024-02-29 goes to 2024-02-23, then
    // to Monday 2024-02-26. Month keys are the first of the month.
    switch (Period) {
        case spDay:
            return "date(DOCUMENT_DATE)";
        case spWeek:
            return "date(DOCUMENT_DATE, '-6 days', 'weekday 1')";
        case spMonth:
            return "strftime('%Y-%m-01', DOCUMENT_DATE)";
        // %H gives "09"; the casts to integer and back drop the zero, so the key reads "9" and
        // matches the bucket's std::to_string.
        case spHourOfDay:
            return "CAST(CAST(strftime('%H', DOCUMENT_DATE) AS INTEGER) AS TEXT)";
        // %w counts Sunday as 0; adding 6 modulo 7 makes Monday 0 and Sunday 6.
        default:
            return "CAST((CAST(strftime('%w', DOCUMENT_DATE) AS INTEGER) + 6) % 7 AS TEXT)";
    }
}

// Null names become '', so jobs without a user or computer form one series named "". Printers are
// keyed by name, so both printers named Beta fall into one series. No split gives every job the
// key ''.
const char* SeriesKeySQL(int32_t Split) {
    switch (Split) {
        case ssPrinter:
            return "COALESCE((SELECT PRINTER_NAME FROM PRINTER P WHERE P.ID = JOB.PRINTER_ID), '')";
        case ssUser:
            return "COALESCE(USER_NAME, '')";
        case ssComputer:
            return "COALESCE(COMPUTER_NAME, '')";
        default:
            return "''";
    }
}

// A point's period as the reference names it.
std::string PointKey(const TUsagePointRecord& Point, int32_t Period) {
    // The calendar periods (day, week, month) are compared by the start date's text, and the
    // others by bucket number. This relies on those three having the enumerators up to spMonth.
    return Period <= spMonth ? DateToSQL(Point.Start) : std::to_string(Point.Bucket);
}

class UsageSeries : public ::testing::Test {
protected:
    void SetUp() override {
        DB = std::make_unique<TServiceDatabase>(Folder.File("quorvel.db"));
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        InsertPrinterRow(*DB, "Alpha");
        InsertPrinterRow(*DB, "Beta");
        // Being same-named, the two Betas must merge into one series, which the reference's
        // name-keyed split matches.
        InsertPrinterRow(*DB, "Beta");  // a second printer of the same name: one series
        InsertPrinterRow(*DB, "Idle");
        // Every printer gets the same rates, so a job's cost does not depend on which printer it
        // went to.
        DB->ExecSQL("UPDATE PRINTER SET BASE_COST = 0.05, COLOR_COST = 0.1, DUPLEX_COST = 0.01");
    }

    // Jobs from a fixed pseudo-random sequence around the month ends of
    // January to March 2024 (the leap day among them), hours 00 to 19:
    // eight users and computers, null names, unfinished jobs, jobs without
    // copies, odd page counts in duplex.
    void SeedJobs(int Count) {
        // One transaction for all inserts and the repricing, committed at the end.
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->BeginTrans();
        // A fixed seed, so every run builds the same jobs and a failure can be repeated.
        uint32_t State = 12345;
        auto Next = [&State](uint32_t Below) {
            State = State * 1103515245u + 12345u;
            return (State >> 8) % Below;
        };
        const char* Users[] = {"ann", "bob", "cid", "dan", "eve", "fay", "Gus", "zoë"};
        for (int I = 0; I < Count; ++I) {
            // Adding 0 to 54 days to 2024-01-20 spans 2024-01-20 through 2024-03-14.
            const TDateTime Day = EncodeDate(2024, 1, 20) + Next(55);
            // The hour is "0" or "1" followed by one digit (00 to 19), and the minutes run 10 to
            // 59, so every time has two digits per field.
            const std::string Date = DateToSQL(Day) + " " + (Next(2) ? "0" : "1") + std::to_string(Next(10)) +
                                     ":" + std::to_string(10 + Next(50)) + ":00";
            // Index 8 lies past the eight names and stands for a null user, about one job in nine.
            const int UserIndex = static_cast<int>(Next(9));
            const std::string User = UserIndex == 8 ? "NULL" : std::string("'") + Users[UserIndex] + "'";
            // About one job in ten has no computer; the rest use PC0 to PC5.
            const std::string Computer = Next(10) == 0 ? "NULL" : "'PC" + std::to_string(Next(6)) + "'";
            // Page counts run 0 to 11; a 0 is what the reference's PAGE_COUNT > 0 filter drops.
            const uint32_t Pages = Next(12);  // 0: unfinished
            // Null copies give the job no pages or sheets in the reference, but it still counts as
            // a job.
            const std::string Copies = Next(15) == 0 ? "NULL" : std::to_string(1 + Next(3));
            DB->ExecSQL(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
                "JOB_COLOR, "
                "JOB_DUPLEX, JOB_ID, PRINTER_ID) VALUES (" +
                User + ", " + Computer + ", '" + Date + "', " + std::to_string(Pages) + ", " + Copies + ", " +
                std::to_string(Next(2)) + ", " + std::to_string(Next(2)) + ", " + std::to_string(I + 1) +
                ", " + std::to_string(1 + Next(3)) + ")");
        }
        DB->ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");  // the cost trigger prices every row
        DB->CommitTrans();
    }

    // Each job goes to printer 1, without colour or duplex and without a computer. The JOB_ID
    // counter keeps the IDs distinct across calls.
    void Insert(const std::string& Date, int Pages, int Copies, const std::string& User = "ann") {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->ExecSQL(
            "INSERT INTO JOB (USER_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, JOB_COLOR, JOB_DUPLEX, "
            "JOB_ID, "
            "PRINTER_ID) VALUES ('" +
            User + "', '" + Date + "', " + std::to_string(Pages) + ", " + std::to_string(Copies) +
            ", 0, 0, " + std::to_string(++JobNumber) + ", 1)");
    }

    // First column of every result row, read as text.
    std::vector<std::string> Strings(const std::string& SQL) {
        std::vector<std::string> Values;
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery(SQL);
        while (DB->Next()) Values.push_back(DB->GetFieldAsString(0));
        DB->FreeQuery();
        return Values;
    }

    // Every period of the range, by SQL's date arithmetic.
    std::vector<std::string> ReferencePeriods(const TUsageSeriesRequest& R) {
        // The periods start at the From day, at the Monday on or before it, or at the first of its
        // month. The recursive query then adds one step while the next start is still on or before
        // To, so the last period may begin before To and run past it.
        const std::string From = "'" + DateToSQL(R.DateFrom) + "'", To = "'" + DateToSQL(R.DateTo) + "'";
        std::string First, Step;
        switch (R.Period) {
            case spDay:
                // Example: weeks from Thursday 2024-02-29 to 2024-03-04 start 2024-02-26 and
                // 2024-03-04; 2024-03-11 is past To, so there are two periods.
                First = From, Step = "'+1 day'";
                break;
            case spWeek:
                First = "date(" + From + ", '-6 days', 'weekday 1')", Step = "'+7 days'";
                break;
            case spMonth:
                First = "strftime('%Y-%m-01', " + From + ")", Step = "'+1 month'";
                break;
            // Hour of day and day of week always list all 24 or 7 buckets, whatever the range.
            default: {
                std::vector<std::string> Buckets;
                for (int I = 0; I < (R.Period == spHourOfDay ? 24 : 7); ++I)
                    Buckets.push_back(std::to_string(I));
                return Buckets;
            }
        }
        return Strings("WITH RECURSIVE P(D) AS (SELECT " + First + " UNION ALL SELECT date(D, " + Step +
                       ") FROM P WHERE date(D, " + Step + ") <= " + To + ") SELECT D FROM P");
    }

    std::string ReferenceFilter(const TUsageSeriesRequest& R) {
        // Comparing date() of the stamp lets a job at 23:59:59 on the To day count. Dropping
        // zero-page jobs matches only the default options that ExpectTheReferenceSums passes.
        std::string Where = " FROM JOB WHERE PAGE_COUNT > 0 AND date(DOCUMENT_DATE) BETWEEN '" +
                            DateToSQL(R.DateFrom) + "' AND '" + DateToSQL(R.DateTo) + "'";
        if (R.PrinterID != AllPrinters) Where += " AND PRINTER_ID = " + std::to_string(R.PrinterID);
        return Where;
    }

    // The sums per (period, series), by one GROUP BY.
    std::map<std::pair<std::string, std::string>, TReferenceSums> ReferenceSums(
        const TUsageSeriesRequest& R) {
        // A NULL or zero copy count makes the CASE fall to ELSE, giving 0 pages rather than NULL.
        const std::string Pages = "(CASE WHEN PAGE_COPIES > 0 THEN PAGE_COUNT * PAGE_COPIES ELSE 0 END)";
        // For duplex jobs the integer division rounds up: 5 pages make 3 sheets, then the result
        // is multiplied by the copies.
        const std::string Sheets =
            "(CASE WHEN PAGE_COPIES > 0 THEN (CASE WHEN JOB_DUPLEX THEN (PAGE_COUNT + 1) / 2 ELSE PAGE_COUNT "
            "END) * "
            "PAGE_COPIES ELSE 0 END)";
        std::map<std::pair<std::string, std::string>, TReferenceSums> Sums;
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        // Colour pages are the pages of colour jobs, and duplex counts jobs with a NULL flag as 0.
        // GROUP BY 1, 2 refers to the two key columns by position.
        DB->OpenQuery(std::string("SELECT ") + PeriodKeySQL(R.Period) + ", " + SeriesKeySQL(R.Split) +
                      ", COUNT(*), SUM(" + Pages + "), SUM(" + Sheets + "), SUM(CASE WHEN JOB_COLOR THEN " +
                      Pages + " ELSE 0 END), SUM(COALESCE(JOB_DUPLEX, 0)), SUM(JOB_COST)" +
                      ReferenceFilter(R) + " GROUP BY 1, 2");
        while (DB->Next()) {
            // A (period, series) pair with no jobs gets no entry; the comparison below treats it
            // as all zeros.
            TReferenceSums& S = Sums[{DB->GetFieldAsString(0), DB->GetFieldAsString(1)}];
            S.Jobs = DB->GetFieldAsInt64(2);
            S.Pages = DB->GetFieldAsInt64(3);
            S.Sheets = DB->GetFieldAsInt64(4);
            S.Color = DB->GetFieldAsInt64(5);
            S.Duplex = DB->GetFieldAsInt64(6);
            S.Cost = DB->GetFieldAsDouble(7);
        }
        DB->FreeQuery();
        return Sums;
    }

    // The series in their order: pages over the range, then the name in byte order.
    std::vector<std::string> ReferenceRanking(const TUsageSeriesRequest& R) {
        // Unsplit, there is a single series named "", and Top plays no part.
        if (R.Split == ssNone) return {""};
        // Series are ranked by pages over the whole range, highest first; ties go by name in
        // SQLite's default byte order, so "Gus" comes before "ann".
        return Strings(
            std::string("SELECT ") + SeriesKeySQL(R.Split) + ReferenceFilter(R) +
            " GROUP BY 1 ORDER BY SUM(CASE WHEN PAGE_COPIES > 0 THEN PAGE_COUNT * PAGE_COPIES ELSE 0 "
            "END) DESC, 1");
    }

    void ExpectTheReferenceSums(const TUsageSeriesRequest& R) {
        // Points are expected period by period. Within each period come the named series in
        // ranking order, then "Others" if any series is left beyond Top.
        const std::vector<TUsagePointRecord> Points = SelectUsageSeries(*DB, {}, R);
        const std::vector<std::string> Periods = ReferencePeriods(R);
        const std::vector<std::string> Ranking = ReferenceRanking(R);
        const auto Sums = ReferenceSums(R);
        // Example: nine ranked series with Top 3 give 3 named plus "Others", so 4 points per
        // period; 50 days make 200 points.
        const size_t Named = R.Split == ssNone ? 1 : std::min<size_t>(Ranking.size(), R.Top);
        const bool Others = Ranking.size() > Named;
        const size_t Shown = Named + (Others ? 1 : 0);
        // A fatal assert here keeps the loop from indexing past the returned points.
        ASSERT_EQ(Points.size(), Periods.size() * Shown);
        size_t At = 0;
        for (const std::string& Period : Periods)
            for (size_t Series = 0; Series < Shown; ++Series) {
                const TUsagePointRecord& Point = Points[At++];
                SCOPED_TRACE("point " + std::to_string(At - 1) + ", period " + Period);
                EXPECT_EQ(PointKey(Point, R.Period), Period);
                TReferenceSums Want;
                if (Series < Named) {
                    EXPECT_EQ(Point.Series, Ranking[Series]);
                    if (auto Found = Sums.find({Period, Ranking[Series]}); Found != Sums.end())
                        Want = Found->second;
                } else {
                    EXPECT_EQ(Point.Series, OthersSeries);
                    // "Others" holds every series past the named ones, summed per period before
                    // rounding.
                    for (size_t Rest = Named; Rest < Ranking.size(); ++Rest)
                        if (auto Found = Sums.find({Period, Ranking[Rest]}); Found != Sums.end()) {
                            Want.Jobs += Found->second.Jobs;
                            Want.Pages += Found->second.Pages;
                            Want.Sheets += Found->second.Sheets;
                            Want.Color += Found->second.Color;
                            Want.Duplex += Found->second.Duplex;
                            Want.Cost += Found->second.Cost;
                        }
                }
                EXPECT_EQ(SumsText(Point.Jobs, Point.Pages, Point.Sheets, Point.SavedSheets, Point.ColorPages,
                                   Point.DuplexJobs, Point.Cost),
                          Want.Text());
                // MonoPages is not in the text, so it is checked as the part of Pages that is not
                // colour.
                EXPECT_EQ(Point.MonoPages + Point.ColorPages, Point.Pages);
            }
    }

    // Defaults are five series over all printers.
    static TUsageSeriesRequest Request(int32_t Period, int32_t Split, TDateTime From, TDateTime To,
                                       int32_t Top = 5, int32_t Printer = AllPrinters) {
        TUsageSeriesRequest R;
        R.Period = Period;
        R.Split = Split;
        R.DateFrom = From;
        R.DateTo = To;
        R.Top = Top;
        R.PrinterID = Printer;
        return R;
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
    int JobNumber = 0;
};

TEST_F(UsageSeries, EveryPeriodAndSplitGivesThePlainSQLSums) {
    // Seeded jobs cover 2024-01-20 to 2024-03-14, so each range below is well filled.
    SeedJobs(3000);
    // Ranges across month ends and the leap day, starting mid-week.
    const std::vector<std::pair<TDateTime, TDateTime>> Ranges = {
        {EncodeDate(2024, 1, 24), EncodeDate(2024, 3, 13)},
        {EncodeDate(2024, 2, 29), EncodeDate(2024, 2, 29)},
        {EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 1)},
    };
    // Five periods, four splits, three Top values and two printer filters over three ranges make
    // 360 comparisons.
    for (const auto& [From, To] : Ranges)
        for (int32_t Period = spDay; Period <= spDayOfWeek; ++Period)
            for (int32_t Split = ssNone; Split <= ssComputer; ++Split)
                for (int32_t Top : {1, 3, MaxSeriesTop})
                    for (int32_t Printer : {AllPrinters, 2}) {
                        SCOPED_TRACE(testing::Message()
                                     << DateToSQL(From) << ".." << DateToSQL(To) << " period " << Period
                                     << " split " << Split << " top " << Top << " printer " << Printer);
                        ExpectTheReferenceSums(Request(Period, Split, From, To, Top, Printer));
                        // A failed point-count assert ends the test, rather than repeating the
                        // failure for every later case.
                        if (HasFatalFailure()) return;
                    }
}

TEST_F(UsageSeries, PeriodsStartOnTheirFirstDayAndCoverTheWholeRange) {
    struct TCase {
        const char* Name;
        int32_t Period;
        TDateTime From, To;
        const char* First;
        const char* Last;
        size_t Count;
    };
    // The last case steps to 9999-12-31 and no further, so stepping past the last day of the
    // calendar must not fail.
    const std::vector<TCase> Cases = {
        {"days over the leap day", spDay, EncodeDate(2024, 2, 28), EncodeDate(2024, 3, 1), "2024-02-28",
         "2024-03-01", 3},
        {"a Thursday to a Monday: two weeks", spWeek, EncodeDate(2024, 2, 29), EncodeDate(2024, 3, 4),
         "2024-02-26", "2024-03-04", 2},
        {"a Monday to a Sunday: one week", spWeek, EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 10),
         "2024-03-04", "2024-03-04", 1},
        {"month ends: three months", spMonth, EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 1), "2024-01-01",
         "2024-03-01", 3},
        {"across a year's end", spMonth, EncodeDate(2023, 12, 31), EncodeDate(2024, 1, 1), "2023-12-01",
         "2024-01-01", 2},
        {"the last day of the calendar", spDay, EncodeDate(9999, 12, 30), EncodeDate(9999, 12, 31),
         "9999-12-30", "9999-12-31", 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<TUsagePointRecord> Points =
            SelectUsageSeries(*DB, {}, Request(C.Period, ssNone, C.From, C.To));
        ASSERT_EQ(Points.size(), C.Count);
        EXPECT_EQ(DateToSQL(Points.front().Start), C.First);
        EXPECT_EQ(DateToSQL(Points.back().Start), C.Last);
    }
}

TEST_F(UsageSeries, EdgesOfDaysAndMonthsAndJobsOutsideTheRange) {
    // Ann has 1 page in January (the 31st, last second) and 2 + 4 = 6 in February; her 8 pages on
    // 1 March are outside. Bob's 16 pages rank him first.
    Insert("2024-01-31 23:59:59", 1, 1);
    Insert("2024-02-01 00:00:00", 2, 1);
    Insert("2024-02-29 23:59:59", 4, 1);
    Insert("2024-03-01 00:00:00", 8, 1);  // after the range
    Insert("2024-01-31 12:00:00", 16, 1, "bob");
    const std::vector<TUsagePointRecord> Points = SelectUsageSeries(
        *DB, {}, Request(spMonth, ssUser, EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29)));
    // bob has the most pages; January holds the job of its last second only.
    std::vector<std::string> Got;
    for (const TUsagePointRecord& P : Points)
        Got.push_back(DateToSQL(P.Start) + " " + P.Series + " " + std::to_string(P.Pages));
    // The January periods start on the 1st although the range starts on the 31st. Bob still gets a
    // February point, with 0 pages.
    EXPECT_EQ(Got, (std::vector<std::string>{"2024-01-01 bob 16", "2024-01-01 ann 1", "2024-02-01 bob 0",
                                             "2024-02-01 ann 6"}));
}

TEST_F(UsageSeries, ARangeWithoutJobsHasZerosForEveryPeriodUnsplitAndNoSeriesSplit) {
    // All seeded jobs fall in 2024, so January 2023 holds none.
    SeedJobs(50);
    const TDateTime From = EncodeDate(2023, 1, 1), To = EncodeDate(2023, 1, 31);
    const std::vector<TUsagePointRecord> Points =
        SelectUsageSeries(*DB, {}, Request(spDay, ssNone, From, To));
    ASSERT_EQ(Points.size(), 31u);
    for (size_t I = 0; I < Points.size(); ++I) {
        EXPECT_EQ(Points[I].Start, From + static_cast<double>(I));
        EXPECT_EQ(Points[I].Series, "");
        EXPECT_EQ(Points[I], (TUsagePointRecord{Points[I].Start, 0, "", 0, 0, 0, 0, 0, 0, 0, {}}));
    }
    // With no jobs there is no series to rank, so a split request returns no points at all.
    EXPECT_TRUE(SelectUsageSeries(*DB, {}, Request(spDay, ssUser, From, To)).empty());
}

TEST_F(UsageSeries, UnfinishedJobsCountOnlyWhenTheHistoryShowsThem) {
    Insert("2024-05-01 10:00:00", 0, 1);
    Insert("2024-05-01 11:00:00", 3, 1);
    const TUsageSeriesRequest R = Request(spDay, ssNone, EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 1));
    // By default the zero-page job is left out, so only one job counts.
    EXPECT_EQ(SelectUsageSeries(*DB, {}, R).at(0).Jobs, 1u);
    THistoryOptions Unfinished;
    Unfinished.DisplayUnfinishedJobs = true;
    const TUsagePointRecord Point = SelectUsageSeries(*DB, Unfinished, R).at(0);
    EXPECT_EQ(Point.Jobs, 2u);
    // Showing unfinished jobs adds them to the job count, but with a page count of 0 they add no
    // pages.
    EXPECT_EQ(Point.Pages, 3u);
}

// The stored dates are the local clock's: jobs recorded across the changes
// of 2026 in Berlin fall in the hour and day the wall clock showed.
TEST_F(UsageSeries, DaylightSavingChangesFollowTheLocalClock) {
    // The old value is copied first, since the pointer from getenv need not survive setenv.
    const char* Was = std::getenv("TZ");
    const std::string Saved = Was ? Was : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The destructor restores or unsets TZ and re-reads it with tzset, even when an assertion ends
    // the test early.
    struct TRestoreZone {
        std::string Zone;
        bool Had;
        ~TRestoreZone() {
            if (Had)
                setenv("TZ", Zone.c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }
    } Restore{Saved, Was != nullptr};

    // UTC instants: before and after 01:00 UTC on 2026-03-29 (clocks 02:00 -> 03:00) and
    // on 2026-10-25 (03:00 -> 02:00, so 02:30 happens twice).
    const std::vector<std::time_t> Instants = {
        1774744200,  // 2026-03-29 00:30 UTC = 01:30 CET
        1774747800,  // 2026-03-29 01:30 UTC = 03:30 CEST
        1774819800,  // 2026-03-29 21:30 UTC = 23:30 CEST
        1774823400,  // 2026-03-29 22:30 UTC = 2026-03-30 00:30 CEST
        1792888200,  // 2026-10-25 00:30 UTC = 02:30 CEST
        1792891800,  // 2026-10-25 01:30 UTC = 02:30 CET
        1792967400,  // 2026-10-25 22:30 UTC = 23:30 CET
    };
    // Each instant is written as the local wall-clock text of the zone set above.
    for (std::time_t T : Instants) Insert(DateTimeToSQL(UnixToDateTime(T)), 1, 1);

    // Zero-page points are dropped, so the maps list only the buckets that hold jobs.
    auto PagesByKey = [&](const TUsageSeriesRequest& R) {
        std::map<std::string, uint32_t> Pages;
        for (const TUsagePointRecord& P : SelectUsageSeries(*DB, {}, R))
            if (P.Pages) Pages[PointKey(P, R.Period)] += P.Pages;
        return Pages;
    };
    // Hours: March gives 1, 3 and two of 23 (with 0 on the 30th); October gives 2 twice and 23. No
    // job falls in hour 2 in March.
    EXPECT_EQ(PagesByKey(Request(spHourOfDay, ssNone, EncodeDate(2026, 3, 29), EncodeDate(2026, 10, 25))),
              (std::map<std::string, uint32_t>{{"1", 1}, {"3", 1}, {"23", 2}, {"0", 1}, {"2", 2}}));
    // By day: the 29th of March holds 01:30, 03:30 and 23:30, and the 30th holds 00:30; the 25th
    // of October holds both 02:30 jobs and 23:30.
    EXPECT_EQ(PagesByKey(Request(spDay, ssNone, EncodeDate(2026, 3, 28), EncodeDate(2026, 10, 26))),
              (std::map<std::string, uint32_t>{{"2026-03-29", 3}, {"2026-03-30", 1}, {"2026-10-25", 3}}));
    // And the same as the plain SQL over the local texts.
    for (int32_t Period = spDay; Period <= spDayOfWeek; ++Period)
        ExpectTheReferenceSums(Request(Period, ssNone, EncodeDate(2026, 3, 28), EncodeDate(2026, 10, 26)));
}

TEST_F(UsageSeries, RequestsItCannotAnswerAreRefusedInPlainWords) {
    SeedJobs(300);
    const TDateTime From = EncodeDate(2024, 1, 1), To = EncodeDate(2024, 12, 31);
    struct TCase {
        const char* Name;
        TUsageSeriesRequest Request;
        std::string Message;
    };
    std::vector<TCase> Cases = {
        {"no range", Request(spDay, ssNone, 0, 0),
         "A usage series needs a date range: both dates are required"},
        {"only the start", Request(spDay, ssNone, From, 0),
         "A usage series needs a date range: both dates are required"},
        {"the end before the start", Request(spDay, ssNone, To, From),
         "The range ends (2024-01-01) before it starts (2024-12-31)"},
        {"more than 100 years", Request(spMonth, ssNone, From, EncodeDate(2124, 1, 1)),
         "The range from 2024-01-01 to 2124-01-01 is longer than 100 years"},
        {"before the calendar", Request(spMonth, ssNone, -700000, From),
         "The dates of a usage series must lie between 0001-01-01 and 9999-12-31"},
        {"too many days", Request(spDay, ssNone, From, EncodeDate(2037, 12, 31)),
         "The series would have 5114 points; at most 5000 can be sent: choose a shorter range or a longer "
         "period"},
        // 1000 days times six series: five users named and "Others".
        {"too many points with the series",
         Request(spDay, ssUser, EncodeDate(2023, 5, 7), EncodeDate(2026, 1, 30)),
         "The series would have 6000 points; at most 5000 can be sent: choose a shorter range, a longer "
         "period or "
         "fewer series"},
        {"an unknown period", Request(9, ssNone, From, To),
         "Unknown series period 9: 0 (day), 1 (week), 2 (month), 3 (hour of the day) or 4 (day of the week)"},
        {"an unknown split", Request(spDay, -1, From, To),
         "Unknown series split -1: 0 (none), 1 (printer), 2 (user) or 3 (computer)"},
        {"no series", Request(spDay, ssUser, From, To, 0),
         "The number of series must be between 1 and 50, not 0"},
        {"too many series", Request(spDay, ssUser, From, To, 51),
         "The number of series must be between 1 and 50, not 51"},
        {"an unknown printer", Request(spDay, ssNone, From, To, 5, 99), "There is no printer with the ID 99"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Only EWarningError is caught. Any other exception fails the test, and no exception at
        // all is reported by ADD_FAILURE.
        try {
            SelectUsageSeries(*DB, {}, C.Request);
            ADD_FAILURE() << "not refused";
        } catch (const EWarningError& E) {
            EXPECT_EQ(std::string(E.what()), C.Message);
        }
    }
    // Top is the split's: an unsplit series ignores it.
    EXPECT_EQ(SelectUsageSeries(*DB, {}, Request(spMonth, ssNone, From, To, 0)).size(), 12u);
}

}  // namespace

namespace {

// The paper report's figures per printer are the series' totals split by
// printer: over a range, for one printer, and for all time.
TEST_F(UsageSeries, PaperFiguresPerPrinterAreTheSeriesTotals) {
    // All 1000 jobs fall between 2024-01-20 and 2024-03-14.
    SeedJobs(1000);
    const TDateTime Year = EncodeDate(2024, 1, 1), YearEnd = EncodeDate(2024, 12, 31);
    struct TCase {
        const char* Name;
        int32_t Printer;
        TDateTime From, To;  // of the paper figures; the series covers the year for all time
    } Cases[] = {
        {"a range", AllPrinters, EncodeDate(2024, 2, 10), EncodeDate(2024, 3, 2)},
        {"one printer", 1, EncodeDate(2024, 2, 10), EncodeDate(2024, 3, 2)},
        {"all time", AllPrinters, 0, EncodeDate(2024, 3, 2)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // When From is 0, the series is asked for the whole of 2024, which holds every seeded job.
        const TDateTime From = C.From == 0 ? Year : C.From, To = C.From == 0 ? YearEnd : C.To;
        std::map<std::string, TUsagePointRecord> Want;
        for (const TUsagePointRecord& P :
             SelectUsageSeries(*DB, {}, Request(spMonth, ssPrinter, From, To, MaxSeriesTop, C.Printer))) {
            // Keying by series name makes the two Betas one entry, summed over every month of the
            // range.
            TUsagePointRecord& Sum = Want[P.Series];
            Sum.Series = P.Series;
            Sum.Jobs += P.Jobs;
            Sum.Pages += P.Pages;
            Sum.Sheets += P.Sheets;
            Sum.SavedSheets += P.SavedSheets;
            Sum.ColorPages += P.ColorPages;
            Sum.MonoPages += P.MonoPages;
            Sum.DuplexJobs += P.DuplexJobs;
            Sum.Cost = Sum.Cost + P.Cost;
        }
        std::vector<TUsagePointRecord> Printers = SelectPaperUsage(*DB, {}, C.Printer, C.From, C.To);
        ASSERT_EQ(Printers.size(), Want.size());
        EXPECT_EQ(Printers.size(), C.Printer == AllPrinters ? 2u : 1u);  // Alpha and the two Betas
        for (const TUsagePointRecord& Printer : Printers) {
            SCOPED_TRACE(Printer.Series);
            TUsagePointRecord Expected = Want[Printer.Series];
            // Costs summed per month and then added may differ in the last place.
            EXPECT_NEAR(Printer.Cost.ToDouble(), Expected.Cost.ToDouble(), 0.0005);
            // Once the cost is checked within the tolerance, copying it over lets the equality
            // test the other fields exactly.
            Expected.Cost = Printer.Cost;
            EXPECT_EQ(Printer, Expected);
        }
    }
}

}  // namespace
