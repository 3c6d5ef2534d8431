// Draws the console's windows into PNG files for the manual: the main window
// with a pane on the Queue tab, the Window menu open, the connect dialog, the
// add-printer dialog, job properties and the About box; the History tab with
// the filter panel open and totals shown, the Users tab sorted by cost and
// the Visible Columns menu; the three managers with a few items, their
// add/edit and More dialogs, the three tabs of the options dialog, the
// charging and database-maintenance dialogs and the event-log viewer; the
// Quota Manager and its dialog, the Accounts window with a ledger, its
// account and adjustment dialogs, Quota Status and Enforce Quotas; the
// central store's options and the Site View; the Dashboard tab over two
// years for all printers, and all its charts.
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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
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
#include "AccountDialogForm.h"
#include "AccountsForm.h"
#include "AddPrinterForm.h"
#include "AdjustBalanceForm.h"
#include "AlertManagerForm.h"
#include "Application.h"
#include "ChargingDialogForm.h"
#include "ConnectDialogForm.h"
#include "CreateAlertForm.h"
#include "CreateQuotaForm.h"
#include "CreateReportForm.h"
#include "CreateReportMoreForm.h"
#include "CreateScheduleForm.h"
#include "CreateScheduleMoreForm.h"
#include "Dashboard.h"
#include "DatabaseCleanupForm.h"
#include "DateFilterPanel.h"
#include "DocumentPropertiesForm.h"
#include "EnforceQuotasForm.h"
#include "EventLogViewForm.h"
#include "HistoryViews.h"
#include "MainForm.h"
#include "ManualViewer.h"
#include "OptionsDialogForm.h"
#include "PrinterModel.h"
#include "QueueModel.h"
#include "QuotaManagerForm.h"
#include "QuotaStatusForm.h"
#include "ReportManagerForm.h"
#include "ScheduleManagerForm.h"
#include "SiteModels.h"
#include "SiteViewForm.h"

namespace {

QString OutDir;

bool Save(const QPixmap& APixmap, const char* AName) {
    const QString File = OutDir + "/" + AName + ".png";
    const bool Ok = APixmap.save(File);
    std::printf("%s %s\n", Ok ? "wrote" : "FAILED", qPrintable(File));
    return Ok;
}

// Waits for the next modal dialog of class T, draws it and closes it.
template <class T>
void GrabNextDialog(const char* AName, bool& AOk) {
    auto* Timer = new QTimer;
    Timer->setInterval(50);
    QObject::connect(Timer, &QTimer::timeout, [Timer, AName, &AOk] {
        auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!Dialog) return;
        Timer->stop();
        Timer->deleteLater();
        QApplication::processEvents();
        AOk = Save(Dialog->grab(), AName) && AOk;
        Dialog->reject();
    });
    Timer->start();
}

// Calls the action with the next modal dialog of class T once it shows.
template <class T>
void OnNextDialog(std::function<void(T*)> AAction) {
    auto* Timer = new QTimer;
    Timer->setInterval(50);
    QObject::connect(Timer, &QTimer::timeout, [Timer, AAction] {
        auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!Dialog) return;
        Timer->stop();
        Timer->deleteLater();
        QApplication::processEvents();
        AAction(Dialog);
    });
    Timer->start();
}

// A manager with its items, then its add/edit dialog on the first item and
// that dialog's More dialog when it has one.
template <class TManager, class TDialog, class TMore>
void GrabManager(TPaneForm& APane, TPaneCommand ACommand, const char* AName, bool& AOk) {
    OnNextDialog<TManager>([&APane, AName, &AOk](TManager* M) {
        AOk = Save(M->grab(), (std::string(AName) + "-manager").c_str()) && AOk;
        M->SelectRow(0);
        OnNextDialog<TDialog>([AName, &AOk](TDialog* D) {
            AOk = Save(D->grab(), (std::string(AName) + "-dialog").c_str()) && AOk;
            if constexpr (!std::is_same_v<TMore, void>) {
                GrabNextDialog<TMore>((std::string(AName) + "-more").c_str(), AOk);
                D->ShowMore();
            }
            D->reject();
        });
        M->ActionModify->trigger();
        M->reject();
    });
    APane.CommandAction(ACommand)->trigger();
}

