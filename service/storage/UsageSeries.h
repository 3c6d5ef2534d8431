#pragma once
// The usage series: the jobs of a date range summed per period (or per hour
// of the day, per day of the week), unsplit or split by printer, user or
// computer into the largest series and "Others". The range's rows are read
// once, through the date indexes, and summed in memory; dates are the stored
// local-time texts, so a period is what the clock on the wall said.
#include <cstdint>
#include <string>
#include <unordered_map>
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

// What the jobs of one series add up to in one period (see TUsagePointRecord).
struct TSeriesSums {
    int64_t Jobs = 0;
    int64_t Pages = 0;
    int64_t Sheets = 0;
    int64_t ColorPages = 0;
    int64_t DuplexJobs = 0;
    int64_t SavedSheets = 0;
    double Cost = 0;

    void Add(const TSeriesSums& Other) {
        Jobs += Other.Jobs;
        Pages += Other.Pages;
        Sheets += Other.Sheets;
        ColorPages += Other.ColorPages;
        DuplexJobs += Other.DuplexJobs;
        SavedSheets += Other.SavedSheets;
        Cost += Other.Cost;
    }
};

// The sums of each series in each period, by SeriesKey; only what has jobs.
using TSeriesSumMap = std::unordered_map<uint64_t, TSeriesSums>;
inline uint64_t SeriesKey(int32_t Series, int32_t Period) {
    return static_cast<uint64_t>(Series) << 32 | static_cast<uint32_t>(Period);
}

// The reply from the sums of a checked request: the series (indexes into
// SeriesNames) ranked by pages over the range, the largest first, ties by
// name; the top Request.Top named, the rest in "Others" (unsplit: every
// name); every period for every series shown. Refuses more than
// MaxSeriesPoints points. The local and the site-wide series share it.
std::vector<TUsagePointRecord> RankUsageSeries(const TUsageSeriesRequest& Request,
                                               const TSeriesPeriods& Periods,
                                               const std::vector<std::string>& SeriesNames,
                                               const TSeriesSumMap& Sums);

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
