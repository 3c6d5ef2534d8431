#pragma once
// Running a site-wide query on the service's connection to the central store.
#include "CentralConnection.h"
#include "RunningService.h"
#include "Service.h"

namespace command_handlers {

// Runs Query on the site views' connection (refused clearly without a
// central store); a failed connection is dropped so the next request
// connects again.
template <class TQuery>
auto AskSite(TQuery Query) {
    TQuorvelService& Service = RunningService();
    try {
        return Query(Service.SiteViews());
    } catch (const ECentralError&) {
        Service.DropSiteViews();
        throw;
    }
}

}  // namespace command_handlers
