#pragma once
// The records of the site-wide views: the jobs of every print server that
// ships to the central store, described like those of CommonRecords.h and
// walked by the same walkers. The grouped usage of the site comes back as
// TUsageRecords ("item" elements), printers named "server/printer".
#include <cstdint>
#include <string>

#include "CommonRecords.h"

// Which rows of the site: the local requests' filter, and a server (its
// ServerID; empty: every server). A printer identifier is a server's own, so
// the printer filter applies only together with a server; AllPrinters or 0
// (a request without printer_id) is every printer.
//   Type, Sort  as in the grouped-usage request (rtGroupUsers ..., stName ...);
//               users and computers are matched by name across the servers
struct TSiteRequest {
    std::string ServerID;
    int32_t PrinterID = AllPrinters;
    int32_t Rows = -1;
    int32_t Type = 0;
    int32_t Sort = 0;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool operator==(const TSiteRequest&) const = default;
};
inline constexpr TRecordFields<TSiteRequest, 7> SiteRequestFields{{
    {"server_id", &TSiteRequest::ServerID},
    {"printer_id", &TSiteRequest::PrinterID},
    {"rows", &TSiteRequest::Rows},
    {"type", &TSiteRequest::Type},
    {"sort", &TSiteRequest::Sort},
    {"date_from", &TSiteRequest::DateFrom},
    {"date_to", &TSiteRequest::DateTo},
}};

// One job of the site history ("job" elements): the history record's fields,
// then the server it was printed on and its printer named "server/printer".
// ID is the job's number on its own server.
struct TSiteHistoryRecord : THistoryRecord {
    std::string ServerID;
    std::string ServerName;
    std::string PrinterName;
    bool operator==(const TSiteHistoryRecord&) const = default;
};
inline constexpr TRecordFields<TSiteHistoryRecord, 16> SiteHistoryFields =
    ExtendedFields<TSiteHistoryRecord>(HistoryFields, TRecordFields<TSiteHistoryRecord, 3>{{
                                                          {"server_id", &TSiteHistoryRecord::ServerID},
                                                          {"server", &TSiteHistoryRecord::ServerName},
                                                          {"printer", &TSiteHistoryRecord::PrinterName},
                                                      }});
inline constexpr const char* SiteHistoryElement = "job";
