/*
 * Loads the console's SVG icons from the Qt resource and scales pixel sizes to the primary
 * screen's logical DPI.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

QIcon ConsoleIcon(const QString& AName) { return QIcon(":/icons/" + AName + ".svg"); }

int ScaledImageSize(int ASizeAt96) {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    const double Dpi = Screen ? Screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(std::lround(ASizeAt96 * Dpi / 96.0));
}
