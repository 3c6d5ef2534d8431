/*
 * Computes the site's usage series. The request is checked, and then one statement has PostgreSQL
 * sum jobs, pages, sheets, colour pages, duplex jobs and cost per series and period index. The
 * resulting rows fill a TSeriesSumMap keyed by series index and period, which RankUsageSeries
 * turns into points. Period indexes are computed in SQL relative to Periods.FirstStart. Series
 * names receive indexes in the order they first appear. With a printer split, the sums are grouped
 * by server identifier and printer name, and an outer query then joins the server table once per
 * group to name each one "server/printer".
 */
#include "SiteUsageSeries.h"

#include <fmt/format.h>

#include <cstdint>
#include <pqxx/pqxx>
#include <unordered_map>

#include "CentralConnection.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "SQLiteDB.h"

namespace {

using TQuote = std::function<std::string(const std::string&)>;

// The index of a job's period, counted from the range's first period, on
// the stored wall-clock time (timestamp without time zone), as locally.
std::string PeriodExpression(const TUsageSeriesRequest& Request, const TSeriesPeriods& Periods,
                             const TQuote& Quote) {
    // Subtracting one date from another in PostgreSQL gives whole days, so a job three days after
    // FirstStart falls in day period 3.
    const std::string First = Quote(DateToSQL(Periods.FirstStart)) + "::date";
    switch (Request.Period) {
        case spDay:
            return "j.document_date::date - " + First;
        case spWeek:
            // date_trunc's weeks start on Monday, as the range's first one.
            return "(date_trunc('week', j.document_date)::date - " + First + ") / 7";
        case spMonth: {
            // Periods are counted in months: for a start in month 11 of year Y and a job in month
            // 2 of Y+1, 12(Y+1)+2 − (12Y+11) gives 3.
            const TDateTimeFields Start = DecodeDateTime(Periods.FirstStart);
            return "extract(year FROM j.document_date)::int * 12 + extract(month FROM j.document_date)::int "
                   "- " +
                   std::to_string(Start.Year * 12 + Start.Month);
        }
        case spHourOfDay:
            return "extract(hour FROM j.document_date)::int";
        // Every other period kind is the ISO day of the week, Monday 1 to Sunday 7, shifted so
        // that it runs from 0 to 6.
        default:
            return "extract(isodow FROM j.document_date)::int - 1";
    }
}

const char* SeriesExpression(int32_t Split) {
    switch (Split) {
        case ssPrinter:
            // This split selects two columns instead of one named "series", so the GROUP BY below
            // uses three positions.
            return "j.server_id, j.printer_name";  // named below
        case ssUser:
            return "COALESCE(j.user_name, '') AS series";
        case ssComputer:
            return "COALESCE(j.computer_name, '') AS series";
        default:
            // With no split, every job falls into one series with an empty name.
            return "''::text AS series";
    }
}

}  // namespace

TSeriesPeriods CheckSiteUsageSeriesRequest(const TUsageSeriesRequest& Request) {
    const TSeriesPeriods Periods = CheckUsageSeriesRequest(Request);
    if (Request.PrinterID != AllPrinters)
        throw EWarningError(
            fmt::format("The site's usage series covers every printer, not printer {}: a printer's ID is "
                        "its own server's (split the series by printer to see each one)",
                        Request.PrinterID));
    return Periods;
}

