/*
 * Builds the host's report data sources from the service's own sources, replacing the two
 * site-wide views with lambdas. Each lambda, when a report runs, reads the current settings, opens
 * a connection to the central store, calls EnsureCentralSchema on it and runs one query.
 */
#include "HostReportSources.h"

#include "CentralConnection.h"
#include "CentralOptions.h"
#include "CentralSchema.h"
#include "HistoryQueries.h"
#include "ProcessObjects.h"
#include "Settings.h"
#include "SiteQueries.h"

namespace {

// Runs Query on a fresh connection to the central store; nullopt without one.
template <class TQuery>
auto AskCentralStore(TQuery Query) -> std::optional<decltype(Query(std::declval<TCentralConnection&>()))> {
    // The settings are read on every call, so a central store set or changed later is used by the
    // next report run.
    const TServiceConfig Values = Config->GetConfig();
    if (Values.CentralStore.empty()) return std::nullopt;
    TCentralConnection Connection(CentralOptionsFrom(Values));
    EnsureCentralSchema(Connection);
    return Query(Connection);
}

}  // namespace

TReportDataSources HostReportSources(TMonitoredPrinterList& Printers) {
    TReportDataSources Sources = ServiceReportSources(Printers);
    Sources.GetSiteHistory = [](const TSiteRequest& Request) {
        // Request is captured by reference; this is sound because the inner lambda runs before
        // AskCentralStore returns.
        return AskCentralStore([&](TCentralConnection& Connection) {
            return SelectSiteHistory(Connection, Request, CurrentHistoryOptions());
        });
    };
    Sources.GetSiteGroupedUsage = [](const TSiteRequest& Request) {
        return AskCentralStore([&](TCentralConnection& Connection) {
            return SelectSiteGroupedUsage(Connection, Request, CurrentHistoryOptions());
        });
    };
    return Sources;
}
