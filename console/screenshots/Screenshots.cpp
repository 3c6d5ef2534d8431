// Draws the console's windows into PNG files for the manual: the main window
// with a pane on the Queue tab, the Window menu open, the connect dialog, the
// add-printer dialog, job properties and the About box; the History tab with
// the filter panel open and totals shown, the Users tab sorted by cost and
// the Visible Columns menu; the three managers with a few items, their
// add/edit and More dialogs, the three tabs of the options dialog, the
// charging and database-maintenance dialogs and the event-log viewer.
//   quorvel_console_screenshots PORT PRINTER OUTDIR
// The service is reached as "localhost" on PORT, so no port shows.
//   quorvel_console_screenshots --compare DIR COMMITTED
// compares the pictures of DIR with those of the same name in COMMITTED,
// pixel by pixel, and lists the ones that differ or are missing.
// Runs on any Qt platform (scripts/screenshots uses "offscreen").
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "AboutDialogForm.h"
#include "AddPrinterForm.h"
#include "Application.h"
#include "ChargingDialogForm.h"
#include "ConnectDialogForm.h"
#include "DatabaseCleanupForm.h"
#include "DocumentPropertiesForm.h"
#include "EditDialogForms.h"
#include "EventLogViewForm.h"
#include "HistoryViews.h"
#include "MainForm.h"
#include "ManagerForms.h"
#include "ManualViewer.h"
#include "OptionsDialogForm.h"
#include "PrinterModel.h"
#include "QueueModel.h"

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

// Calls the action with the next modal dialog of class T once it shows.
template <class T>
void OnNextDialog(std::function<void(T*)> AAction) {
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, AAction] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        QApplication::processEvents();
        AAction(dialog);
    });
    timer->start();
}

// A manager with its items, then its add/edit dialog on the first item and
// that dialog's More dialog when it has one.
template <class TManager, class TDialog, class TMore>
void GrabManager(TPaneForm& APane, TPaneCommand ACommand, const char* AName, bool& AOk) {
    OnNextDialog<TManager>([&APane, AName, &AOk](TManager* m) {
        AOk = Save(m->grab(), (std::string(AName) + "-manager").c_str()) && AOk;
        m->SelectRow(0);
        OnNextDialog<TDialog>([AName, &AOk](TDialog* d) {
            AOk = Save(d->grab(), (std::string(AName) + "-dialog").c_str()) && AOk;
            if constexpr (!std::is_same_v<TMore, void>) {
                GrabNextDialog<TMore>((std::string(AName) + "-more").c_str(), AOk);
                d->ShowMore();
            }
            d->reject();
        });
        m->ActionModify->trigger();
        m->reject();
    });
    APane.CommandAction(ACommand)->trigger();
}