std::string BuildSiteUsageSeriesSQL(const TUsageSeriesRequest& Request, const TSeriesPeriods& Periods,
                                    const THistoryOptions& Options, const TQuote& Quote) {
    // The local counts (JobSums in UsageSeries.cpp): no copies or no pages
    // adds no pages; a duplex copy takes half its pages in sheets, rounded up.
    const char* Printed = "j.page_count > 0 AND j.page_copies > 0";
    // With a printer split, positions 1, 2 and 3 are server_id, printer_name and period; otherwise
    // they are series and period.
    const bool ByPrinter = Request.Split == ssPrinter;
    // A duplex job of 5 pages and 2 copies adds 10 pages and (5+1)/2×2 = 6 sheets. The cost is
    // coalesced to 0 because the reader converts column 7 without checking for NULL.
    std::string SQL = fmt::format(
        "SELECT {0}, {1} AS period, COUNT(*) AS jobs,\n"
        "SUM(CASE WHEN {2} THEN j.page_count::bigint * j.page_copies ELSE 0 END) AS pages,\n"
        "SUM(CASE WHEN {2} THEN (CASE WHEN j.job_duplex THEN (j.page_count::bigint + 1) / 2 "
        "ELSE j.page_count END) * j.page_copies ELSE 0 END) AS sheets,\n"
        "SUM(CASE WHEN {2} AND j.job_color THEN j.page_count::bigint * j.page_copies ELSE 0 END) "
        "AS color_pages,\n"
        "COUNT(*) FILTER (WHERE j.job_duplex) AS duplex_jobs, COALESCE(SUM(j.job_cost), 0) AS cost\n"
        "FROM job j\n{3}\n"
        "AND j.document_date >= {4}::timestamp AND j.document_date < ({5}::date + 1)::timestamp\n"
        "GROUP BY {6}\n",
        SeriesExpression(Request.Split), PeriodExpression(Request, Periods, Quote), Printed,
        Options.DisplayUnfinishedJobs ? "WHERE j.page_count >= 0" : "WHERE j.page_count > 0",
        Quote(DateToSQL(Request.DateFrom)), Quote(DateToSQL(Request.DateTo)), ByPrinter ? "1, 2, 3" : "1, 2");
    if (!ByPrinter) return SQL;
    // Printers by "server/printer", named once per server and printer
    // rather than joined to every job row.
    return "SELECT s.name || '/' || COALESCE(g.printer_name, ''), g.period, g.jobs, g.pages, g.sheets,\n"
           "g.color_pages, g.duplex_jobs, g.cost\nFROM (\n" +
           SQL + ") AS g JOIN server s ON s.server_id = g.server_id\n";
}

std::vector<TUsagePointRecord> SelectSiteUsageSeries(TCentralConnection& Connection,
                                                     const THistoryOptions& Options,
                                                     const TUsageSeriesRequest& Request) {
    const TSeriesPeriods Periods = CheckSiteUsageSeriesRequest(Request);
    std::vector<std::string> Names;
    std::unordered_map<std::string, int32_t> ByName;
    const auto SeriesIndex = [&](const std::string& Name) {
        // emplace keeps the first index when a name repeats, so Names gains each distinct name
        // only once.
        const auto [Found, Added] = ByName.emplace(Name, static_cast<int32_t>(Names.size()));
        if (Added) Names.push_back(Name);
        return Found->second;
    };
    // The single unsplit series is registered as index 0 before the query, so it exists even when
    // no job matches.
    if (Request.Split == ssNone) SeriesIndex("");

    TSeriesSumMap Sums;
    try {
        pqxx::read_transaction Work(Connection.Raw());
        const TQuote Quote = [&Work](const std::string& Text) { return Work.quote(Text); };
        const pqxx::result Rows = Work.exec(BuildSiteUsageSeriesSQL(Request, Periods, Options, Quote));
        Work.commit();
        for (const pqxx::row& Row : Rows) {
            const auto Period = Row[1].as<int64_t>();
            // Only period indexes from 0 to Count−1 reach the map; rows outside that range are
            // dropped.
            if (Period < 0 || Period >= Periods.Count) continue;
            TSeriesSums Cell;
            Cell.Jobs = Row[2].as<int64_t>();
            Cell.Pages = Row[3].as<int64_t>();
            Cell.Sheets = Row[4].as<int64_t>();
            // From the earlier example, 10 pages minus 6 sheets gives 4 saved sheets.
            Cell.SavedSheets = Cell.Pages - Cell.Sheets;
            Cell.ColorPages = Row[5].as<int64_t>();
            Cell.DuplexJobs = Row[6].as<int64_t>();
            Cell.Cost = Row[7].as<double>();
            // Two printers of one name on a server, or two servers of one
            // name, are one series, as the site views show them.
            const int32_t Series = SeriesIndex(Row[0].is_null() ? std::string() : Row[0].as<std::string>());
            // Add accumulates into the cell, so rows whose names merge into one series are summed
            // together.
            Sums[SeriesKey(Series, static_cast<int32_t>(Period))].Add(Cell);
        }
    } catch (const pqxx::failure& E) {
        throw ECentralError(std::string("The central store could not answer: ") + E.what());
    }
    return RankUsageSeries(Request, Periods, Names, Sums);
}
