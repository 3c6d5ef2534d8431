#include "GUIApplication.h"

#include <QApplication>
#include <QMainWindow>

#include "GUIMessages.h"

int RunConsole(QApplication& AApp) {
    AApp.setApplicationName(ProductName);
    AApp.setApplicationDisplayName(ProductName);
    AApp.setOrganizationName("Veltrane");
    QMainWindow window;
    window.show();
    return AApp.exec();
}
