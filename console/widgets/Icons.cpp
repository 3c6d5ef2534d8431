#include "Icons.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

QIcon ConsoleIcon(const QString& AName) { return QIcon(":/icons/" + AName + ".svg"); }

int ScaledImageSize(int ASizeAt96) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(std::lround(ASizeAt96 * dpi / 96.0));
}
