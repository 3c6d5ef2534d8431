#include "MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <map>

#include "AboutDialogForm.h"
#include "CommonFormat.h"
#include "CommonHttpHeaders.h"
#include "ConnectDialogForm.h"
#include "ConsoleSettings.h"
#include "Icons.h"
#include "LocalService.h"
#include "ManualViewer.h"
#include "Messages.h"

namespace {

std::function<bool()>& LocalUnitCheck() {
    static std::function<bool()> Check = [] { return IsLocalUnitActive(); };
    return Check;
}

const QString Group = "MainWindow/";

}  // namespace

void TMainForm::SetLocalUnitCheck(std::function<bool()> Check) {
    LocalUnitCheck() = Check ? std::move(Check) : [] { return IsLocalUnitActive(); };
}

TMainForm::TMainForm(TPaneSetup PaneSetup, std::unique_ptr<TPasswordStore> APasswords, QWidget* AParent)
    : QMainWindow(AParent),
      FPaneSetup(std::move(PaneSetup)),
      FPasswords(APasswords ? std::move(APasswords) : CreateKeyringStore()) {
    setWindowTitle(ProductName);
    setWindowIcon(ConsoleIcon("logo"));
    FMdi = new QMdiArea(this);
    FMdi->setObjectName("Panes");
    setCentralWidget(FMdi);
    connect(FMdi, &QMdiArea::subWindowActivated, this, [this] { PostPaneStateChanged(); });
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    LoadWindowSettings();
    UpdatePaneState();
    // Remembered connections open once the window is up.
    QMetaObject::invokeMethod(this, "OpenSavedConnections", Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
    // The panes go with the window's children; nothing is posted back then.
    disconnect(FMdi, nullptr, this, nullptr);
    for (TPaneForm* pane : findChildren<TPaneForm*>()) disconnect(pane, nullptr, this, nullptr);
    ViewSizeFormatProvider = nullptr;
}

void TMainForm::CreateActions() {
    auto make = [this](const char* caption, const char* icon) {
        auto* a = new QAction(caption, this);
        if (*icon) a->setIcon(ConsoleIcon(icon));
        return a;
    };
    ActionConnect = make("&Connect to Server...", "connect");
    connect(ActionConnect, &QAction::triggered, this, &TMainForm::ConnectToServer);
    ActionExit = make("&Exit", "exit");
    connect(ActionExit, &QAction::triggered, this, &QWidget::close);
    ActionAbout = make("&About...", "about");
    connect(ActionAbout, &QAction::triggered, this, &TMainForm::ShowAbout);
    ActionHelp = make("&User Manual...", "manual");
    connect(ActionHelp, &QAction::triggered, this, &TMainForm::ShowManual);
    ActionWebSite = make("&Web-Site", "website");
    connect(ActionWebSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(WebSiteAddress)); });

    ActionWindowClose = make("C&lose", "");
    connect(ActionWindowClose, &QAction::triggered, FMdi, &QMdiArea::closeActiveSubWindow);
    ActionMinimizeAll = make("&Minimize All", "");
    connect(ActionMinimizeAll, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* w : FMdi->subWindowList()) w->showMinimized();
    });
    ActionArrange = make("&Arrange", "");
    connect(ActionArrange, &QAction::triggered, this, &TMainForm::ArrangeMinimised);
    ActionCascade = make("&Cascade", "");
    connect(ActionCascade, &QAction::triggered, FMdi, &QMdiArea::cascadeSubWindows);
    ActionTileHorizontally = make("Tile &Horizontally", "");
    connect(ActionTileHorizontally, &QAction::triggered, this, [this] { TileWindows(true); });
    ActionTileVertically = make("&Tile Vertically", "");
    connect(ActionTileVertically, &QAction::triggered, this, [this] { TileWindows(false); });
}

void TMainForm::CreateMenus() {
    FFileMenu = new QMenu("&File", this);
    FFileMenu->addAction(ActionConnect);
    FFileMenu->addAction(ActionExit);
    FWindowMenu = new QMenu("&Window", this);
    connect(FWindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
    FillWindowMenu();
    FHelpMenu = new QMenu("&Help", this);
    FHelpMenu->addAction(ActionAbout);
    FHelpMenu->addAction(ActionHelp);
    FHelpMenu->addSeparator();
    FHelpMenu->addAction(ActionWebSite);
}

void TMainForm::FillWindowMenu() {
    FWindowMenu->clear();
    for (QAction* a : {ActionWindowClose, ActionMinimizeAll, ActionArrange, ActionCascade,
                       ActionTileHorizontally, ActionTileVertically})
        FWindowMenu->addAction(a);
    const QList<QMdiSubWindow*> windows = FMdi->subWindowList();
    if (!windows.isEmpty()) FWindowMenu->addSeparator();
    int number = 1;
    for (QMdiSubWindow* w : windows) {
        QAction* a = FWindowMenu->addAction(QString("&%1 %2").arg(number++).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == FMdi->currentSubWindow());
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(w)] {
            if (w) FMdi->setActiveSubWindow(w);
        });
    }
}

