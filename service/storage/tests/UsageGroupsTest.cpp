// The grouped usage as the service runs it (rows summed in memory, then
// ordered by SQLite) against the GROUP BY statement run as it stands, on rows
// chosen to tell them apart: null and empty group values, texts that differ
// only in case or in bytes above ASCII, integer and floating costs, null
// copies, ties in every sorted column; then rows whose values only the GROUP
// BY statement sums the SQLite way (a blob group value equal to a text, a
// text page count, a product beyond 64 bits, a text cost).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommonReports.h"
#include "CommonTypes.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "RowWriters.h"
#include "TempFolder.h"

namespace {

class UsageGroups : public ::testing::Test {
protected:
    void SetUp() override {
        DB = std::make_unique<TServiceDatabase>(Folder.File("quorvel.db"));
        InsertPrinterRow(*DB, "Alpha");
        InsertPrinterRow(*DB, "alpha");
        InsertPrinterRow(*DB, "Idle");
        // Values as SQL literals, so that each keeps the type it is written in.
        Insert({
            "('ann', 'PC1', 1, 2, 1, 0, 0.5, 1)",
            "('ann', 'PC1', 3, 1, 0, 1, 2, 1)",     // an integer cost
            "('Ann', 'PC2', 3, 1, 0, 1, 2, 2)",     // differs from ann in case only
            "('bob', 'pc1', 5, NULL, 1, 1, 0, 1)",  // no copies: no product
            "('bob', 'pc1', 0, 1, 0, 0, 0, 2)",     // unfinished
            "('', 'PC3', 2, 2, NULL, NULL, 0.25, 2)", "(NULL, NULL, 1, 1, 1, 0, 0.1, 1)",
            "(NULL, NULL, 2, 1, 1, 0, 0.2, 2)",
            "('zoë', 'PC2', 4, 1, 0, 0, 0.4, 2)",  // bytes above ASCII sort last
            "('zoe', 'PC2', 4, 1, 0, 0, 0.4, 1)",  // a tie with zoë everywhere
            "('cid', 'PC4', 6, 1, 1, 1, 0.3, 1)",
            "('dan', 'PC4', 1, 6, 1, 1, 0.3, 2)",  // the same pages and cost as cid
        });
    }

    void Insert(const std::vector<std::string>& Rows) {
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        for (const std::string& Row : Rows)
            DB->ExecSQL(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, PAGE_COUNT, PAGE_COPIES, JOB_COLOR, JOB_DUPLEX, "
                "JOB_COST, PRINTER_ID, JOB_ID) VALUES " +
                Row.substr(0, Row.size() - 1) + ", " + std::to_string(++JobNumber) + ")");
    }

    static std::string RowText(const std::string& Group, int Jobs, int Color, int Duplex, int Pages,
                               TCurrency Cost) {
        return Group + "|" + std::to_string(Jobs) + "|" + std::to_string(Color) + "|" +
               std::to_string(Duplex) + "|" + std::to_string(Pages) + "|" + std::to_string(Cost.Raw()) + "\n";
    }

    static std::string Text(const TGroupedUsageItemList& List) {
        std::string Result;
        for (int I = 0; I < List.Count(); ++I) {
            const TGroupedUsageItem& Item = List[I];
            Result += RowText(Item.GroupField(), Item.Jobs(), Item.Color(), Item.Duplex(), Item.Pages(),
                              Item.Cost());
        }
        return Result;
    }

    // The GROUP BY statement as it stands, read the same way.
    std::string WithGroupBy(const THistoryOptions& Options, const THistoryFilter& Filter, int Type,
                            int Sort) {
        std::string Result;
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->OpenQuery(BuildGroupedUsageSQL(Filter, Type, Sort, Options));
        if (Filter.HasPrinter()) DB->SetParamAsInt(1, Filter.PrinterID);
        while (DB->Next())
            Result += RowText(DB->GetFieldAsString(0), DB->GetFieldAsInt(1), DB->GetFieldAsInt(2),
                              DB->GetFieldAsInt(3), DB->GetFieldAsInt(4),
                              TCurrency::FromDouble(DB->GetFieldAsDouble(5)));
        DB->FreeQuery();
        return Result;
    }

    // Every report type, ordering, limit, printer filter and setting.
    void ExpectTheSameAsGroupBy() {
        for (bool Unfinished : {false, true})
            for (bool IdlePrinters : {false, true})
                for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)})
                    for (int Sort = 0; Sort <= 6; ++Sort)
                        for (int Printer : {AllPrinters, 1})
                            for (int Rows : {-1, 0, 1, 2, 3, 5}) {
                                SCOPED_TRACE(testing::Message()
                                             << "unfinished " << Unfinished << " idle " << IdlePrinters
                                             << " type " << Type << " sort " << Sort << " printer " << Printer
                                             << " rows " << Rows);
                                const THistoryOptions Options{Unfinished, IdlePrinters};
                                const THistoryFilter Filter{Printer, Rows, 0, 0};
                                TGroupedUsageItemList List;
                                SelectGroupedUsageFrom(*DB, Options, Filter, Type, Sort, List);
                                ASSERT_EQ(Text(List), WithGroupBy(Options, Filter, Type, Sort));
                            }
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
    int JobNumber = 0;
};

TEST_F(UsageGroups, SummedInMemoryGivesTheGroupByRowsInTheirOrder) {
    ExpectTheSameAsGroupBy();
    // Nothing of the sums stays behind on the connection.
    TLockGuard<TSQLiteDBEx> Lock(*DB);
    DB->FetchTable("SELECT COUNT(*) FROM temp.USAGE_GROUPS");
    EXPECT_EQ(DB->GetResultSet(1), "0");
}

TEST_F(UsageGroups, RowsOnlyTheGroupByStatementSumsAreLeftToIt) {
    const std::vector<std::string> OddRows = {
        "(X'616E6E', X'504331', 1, 1, 0, 0, 0.5, 1)",          // a blob that reads as ann and PC1
        "('eve', 'PC5', 'many', 1, 0, 0, 0.5, 1)",             // a text page count
        "('fay', 'PC5', 4294967296, 4294967296, 0, 0, 1, 2)",  // a product beyond 64 bits
        "('gus', 'PC6', 1, 1, 0, 0, 'n/a', 1)",                // a text cost
    };
    for (const std::string& Row : OddRows) {
        SCOPED_TRACE(Row);
        Insert({Row});
        ExpectTheSameAsGroupBy();
        TLockGuard<TSQLiteDBEx> Lock(*DB);
        DB->ExecSQL("DELETE FROM JOB WHERE ID = (SELECT MAX(ID) FROM JOB)");
    }
}

TEST_F(UsageGroups, WorksInsideAnOpenTransactionAndLeavesItOpen) {
    TLockGuard<TSQLiteDBEx> Lock(*DB);
    DB->BeginTrans();
    Insert({"('hal', 'PC7', 7, 1, 0, 0, 0.7, 1)"});
    TGroupedUsageItemList List;
    SelectGroupedUsageFrom(*DB, {}, {AllPrinters, -1, 0, 0}, rtGroupUsers, stName, List);
    EXPECT_EQ(Text(List), WithGroupBy({}, {AllPrinters, -1, 0, 0}, rtGroupUsers, stName));
    EXPECT_NE(Text(List).find("hal|1|0|0|7|7000"), std::string::npos);
    DB->RollbackTrans();
    SelectGroupedUsageFrom(*DB, {}, {AllPrinters, -1, 0, 0}, rtGroupUsers, stName, List);
    EXPECT_EQ(Text(List).find("hal|"), std::string::npos);
}

}  // namespace
