/*
 * Builds and runs the two site-wide statements over the central store's job table joined to its
 * server table: a job history, and a usage grouped by user, computer or printer. Both statements
 * take their WHERE lines from Filters and their row cap from Limit; the usage statement wraps its
 * GROUP BY in a subquery so that Ordering can sort on output positions and on group_value.
 * SelectSiteHistory and SelectSiteGroupedUsage hand a builder and a row reader to Query, which
 * supplies the transaction's quoting and runs the text in one read-only transaction. The readers
 * turn NULL columns into defaults through Field and DateField.
 */
#include "SiteQueries.h"

#include <cmath>
#include <functional>
#include <pqxx/pqxx>

#include "CentralConnection.h"
#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "SQLiteDB.h"

namespace {

using TQuote = std::function<std::string(const std::string&)>;

// The exclusive upper bound of a range ending on Day: the next day's date.
std::string DayAfter(TDateTime Day) {
    // Only the date part is re-encoded, so the time of day is dropped: a DateTo of the 5th at
    // 14:30 gives the 6th, and the "<" bound then takes in every job of the 5th.
    const TDateTimeFields Fields = DecodeDateTime(Day);
    return DateToSQL(EncodeDate(Fields.Year, Fields.Month, Fields.Day) + 1);
}

// Both ends need a nonzero date part; if either is zero, no date condition is added and jobs of
// every date are shown.
bool HasDateRange(const TSiteRequest& Request) {
    return std::trunc(Request.DateFrom) != 0 && std::trunc(Request.DateTo) != 0;
}

// The filter lines shared by both views, after "FROM job j JOIN server s".
std::string Filters(const TSiteRequest& Request, const THistoryOptions& Options, const TQuote& Quote) {
    // Printer identifiers start at 1: AllPrinters, or a request without one
    // (0), means every printer.
    const bool OnePrinter = Request.PrinterID > 0;
    // Printer identifiers belong to their server, so a printer number without a server would match
    // a different printer on each server.
    if (OnePrinter && Request.ServerID.empty())
        throw EWarningError("A printer of the site is chosen with its server");
    // DisplayUnfinishedJobs widens the base condition to admit rows with zero pages; rows with a
    // negative page count are never shown.
    std::string SQL =
        Options.DisplayUnfinishedJobs ? "WHERE j.page_count >= 0\n" : "WHERE j.page_count > 0\n";
    // The server identifier is compared as text, so the request's string needs no cast and goes in
    // as a quoted literal.
    if (!Request.ServerID.empty()) SQL += "AND j.server_id::text = " + Quote(Request.ServerID) + "\n";
    if (OnePrinter) SQL += "AND j.printer_id = " + std::to_string(Request.PrinterID) + "\n";
    // This is a half-open range: the lower bound is inclusive, and the upper bound is the day
    // after DateTo, exclusive.
    if (HasDateRange(Request))
        SQL += "AND j.document_date >= " + Quote(DateToSQL(Request.DateFrom)) +
               "::timestamp AND j.document_date < " + Quote(DayAfter(Request.DateTo)) + "::timestamp\n";
    return SQL;
}

// A negative Rows means no cap, while 0 gives "LIMIT 0" and so returns no rows.
std::string Limit(int32_t Rows) { return Rows < 0 ? std::string() : "LIMIT " + std::to_string(Rows) + "\n"; }

std::string GroupExpression(int ReportType) {
    switch (ReportType) {
        case rtGroupUsers:
            return "j.user_name";
        case rtGroupComputers:
            return "j.computer_name";
        case rtGroupPrinters:
            // A job with a NULL printer name is grouped as "server/".
            return "s.name || '/' || COALESCE(j.printer_name, '')";
        default:
            // Any other report type is refused before a statement is sent.
            throw EWarningError("The site's usage is grouped by user, computer or printer, not by " +
                                std::to_string(ReportType));
    }
}

// The local sorts; names in byte order, as SQLite compares texts, and ties
// in name order so the answer does not depend on the plan.
std::string Ordering(int SortType) {
    // The positions refer to the usage subquery's columns: 2 jobs, 3 colour, 4 duplex, 5 pages, 6
    // cost. An unknown sort adds no ORDER BY, so the rows come in whatever order PostgreSQL
    // returns them.
    const std::string Name = "group_value COLLATE \"C\"";
    switch (SortType) {
        case stName:
            return "ORDER BY " + Name + " ASC\n";
        case stJobs:
            return "ORDER BY 2 DESC, " + Name + "\n";
        case stPages:
            return "ORDER BY 5 DESC, " + Name + "\n";
        case stCost:
            return "ORDER BY 6 DESC, " + Name + "\n";
        case stColor:
            return "ORDER BY 3 DESC, " + Name + "\n";
        case stDuplex:
            return "ORDER BY 4 DESC, " + Name + "\n";
        default:
            return "";
    }
}

template <class TValue>
TValue Field(const pqxx::field& Field, TValue Default) {
    return Field.is_null() ? Default : Field.as<TValue>();
}

TDateTime DateField(const pqxx::field& Field) {
    // The history statement formats the date as ISO text without a zone, which is parsed here; a
    // NULL date becomes 0.
    return Field.is_null() ? TDateTime(0) : ISOTextToDateTime(Field.as<std::string>());
}

// Runs SQL in a read-only transaction; a failure of the central store
// becomes ECentralError with its reason.
template <class TRead>
void Query(TCentralConnection& Connection, const std::function<std::string(const TQuote&)>& Build,
           TRead Read) {
    // An EWarningError thrown by Build, for example from Filters, is not a pqxx::failure, so it
    // passes through unchanged. All the rows are read before the commit.
    try {
        pqxx::read_transaction Work(Connection.Raw());
        const TQuote Quote = [&Work](const std::string& Text) { return Work.quote(Text); };
        const pqxx::result Rows = Work.exec(Build(Quote));
        for (const pqxx::row& Row : Rows) Read(Row);
        Work.commit();
    } catch (const pqxx::failure& E) {
        throw ECentralError(std::string("The central store could not answer: ") + E.what());
    }
}

}  // namespace