void WaitFor(const std::function<bool()>& ACondition, int AMs) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!ACondition() && std::chrono::steady_clock::now() < End) {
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
    QApplication App(argc, argv);
    if (argc == 4 && QString(argv[1]) == "--compare") return ComparePictures(argv[2], argv[3]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT PRINTER OUTDIR | --compare DIR COMMITTED\n", argv[0]);
        return 2;
    }
    // "localhost" on the service's port: the default port of this run.
    const std::string Host = "localhost";
    const QString Printer = argv[2];
    OutDir = argv[3];
    QDir().mkpath(OutDir);
    // Private settings: the user's own stay untouched.
    QTemporaryDir Settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Settings.path());
    {
        QSettings S(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
        S.setValue("MainWindow/Servers", "");
        S.setValue("MainWindow/MRUServers", "localhost,printserver.example.org");
    }
    bool Ok = true;
    // The windows are drawn step by step: each request is answered before the next step.
    TServerSession::SetAnswerBeforeReturn(true);
    TPaneSetup Setup = ConsolePaneSetup();
    Setup.Options.DefaultPort = static_cast<uint16_t>(QString(argv[1]).toUInt());
    TMainForm Window(std::move(Setup), CreateNoKeyringStore());
    Window.setGeometry(40, 40, 1000, 640);
    Window.show();
    Window.OpenConnection({Host, "", Printer.toStdString(), true});
    TPaneForm* Pane = Window.ActivePane();
    WaitFor([&] { return (Pane = Window.ActivePane()) != nullptr; }, 5000);
    if (!Pane) {
        std::fprintf(stderr, "no pane for %s\n", Host.c_str());
        return 1;
    }
    Pane->Tabs()->setCurrentIndex(1);
    WaitFor([&] { return Pane->QueueModel()->rowCount() > 0; }, 10000);
    if (Pane->QueueModel()->rowCount() > 0)
        Pane->QueueView()->selectionModel()->setCurrentIndex(
            Pane->QueueModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (int C = 0; C < TQueueModel::ColumnCount; ++C) Pane->QueueView()->resizeColumnToContents(C);
    WaitFor([] { return false; }, 300);
    Ok = Save(Window.grab(), "main-window") && Ok;

    // The Window menu, drawn open over the window.
    for (QAction* A : Window.menuBar()->actions()) {
        if (A->text() != "&Window") continue;
        QMenu* Menu = A->menu();
        const QPoint At = Window.menuBar()->mapTo(&Window, Window.menuBar()->actionGeometry(A).bottomLeft());
        Menu->popup(Window.mapToGlobal(At));
        WaitFor([] { return false; }, 200);
        QPixmap Picture = Window.grab();
        QPainter Painter(&Picture);
        Painter.drawPixmap(At, Menu->grab());
        Painter.end();
        Menu->hide();
        Ok = Save(Picture, "window-menu") && Ok;
    }

    GrabNextDialog<TConnectDialogForm>("connect-dialog", Ok);
    std::vector<std::string> Mru{"localhost", "printserver.example.org"};
    TConnParams Params{"localhost", "", "", false};
    TConnectDialogForm::Execute(&Window, Mru, Params);

    // A queue of the print server not monitored yet, chosen.
    OnNextDialog<TAddPrinterForm>([&Ok](TAddPrinterForm* D) {
        if (D->List()->count() > 0) D->List()->setCurrentRow(0);
        QApplication::processEvents();
        if (D->List()->count() == 0) std::fprintf(stderr, "no queue to add\n");
        Ok = D->List()->count() > 0 && Save(D->grab(), "add-printer") && Ok;
        D->reject();
    });
    Pane->ActionPrinterAdd->trigger();

    if (Pane->ActionQueueProperties->isEnabled()) {
        GrabNextDialog<TDocumentPropertiesForm>("job-properties", Ok);
        Pane->ActionQueueProperties->trigger();
    } else {
        std::fprintf(stderr, "no queued job to show\n");
        Ok = false;
    }

    GrabNextDialog<TAboutDialogForm>("about", Ok);
    Window.ActionAbout->trigger();

    // The History tab with totals and the filter panel open.
    THistoryViews& Views = THistoryViews::Of(*Pane);
    Pane->Tabs()->setCurrentIndex(0);
    Pane->CommandAction(pcShowTotals)->trigger();
    Pane->CommandAction(pcFilter)->trigger();
    Views.HistoryView()->selectRow(0);
    WaitFor([] { return false; }, 300);
    Ok = Save(Window.grab(), "history-filter-totals") && Ok;

    // The Visible Columns menu, drawn open over the window.
    for (QAction* A : Window.menuBar()->actions()) {
        if (A->text() != "&View") continue;
        QMenu* View = A->menu();
        const QPoint At = Window.menuBar()->mapTo(&Window, Window.menuBar()->actionGeometry(A).bottomLeft());
        View->popup(Window.mapToGlobal(At));
        WaitFor([] { return false; }, 200);
        QMenu* Columns = Views.VisibleColumnsMenu();
        const QRect Item = View->actionGeometry(Columns->menuAction());
        const QPoint Sub = At + QPoint(View->width() - 4, Item.top());
        QPixmap Picture = Window.grab();
        QPainter Painter(&Picture);
        Painter.drawPixmap(At, View->grab());
        Painter.drawPixmap(Sub, Columns->grab());
        Painter.end();
        View->hide();
        Ok = Save(Picture, "visible-columns") && Ok;
    }
    Pane->CommandAction(pcFilter)->trigger();  // closes the panel again

    // The Users tab sorted by cost, most expensive first.
    Pane->Tabs()->setCurrentIndex(2);
    QHeaderView* Header = Views.UsageView(ukUsers)->horizontalHeader();
    emit Header->sectionClicked(ucCost);
    emit Header->sectionClicked(ucCost);
    WaitFor([] { return false; }, 300);
    Ok = Save(Window.grab(), "users-by-cost") && Ok;

    // A few reports, alerts and schedules for the managers.
    TServerSession& Session = Pane->Session();
    const auto AddReport = [&](const std::string& AName, TReportType AType, TReportPeriod APeriod) {
        TConsoleReportItem Report;
        Report.SetItemName(AName);
        Report.SetReportType(AType);
        Report.SetReportPeriod(APeriod);
        Report.SetSortType(stPages);
        Report.SetRowsLimit(rlTen);
        Report.SetPrinterID(-1);
        Session.AddReport(Report, {});
    };
    AddReport("Pages by user this month", rtGroupUsers, rpThisMonth);
    AddReport("Every job last month", rtDetailed, rpLastMonth);
    AddReport("Costs by printer", rtGroupPrinters, rpThisYear);
    const auto AddAlert = [&](const std::string& AName, TAlertType AType, const std::string& AValue,
                              TAlertAction AAction, const std::string& ATarget) {
        TConsoleAlertItem Alert;
        Alert.SetItemName(AName);
        Alert.SetAlertType(AType);
        Alert.SetAlertValue(AValue);
        Alert.SetAlertAction(AAction);
        Alert.SetAlertTarget(ATarget);
        Alert.SetPrinterID(-1);
        Session.AddAlert(Alert, {});
    };
    AddAlert("Confidential prints", atTitleText, "confidential, salary", aaEmail, "security@example.org");
    AddAlert("Huge jobs", atPageCount, "200", aaCancelJob, "");
    AddAlert("Stuck jobs", atQueueTime, "900", aaExecApp, "/usr/local/bin/page-helpdesk");
    Session.ReportNames([&Session](TReportNames Names) {
        const int32_t FirstReport = Names.empty() ? 0 : Names.front().second;
        const auto AddSchedule = [&](const std::string& AName, TScheduleFrequency AFreq,
                                     TScheduleTargetType AType, TReportFormat AFormat,
                                     const std::string& ATarget) {
            TConsoleScheduleItem Schedule;
            Schedule.SetItemName(AName);
            Schedule.SetFrequency(AFreq);
            Schedule.SetTargetType(AType);
            Schedule.SetReportFormat(AFormat);
            Schedule.SetTargetData(ATarget);
            Schedule.SetOffset(dwFri);
            Schedule.SetReportID(FirstReport);
            Session.AddSchedule(Schedule, {});
        };
        AddSchedule("Monthly mail to accounting", sfMonthly, ttEMail, rfHTML, "accounting@example.org");
        AddSchedule("Weekly archive", sfWeekly, ttFile, rfCSV, "/srv/reports/usage-%yyyy%-%mm%-%dd%.csv");
    });
    WaitFor([&Session] { return !Session.Busy(); }, 10000);

    GrabManager<TReportManagerForm, TCreateReportForm, TCreateReportMoreForm>(*Pane, pcReportManager,
                                                                              "report", Ok);
    GrabManager<TAlertManagerForm, TCreateAlertForm, void>(*Pane, pcAlertManager, "alert", Ok);
    GrabManager<TScheduleManagerForm, TCreateScheduleForm, TCreateScheduleMoreForm>(*Pane, pcScheduleManager,
                                                                                    "schedule", Ok);
    OnNextDialog<TOptionsDialogForm>([&Ok](TOptionsDialogForm* D) {
        const char* Names[] = {"options-general", "options-view", "options-email", "options-central"};
        D->CentralStore()->setText(
            "host=db.example.org dbname=quorvel user=quorvel sslmode=verify-full "
            "sslrootcert=/etc/quorvel/central-ca.crt");
        D->CentralPasswordFile()->setText("/etc/quorvel/central-password");
        D->ServerName()->setText("print-1");
        D->OfflineLimit()->setText("5.00");
        D->CentralStore()->setCursorPosition(0);
        for (int T = 0; T < 4; ++T) {
            D->Tabs()->setCurrentIndex(T);
            QApplication::processEvents();
            Ok = Save(D->grab(), Names[T]) && Ok;
        }
        D->reject();
    });
    Pane->CommandAction(pcOptions)->trigger();
    Pane->PrinterCombo()->setCurrentIndex(Pane->PrinterCombo()->findText(Printer));
    Pane->RefreshView();
    GrabNextDialog<TChargingDialogForm>("charging", Ok);
    Pane->ActionPrinterChargingOptions->trigger();
    GrabNextDialog<TDatabaseCleanupForm>("database-maintenance", Ok);
    Pane->CommandAction(pcDatabaseMaintenance)->trigger();
    GrabNextDialog<TEventLogViewForm>("event-log", Ok);
    Pane->CommandAction(pcEventLog)->trigger();
    // Quotas, accounts and a ledger for the quota windows; made last, as
    // the adjustments go to the event log drawn above.
    const auto AddQuota = [&Session](const std::string& AScope, const std::string& ATarget, int32_t APrinter,
                                     int32_t APages, double AMoney, const std::string& APeriod, bool AHard) {
        TQuotaRecord Quota;
        Quota.Scope = AScope;
        Quota.Target = ATarget;
        Quota.PrinterID = APrinter;
        Quota.HasPageLimit = APages >= 0;
        Quota.PageLimit = std::max(APages, 0);
        Quota.HasMoneyLimit = AMoney >= 0;
        Quota.MoneyLimit = TCurrency::FromDouble(std::max(AMoney, 0.0));
        Quota.Period = APeriod;
        if (APeriod == "semester") {
            Quota.DateFrom = EncodeDate(2026, 9, 1);
            Quota.DateTo = EncodeDate(2027, 1, 31);
        }
        Quota.Hard = AHard;
        Session.AddQuota(Quota, {});
    };
    int32_t OfficeID = -1;
    for (const TPrinterEntry* Entry : Pane->PrinterEntries())
        if (Entry->PrinterName() == Printer.toStdString()) OfficeID = Entry->PrinterID();
    AddQuota("user", "alice", OfficeID, 200, -1, "month", true);
    AddQuota("group", "students", -1, 500, 25, "semester", false);
    AddQuota("everyone", "", -1, 1000, -1, "year", true);
    const auto SetAccount = [&Session](const std::string& AUser, double AOverdraft, double ALow,
                                       double ATopUp, const std::string& APeriod, double ACap) {
        TAccountRecord Account;
        Account.User = AUser;
        Account.Overdraft = TCurrency::FromDouble(AOverdraft);
        Account.LowThreshold = TCurrency::FromDouble(ALow);
        Account.TopUpAmount = TCurrency::FromDouble(ATopUp);
        Account.TopUpPeriod = APeriod;
        Account.TopUpCap = TCurrency::FromDouble(ACap);
        Session.SetAccount(Account, {});
    };
    SetAccount("alice", 2, 1, 10, "month", 30);
    SetAccount("bob", 0, 2, 0, "none", 0);
    const auto Adjust = [&Session](const std::string& AUser, double AAmount, const std::string& AReason) {
        Session.AdjustBalance({AUser, TCurrency::FromDouble(AAmount), AReason, "jsmith"}, {});
    };
    Adjust("alice", 20, "Semester grant");
    Adjust("alice", -3.5, "Poster printed at the front desk");
    Adjust("bob", 5, "Cash payment");
    WaitFor([&Session] { return !Session.Busy(); }, 10000);
    GrabManager<TQuotaManagerForm, TCreateQuotaForm, void>(*Pane, pcQuotaManager, "quota", Ok);
    OnNextDialog<TAccountsForm>([&Ok](TAccountsForm* D) {
        D->SelectUser("alice");
        QApplication::processEvents();
        Ok = Save(D->grab(), "accounts") && Ok;
        GrabNextDialog<TAccountDialogForm>("account-dialog", Ok);
        D->EditAccountCommand();
        D->reject();
    });
    Pane->CommandAction(pcAccounts)->trigger();
    {
        // The name the console sends is the local account's: a fixed one here.
        TAdjustBalanceForm Adjustment(&Window, TAdjustBalanceForm::TKind::Adjust, "alice", "jsmith");
        Adjustment.AmountEdit()->setText("-1.20");
        Adjustment.ReasonEdit()->setText("Colour copies for the open day");
        Adjustment.show();
        QApplication::processEvents();
        Ok = Save(Adjustment.grab(), "adjust-balance") && Ok;
    }
    OnNextDialog<TQuotaStatusForm>([&Ok](TQuotaStatusForm* D) {
        QApplication::processEvents();
        Ok = Save(D->grab(), "quota-status") && Ok;
        D->reject();
    });
    Pane->CommandAction(pcQuotaStatus)->trigger();
    {
        TEnforceQuotasForm Gate(&Window, Printer.toStdString(),
                                TPrinterGateRecord{OfficeID, true, "hold", "charge-after"});
        Gate.show();
        QApplication::processEvents();
        Ok = Save(Gate.grab(), "enforce-quotas") && Ok;
    }
    {
        // The site of three print servers, as a service with a central store answers it.
        TSiteViewForm Site(&Window, Session);
        Site.SetRange(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 14));
        TCentralStatusRecord Status{
            "connected", "", "", "print-1", 0, 0, 0, 1250, EncodeDate(2026, 12, 14) + EncodeTime(9, 59, 52)};
        Site.Status()->setText(QString::fromStdString(CentralStatusText(Status)));
        std::vector<TSiteHistoryRecord> Jobs;
        const char* Servers[] = {"print-1", "print-2", "library"};
        const char* Printers[] = {"Office", "Reception", "Colour"};
        const char* Users[] = {"ann", "bob", "cid", "dora"};
        const char* Titles[] = {"Budget 2027.xlsx", "Minutes of the board.pdf", "Poster A3.pdf",
                                "Invoice 1182.pdf", "Reading list.docx"};
        for (int I = 0; I < 9; ++I) {
            TSiteHistoryRecord Job;
            Job.ServerName = Servers[I % 3];
            Job.PrinterName = Job.ServerName + "/" + Printers[(I / 3) % 3];
            Job.PrintDate = EncodeDate(2026, 12, 14) + EncodeTime(9, 50 - I * 4, 0);
            Job.UserName = Users[I % 4];
            Job.CompName = "pc-" + std::to_string(11 + I % 5);
            Job.DocumentTitle = Titles[I % 5];
            Job.PageCount = 1 + (I * 7) % 12;
            Job.Copies = 1 + I % 2;
            Job.Color = I % 3 == 2;
            Job.Duplex = I % 2 == 0;
            Job.Cost = TCurrency::FromRaw((Job.PageCount * Job.Copies) * (Job.Color ? 2000 : 500));
            Jobs.push_back(Job);
        }
        Site.Jobs()->SetRecords(Jobs);
        Site.resize(980, 420);
        QApplication::processEvents();
        Ok = Save(Site.grab(), "site-view") && Ok;
    }
    // The Dashboard over 2025 and 2026 for all printers (a year of Null's
    // jobs and Office's December), last: it leaves the filter on.
    if (TDashboard* Board = TDashboard::Of(*Pane)) {
        Pane->CommandAction(pcFilter)->trigger();
        TChoosePeriod* Chooser = Views.FilterPanel()->Chooser();
        Chooser->PeriodBox()->setCurrentIndex(rpCustom);
        emit Chooser->PeriodBox()->activated(rpCustom);
        Chooser->SetDates(EncodeDate(2025, 1, 1), EncodeDate(2026, 12, 14));
        Pane->PrinterCombo()->setCurrentIndex(Pane->PrinterCombo()->findText("All printers"));
        Pane->Tabs()->setCurrentWidget(Board->Page());
        Views.FilterPanel()->ActionApply()->trigger();
        WaitFor([&Session] { return !Session.Busy(); }, 10000);
        WaitFor([] { return false; }, 300);
        Ok = Save(Window.grab(), "dashboard") && Ok;
        QWidget* Charts = qobject_cast<QScrollArea*>(Board->Page())->widget();
        Charts->resize(Charts->width(), Charts->sizeHint().height());
        QApplication::processEvents();
        Ok = Save(Charts->grab(), "dashboard-charts") && Ok;
    } else {
        std::fprintf(stderr, "no dashboard in the pane\n");
        Ok = false;
    }
    Window.close();
    return Ok ? 0 : 1;
}
