// The date filter of the history, the usage and the cleanup is a range on the
// stored text ("DOCUMENT_DATE >= first day AND DOCUMENT_DATE < day after the
// last") so that the date indexes serve it. Here every query runs next to the
// same statement with the inclusive date() comparison, over stored dates at
// the edges of a day and of a range, rows the service stored itself, null
// dates and odd filter inputs, and both must pick the same rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "Database.h"
#include "DatabaseSchema.h"
#include "HistoryQueries.h"
#include "ProgramSupport.h"
#include "SQLiteDB.h"
#include "TempFolder.h"

namespace {

const char* const RangeLine = "DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?";
const char* const DayLine = "date(DOCUMENT_DATE) BETWEEN ? AND ?";

// The stored texts: the edges of the days 2024-03-01 and 2024-03-31 and of
// the day count's origin, the other forms the column's date() reads, and the
// ends of the calendar. "NULL" stores a null date.
const std::vector<std::string> StoredDates = {
    "2024-02-29 23:59:59",
    "2024-03-01 00:00:00",
    "2024-03-01 00:00:01",
    "2024-03-01 23:59:59",
    "2024-03-02 00:00:00",
    "2024-03-15 12:30:00",
    "2024-03-31 00:00:00",
    "2024-03-31 23:59:59",
    "2024-04-01 00:00:00",
    "2024-03-31",
    "2024-04-01",
    "2024-03-01T08:00:00",
    "2024-03-31 23:59:59.999",
    "1899-12-29 23:59:59",
    "1899-12-30 00:00:00",
    "1899-12-31 00:00:00",
    "0001-01-01 00:00:00",
    "9999-12-31 23:59:59",
    "NULL",
};

// The filters: a day, a week, a month, an end before the start, a bound of
// zero on one side, times of day on the bounds, the day count's origin,
// dates far in the past and the future, and the day the service stores today.
struct TRange {
    const char* Name;
    TDateTime From, To;
};

std::vector<TRange> Ranges() {
    const TDateTime March1 = EncodeDate(2024, 3, 1), March31 = EncodeDate(2024, 3, 31);
    return {
        {"first day", March1, March1},
        {"last day", March31, March31},
        {"week", EncodeDate(2024, 2, 26), EncodeDate(2024, 3, 3)},
        {"month", March1, March31},
        {"times of day on the bounds", March1 + 0.99, March31 + 0.01},
        {"end before start", March31, March1},
        {"end the day before start", EncodeDate(2024, 3, 2), March1},
        {"zero start", 0, March31},
        {"zero end", March1, 0},
        {"around the origin", -1, 1},
        {"before the origin", EncodeDate(1800, 1, 1), -1.5},
        {"far past to the month", EncodeDate(1, 1, 1), March31},
        {"month to the far future", March1, EncodeDate(9999, 12, 31)},
        {"last day of the calendar", EncodeDate(9999, 12, 31), EncodeDate(9999, 12, 31) + 0.5},
        {"today", Today(), Today()},
        {"since yesterday", Today() - 1, Today() + 0.9},
    };
}

const std::vector<int> Printers = {AllPrinters, 1, 2, 99};  // 99 does not exist

class HistoryDateRange : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string File = Folder.File("quorvel.db");
        {
            // A JOB table that lets DOCUMENT_DATE be null, as a file filled by
            // another tool may have it; the service opens it as it is.
            spine_test::TRawDB Raw(File);
            std::string Job = schema::CreateStatements[2];
            const std::string NotNull = "DOCUMENT_DATE TIMESTAMP NOT NULL";
            Job.replace(Job.find(NotNull), NotNull.size(), "DOCUMENT_DATE TIMESTAMP");
            Raw.Exec(Job);
        }
        DB = std::make_unique<TServiceDatabase>(File);
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->ExecSQL("INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) VALUES ('One', 0.1), ('Two', 0.2)");
        int JobID = 1;
        for (const std::string& Date : StoredDates)
            for (int Printer : {1, 2})
                for (int Pages : {0, 3}) {
                    DB->OpenQuery(
                        "INSERT INTO JOB (USER_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, JOB_ID, "
                        "PRINTER_ID) VALUES (?, ?, ?, 1, ?, ?)");
                    DB->SetParamAsString(1, "user" + std::to_string(JobID % 3));
                    if (Date == "NULL")
                        DB->ParamSetNull(2);
                    else
                        DB->SetParamAsString(2, Date);
                    DB->SetParamAsInt(3, Pages);
                    DB->SetParamAsInt(4, JobID++);
                    DB->SetParamAsInt(5, Printer);
                    DB->Exec();
                    DB->FreeQuery();
                }
        // Rows as the service stores them: the date is the column's default.
        for (int Printer : {1, 2}) {
            DB->ExecSQL("INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (" + std::to_string(Printer) + ", " +
                        std::to_string(JobID++) + ")");
            DB->ExecSQL("UPDATE JOB SET PAGE_COUNT = 2, PAGE_COPIES = 1 WHERE ID = last_insert_rowid()");
        }
        DB->ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");  // priced by the trigger
    }

    // Statement with the date filter in the inclusive date() form, bound
    // with both days as the original statement bound them.
    template <class TReadRow>
    void RunDayForm(std::string SQL, const THistoryFilter& Filter, TReadRow ReadRow) {
        if (Filter.HasDateRange() && SQL.find(DayLine) == std::string::npos) {
            const size_t At = SQL.find(RangeLine);
            ASSERT_NE(At, std::string::npos) << SQL;
            SQL.replace(At, std::string(RangeLine).size(), DayLine);
        }
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery(SQL);
        int Index = 1;
        if (Filter.HasPrinter()) DB->SetParamAsInt(Index++, Filter.PrinterID);
        if (Filter.HasDateRange()) {
            DB->SetParamAsDate(Index++, Filter.DateFrom);
            DB->SetParamAsDate(Index++, Filter.DateTo);
        }
        while (DB->Next()) ReadRow();
        DB->FreeQuery();
    }

    std::vector<int> JobIDs() {
        std::vector<int> IDs;
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery("SELECT ID FROM JOB ORDER BY ID");
        while (DB->Next()) IDs.push_back(DB->GetFieldAsInt(0));
        DB->FreeQuery();
        return IDs;
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
};

