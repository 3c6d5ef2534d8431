// Draws the console's windows into PNG files for the manual: the main window
// with a pane on the Queue tab, the Window menu open, the connect dialog, the
// add-printer dialog, job properties and the About box; the History tab with
// the filter panel open and totals shown, the Users tab sorted by cost and
// the Visible Columns menu.
//   quorvel_console_screenshots HOST:PORT PRINTER OUTDIR
// Runs on any Qt platform (scripts/screenshots uses "offscreen").
#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTableView>
#include <QHeaderView>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "GUIConnectDialog.h"
#include "GUIHelp.h"
#include "GUIHistoryViews.h"
#include "GUIMain.h"
#include "GUIPaneDialogs.h"
#include "GUIPrinterModel.h"
#include "GUIQueueModel.h"

namespace {

QString OutDir;

bool Save(const QPixmap& APixmap, const char* AName) {
    const QString file = OutDir + "/" + AName + ".png";
    const bool ok = APixmap.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Waits for the next modal dialog of class T, draws it and closes it.
template <class T>
void GrabNextDialog(const char* AName, bool& AOk) {
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, AName, &AOk] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        QApplication::processEvents();
        AOk = Save(dialog->grab(), AName) && AOk;
        dialog->reject();
    });
    timer->start();
}

void WaitFor(const std::function<bool()>& ACondition, int AMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!ACondition() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST:PORT PRINTER OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string host = argv[1];
    const QString printer = argv[2];
    OutDir = argv[3];
    QDir().mkpath(OutDir);
    // Private settings: the user's own stay untouched.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
        s.setValue("MainWindow/Servers", "");
        s.setValue("MainWindow/MRUServers", QString::fromStdString("localhost," + host));
    }
    bool ok = true;
    InstallHistoryViews();
    TGUIMainForm window(CreateNoKeyringStore());
    window.setGeometry(40, 40, 1000, 640);
    window.show();
    window.OpenConnection({host, "", printer.toStdString(), true});
    TGUIPaneForm* pane = window.ActivePane();
    WaitFor([&] { return (pane = window.ActivePane()) != nullptr; }, 5000);
    if (!pane) {
        std::fprintf(stderr, "no pane for %s\n", host.c_str());
        return 1;
    }
    pane->Tabs()->setCurrentIndex(1);
    WaitFor([&] { return pane->QueueModel()->rowCount() > 0; }, 10000);
    if (pane->QueueModel()->rowCount() > 0)
        pane->QueueView()->selectionModel()->setCurrentIndex(
            pane->QueueModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (int c = 0; c < TGUIQueueModel::ColumnCount; ++c) pane->QueueView()->resizeColumnToContents(c);
    WaitFor([] { return false; }, 300);
    ok = Save(window.grab(), "main-window") && ok;

    // The Window menu, drawn open over the window.
    for (QAction* a : window.menuBar()->actions()) {
        if (a->text() != "&Window") continue;
        QMenu* menu = a->menu();
        const QPoint at = window.menuBar()->mapTo(&window, window.menuBar()->actionGeometry(a).bottomLeft());
        menu->popup(window.mapToGlobal(at));
        WaitFor([] { return false; }, 200);
        QPixmap picture = window.grab();
        QPainter painter(&picture);
        painter.drawPixmap(at, menu->grab());
        painter.end();
        menu->hide();
        ok = Save(picture, "window-menu") && ok;
    }

    GrabNextDialog<TConnectDialogForm>("connect-dialog", ok);
    std::vector<std::string> mru{host, "localhost"};
    TConnParams params{"localhost", "", "", false};
    TConnectDialogForm::Execute(&window, mru, params);

    GrabNextDialog<TAddPrinterForm>("add-printer", ok);
    pane->ActionPrinterAdd->trigger();

    if (pane->ActionQueueProperties->isEnabled()) {
        GrabNextDialog<TDocumentPropertiesForm>("job-properties", ok);
        pane->ActionQueueProperties->trigger();
    } else {
        std::fprintf(stderr, "no queued job to show\n");
        ok = false;
    }

    GrabNextDialog<TAboutDialogForm>("about", ok);
    window.ActionAbout->trigger();

    // The History tab with totals and the filter panel open.
    THistoryViews& views = THistoryViews::Of(*pane);
    pane->Tabs()->setCurrentIndex(0);
    pane->PluggedActions[pcShowTotals]->trigger();
    pane->PluggedActions[pcFilter]->trigger();
    views.HistoryView()->selectRow(0);
    WaitFor([] { return false; }, 300);
    ok = Save(window.grab(), "history-filter-totals") && ok;

    // The Visible Columns menu, drawn open over the window.
    for (QAction* a : window.menuBar()->actions()) {
        if (a->text() != "&View") continue;
        QMenu* view = a->menu();
        const QPoint at = window.menuBar()->mapTo(&window, window.menuBar()->actionGeometry(a).bottomLeft());
        view->popup(window.mapToGlobal(at));
        WaitFor([] { return false; }, 200);
        QMenu* columns = views.VisibleColumnsMenu();
        const QRect item = view->actionGeometry(columns->menuAction());
        const QPoint sub = at + QPoint(view->width() - 4, item.top());
        QPixmap picture = window.grab();
        QPainter painter(&picture);
        painter.drawPixmap(at, view->grab());
        painter.drawPixmap(sub, columns->grab());
        painter.end();
        view->hide();
        ok = Save(picture, "visible-columns") && ok;
    }
    pane->PluggedActions[pcFilter]->trigger();  // closes the panel again

    // The Users tab sorted by cost, most expensive first.
    pane->Tabs()->setCurrentIndex(2);
    QHeaderView* header = views.UsageView(ukUsers)->horizontalHeader();
    emit header->sectionClicked(ucCost);
    emit header->sectionClicked(ucCost);
    WaitFor([] { return false; }, 300);
    ok = Save(window.grab(), "users-by-cost") && ok;
    window.close();
    return ok ? 0 : 1;
}