void TMainForm::RebuildMenuBar(TPaneForm* APane) {
    // Menus merge by group: the pane's File and Help replace the main ones,
    // its other menus go in between, Window stays.
    std::map<int, QMenu*> menus{{10, FFileMenu}, {60, FWindowMenu}, {70, FHelpMenu}};
    if (APane)
        for (const TPaneMenu& m : APane->Menus()) menus[m.Group] = m.Menu;
    menuBar()->clear();
    for (const auto& [group, menu] : menus) menuBar()->addMenu(menu);
}

void TMainForm::CreateToolBar() {
    QToolBar* bar = addToolBar("Toolbar");
    bar->setObjectName("Toolbar");
    const int size = ScaledImageSize(24);
    bar->setIconSize(QSize(size, size));
    auto add = [&](const char* caption, const char* icon, std::function<QAction*(TPaneForm&)> action) {
        auto* button = new QToolButton(bar);
        button->setIcon(ConsoleIcon(icon));
        button->setToolTip(QString(caption).remove('&'));
        bar->addWidget(button);
        FToolButtons.push_back({caption, icon, std::move(action), button});
    };
    add("&Add Printer...", "printer-add", [](TPaneForm& p) { return p.ActionPrinterAdd; });
    add("&Delete Printer", "printer-delete", [](TPaneForm& p) { return p.ActionPrinterDel; });
    bar->addSeparator();
    add("&Pause Printing", "printer-pause", [](TPaneForm& p) { return p.ActionPrinterSuspendResume; });
    add("&Purge Queue", "printer-purge", [](TPaneForm& p) { return p.ActionPrinterPurgeQueue; });
    bar->addSeparator();
    add("&Filter", "filter", [](TPaneForm& p) { return p.CommandAction(pcFilter); });
    add("&Find...", "find", [](TPaneForm& p) { return p.CommandAction(pcFind); });
    add("&Save to a CSV File...", "save", [](TPaneForm& p) { return p.CommandAction(pcSaveToFile); });
    add("Report &Manager", "report-manager", [](TPaneForm& p) { return p.CommandAction(pcReportManager); });
    add("&Alert Manager", "alert-manager", [](TPaneForm& p) { return p.CommandAction(pcAlertManager); });
    bar->addSeparator();
    add("&Pause", "job-pause", [](TPaneForm& p) { return p.ActionQueuePause; });
    add("&Resume", "job-resume", [](TPaneForm& p) { return p.ActionQueueResume; });
    add("Restar&t", "job-restart", [](TPaneForm& p) { return p.ActionQueueRestart; });
    add("&Cancel", "job-cancel", [](TPaneForm& p) { return p.ActionQueueCancel; });
    add("Propertie&s", "job-properties", [](TPaneForm& p) { return p.ActionQueueProperties; });
}

QToolButton* TMainForm::ToolButton(const QString& ACaption) const {
    for (const TToolButton& b : FToolButtons)
        if (b.Caption == ACaption) return b.Button;
    return nullptr;
}

void TMainForm::BindToolBar(TPaneForm* APane) {
    for (TToolButton& b : FToolButtons) {
        QAction* old = b.Button->defaultAction();
        QAction* now = APane ? b.Action(*APane) : nullptr;
        if (old && old == now) continue;
        if (old) b.Button->removeAction(old);
        if (now) {
            // Caption, hint, image, enabled and checked state and the click
            // all come from the pane's command.
            b.Button->setDefaultAction(now);
        } else {
            b.Button->setEnabled(false);
            b.Button->setCheckable(false);
            b.Button->setChecked(false);
            b.Button->setIcon(ConsoleIcon(b.Icon));
            b.Button->setToolTip(QString(b.Caption).remove('&'));
        }
    }
}

void TMainForm::CreateStatusBar() {
    const char* fixed[] = {"Printers", nullptr, "Rows", nullptr, nullptr};
    for (size_t i = 0; i < FStatus.size(); ++i) {
        auto* label = new QLabel(fixed[i] ? fixed[i] : "", this);
        if (fixed[i]) label->setAlignment(Qt::AlignCenter);
        if (i < 4) {
            label->setFixedWidth(80);
            statusBar()->addWidget(label);
        } else {
            statusBar()->addWidget(label, 1);
        }
        FStatus[i] = label;
    }
}

