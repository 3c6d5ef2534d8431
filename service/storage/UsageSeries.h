#pragma once
// The usage series: the jobs of a date range summed per period (or per hour
// of the day, per day of the week), unsplit or split by printer, user or
// computer into the largest series and "Others". The range's rows are read
// once, through the date indexes, and summed in memory; dates are the stored
// local-time texts, so a period is what the clock on the wall said.
#include <cstdint>
#include <vector>

#include "CommonDateTime.h"
#include "CommonSeriesRecords.h"
#include "HistoryQueries.h"

class TSQLiteDBEx;

// The periods of a checked request: how many, and where each one starts.
struct TSeriesPeriods {
    int32_t Count = 0;
    TDateTime FirstStart = 0;  // day, week, month: the first period's first day
};

// Refuses a request the series cannot answer (EWarningError, in plain words):
// no range, a range ending before it starts or longer than 100 years, an
// unknown period or split, Top outside 1..MaxSeriesTop for a split, more
// periods than MaxSeriesPoints. The printer is checked by the query.
TSeriesPeriods CheckUsageSeriesRequest(const TUsageSeriesRequest& Request);

// The series as the reply carries it (see TUsagePointRecord): every period for
// every series, by period then by series, the largest first and "Others"
// last. A split without jobs in the range has no series and so no points.
// Jobs count as the history does (Options.DisplayUnfinishedJobs). Refuses a
// printer that does not exist, and a result of more than MaxSeriesPoints
// points. Holds the database lock from start to end.
std::vector<TUsagePointRecord> SelectUsageSeries(TSQLiteDBEx& DB, const THistoryOptions& Options,
                                                 const TUsageSeriesRequest& Request);

// The paper report's figures: per printer with jobs in the range (by name, in
// name order) the jobs, pages, sheets, what duplex saved, colour and duplex,
// counted as the series counts them. From and To are whole days, both
// included; either 0: all time. PrinterID AllPrinters: every printer.
std::vector<TUsagePointRecord> SelectPaperUsage(TSQLiteDBEx& DB, const THistoryOptions& Options,
                                                int32_t PrinterID, TDateTime From, TDateTime To);
