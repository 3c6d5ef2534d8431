// The service's settings: the intercom port is the service object's, the rest
// the process-wide Config's; both go to and come from the CONFIG table together.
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