std::vector<TPaneForm*> TMainForm::Panes() const {
    std::vector<TPaneForm*> panes;
    for (QMdiSubWindow* w : FMdi->subWindowList())
        if (auto* pane = qobject_cast<TPaneForm*>(w->widget())) panes.push_back(pane);
    return panes;
}

TPaneForm* TMainForm::ActivePane() const {
    QMdiSubWindow* w = FMdi->currentSubWindow();
    auto* pane = w ? qobject_cast<TPaneForm*>(w->widget()) : nullptr;
    return pane && !pane->Closing() ? pane : nullptr;
}

void TMainForm::PostPaneStateChanged() {
    QMetaObject::invokeMethod(this, "UpdatePaneState", Qt::QueuedConnection);
}

void TMainForm::UpdatePaneState() {
    TPaneForm* pane = ActivePane();
    if (pane) {
        QPointer<TPaneForm> guarded(pane);
        ViewSizeFormatProvider = [guarded] { return guarded ? guarded->Config().ViewSizeFormat : sfSizeMm; };
    } else {
        ViewSizeFormatProvider = nullptr;
    }
    if (pane != FBoundPane || menuBar()->actions().isEmpty()) RebuildMenuBar(pane);
    BindToolBar(pane);
    FBoundPane = pane;
    const bool any = !FMdi->subWindowList().isEmpty();
    for (QAction* a : {ActionWindowClose, ActionMinimizeAll, ActionArrange, ActionCascade,
                       ActionTileHorizontally, ActionTileVertically})
        a->setEnabled(any);
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
    TPaneForm* pane = ActivePane();
    FStatus[1]->setText(pane ? QString::number(pane->PrinterCount()) : "");
    FStatus[3]->setText(pane ? QString::number(pane->HistoryRowCount()) : "");
    FStatus[4]->setText(pane ? QString::fromStdString(pane->SelectionSummary()) : "");
}

void TMainForm::ConnectToServer() {
    TConnParams params{"localhost", "", "", false};
    if (TConnectDialogForm::Execute(this, FMRUServers, params)) OpenConnection(params);
}

void TMainForm::OpenSavedConnections() {
    const TConnParamsList servers = FServers;
    for (TConnParams params : servers) {
        if (params.SavePassword) {
            OpenConnection(params);
        } else if (TConnectDialogForm::Execute(this, FMRUServers, params)) {
            OpenConnection(params);
        }
    }
}

void TMainForm::OpenConnection(const TConnParams& AParams) {
    for (QMdiSubWindow* w : FMdi->subWindowList()) {
        auto* pane = qobject_cast<TPaneForm*>(w->widget());
        if (pane && !pane->Closing() && SameTextAscii(pane->ConnParams().HostName, AParams.HostName)) {
            FMdi->setActiveSubWindow(w);
            return;
        }
    }
    // A service started by hand has no active unit but answers on its port.
    if (SameTextAscii(AParams.HostName, "localhost") && !LocalUnitCheck()() &&
        !IsLocalPortAnswering(FPaneSetup.Options.DefaultPort))
        ShowErrorBox(
            "The Quorvel service does not seem to be running. It may not have started yet. So if the "
            "connection fails, please try to connect again in 1-2 minutes.");
    TMainCommands commands{ActionConnect, ActionExit, ActionAbout, ActionHelp, ActionWebSite};
    auto* pane = new TPaneForm(AParams, commands, FPaneSetup);
    QMdiSubWindow* window = FMdi->addSubWindow(pane);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(pane, &TPaneForm::Changed, this, [this] { UpdateStatusBar(); });
    connect(pane, &QObject::destroyed, this, [this] { PostPaneStateChanged(); });
    window->show();
    if (pane->Open()) window->showMaximized();
    PostPaneStateChanged();
}

void TMainForm::OpenAtStart(const TConnParams& Params) {
    if (FServersDefaulted) FServers.clear();
    QMetaObject::invokeMethod(
        this, [this, Params] { OpenConnection(Params); }, Qt::QueuedConnection);
}

void TMainForm::RememberConnections() {
    FServers.clear();
    for (TPaneForm* pane : Panes())
        if (!pane->Closing()) FServers.push_back(pane->ConnParams());
}

QSize TMainForm::FirstWindowSize(const QSize& Screen) {
    // Four fifths of the screen, never below the design size unless the
    // screen itself is smaller.
    const int Width = std::min(Screen.width(), std::max(DesignWidth, Screen.width() * 4 / 5));
    const int Height = std::min(Screen.height(), std::max(DesignHeight, Screen.height() * 4 / 5));
    return {Width, Height};
}

