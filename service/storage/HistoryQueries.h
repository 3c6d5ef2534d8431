#pragma once
// The queries over the JOB and EVENT tables: job history, usage grouped by
// user, computer or printer, the event log, and the deletion of old jobs.
// Used by the console commands and, as data providers, by report generation.
//
// Every statement is assembled from fixed text lines; only integers (row
// limits, a printer identifier, a row identifier) are written into the text,
// everything else is bound.
#include <optional>
#include <string>
#include <vector>

#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"

class TSQLiteDBEx;

// Filter inputs shared by history and usage.
struct THistoryFilter {
    int PrinterID = -1;      // AllPrinters (-1): no printer filter
    int Rows = -1;           // the LIMIT; negative: no limit, 0: no rows
    TDateTime DateFrom = 0;  // date part only; the date filter applies only
    TDateTime DateTo = 0;    // when the whole-day parts of both are not 0

    bool HasPrinter() const;
    bool HasDateRange() const;
};

// The two settings that shape the queries.
struct THistoryOptions {
    bool DisplayUnfinishedJobs = false;  // jobs with 0 pages are shown
    bool IncludePrintersNoJobs = false;  // usage by printer lists idle printers
};

// Statement texts (lines joined by line breaks).
std::string BuildHistorySQL(const THistoryFilter& Filter, const THistoryOptions& Options);
// ReportType is a TReportType, SortType a TSortType; other values are taken
// as they come (no group column: a statement the database refuses; no
// ordering line).
std::string BuildGroupedUsageSQL(const THistoryFilter& Filter, int ReportType, int SortType,
                                 const THistoryOptions& Options);
// The grouped usage in two steps, as the service runs it: the rows to sum
// (group value and the four values the GROUP BY statement sums),
// then the same ordering, limit and idle printers over the summed groups,
// read from the connection's temporary table USAGE_GROUPS.
std::string BuildUsageRowsSQL(const THistoryFilter& Filter, int ReportType, const THistoryOptions& Options);
std::string BuildUsageFromGroupsSQL(const THistoryFilter& Filter, int ReportType, int SortType,
                                    const THistoryOptions& Options);

// The queries on a given database with given settings; each holds the
// database lock from start to end, clears List and fills it.
void SelectHistoryFrom(TSQLiteDBEx& DB, const THistoryOptions& Options, const THistoryFilter& Filter,
                       TBaseHistoryList& List);
void SelectGroupedUsageFrom(TSQLiteDBEx& DB, const THistoryOptions& Options, const THistoryFilter& Filter,
                            int ReportType, int SortType, TGroupedUsageItemList& List);
// Adds the current row of DB's open statement, whose columns are those of
// BuildHistorySQL, to List.
void ReadHistoryRow(TSQLiteDBEx& DB, TBaseHistoryList& List);

// The service's queries: the global Database with the current settings.
void SelectHistory(int PrinterID, int Rows, TDateTime DateFrom, TDateTime DateTo, TBaseHistoryList& List);
void SelectGroupedUsage(int PrinterID, int Rows, TDateTime DateFrom, TDateTime DateTo, TReportType ReportType,
                        TSortType SortType, TGroupedUsageItemList& List);
// The current settings as query options.
THistoryOptions CurrentHistoryOptions();

// Every event, newest first.
std::vector<TEventRecord> SelectEventLog(TSQLiteDBEx& DB);
// Deletes every event.
void ClearEventLog(TSQLiteDBEx& DB);
// Deletes the jobs of one printer (or all, for -1) up to and including Date's
// day; the number of jobs deleted.
int CleanupJobs(TSQLiteDBEx& DB, int PrinterID, TDateTime Date);

// A job row as the event log names it when the job is deleted.
struct TDeletedJob {
    std::string UserName;
    std::string CompName;
    std::string DocumentTitle;
    std::string PrinterName;  // empty when the printer is gone
    TDateTime Date = 0;
};
// Deletes one job row; what it held, or nothing when there was no such row.
std::optional<TDeletedJob> DeleteJob(TSQLiteDBEx& DB, int ID);
// The name of a printer row; empty when there is none.
std::string PrinterRowName(TSQLiteDBEx& DB, int PrinterID);
