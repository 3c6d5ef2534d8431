#pragma once
// Program start of the console: application identity, the install lock held
// for the program's life, the main window and the event loop.
#include "PaneSetup.h"

class QApplication;

// Sets up the application and runs it; the program's exit code.
int RunConsole(QApplication& AApp);

// The console's panes: every tab and command, and the reply limits of the
// settings file.
TPaneSetup ConsolePaneSetup();
