// The service's settings: the intercom port is the service object's, the rest
// the process-wide Config's; both go to and come from the CONFIG table together.
#include "CentralSettings.h"
#include "Database.h"
#include "ProcessObjects.h"
#include "Service.h"
#include "Settings.h"
#include "SettingsStore.h"

void TQuorvelService::LoadSettings() {
    const TServiceSettings Settings = LoadServiceSettings(ServiceDatabase());
    IntercomPort = Settings.IntercomPort;
    Config->SetConfig(Settings.Config);
}

void TQuorvelService::SaveSettings() { StoreSettings(Config->GetConfig()); }

void TQuorvelService::StoreSettings(const TServiceConfig& Values) {
    TServiceSettings Settings;
    Settings.IntercomPort = IntercomPort;
    Settings.Config = Values;
    SaveServiceSettings(ServiceDatabase(), Settings);
}

void TQuorvelService::EnsureServerID() {
    TServiceConfig Values = Config->GetConfig();
    if (!Values.ServerID.empty()) return;
    // Made once, at the first start, and kept: the central store knows this
    // service's rows by it. A copied database copies it too, which the
    // central store refuses while both run.
    Values.ServerID = NewServerID();
    StoreSettings(Values);
    Config->SetConfig(Values);
}
