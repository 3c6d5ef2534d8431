// The console program: the application, the install lock and the main window.
#include <QApplication>

#include "Application.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return RunConsole(app);
}
