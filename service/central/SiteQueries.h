#pragma once
// The site-wide views over the central store's job table: the history and the
// grouped usage of every server that ships to it, with the local queries'
// filters and sorts (HistoryQueries.h). Rows carry their server; printers are
// named "server/printer", since a printer's identifier is its server's own.
// Users and computers are matched by name across the servers.
#include <functional>
#include <string>
#include <vector>

#include "CommonSiteRecords.h"
#include "HistoryQueries.h"

class TCentralConnection;

// The statements, for the reporting examples and the tests; every value of
// the request is written in as a number or a quoted literal by the caller's
// Quote (the connection's own quoting).
std::string BuildSiteHistorySQL(const TSiteRequest& Request, const THistoryOptions& Options,
                                const std::function<std::string(const std::string&)>& Quote);
std::string BuildSiteUsageSQL(const TSiteRequest& Request, const THistoryOptions& Options,
                              const std::function<std::string(const std::string&)>& Quote);

// The queries, each in one read-only transaction. ECentralError (with the
// server's reason) when the central store cannot answer; EWarningError for a
// request it cannot be (an unknown grouping, a printer without a server).
std::vector<TSiteHistoryRecord> SelectSiteHistory(TCentralConnection& Connection, const TSiteRequest& Request,
                                                  const THistoryOptions& Options);
std::vector<TUsageRecord> SelectSiteGroupedUsage(TCentralConnection& Connection, const TSiteRequest& Request,
                                                 const THistoryOptions& Options);
