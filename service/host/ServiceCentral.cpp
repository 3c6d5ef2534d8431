// The service's part in the central store: the shipper, started with the
// service when a central store is set and started again when its settings
// change, its status, and the connection the site views ask on.
#include "CentralConnection.h"
#include "CentralOptions.h"
#include "CentralSchema.h"
#include "CentralShipper.h"
#include "CommonCentralRecords.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "Service.h"
#include "Settings.h"

void TQuorvelService::StartCentral() {
    const TServiceConfig Values = Config->GetConfig();
    if (Values.CentralStore.empty() || DatabaseFileName.empty()) return;
    // The shipper connects on its own thread: a central store that is away
    // delays nothing here, and it is reported in the event log from there.
    try {
        CentralShipper = std::make_unique<TCentralShipper>(DatabaseFileName, CentralOptionsFrom(Values));
    } catch (const std::exception& E) {
        // The rows stay queued locally; the next start or settings change tries again.
        if (Logger) Logger->LogErrorFmt("Shipping to the central store could not start: %s", E.what());
    }
}

void TQuorvelService::StopCentral() {
    SiteConnection.reset();
    CentralShipper.reset();
}

void TQuorvelService::RestartCentral() {
    StopCentral();
    StartCentral();
}

TCentralStatusRecord TQuorvelService::CentralStatus() {
    if (CentralShipper) return CentralShipper->Status();
    const TCentralOptions Options = CentralOptionsFrom(Config->GetConfig());
    TCentralStatusRecord Status;
    Status.State = "off";
    Status.ServerID = Options.ServerID;
    Status.ServerName = Options.ServerName;
    return Status;
}

TCentralConnection& TQuorvelService::SiteViews() {
    const TServiceConfig Values = Config->GetConfig();
    if (Values.CentralStore.empty())
        throw EWarningError(
            "This service has no central store: set CentralStore in the Options to see the site's jobs");
    // Kept open between requests (the intercom thread is its only user);
    // opened again after a failure or a change of the settings.
    if (!SiteConnection) {
        auto Connection = std::make_unique<TCentralConnection>(CentralOptionsFrom(Values));
        // A central store no service has shipped to yet answers with no rows;
        // another product's database is refused here as by the shipper.
        EnsureCentralSchema(*Connection);
        SiteConnection = std::move(Connection);
    }
    return *SiteConnection;
}

void TQuorvelService::DropSiteViews() { SiteConnection.reset(); }
