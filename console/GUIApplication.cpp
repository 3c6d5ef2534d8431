#include "GUIApplication.h"

#include <QApplication>

#include "CommonFormat.h"
#include "GUIHistoryViews.h"
#include "GUIIcons.h"
#include "GUIInstallMutex.h"
#include "GUIMain.h"
#include "GUIManagers.h"
#include "GUIMessages.h"
#include "GUISettings.h"

int RunConsole(QApplication& AApp) {
    AApp.setApplicationName(SettingsApplication);
    AApp.setOrganizationName(SettingsOrganisation);
    AApp.setApplicationDisplayName(ProductName);
    AApp.setWindowIcon(ConsoleIcon("logo"));
    // Dates and money as the system's regional settings write them; the
    // console's own money display settings are applied over them later.
    SetFormatSettings(ReadLocaleFormatSettings());
    // Held for the program's life: an installer sees a running console.
    TInstallMutex installMutex(ProductName);
    InstallHistoryViews();
    InstallManagers();
    TGUIMainForm window;
    window.ShowAsSaved();
    // "QuorvelGUI HOST[:PORT]" also opens that connection, after the remembered ones.
    const QStringList args = AApp.arguments();
    if (args.size() > 1) window.OpenAtStart({args[1].toStdString(), "", "", true});
    return AApp.exec();
}
