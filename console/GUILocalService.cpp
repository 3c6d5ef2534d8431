/*
 * Asks systemctl whether a unit is active, waiting up to three seconds. On a timeout it kills the
 * process and reports not running.
 */
#include "GUILocalService.h"

#include <QProcess>

bool IsLocalServiceRunning(const std::string& AUnit) {
    QProcess systemctl;
    systemctl.start("systemctl", {"is-active", "--quiet", QString::fromStdString(AUnit)});
    if (!systemctl.waitForFinished(3000)) {
        systemctl.kill();
        systemctl.waitForFinished(1000);
        return false;
    }
    // Only a normal exit with code 0 means active.
    return systemctl.exitStatus() == QProcess::NormalExit && systemctl.exitCode() == 0;
}
