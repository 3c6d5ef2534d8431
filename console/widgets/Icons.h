#pragma once
// The console's pictures: SVGs of its own in the Qt resource, drawn at the
// size the screen's resolution asks for.
#include <QIcon>

// ":/icons/<name>.svg".
QIcon ConsoleIcon(const QString& AName);
// A size given at 96 dots per inch, scaled to the screen's and rounded.
int ScaledImageSize(int ASizeAt96);
