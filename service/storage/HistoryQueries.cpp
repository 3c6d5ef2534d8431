#include "HistoryQueries.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CommonCurrency.h"
#include "Database.h"
#include "ProcessObjects.h"
#include "SQLiteDB.h"
#include "Settings.h"
#include "StatementGuard.h"
#include "UsageGroups.h"

namespace {

// The exclusive upper bound of a date filter that ends on Day's date: the
// "yyyy-mm-dd" of the next day. A stored text that begins with the date D
// sorts below it exactly when D is Day's date or earlier. After 9999-12-31
// there is no date to name, and "9999-12-32" bounds the same texts.
std::string DayAfterText(TDateTime Day) {
    const std::string Last = DateToSQL(Day);
    if (Last == "9999-12-31") return "9999-12-32";
    const TDateTimeFields Fields = DecodeDateTime(Day);
    return DateToSQL(EncodeDate(Fields.Year, Fields.Month, Fields.Day) + 1);
}

// Binds the bound above where the inclusive form bound Day's date, with the
// same null for a zero date when the connection asks for it.
void SetParamAsDayAfter(TSQLiteDBEx& DB, int Index, TDateTime Day) {
    if (DB.NullZeroDateTime() && Day == 0)
        DB.ParamSetNull(Index);
    else
        DB.SetParamAsString(Index, DayAfterText(Day));
}

// The unfinished-jobs line: rows whose PAGE_COUNT is null never qualify.
std::string UnfinishedJobsLine(const THistoryOptions& Options) {
    return Options.DisplayUnfinishedJobs ? "WHERE PAGE_COUNT >= 0" : "WHERE PAGE_COUNT > 0";
}

// The shared filter lines, right after the WHERE line. The dates are a range
// on the stored text rather than a comparison of date(DOCUMENT_DATE), so the
// date indexes serve it; for the "yyyy-mm-dd hh:nn:ss" texts the column's
// default writes, both select the same rows (see DayAfterText).
void AddFilters(std::vector<std::string>& Lines, const THistoryFilter& Filter) {
    if (Filter.HasPrinter()) Lines.emplace_back("AND PRINTER_ID = ?");
    if (Filter.HasDateRange()) Lines.emplace_back("AND DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?");
}

// The history of every printer for a date range: the range's rows lie
// between the smallest and the largest ID that the date index finds for it,
// so the table is read newest first from there and the row limit ends the
// reading early, instead of the whole range being fetched and sorted by ID.
// The range itself is still tested on every row (the unary + keeps the
// planner on the ID order rather than on the date index).
bool HasIdBounds(const THistoryFilter& Filter) { return !Filter.HasPrinter() && Filter.HasDateRange(); }

void AddIdBounds(std::vector<std::string>& Lines) {
    Lines.back() = "AND +DOCUMENT_DATE >= ? AND +DOCUMENT_DATE < ?";
    Lines.emplace_back("AND ID >= (SELECT MIN(ID) FROM JOB WHERE DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?)");
    Lines.emplace_back("AND ID <= (SELECT MAX(ID) FROM JOB WHERE DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?)");
}

// Binds what AddFilters (and AddIdBounds, DateRanges 3) asked for, from
// parameter 1 on.
void BindFilters(TSQLiteDBEx& DB, const THistoryFilter& Filter, int DateRanges = 1) {
    int Index = 1;
    if (Filter.HasPrinter()) DB.SetParamAsInt(Index++, Filter.PrinterID);
    if (Filter.HasDateRange()) {
        for (int I = 0; I < DateRanges; ++I) {
            DB.SetParamAsDate(Index++, Filter.DateFrom);
            SetParamAsDayAfter(DB, Index++, Filter.DateTo);
        }
    }
}

// Runs SQL with the filter's parameters bound, under the database lock, and
// hands each row to ReadRow.
template <class TReadRow>
void SelectRows(TSQLiteDBEx& DB, const std::string& SQL, const THistoryFilter& Filter, int DateRanges,
                TReadRow ReadRow) {
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery(SQL);
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    BindFilters(DB, Filter, DateRanges);
    while (DB.Next()) ReadRow(DB);
    Statement.Free();
}

std::string GroupColumn(int ReportType) {
    switch (ReportType) {
        case rtGroupUsers:
            return "USER_NAME";
        case rtGroupComputers:
            return "COMPUTER_NAME";
        case rtGroupPrinters:
            return "PRINTER_NAME";
        default:
            return "";  // leaves the statement invalid: the database reports it
    }
}

const char* OrderingLine(int SortType) {
    switch (SortType) {
        case stName:
            return "ORDER BY 1 ASC";
        case stJobs:
            return "ORDER BY 2 DESC";
        case stPages:
            return "ORDER BY 5 DESC";
        case stCost:
            return "ORDER BY 6 DESC";
        case stColor:
            return "ORDER BY 3 DESC";
        case stDuplex:
            return "ORDER BY 4 DESC";
        default:
            return nullptr;  // database order
    }
}

// The rows a usage statement sums: the table, the join that names the
// printers, and the filter.
void AddUsageSource(std::vector<std::string>& Lines, const THistoryFilter& Filter, int ReportType,
                    const THistoryOptions& Options) {
    Lines.emplace_back("FROM JOB");
    if (ReportType == rtGroupPrinters) {
        Lines.emplace_back("INNER JOIN PRINTER");
        Lines.emplace_back("ON JOB.PRINTER_ID = PRINTER.ID");
    }
    Lines.push_back(UnfinishedJobsLine(Options));
    AddFilters(Lines, Filter);
}

// What follows the groups: the printers without jobs, the ordering, the limit.
void AddUsageTail(std::vector<std::string>& Lines, const THistoryFilter& Filter, int ReportType, int SortType,
                  const THistoryOptions& Options) {
    Lines.emplace_back("SELECT * FROM CTE");
    if (ReportType == rtGroupPrinters && Options.IncludePrintersNoJobs) {
        // Every printer without a group row, with zeros; not restricted by
        // the printer or date filter.
        Lines.emplace_back("UNION ALL");
        Lines.emplace_back("SELECT PRINTER_NAME, 0, 0, 0, 0, 0 FROM PRINTER");
        Lines.emplace_back("WHERE NOT EXISTS (SELECT * FROM CTE WHERE");
        Lines.emplace_back("CTE.PRINTER_NAME = PRINTER.PRINTER_NAME)");
    }
    if (const char* Ordering = OrderingLine(SortType)) Lines.emplace_back(Ordering);
    Lines.push_back("LIMIT " + std::to_string(Filter.Rows));
}

// One row of a usage statement's result.
void ReadUsageRow(TSQLiteDBEx& DB, TGroupedUsageItemList& List) {
    auto Item = std::make_unique<TGroupedUsageItem>();
    Item->SetGroupField(DB.GetFieldAsString(0));
    Item->SetJobs(DB.GetFieldAsInt(1));
    Item->SetColor(DB.GetFieldAsInt(2));
    Item->SetDuplex(DB.GetFieldAsInt(3));
    Item->SetPages(DB.GetFieldAsInt(4));
    Item->SetCost(TCurrency::FromDouble(DB.GetFieldAsDouble(5)));
    List.Add(std::move(Item));
}

// Sums the filter's rows per group; false when a row needs the GROUP BY
// statement (see TUsageGroups::Add).
bool SumUsageGroups(TSQLiteDBEx& DB, const std::string& SQL, const THistoryFilter& Filter,
                    TUsageGroups& Groups) {
    DB.OpenQuery(SQL);
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    BindFilters(DB, Filter);
    bool Summed = true;
    while (Summed && DB.Next()) Summed = Groups.Add(DB);
    Statement.Free();
    return Summed;
}

// The group texts go in as they are while this lives: an empty one is not a
// null.
class TEmptyStringsKept {
public:
    explicit TEmptyStringsKept(TSQLiteDBEx& DB) : FDB(DB), FWas(DB.NullEmptyStrings()) {
        DB.SetNullEmptyStrings(false);
    }
    ~TEmptyStringsKept() { FDB.SetNullEmptyStrings(FWas); }
    TEmptyStringsKept(const TEmptyStringsKept&) = delete;
    TEmptyStringsKept& operator=(const TEmptyStringsKept&) = delete;

private:
    TSQLiteDBEx& FDB;
    bool FWas;
};

// Writes the groups into the connection's temporary table, in key order. The
// caller empties the table after use; it is emptied here too, in case a
// failed rollback left rows behind.
void StoreUsageGroups(TSQLiteDBEx& DB, const TUsageGroups& Groups) {
    DB.ExecSQL(
        "CREATE TEMP TABLE IF NOT EXISTS USAGE_GROUPS (GROUP_VALUE, JOBS, COLOR, DUPLEX, PAGES, COST);\n"
        "DELETE FROM temp.USAGE_GROUPS");
    DB.OpenQuery("INSERT INTO temp.USAGE_GROUPS VALUES (?, ?, ?, ?, ?, ?)");
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    TEmptyStringsKept EmptyStrings(DB);
    for (const TUsageGroup* Group : Groups.InKeyOrder()) {
        if (Group->KeyIsNull)
            DB.ParamSetNull(1);
        else
            DB.SetParamAsString(1, Group->Key);
        DB.SetParamAsInt64(2, Group->Jobs);
        DB.SetParamAsInt64(3, Group->Color);
        DB.SetParamAsInt64(4, Group->Duplex);
        if (Group->HasPages)
            DB.SetParamAsInt64(5, Group->Pages);
        else
            DB.ParamSetNull(5);
        if (!Group->HasCost)
            DB.ParamSetNull(6);
        else if (Group->CostIsReal)
            DB.SetParamAsDouble(6, Group->CostReal);
        else
            DB.SetParamAsInt64(6, Group->CostInteger);
        DB.Exec();
    }
    Statement.Free();
}

}  // namespace