TEST_F(HistoryDateRange, HistoryPicksTheSameRowsAsTheDayComparison) {
    for (const TRange& Range : Ranges())
        for (int Printer : Printers)
            for (bool Unfinished : {false, true})
                for (int Rows : {-1, 3}) {
                    SCOPED_TRACE(testing::Message() << Range.Name << ", printer " << Printer
                                                    << ", unfinished " << Unfinished << ", rows " << Rows);
                    const THistoryOptions Options{Unfinished, false};
                    const THistoryFilter Filter{Printer, Rows, Range.From, Range.To};
                    // The history statement with the inclusive date() comparison.
                    std::string SQL = std::string("SELECT ID FROM JOB\n") +
                                      (Unfinished ? "WHERE PAGE_COUNT >= 0" : "WHERE PAGE_COUNT > 0");
                    if (Filter.HasPrinter()) SQL += "\nAND PRINTER_ID = ?";
                    if (Filter.HasDateRange()) SQL += std::string("\nAND ") + DayLine;
                    SQL += "\nORDER BY ID DESC LIMIT " + std::to_string(Rows);
                    std::vector<int> Expected;
                    RunDayForm(SQL, Filter, [&] { Expected.push_back(DB->GetFieldAsInt(0)); });
                    TBaseHistoryList List;
                    SelectHistoryFrom(*DB, Options, Filter, List);
                    std::vector<int> Got;
                    for (int I = 0; I < List.Count(); ++I) Got.push_back(List[I].ID());
                    EXPECT_EQ(Got, Expected);
                }
}

TEST_F(HistoryDateRange, UsageSumsTheSameRowsAsTheDayComparison) {
    for (const TRange& Range : Ranges())
        for (int Printer : Printers)
            for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)}) {
                SCOPED_TRACE(testing::Message()
                             << Range.Name << ", printer " << Printer << ", type " << Type);
                const THistoryOptions Options{true, true};
                const THistoryFilter Filter{Printer, -1, Range.From, Range.To};
                std::vector<std::string> Expected;
                RunDayForm(BuildGroupedUsageSQL(Filter, Type, stName, Options), Filter, [&] {
                    Expected.push_back(DB->GetFieldAsString(0) + " " + std::to_string(DB->GetFieldAsInt(1)) +
                                       " " + std::to_string(DB->GetFieldAsInt(4)) + " " +
                                       std::to_string(TCurrency::FromDouble(DB->GetFieldAsDouble(5)).Raw()));
                });
                TGroupedUsageItemList List;
                SelectGroupedUsageFrom(*DB, Options, Filter, Type, stName, List);
                std::vector<std::string> Got;
                for (int I = 0; I < List.Count(); ++I)
                    Got.push_back(List[I].GroupField() + " " + std::to_string(List[I].Jobs()) + " " +
                                  std::to_string(List[I].Pages()) + " " +
                                  std::to_string(List[I].Cost().Raw()));
                EXPECT_EQ(Got, Expected);
            }
}

