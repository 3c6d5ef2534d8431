#pragma once
// The usage series of the whole site: the local series (UsageSeries.h) over
// the central store's job table of every server, summed by PostgreSQL per
// period and series. Printers are named "server/printer", since a printer's
// identifier is its server's own; users and computers are matched by name
// across the servers.
#include <functional>
#include <string>
#include <vector>

#include "CommonSeriesRecords.h"
#include "HistoryQueries.h"
#include "UsageSeries.h"

class TCentralConnection;

// The local checks (CheckUsageSeriesRequest), and a printer other than
// AllPrinters refused: one identifier names a different printer on each
// server. EWarningError in plain words.
TSeriesPeriods CheckSiteUsageSeriesRequest(const TUsageSeriesRequest& Request);

// The statement of a checked request: one row per series and period with
// jobs (series name, period index from 0, jobs, pages, sheets, colour pages,
// duplex jobs, cost). Dates go in through Quote, the connection's quoting.
std::string BuildSiteUsageSeriesSQL(const TUsageSeriesRequest& Request, const TSeriesPeriods& Periods,
                                    const THistoryOptions& Options,
                                    const std::function<std::string(const std::string&)>& Quote);

// The series as the local one gives it (every period for every series, the
// top N then "Others"), in one read-only transaction. ECentralError (with
// the server's reason) when the central store cannot answer.
std::vector<TUsagePointRecord> SelectSiteUsageSeries(TCentralConnection& Connection,
                                                     const THistoryOptions& Options,
                                                     const TUsageSeriesRequest& Request);