std::string BuildSiteHistorySQL(const TSiteRequest& Request, const THistoryOptions& Options,
                                const TQuote& Quote) {
    // Rows are sorted newest first; jobs with equal timestamps are ordered by server name and then
    // by descending local_id, so the order across servers stays stable.
    return "SELECT j.local_id, j.user_name, j.computer_name, j.document_name,\n"
           "to_char(j.document_date, 'YYYY-MM-DD\"T\"HH24:MI:SS'), j.page_count, j.page_copies,\n"
           "j.job_color, j.job_duplex, j.page_width, j.page_height, j.job_cost, j.printer_id,\n"
           "j.server_id::text, s.name, s.name || '/' || COALESCE(j.printer_name, '')\n"
           "FROM job j JOIN server s ON s.server_id = j.server_id\n" +
           Filters(Request, Options, Quote) + "ORDER BY j.document_date DESC, s.name, j.local_id DESC\n" +
           Limit(Request.Rows);
}

std::string BuildSiteUsageSQL(const TSiteRequest& Request, const THistoryOptions& Options,
                              const TQuote& Quote) {
    // NULL colour and duplex flags count as 0. Pages are page_count times copies in bigint, so the
    // product does not overflow the column's integer type.
    return "SELECT * FROM (\nSELECT " + GroupExpression(Request.Type) +
           " AS group_value,\n"
           "COUNT(*), SUM(COALESCE(j.job_color::int, 0)), SUM(COALESCE(j.job_duplex::int, 0)),\n"
           "SUM(j.page_count::bigint * j.page_copies), SUM(j.job_cost)\n"
           "FROM job j JOIN server s ON s.server_id = j.server_id\n" +
           Filters(Request, Options, Quote) + "GROUP BY 1\n) AS site_usage\n" + Ordering(Request.Sort) +
           Limit(Request.Rows);
}

std::vector<TSiteHistoryRecord> SelectSiteHistory(TCentralConnection& Connection, const TSiteRequest& Request,
                                                  const THistoryOptions& Options) {
    std::vector<TSiteHistoryRecord> Records;
    Query(
        Connection, [&](const TQuote& Quote) { return BuildSiteHistorySQL(Request, Options, Quote); },
        [&Records](const pqxx::row& Row) {
            TSiteHistoryRecord& Job = Records.emplace_back();
            // local_id is read as a 64-bit value and narrowed to the record's 32 bits.
            Job.ID = static_cast<int32_t>(Field<int64_t>(Row[0], 0));
            Job.UserName = Field<std::string>(Row[1], "");
            Job.CompName = Field<std::string>(Row[2], "");
            Job.DocumentTitle = Field<std::string>(Row[3], "");
            Job.PrintDate = DateField(Row[4]);
            Job.PageCount = Field<int32_t>(Row[5], 0);
            Job.Copies = Field<int32_t>(Row[6], 0);
            Job.Color = Field<bool>(Row[7], false);
            Job.Duplex = Field<bool>(Row[8], false);
            Job.PageWidth = Field<int32_t>(Row[9], 0);
            Job.PageHeight = Field<int32_t>(Row[10], 0);
            // The cost arrives as a double and is converted to TCurrency; a NULL cost becomes 0.
            Job.Cost = TCurrency::FromDouble(Field<double>(Row[11], 0));
            Job.PrinterID = Field<int32_t>(Row[12], 0);
            Job.ServerID = Field<std::string>(Row[13], "");
            Job.ServerName = Field<std::string>(Row[14], "");
            Job.PrinterName = Field<std::string>(Row[15], "");
        });
    return Records;
}

std::vector<TUsageRecord> SelectSiteGroupedUsage(TCentralConnection& Connection, const TSiteRequest& Request,
                                                 const THistoryOptions& Options) {
    std::vector<TUsageRecord> Records;
    Query(
        Connection, [&](const TQuote& Quote) { return BuildSiteUsageSQL(Request, Options, Quote); },
        [&Records](const pqxx::row& Row) {
            TUsageRecord& Group = Records.emplace_back();
            Group.GroupField = Field<std::string>(Row[0], "");
            // COUNT and the SUMs arrive as bigint and are narrowed to 32 bits.
            Group.Jobs = static_cast<int32_t>(Field<int64_t>(Row[1], 0));
            Group.Color = static_cast<int32_t>(Field<int64_t>(Row[2], 0));
            Group.Duplex = static_cast<int32_t>(Field<int64_t>(Row[3], 0));
            Group.Pages = static_cast<int32_t>(Field<int64_t>(Row[4], 0));
            Group.Cost = TCurrency::FromDouble(Field<double>(Row[5], 0));
        });
    return Records;
}