TEST_F(HistoryDateRange, CleanupDeletesTheSameRowsAsTheDayComparison) {
    std::vector<TDateTime> Days = {EncodeDate(2024, 2, 29),
                                   EncodeDate(2024, 3, 1) + 0.5,
                                   EncodeDate(2024, 3, 31),
                                   0,
                                   -1,
                                   EncodeDate(1, 1, 1),
                                   EncodeDate(9999, 12, 31),
                                   Today() - 1,
                                   Today()};
    for (TDateTime Day : Days)
        for (int Printer : Printers) {
            SCOPED_TRACE(testing::Message() << "day " << Day << ", printer " << Printer);
            std::vector<int> Expected;
            {
                TLockGuard<TSQLiteDBEx> Lock(*DB);
                std::string SQL = "SELECT ID FROM JOB WHERE NOT (date(DOCUMENT_DATE) <= ?";
                if (Printer != AllPrinters) SQL += " AND PRINTER_ID = " + std::to_string(Printer);
                DB->OpenQuery(SQL + ") OR DOCUMENT_DATE IS NULL ORDER BY ID");
                DB->SetParamAsDate(1, Day);
                while (DB->Next()) Expected.push_back(DB->GetFieldAsInt(0));
                DB->FreeQuery();
            }
            TLockGuard<TSQLiteDBEx> Lock(*DB);
            DB->BeginTrans();
            CleanupJobs(*DB, Printer, Day);
            EXPECT_EQ(JobIDs(), Expected);
            DB->RollbackTrans();
        }
}

// The range is what makes the indexes usable: a plan that scans the whole
// table for a date filter is the fault this catches.
TEST_F(HistoryDateRange, DateFiltersAreServedByTheDateIndexes) {
    const THistoryFilter All{AllPrinters, -1, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)};
    const THistoryFilter One{1, -1, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)};
    struct TCase {
        std::string SQL;
        const char* Index;
        bool InIdOrder = false;  // read newest first, no sorting of the range
    };
    const std::vector<TCase> Cases = {
        {BuildGroupedUsageSQL(All, rtGroupUsers, stCost, {}), "JOB_DATE_LOOKUP"},
        {BuildGroupedUsageSQL(One, rtGroupPrinters, stCost, {}), "JOB_PRINTER_DATE_LOOKUP"},
        // The rows the service sums for the usage.
        {BuildUsageRowsSQL(All, rtGroupComputers, {}), "JOB_DATE_LOOKUP"},
        {BuildUsageRowsSQL(One, rtGroupPrinters, {}), "JOB_PRINTER_DATE_LOOKUP"},
        {BuildHistorySQL(One, {}), "JOB_PRINTER_DATE_LOOKUP"},
        // Every printer: newest first in ID order between the range's ID bounds.
        {BuildHistorySQL(All, {}), "JOB_DATE_LOOKUP", true},
        {"DELETE FROM JOB WHERE DOCUMENT_DATE < ?", "JOB_DATE_LOOKUP"},
        {"DELETE FROM JOB WHERE DOCUMENT_DATE < ?\nAND PRINTER_ID = 1", "JOB_PRINTER_DATE_LOOKUP"},
    };
    for (const TCase& Case : Cases) {
        std::string Plan;
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery("EXPLAIN QUERY PLAN " + Case.SQL);
        while (DB->Next()) Plan += DB->GetFieldAsString(3) + "\n";
        DB->FreeQuery();
        EXPECT_NE(Plan.find(std::string("INDEX ") + Case.Index + " ("), std::string::npos) << Case.SQL << "\n"
                                                                                           << Plan;
        EXPECT_EQ(Plan.find("SCAN JOB"), std::string::npos) << Case.SQL << "\n" << Plan;
        if (Case.InIdOrder) {
            EXPECT_EQ(Plan.find("TEMP B-TREE FOR ORDER BY"), std::string::npos) << Case.SQL << "\n" << Plan;
        }
    }
}

}  // namespace
