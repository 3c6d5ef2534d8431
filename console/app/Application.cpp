#include "Application.h"

#include <QApplication>
#include <QSettings>

#include "CommonFormat.h"
#include "ConsoleSettings.h"
#include "Dashboard.h"
#include "HistoryViews.h"
#include "Icons.h"
#include "InstallMutex.h"
#include "MainForm.h"
#include "ManagerCommands.h"
#include "Messages.h"
#include "PaneForm.h"

namespace {

// The reply limits of the settings file ([Connection], in megabytes).
void ReadConnectionLimits(TPaneOptions& Options) {
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    const auto Megabytes = [&Settings](const char* Key, size_t Default) {
        bool Valid = false;
        const qulonglong Value = Settings->value(QString("Connection/") + Key).toULongLong(&Valid);
        return Valid && Value > 0 ? static_cast<size_t>(Value) << 20 : Default;
    };
    Options.MaxReplyBytes = Megabytes("MaxReplyMB", TCommHttpClient::DefaultMaxReplyBytes);
    Options.MaxInflatedBytes = Megabytes("MaxInflatedMB", TCommHttpClient::DefaultMaxInflatedBytes);
}

}  // namespace

int RunConsole(QApplication& AApp) {
    AApp.setApplicationName(SettingsApplication);
    AApp.setOrganizationName(SettingsOrganisation);
    AApp.setApplicationDisplayName(ProductName);
    AApp.setWindowIcon(ConsoleIcon("logo"));
    // Dates and money as the system's regional settings write them; the
    // console's own money display settings are applied over them later.
    SetFormatSettings(ReadLocaleFormatSettings());
    // Held for the program's life: an installer sees a running console.
    TInstallMutex InstallMutex(ProductName);
    TMainForm Window(ConsolePaneSetup());
    Window.ShowAsSaved();
    // "QuorvelGUI HOST[:PORT]" also opens that connection, after the remembered ones.
    const QStringList Args = AApp.arguments();
    if (Args.size() > 1) Window.OpenAtStart({Args[1].toStdString(), "", "", true});
    return AApp.exec();
}

TPaneSetup ConsolePaneSetup() {
    TPaneSetup Setup;
    ReadConnectionLimits(Setup.Options);
    AddHistoryViews(Setup);
    AddDashboard(Setup);
    AddManagerCommands(Setup);
    return Setup;
}