void TMainForm::LoadWindowSettings() {
    auto settings = OpenConsoleSettings();
    QSettings& s = *settings;
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    const QSize first = FirstWindowSize(screen.size());
    const int width = ReadSettingInt(s, Group + "Width", first.width(), 1, 100000);
    const int height = ReadSettingInt(s, Group + "Height", first.height(), 1, 100000);
    const int left = ReadSettingInt(s, Group + "Left", screen.width() / 2 - width / 2, -100000, 100000);
    const int top = ReadSettingInt(s, Group + "Top", screen.height() / 2 - height / 2, -100000, 100000);
    setGeometry(left, top, width, height);
    FSavedState = ReadSettingInt(s, Group + "State", 0, 0, 2);
    if (FSavedState == 1) FSavedState = 0;  // a minimised window reopens normal

    FServersDefaulted = !s.contains(Group + "Servers");
    FServers.FromText(ReadSettingText(s, Group + "Servers", DefaultServersText));
    for (TConnParams& p : FServers)
        if (p.SavePassword && p.Password.empty())
            if (auto saved = FPasswords->Read(p.HostName)) p.Password = *saved;
    FMRUServers = FromCommaText(ReadSettingText(s, Group + "MRUServers", "localhost"));

    const TFormatSettings regional = GetFormatSettings();
    SetCurrencyString(ReadSettingText(s, Group + "CurrSymbol", regional.CurrencyString));
    const std::string separator = ReadSettingText(s, Group + "DecimalSeparator", regional.DecimalSeparator);
    if (!separator.empty()) SetDecimalSeparator(QString::fromStdString(separator).left(1).toStdString());
    SetCurrencyDecimals(ReadSettingInt(s, Group + "CurrDecimals", regional.CurrencyDecimals, 0, 255));
}

void TMainForm::SaveWindowSettings() {
    auto settings = OpenConsoleSettings();
    QSettings& s = *settings;
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    s.setValue(Group + "State", state);
    if (state == 0) {
        // Maximised or minimised keeps the last normal bounds.
        s.setValue(Group + "Left", geometry().x());
        s.setValue(Group + "Top", geometry().y());
        s.setValue(Group + "Width", geometry().width());
        s.setValue(Group + "Height", geometry().height());
    }
    // Saved passwords go to the keyring when it takes all of them.
    bool inKeyring = true;
    for (const TConnParams& p : FServers)
        if (p.SavePassword && !p.Password.empty() && !FPasswords->Write(p.HostName, p.Password))
            inKeyring = false;
    s.setValue(Group + "Servers", QString::fromStdString(FServers.ToText(!inKeyring)));
    std::vector<std::string> mru = FMRUServers;
    s.setValue(Group + "MRUServers", QString::fromStdString(ToCommaText(mru)));
    const TFormatSettings format = GetFormatSettings();
    s.setValue(Group + "CurrSymbol", QString::fromStdString(format.CurrencyString));
    s.setValue(Group + "DecimalSeparator", QString::fromStdString(format.DecimalSeparator).left(1));
    s.setValue(Group + "CurrDecimals", format.CurrencyDecimals);
    SaveAndProtect(s);
}

void TMainForm::ShowAsSaved() {
    if (FSavedState == 2)
        showMaximized();
    else
        show();
}

void TMainForm::closeEvent(QCloseEvent* AEvent) {
    RememberConnections();
    SaveWindowSettings();
    for (TPaneForm* pane : Panes()) pane->StopTimer();
    FMdi->closeAllSubWindows();
    AEvent->accept();
}

void TMainForm::ShowAbout() {
    TAboutDialogForm about(this);
    about.exec();
}

void TMainForm::ShowManual() {
    const std::string file = FindManualFile();
    if (file.empty()) {
        ShowErrorBox("The user manual was not found.");
        return;
    }
    auto* viewer = new TManualViewer(this, file);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void TMainForm::ArrangeMinimised() {
    // Minimised panes line up along the bottom edge.
    int x = 0;
    for (QMdiSubWindow* w : FMdi->subWindowList()) {
        if (!w->isMinimized()) continue;
        w->move(x, FMdi->viewport()->height() - w->height());
        x += w->width();
    }
}

void TMainForm::TileWindows(bool AHorizontally) {
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : FMdi->subWindowList())
        if (!w->isMinimized()) windows.push_back(w);
    if (windows.empty()) return;
    const QRect area = FMdi->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        windows[static_cast<size_t>(i)]->showNormal();
        if (AHorizontally) {
            // One above the other, each the full width.
            const int h = area.height() / n;
            windows[static_cast<size_t>(i)]->setGeometry(0, i * h, area.width(), h);
        } else {
            const int w = area.width() / n;
            windows[static_cast<size_t>(i)]->setGeometry(i * w, 0, w, area.height());
        }
    }
}