bool THistoryFilter::HasPrinter() const { return PrinterID != AllPrinters; }

bool THistoryFilter::HasDateRange() const { return std::trunc(DateFrom) != 0 && std::trunc(DateTo) != 0; }

std::string BuildHistorySQL(const THistoryFilter& Filter, const THistoryOptions& Options) {
    std::vector<std::string> Lines{
        "SELECT ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME,",
        "DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, JOB_COLOR, JOB_DUPLEX,",
        "PAGE_WIDTH, PAGE_HEIGHT, JOB_COST, PRINTER_ID",
        "FROM JOB",
        UnfinishedJobsLine(Options),
    };
    AddFilters(Lines, Filter);
    if (HasIdBounds(Filter)) AddIdBounds(Lines);
    Lines.push_back("ORDER BY ID DESC LIMIT " + std::to_string(Filter.Rows));
    return JoinLines(Lines);
}

std::string BuildGroupedUsageSQL(const THistoryFilter& Filter, int ReportType, int SortType,
                                 const THistoryOptions& Options) {
    std::vector<std::string> Lines{
        "WITH CTE AS (",
        "SELECT " + GroupColumn(ReportType) + ",",
        "COUNT(*) AS JOBS,",
        "SUM(COALESCE(JOB_COLOR, 0)),",
        "SUM(COALESCE(JOB_DUPLEX, 0)),",
        "SUM(PAGE_COUNT * PAGE_COPIES) AS PAGES,",
        "SUM(JOB_COST) AS COST",
    };
    AddUsageSource(Lines, Filter, ReportType, Options);
    Lines.emplace_back("GROUP BY 1");
    Lines.emplace_back(")");
    AddUsageTail(Lines, Filter, ReportType, SortType, Options);
    return JoinLines(Lines);
}