void WaitFor(const std::function<bool()>& ACondition, int AMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!ACondition() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Compares every picture of ADrawn with the one of the same name in
// ACommitted; 0 when all are equal and none is missing on either side.
int ComparePictures(const QString& ADrawn, const QString& ACommitted) {
    int Different = 0;
    QStringList Names = QDir(ADrawn).entryList({"*.png"}, QDir::Files, QDir::Name);
    for (const QString& Name : QDir(ACommitted).entryList({"*.png"}, QDir::Files, QDir::Name))
        if (!Names.contains(Name)) Names << Name;
    for (const QString& Name : Names) {
        const QImage Drawn(ADrawn + "/" + Name), Committed(ACommitted + "/" + Name);
        QString Why;
        if (Drawn.isNull() || Committed.isNull()) {
            Why = Drawn.isNull() ? "not drawn any more" : "not committed";
        } else if (Drawn.size() != Committed.size()) {
            Why = QString("size %1x%2, committed %3x%4")
                      .arg(Drawn.width())
                      .arg(Drawn.height())
                      .arg(Committed.width())
                      .arg(Committed.height());
        } else {
            const QImage A = Drawn.convertToFormat(QImage::Format_ARGB32);
            const QImage B = Committed.convertToFormat(QImage::Format_ARGB32);
            int Pixels = 0;
            for (int Y = 0; Y < A.height(); ++Y)
                for (int X = 0; X < A.width(); ++X)
                    if (A.pixel(X, Y) != B.pixel(X, Y)) ++Pixels;
            if (Pixels) Why = QString("%1 pixels differ").arg(Pixels);
        }
        if (Why.isEmpty()) continue;
        ++Different;
        std::printf("%s: %s\n", qPrintable(Name), qPrintable(Why));
    }
    return Different == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 4 && QString(argv[1]) == "--compare") return ComparePictures(argv[2], argv[3]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT PRINTER OUTDIR | --compare DIR COMMITTED\n", argv[0]);
        return 2;
    }
    // "localhost" on the service's port: the default port of this run.
    const std::string host = "localhost";
    const QString printer = argv[2];
    OutDir = argv[3];
    QDir().mkpath(OutDir);
    // Private settings: the user's own stay untouched.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
        s.setValue("MainWindow/Servers", "");
        s.setValue("MainWindow/MRUServers", "localhost,printserver.example.org");
    }
    bool ok = true;
    // The windows are drawn step by step: each request is answered before the next step.
    TServerSession::SetAnswerBeforeReturn(true);
    TPaneSetup Setup = ConsolePaneSetup();
    Setup.Options.DefaultPort = static_cast<uint16_t>(QString(argv[1]).toUInt());
    TMainForm window(std::move(Setup), CreateNoKeyringStore());
    window.setGeometry(40, 40, 1000, 640);
    window.show();
    window.OpenConnection({host, "", printer.toStdString(), true});
    TPaneForm* pane = window.ActivePane();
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
    for (int c = 0; c < TQueueModel::ColumnCount; ++c) pane->QueueView()->resizeColumnToContents(c);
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
    std::vector<std::string> mru{"localhost", "printserver.example.org"};
    TConnParams params{"localhost", "", "", false};
    TConnectDialogForm::Execute(&window, mru, params);

    // A queue of the print server not monitored yet, chosen.
    OnNextDialog<TAddPrinterForm>([&ok](TAddPrinterForm* d) {
        if (d->List()->count() > 0) d->List()->setCurrentRow(0);
        QApplication::processEvents();
        if (d->List()->count() == 0) std::fprintf(stderr, "no queue to add\n");
        ok = d->List()->count() > 0 && Save(d->grab(), "add-printer") && ok;
        d->reject();
    });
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
    pane->CommandAction(pcShowTotals)->trigger();
    pane->CommandAction(pcFilter)->trigger();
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
    pane->CommandAction(pcFilter)->trigger();  // closes the panel again

    // The Users tab sorted by cost, most expensive first.
    pane->Tabs()->setCurrentIndex(2);
    QHeaderView* header = views.UsageView(ukUsers)->horizontalHeader();
    emit header->sectionClicked(ucCost);
    emit header->sectionClicked(ucCost);
    WaitFor([] { return false; }, 300);
    ok = Save(window.grab(), "users-by-cost") && ok;

    // A few reports, alerts and schedules for the managers.
    TServerSession& session = pane->Session();
    const auto addReport = [&](const std::string& AName, TReportType AType, TReportPeriod APeriod) {
        TConsoleReportItem report;
        report.SetItemName(AName);
        report.SetReportType(AType);
        report.SetReportPeriod(APeriod);
        report.SetSortType(stPages);
        report.SetRowsLimit(rlTen);
        report.SetPrinterID(-1);
        session.AddReport(report, {});
    };
    addReport("Pages by user this month", rtGroupUsers, rpThisMonth);
    addReport("Every job last month", rtDetailed, rpLastMonth);
    addReport("Costs by printer", rtGroupPrinters, rpThisYear);
    const auto addAlert = [&](const std::string& AName, TAlertType AType, const std::string& AValue,
                              TAlertAction AAction, const std::string& ATarget) {
        TConsoleAlertItem alert;
        alert.SetItemName(AName);
        alert.SetAlertType(AType);
        alert.SetAlertValue(AValue);
        alert.SetAlertAction(AAction);
        alert.SetAlertTarget(ATarget);
        alert.SetPrinterID(-1);
        session.AddAlert(alert, {});
    };
    addAlert("Confidential prints", atTitleText, "confidential, salary", aaEmail, "security@example.org");
    addAlert("Huge jobs", atPageCount, "200", aaCancelJob, "");
    addAlert("Stuck jobs", atQueueTime, "900", aaExecApp, "/usr/local/bin/page-helpdesk");
    session.ReportNames([&session](TReportNames Names) {
        const int32_t firstReport = Names.empty() ? 0 : Names.front().second;
        const auto addSchedule = [&](const std::string& AName, TScheduleFrequency AFreq,
                                     TScheduleTargetType AType, TReportFormat AFormat,
                                     const std::string& ATarget) {
            TConsoleScheduleItem schedule;
            schedule.SetItemName(AName);
            schedule.SetFrequency(AFreq);
            schedule.SetTargetType(AType);
            schedule.SetReportFormat(AFormat);
            schedule.SetTargetData(ATarget);
            schedule.SetOffset(dwFri);
            schedule.SetReportID(firstReport);
            session.AddSchedule(schedule, {});
        };
        addSchedule("Monthly mail to accounting", sfMonthly, ttEMail, rfHTML, "accounting@example.org");
        addSchedule("Weekly archive", sfWeekly, ttFile, rfCSV, "/srv/reports/usage-%yyyy%-%mm%-%dd%.csv");
    });
    WaitFor([&session] { return !session.Busy(); }, 10000);

    GrabManager<TReportManagerForm, TCreateReportForm, TCreateReportMoreForm>(*pane, pcReportManager,
                                                                              "report", ok);
    GrabManager<TAlertManagerForm, TCreateAlertForm, void>(*pane, pcAlertManager, "alert", ok);
    GrabManager<TScheduleManagerForm, TCreateScheduleForm, TCreateScheduleMoreForm>(*pane, pcScheduleManager,
                                                                                    "schedule", ok);
    OnNextDialog<TOptionsDialogForm>([&ok](TOptionsDialogForm* d) {
        const char* names[] = {"options-general", "options-view", "options-email"};
        for (int t = 0; t < 3; ++t) {
            d->Tabs()->setCurrentIndex(t);
            QApplication::processEvents();
            ok = Save(d->grab(), names[t]) && ok;
        }
        d->reject();
    });
    pane->CommandAction(pcOptions)->trigger();
    pane->PrinterCombo()->setCurrentIndex(pane->PrinterCombo()->findText(printer));
    pane->RefreshView();
    GrabNextDialog<TChargingDialogForm>("charging", ok);
    pane->ActionPrinterChargingOptions->trigger();
    GrabNextDialog<TDatabaseCleanupForm>("database-maintenance", ok);
    pane->CommandAction(pcDatabaseMaintenance)->trigger();
    GrabNextDialog<TEventLogViewForm>("event-log", ok);
    pane->CommandAction(pcEventLog)->trigger();
    window.close();
    return ok ? 0 : 1;
}
