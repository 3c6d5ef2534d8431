#pragma once
// Program start of the console: application identity, the install lock held
// for the program's life, the main window and the event loop.
class QApplication;

// Sets up the application and runs it; the program's exit code.
int RunConsole(QApplication& AApp);
