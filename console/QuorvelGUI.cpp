// The console program: the application, the install lock and the main window.
#include <QApplication>

#include "Application.h"

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    return RunConsole(App);
}