std::string BuildUsageRowsSQL(const THistoryFilter& Filter, int ReportType, const THistoryOptions& Options) {
    std::vector<std::string> Lines{
        "SELECT " + GroupColumn(ReportType) + ",",
        "COALESCE(JOB_COLOR, 0), COALESCE(JOB_DUPLEX, 0), PAGE_COUNT * PAGE_COPIES, JOB_COST",
    };
    AddUsageSource(Lines, Filter, ReportType, Options);
    return JoinLines(Lines);
}

std::string BuildUsageFromGroupsSQL(const THistoryFilter& Filter, int ReportType, int SortType,
                                    const THistoryOptions& Options) {
    std::vector<std::string> Lines{
        "WITH CTE(" + GroupColumn(ReportType) + ", JOBS, COLOR, DUPLEX, PAGES, COST) AS (",
        "SELECT GROUP_VALUE, JOBS, COLOR, DUPLEX, PAGES, COST FROM temp.USAGE_GROUPS ORDER BY ROWID",
        ")",
    };
    AddUsageTail(Lines, Filter, ReportType, SortType, Options);
    return JoinLines(Lines);
}

void SelectHistoryFrom(TSQLiteDBEx& DB, const THistoryOptions& Options, const THistoryFilter& Filter,
                       TBaseHistoryList& List) {
    List.Clear();
    SelectRows(DB, BuildHistorySQL(Filter, Options), Filter, HasIdBounds(Filter) ? 3 : 1,
               [&List](TSQLiteDBEx& DB) { ReadHistoryRow(DB, List); });
}

void ReadHistoryRow(TSQLiteDBEx& DB, TBaseHistoryList& List) {
    auto Item = std::make_unique<TBaseHistoryItem>();
    Item->SetID(DB.GetFieldAsInt(0));
    Item->SetUserName(DB.GetFieldAsString(1));
    Item->SetCompName(DB.GetFieldAsString(2));
    Item->SetDocumentTitle(DB.GetFieldAsString(3));
    Item->SetPrintDate(DB.GetFieldAsDateTime(4));
    Item->SetPageCount(DB.GetFieldAsInt(5));
    Item->SetCopies(DB.GetFieldAsInt(6));
    Item->SetColor(DB.GetFieldAsBool(7));
    Item->SetDuplex(DB.GetFieldAsBool(8));
    Item->SetPageWidth(DB.GetFieldAsInt(9));
    Item->SetPageHeight(DB.GetFieldAsInt(10));
    Item->SetCost(TCurrency::FromDouble(DB.GetFieldAsDouble(11)));
    Item->SetPrinterID(DB.GetFieldAsInt(12));
    List.Add(std::move(Item));
}

void SelectGroupedUsageFrom(TSQLiteDBEx& DB, const THistoryOptions& Options, const THistoryFilter& Filter,
                            int ReportType, int SortType, TGroupedUsageItemList& List) {
    List.Clear();
    TLockGuard<TSQLiteDBEx> Lock(DB);
    auto WithGroupBy = [&] {
        SelectRows(DB, BuildGroupedUsageSQL(Filter, ReportType, SortType, Options), Filter, 1,
                   [&List](TSQLiteDBEx& DB) { ReadUsageRow(DB, List); });
    };
    // Without a group column the statement is refused by the database, as
    // the GROUP BY form is.
    if (GroupColumn(ReportType).empty()) return WithGroupBy();

    // One snapshot for reading the rows and ordering the groups; a savepoint
    // nests in a transaction the caller may have open.
    DB.ExecSQL("SAVEPOINT USAGE");
    try {
        TUsageGroups Groups;
        if (SumUsageGroups(DB, BuildUsageRowsSQL(Filter, ReportType, Options), Filter, Groups)) {
            StoreUsageGroups(DB, Groups);
            DB.OpenQuery(BuildUsageFromGroupsSQL(Filter, ReportType, SortType, Options));
            TStatementGuard<TSQLiteDBEx> Statement(DB);
            while (DB.Next()) ReadUsageRow(DB, List);
            Statement.Free();
            DB.ExecSQL("DELETE FROM temp.USAGE_GROUPS");
        } else {
            WithGroupBy();
        }
        DB.ExecSQL("RELEASE USAGE");
    } catch (...) {
        List.Clear();
        try {
            DB.ExecSQL("ROLLBACK TO USAGE; RELEASE USAGE");
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

THistoryOptions CurrentHistoryOptions() {
    THistoryOptions Options;
    if (Config) {
        Options.DisplayUnfinishedJobs = Config->DisplayUnfinishedJobs;
        Options.IncludePrintersNoJobs = Config->IncludePrintersNoJobs;
    }
    return Options;
}

void SelectHistory(int PrinterID, int Rows, TDateTime DateFrom, TDateTime DateTo, TBaseHistoryList& List) {
    SelectHistoryFrom(ServiceDatabase(), CurrentHistoryOptions(), {PrinterID, Rows, DateFrom, DateTo}, List);
}

void SelectGroupedUsage(int PrinterID, int Rows, TDateTime DateFrom, TDateTime DateTo, TReportType ReportType,
                        TSortType SortType, TGroupedUsageItemList& List) {
    SelectGroupedUsageFrom(ServiceDatabase(), CurrentHistoryOptions(), {PrinterID, Rows, DateFrom, DateTo},
                           ReportType, SortType, List);
}

std::vector<TEventRecord> SelectEventLog(TSQLiteDBEx& DB) {
    std::vector<TEventRecord> Events;
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery("SELECT ID, MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE FROM EVENT ORDER BY ID DESC");
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    while (DB.Next()) {
        TEventRecord Entry;
        Entry.ID = DB.GetFieldAsInt(0);
        Entry.Text = DB.GetFieldAsString(1);
        Entry.Date = DB.GetFieldAsDateTime(2);
        Entry.Type = DB.GetFieldAsInt(3);
        Events.push_back(std::move(Entry));
    }
    Statement.Free();
    return Events;
}

void ClearEventLog(TSQLiteDBEx& DB) {
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.ExecSQL("DELETE FROM EVENT");
}

int CleanupJobs(TSQLiteDBEx& DB, int PrinterID, TDateTime Date) {
    // Every job up to and including Date's day: stored texts below the day after
    // (a range the date indexes serve, as for the history's filter).
    std::vector<std::string> Lines{"DELETE FROM JOB WHERE DOCUMENT_DATE < ?"};
    if (PrinterID != AllPrinters) Lines.push_back("AND PRINTER_ID = " + std::to_string(PrinterID));
    TLockGuard<TSQLiteDBEx> Lock(DB);
    RunStatement(DB, JoinLines(Lines), [&] { SetParamAsDayAfter(DB, 1, Date); });
    return DB.RowsAffected();
}

std::optional<TDeletedJob> DeleteJob(TSQLiteDBEx& DB, int ID) {
    TLockGuard<TSQLiteDBEx> Lock(DB);
    std::optional<TDeletedJob> Job;
    DB.OpenQuery(
        "SELECT J.USER_NAME, J.COMPUTER_NAME, J.DOCUMENT_NAME, J.DOCUMENT_DATE, P.PRINTER_NAME\n"
        "FROM JOB J LEFT JOIN PRINTER P ON P.ID = J.PRINTER_ID WHERE J.ID = ?");
    {
        TStatementGuard<TSQLiteDBEx> Statement(DB);
        DB.SetParamAsInt(1, ID);
        if (DB.Next()) {
            Job.emplace();
            Job->UserName = DB.GetFieldAsString(0);
            Job->CompName = DB.GetFieldAsString(1);
            Job->DocumentTitle = DB.GetFieldAsString(2);
            Job->Date = DB.GetFieldIsNull(3) ? 0 : DB.GetFieldAsDateTime(3);
            Job->PrinterName = DB.GetFieldAsString(4);
        }
        Statement.Free();
    }
    if (!Job) return Job;
    RunStatement(DB, "DELETE FROM JOB WHERE ID = ?", [&] { DB.SetParamAsInt(1, ID); });
    return Job;
}

std::string PrinterRowName(TSQLiteDBEx& DB, int PrinterID) {
    TLockGuard<TSQLiteDBEx> Lock(DB);
    std::string Name;
    DB.OpenQuery("SELECT PRINTER_NAME FROM PRINTER WHERE ID = ?");
    TStatementGuard<TSQLiteDBEx> Statement(DB);
    DB.SetParamAsInt(1, PrinterID);
    if (DB.Next()) Name = DB.GetFieldAsString(0);
    Statement.Free();
    return Name;
}
