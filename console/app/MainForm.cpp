/*
 * Builds and runs the console's main window, with each open connection shown as a pane inside an
 * MDI area. The constructor creates actions, menus, toolbar and status bar, loads saved bounds and
 * connections, then queues the opening of the remembered connections. Whenever the active
 * sub-window changes or a pane is destroyed, a queued UpdatePaneState rebuilds the menu bar, binds
 * the toolbar buttons to the active pane's actions and refreshes the status panels. Closing the
 * window first records the open connections, then writes settings and passwords, and only then
 * closes the panes. The local-unit check is one object shared by all windows and can be replaced
 * through SetLocalUnitCheck.
 */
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

// The check is a function-local static, built on first use and shared by every main window;
// SetLocalUnitCheck assigns into this same object.
std::function<bool()>& LocalUnitCheck() {
    static std::function<bool()> Check = [] { return IsLocalUnitActive(); };
    return Check;
}

// Prefix of every settings key read and written here, e.g. "MainWindow/Width".
const QString Group = "MainWindow/";

}  // namespace

// An empty function restores the default IsLocalUnitActive check, so passing {} undoes a test's
// replacement.
void TMainForm::SetLocalUnitCheck(std::function<bool()> Check) {
    LocalUnitCheck() = Check ? std::move(Check) : [] { return IsLocalUnitActive(); };
}

// Without a store given, the keyring store is created; it has to exist before LoadWindowSettings
// runs in the body, since that reads saved passwords from it.
TMainForm::TMainForm(TPaneSetup PaneSetup, std::unique_ptr<TPasswordStore> APasswords, QWidget* AParent)
    : QMainWindow(AParent),
      FPaneSetup(std::move(PaneSetup)),
      FPasswords(APasswords ? std::move(APasswords) : CreateKeyringStore()) {
    setWindowTitle(ProductName);
    setWindowIcon(ConsoleIcon("logo"));
    FMdi = new QMdiArea(this);
    FMdi->setObjectName("Panes");
    setCentralWidget(FMdi);
    // The update is queued, so it runs after the signal's handler has returned to the event loop
    // and the area's list and active window have settled.
    connect(FMdi, &QMdiArea::subWindowActivated, this, [this] { PostPaneStateChanged(); });
    // Actions come first because the menus and the Window menu fill use them, and they in turn
    // need FMdi already created.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    LoadWindowSettings();
    // Runs last because it needs the menus, toolbar buttons and status panels; with no pane it
    // builds the main menu bar and disables the window actions.
    UpdatePaneState();
    // Remembered connections open once the window is up.
    QMetaObject::invokeMethod(this, "OpenSavedConnections", Qt::QueuedConnection);
}

TMainForm::~TMainForm() {
    // The panes go with the window's children; nothing is posted back then.
    disconnect(FMdi, nullptr, this, nullptr);
    // Panes are disconnected as well, so their destroyed signal during child deletion cannot reach
    // this object.
    for (TPaneForm* Pane : findChildren<TPaneForm*>()) disconnect(Pane, nullptr, this, nullptr);
    // UpdatePaneState points this provider at the active pane's format; clearing it here leaves it
    // empty once the window is gone.
    ViewSizeFormatProvider = nullptr;
}

void TMainForm::CreateActions() {
    // Actions are children of the window, so Qt deletes them with it; an empty icon name leaves
    // the action without an icon, as for the Window menu entries.
    auto Make = [this](const char* Caption, const char* Icon) {
        auto* A = new QAction(Caption, this);
        if (*Icon) A->setIcon(ConsoleIcon(Icon));
        return A;
    };
    ActionConnect = Make("&Connect to Server...", "connect");
    connect(ActionConnect, &QAction::triggered, this, &TMainForm::ConnectToServer);
    ActionExit = Make("&Exit", "exit");
    connect(ActionExit, &QAction::triggered, this, &QWidget::close);
    ActionAbout = Make("&About...", "about");
    connect(ActionAbout, &QAction::triggered, this, &TMainForm::ShowAbout);
    ActionHelp = Make("&User Manual...", "manual");
    connect(ActionHelp, &QAction::triggered, this, &TMainForm::ShowManual);
    ActionWebSite = Make("&Web-Site", "website");
    connect(ActionWebSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(WebSiteAddress)); });

    // The Window actions act on FMdi directly, which is why CreateActions must run after FMdi is
    // created.
    ActionWindowClose = Make("C&lose", "");
    connect(ActionWindowClose, &QAction::triggered, FMdi, &QMdiArea::closeActiveSubWindow);
    ActionMinimizeAll = Make("&Minimize All", "");
    connect(ActionMinimizeAll, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* W : FMdi->subWindowList()) W->showMinimized();
    });
    ActionArrange = Make("&Arrange", "");
    // Arranging uses ArrangeMinimised, which only moves minimised panes, rather than a built-in
    // layout of the area.
    connect(ActionArrange, &QAction::triggered, this, &TMainForm::ArrangeMinimised);
    ActionCascade = Make("&Cascade", "");
    connect(ActionCascade, &QAction::triggered, FMdi, &QMdiArea::cascadeSubWindows);
    ActionTileHorizontally = Make("Tile &Horizontally", "");
    // True means the panes are stacked one above the other, each at full width.
    connect(ActionTileHorizontally, &QAction::triggered, this, [this] { TileWindows(true); });
    ActionTileVertically = Make("&Tile Vertically", "");
    connect(ActionTileVertically, &QAction::triggered, this, [this] { TileWindows(false); });
}

void TMainForm::CreateMenus() {
    FFileMenu = new QMenu("&File", this);
    FFileMenu->addAction(ActionConnect);
    FFileMenu->addAction(ActionExit);
    FWindowMenu = new QMenu("&Window", this);
    // The menu is refilled each time it is about to show, so its window list and check mark follow
    // the current sub-windows; the call right after gives it content before it is first shown.
    connect(FWindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
    FillWindowMenu();
    FHelpMenu = new QMenu("&Help", this);
    FHelpMenu->addAction(ActionAbout);
    FHelpMenu->addAction(ActionHelp);
    FHelpMenu->addSeparator();
    FHelpMenu->addAction(ActionWebSite);
}

void TMainForm::FillWindowMenu() {
    // clear() deletes the per-window entries the menu owns and only detaches the six shared
    // actions, which the window owns, so they can be added again.
    FWindowMenu->clear();
    for (QAction* A : {ActionWindowClose, ActionMinimizeAll, ActionArrange, ActionCascade,
                       ActionTileHorizontally, ActionTileVertically})
        FWindowMenu->addAction(A);
    const QList<QMdiSubWindow*> Windows = FMdi->subWindowList();
    if (!Windows.isEmpty()) FWindowMenu->addSeparator();
    int Number = 1;
    for (QMdiSubWindow* W : Windows) {
        // Entries are numbered with a mnemonic, e.g. the second window appears as "&2 <title>" and
        // is picked with the key 2.
        QAction* A = FWindowMenu->addAction(QString("&%1 %2").arg(Number++).arg(W->windowTitle()));
        A->setCheckable(true);
        A->setChecked(W == FMdi->currentSubWindow());
        // The QPointer makes an entry whose sub-window closed before it was clicked do nothing.
        connect(A, &QAction::triggered, this, [this, W = QPointer<QMdiSubWindow>(W)] {
            if (W) FMdi->setActiveSubWindow(W);
        });
    }
}

void TMainForm::RebuildMenuBar(TPaneForm* APane) {
    // Menus merge by group: the pane's File and Help replace the main ones,
    // its other menus go in between, Window stays.
    std::map<int, QMenu*> Menus{{10, FFileMenu}, {60, FWindowMenu}, {70, FHelpMenu}};
    // The map is ordered by group number, so a pane menu with group 10 or 70 replaces File or
    // Help, one with group 60 replaces Window, and one with group 30 lands between File and
    // Window; of two pane menus with the same group, only the later one stays.
    if (APane)
        for (const TPaneMenu& M : APane->Menus()) Menus[M.Group] = M.Menu;
    // Only the menus' entries leave the bar; the menus themselves stay, so they can be added again
    // on the next rebuild.
    menuBar()->clear();
    for (const auto& [group, menu] : Menus) menuBar()->addMenu(menu);
}

void TMainForm::CreateToolBar() {
    QToolBar* Bar = addToolBar("Toolbar");
    Bar->setObjectName("Toolbar");
    const int Size = ScaledImageSize(24);
    Bar->setIconSize(QSize(Size, Size));
    // Each entry keeps its caption and icon to restore the idle look, plus a getter that picks the
    // pane's action; the getter is called at every bind, so the pane's current action is the one
    // used.
    auto Add = [&](const char* Caption, const char* Icon, std::function<QAction*(TPaneForm&)> Action) {
        auto* Button = new QToolButton(Bar);
        Button->setIcon(ConsoleIcon(Icon));
        Button->setToolTip(QString(Caption).remove('&'));
        Bar->addWidget(Button);
        FToolButtons.push_back({Caption, Icon, std::move(Action), Button});
    };
    // Captions double as the keys ToolButton searches for, so they must stay distinct; the first
    // match wins.
    Add("&Add Printer...", "printer-add", [](TPaneForm& P) { return P.ActionPrinterAdd; });
    Add("&Delete Printer", "printer-delete", [](TPaneForm& P) { return P.ActionPrinterDel; });
    Bar->addSeparator();
    Add("&Pause Printing", "printer-pause", [](TPaneForm& P) { return P.ActionPrinterSuspendResume; });
    Add("&Purge Queue", "printer-purge", [](TPaneForm& P) { return P.ActionPrinterPurgeQueue; });
    Bar->addSeparator();
    Add("&Filter", "filter", [](TPaneForm& P) { return P.CommandAction(pcFilter); });
    Add("&Find...", "find", [](TPaneForm& P) { return P.CommandAction(pcFind); });
    Add("&Save to a CSV File...", "save", [](TPaneForm& P) { return P.CommandAction(pcSaveToFile); });
    Add("Report &Manager", "report-manager", [](TPaneForm& P) { return P.CommandAction(pcReportManager); });
    Add("&Alert Manager", "alert-manager", [](TPaneForm& P) { return P.CommandAction(pcAlertManager); });
    Bar->addSeparator();
    Add("&Pause", "job-pause", [](TPaneForm& P) { return P.ActionQueuePause; });
    Add("&Resume", "job-resume", [](TPaneForm& P) { return P.ActionQueueResume; });
    Add("Restar&t", "job-restart", [](TPaneForm& P) { return P.ActionQueueRestart; });
    Add("&Cancel", "job-cancel", [](TPaneForm& P) { return P.ActionQueueCancel; });
    Add("Propertie&s", "job-properties", [](TPaneForm& P) { return P.ActionQueueProperties; });
}

// Linear search by exact caption, ampersand included, so "Add Printer..." without the '&' finds
// nothing.
QToolButton* TMainForm::ToolButton(const QString& ACaption) const {
    for (const TToolButton& B : FToolButtons)
        if (B.Caption == ACaption) return B.Button;
    return nullptr;
}

void TMainForm::BindToolBar(TPaneForm* APane) {
    for (TToolButton& B : FToolButtons) {
        // The default action is the one bound last, or null while the button is idle.
        QAction* Old = B.Button->defaultAction();
        QAction* Now = APane ? B.Action(*APane) : nullptr;
        // An unchanged binding is skipped, so repeated updates for the same pane leave the button
        // alone.
        if (Old && Old == Now) continue;
        // Removing the old pane's action also clears the button's default action, so the button
        // stops following that action's state.
        if (Old) B.Button->removeAction(Old);
        if (Now) {
            // Caption, hint, image, enabled and checked state and the click
            // all come from the pane's command.
            B.Button->setDefaultAction(Now);
        } else {
            // Without an action, the button goes back to disabled and unchecked, with its own icon
            // and tooltip, since setDefaultAction had overwritten them.
            B.Button->setEnabled(false);
            B.Button->setCheckable(false);
            B.Button->setChecked(false);
            B.Button->setIcon(ConsoleIcon(B.Icon));
            B.Button->setToolTip(QString(B.Caption).remove('&'));
        }
    }
}

void TMainForm::CreateStatusBar() {
    // There are five panels: 0 and 2 hold the fixed, centred captions "Printers" and "Rows", 1 and
    // 3 hold their counts, and 4 holds the selection summary; the loop runs over FStatus's five
    // slots, matching Fixed's five entries.
    const char* Fixed[] = {"Printers", nullptr, "Rows", nullptr, nullptr};
    for (size_t I = 0; I < FStatus.size(); ++I) {
        auto* Label = new QLabel(Fixed[I] ? Fixed[I] : "", this);
        if (Fixed[I]) Label->setAlignment(Qt::AlignCenter);
        // The first four panels are 80 pixels wide; the last takes stretch 1 and so fills the rest
        // of the bar.
        if (I < 4) {
            Label->setFixedWidth(80);
            statusBar()->addWidget(Label);
        } else {
            statusBar()->addWidget(Label, 1);
        }
        FStatus[I] = Label;
    }
}

// Sub-windows whose widget is not a TPaneForm are skipped; closing panes are still included,
// unlike in ActivePane.
std::vector<TPaneForm*> TMainForm::Panes() const {
    std::vector<TPaneForm*> Panes;
    for (QMdiSubWindow* W : FMdi->subWindowList())
        if (auto* Pane = qobject_cast<TPaneForm*>(W->widget())) Panes.push_back(Pane);
    return Panes;
}

TPaneForm* TMainForm::ActivePane() const {
    QMdiSubWindow* W = FMdi->currentSubWindow();
    auto* Pane = W ? qobject_cast<TPaneForm*>(W->widget()) : nullptr;
    // A closing pane counts as none, so the menus and toolbar leave it while it goes away.
    return Pane && !Pane->Closing() ? Pane : nullptr;
}

// Invoked by name through the meta-object system, which works only because UpdatePaneState is
// declared a slot.
void TMainForm::PostPaneStateChanged() {
    QMetaObject::invokeMethod(this, "UpdatePaneState", Qt::QueuedConnection);
}

void TMainForm::UpdatePaneState() {
    TPaneForm* Pane = ActivePane();
    if (Pane) {
        // The provider outlives this call; through the QPointer, it falls back to sfSizeMm once
        // the pane is deleted.
        QPointer<TPaneForm> Guarded(Pane);
        ViewSizeFormatProvider = [Guarded] { return Guarded ? Guarded->Config().ViewSizeFormat : sfSizeMm; };
    } else {
        ViewSizeFormatProvider = nullptr;
    }
    // The menu bar is rebuilt on a change of pane or when the bar is empty; on the constructor's
    // call both Pane and FBoundPane are null, so only the emptiness test triggers the first build.
    if (Pane != FBoundPane || menuBar()->actions().isEmpty()) RebuildMenuBar(Pane);
    // Binding runs on every update; BindToolBar itself skips buttons whose action is unchanged.
    BindToolBar(Pane);
    FBoundPane = Pane;
    // The Window actions are enabled while any sub-window exists, minimised or not.
    const bool Any = !FMdi->subWindowList().isEmpty();
    for (QAction* A : {ActionWindowClose, ActionMinimizeAll, ActionArrange, ActionCascade,
                       ActionTileHorizontally, ActionTileVertically})
        A->setEnabled(Any);
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
    TPaneForm* Pane = ActivePane();
    // Panels 1, 3 and 4 are the value panels; they go blank while no pane is active.
    FStatus[1]->setText(Pane ? QString::number(Pane->PrinterCount()) : "");
    FStatus[3]->setText(Pane ? QString::number(Pane->HistoryRowCount()) : "");
    FStatus[4]->setText(Pane ? QString::fromStdString(Pane->SelectionSummary()) : "");
}

void TMainForm::ConnectToServer() {
    // The dialog starts from host "localhost"; only an accepted dialog opens a connection.
    TConnParams Params{"localhost", "", "", false};
    if (TConnectDialogForm::Execute(this, FMRUServers, Params)) OpenConnection(Params);
}

void TMainForm::OpenSavedConnections() {
    // The list and each entry are copied, so what the dialog edits in Params stays out of
    // FServers.
    const TConnParamsList Servers = FServers;
    for (TConnParams Params : Servers) {
        // Entries with a saved password open at once; the others first show the dialog prefilled
        // with the entry, and a cancelled dialog skips that server.
        if (Params.SavePassword) {
            OpenConnection(Params);
        } else if (TConnectDialogForm::Execute(this, FMRUServers, Params)) {
            OpenConnection(Params);
        }
    }
}

void TMainForm::OpenConnection(const TConnParams& AParams) {
    // A pane that is open and not closing, for the same host compared ASCII case-insensitively (so
    // "LocalHost" matches "localhost"), is brought to the front instead of a second pane being
    // opened.
    for (QMdiSubWindow* W : FMdi->subWindowList()) {
        auto* Pane = qobject_cast<TPaneForm*>(W->widget());
        if (Pane && !Pane->Closing() && SameTextAscii(Pane->ConnParams().HostName, AParams.HostName)) {
            FMdi->setActiveSubWindow(W);
            return;
        }
    }
    // A service started by hand has no active unit but answers on its port.
    if (SameTextAscii(AParams.HostName, "localhost") && !LocalUnitCheck()() &&
        !IsLocalPortAnswering(FPaneSetup.Options.DefaultPort))
        ShowErrorBox(
            "The Quorvel service does not seem to be running. It may not have started yet. So if the "
            "connection fails, please try to connect again in 1-2 minutes.");
    // The pane gets the main window's own connect, exit, about, help and web-site actions.
    TMainCommands Commands{ActionConnect, ActionExit, ActionAbout, ActionHelp, ActionWebSite};
    auto* Pane = new TPaneForm(AParams, Commands, FPaneSetup);
    QMdiSubWindow* Window = FMdi->addSubWindow(Pane);
    // Closing the sub-window deletes it together with the pane, which fires the destroyed
    // connection below.
    Window->setAttribute(Qt::WA_DeleteOnClose);
    // A pane change refreshes only the status panels, not the menus or the toolbar.
    connect(Pane, &TPaneForm::Changed, this, [this] { UpdateStatusBar(); });
    // Once a pane is deleted, the queued update picks whichever pane is active next.
    connect(Pane, &QObject::destroyed, this, [this] { PostPaneStateChanged(); });
    Window->show();
    // The window is maximised only when the pane's Open returns true; otherwise it stays at its
    // normal size.
    if (Pane->Open()) Window->showMaximized();
    PostPaneStateChanged();
}

// On a first start, with no list in the settings, the default list is dropped before the
// constructor's queued OpenSavedConnections runs, so only this connection opens; being queued
// afterwards, this open runs after the remembered ones.
void TMainForm::OpenAtStart(const TConnParams& Params) {
    if (FServersDefaulted) FServers.clear();
    QMetaObject::invokeMethod(
        this, [this, Params] { OpenConnection(Params); }, Qt::QueuedConnection);
}

// The list is rebuilt from the open panes in window-list order, skipping closing ones; with no
// pane open it becomes empty and is saved that way, so the next start opens nothing.
void TMainForm::RememberConnections() {
    FServers.clear();
    for (TPaneForm* Pane : Panes())
        if (!Pane->Closing()) FServers.push_back(Pane->ConnParams());
}

QSize TMainForm::FirstWindowSize(const QSize& Screen) {
    // Four fifths of the screen, never below the design size unless the
    // screen itself is smaller.
    const int Width = std::min(Screen.width(), std::max(DesignWidth, Screen.width() * 4 / 5));
    const int Height = std::min(Screen.height(), std::max(DesignHeight, Screen.height() * 4 / 5));
    return {Width, Height};
}

void TMainForm::LoadWindowSettings() {
    auto Settings = OpenConsoleSettings();
    QSettings& S = *Settings;
    // Without a primary screen, a 1024x768 area is assumed.
    const QRect Screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    const QSize First = FirstWindowSize(Screen.size());
    // The defaults use the first-start size and centre it on the area, e.g. Width 1536 on a
    // 1920-wide area gives Left 960 - 768 = 192.
    const int Width = ReadSettingInt(S, Group + "Width", First.width(), 1, 100000);
    const int Height = ReadSettingInt(S, Group + "Height", First.height(), 1, 100000);
    const int Left = ReadSettingInt(S, Group + "Left", Screen.width() / 2 - Width / 2, -100000, 100000);
    const int Top = ReadSettingInt(S, Group + "Top", Screen.height() / 2 - Height / 2, -100000, 100000);
    setGeometry(Left, Top, Width, Height);
    // State 0 is normal, 1 minimised and 2 maximised, the same values SaveWindowSettings writes.
    FSavedState = ReadSettingInt(S, Group + "State", 0, 0, 2);
    if (FSavedState == 1) FSavedState = 0;  // a minimised window reopens normal

    // This is checked before the read, since the read itself substitutes DefaultServersText when
    // the key is missing.
    FServersDefaulted = !S.contains(Group + "Servers");
    FServers.FromText(ReadSettingText(S, Group + "Servers", DefaultServersText));
    // Entries that save a password but have none in the file get it from the store; a store that
    // does not answer leaves the password empty.
    for (TConnParams& P : FServers)
        if (P.SavePassword && P.Password.empty())
            if (auto Saved = FPasswords->Read(P.HostName)) P.Password = *Saved;
    // Recent hosts are stored comma-separated, with "localhost" as the default.
    FMRUServers = FromCommaText(ReadSettingText(S, Group + "MRUServers", "localhost"));

    // Regional formatting supplies the defaults for the currency symbol, decimal separator and
    // currency decimals.
    const TFormatSettings Regional = GetFormatSettings();
    SetCurrencyString(ReadSettingText(S, Group + "CurrSymbol", Regional.CurrencyString));
    const std::string Separator = ReadSettingText(S, Group + "DecimalSeparator", Regional.DecimalSeparator);
    // Only the first character of a non-empty separator is used; an empty one leaves the current
    // separator as it is.
    if (!Separator.empty()) SetDecimalSeparator(QString::fromStdString(Separator).left(1).toStdString());
    SetCurrencyDecimals(ReadSettingInt(S, Group + "CurrDecimals", Regional.CurrencyDecimals, 0, 255));
}

void TMainForm::SaveWindowSettings() {
    auto Settings = OpenConsoleSettings();
    QSettings& S = *Settings;
    // Minimised is tested first, so a window that is both minimised and maximised saves 1, which
    // LoadWindowSettings turns into normal.
    const int State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    S.setValue(Group + "State", State);
    if (State == 0) {
        // Maximised or minimised keeps the last normal bounds.
        S.setValue(Group + "Left", geometry().x());
        S.setValue(Group + "Top", geometry().y());
        S.setValue(Group + "Width", geometry().width());
        S.setValue(Group + "Height", geometry().height());
    }
    // Saved passwords go to the keyring when it takes all of them.
    bool InKeyring = true;
    // Every saved password is written even after a failure; a single failed write is enough for
    // the Servers text to be written with !InKeyring set.
    for (const TConnParams& P : FServers)
        if (P.SavePassword && !P.Password.empty() && !FPasswords->Write(P.HostName, P.Password))
            InKeyring = false;
    S.setValue(Group + "Servers", QString::fromStdString(FServers.ToText(!InKeyring)));
    std::vector<std::string> Mru = FMRUServers;
    S.setValue(Group + "MRUServers", QString::fromStdString(ToCommaText(Mru)));
    const TFormatSettings Format = GetFormatSettings();
    S.setValue(Group + "CurrSymbol", QString::fromStdString(Format.CurrencyString));
    // The separator is cut to its first character, matching what LoadWindowSettings accepts.
    S.setValue(Group + "DecimalSeparator", QString::fromStdString(Format.DecimalSeparator).left(1));
    S.setValue(Group + "CurrDecimals", Format.CurrencyDecimals);
    SaveAndProtect(S);
}

void TMainForm::ShowAsSaved() {
    // Only state 2 maximises; any other value shows the window normal.
    if (FSavedState == 2)
        showMaximized();
    else
        show();
}

void TMainForm::closeEvent(QCloseEvent* AEvent) {
    // The connections are remembered and saved while the panes still exist; the panes' timers are
    // stopped before closeAllSubWindows closes and deletes them.
    RememberConnections();
    SaveWindowSettings();
    for (TPaneForm* Pane : Panes()) Pane->StopTimer();
    FMdi->closeAllSubWindows();
    // The close is always accepted; nothing here can veto it.
    AEvent->accept();
}

void TMainForm::ShowAbout() {
    // The dialog lives on the stack and exec blocks until it closes.
    TAboutDialogForm About(this);
    About.exec();
}

void TMainForm::ShowManual() {
    // An empty path means the manual was not found.
    const std::string File = FindManualFile();
    if (File.empty()) {
        ShowErrorBox("The user manual was not found.");
        return;
    }
    // The viewer is non-modal and deletes itself on close, so several can be open at once.
    auto* Viewer = new TManualViewer(this, File);
    Viewer->setAttribute(Qt::WA_DeleteOnClose);
    Viewer->show();
}

void TMainForm::ArrangeMinimised() {
    // Minimised panes line up along the bottom edge.
    int X = 0;
    for (QMdiSubWindow* W : FMdi->subWindowList()) {
        if (!W->isMinimized()) continue;
        // Each window's bottom edge is aligned with the bottom of the viewport.
        W->move(X, FMdi->viewport()->height() - W->height());
        X += W->width();
    }
}

void TMainForm::TileWindows(bool AHorizontally) {
    std::vector<QMdiSubWindow*> Windows;
    // Minimised windows are left out and keep their place.
    for (QMdiSubWindow* W : FMdi->subWindowList())
        if (!W->isMinimized()) Windows.push_back(W);
    if (Windows.empty()) return;
    const QRect Area = FMdi->viewport()->rect();
    const int N = static_cast<int>(Windows.size());
    for (int I = 0; I < N; ++I) {
        // showNormal comes first, so that a maximised window can take the new geometry.
        Windows[static_cast<size_t>(I)]->showNormal();
        if (AHorizontally) {
            // One above the other, each the full width.
            const int H = Area.height() / N;
            Windows[static_cast<size_t>(I)]->setGeometry(0, I * H, Area.width(), H);
        } else {
            // Same split along the width, with the windows side by side.
            const int W = Area.width() / N;
            Windows[static_cast<size_t>(I)]->setGeometry(I * W, 0, W, Area.height());
        }
    }
}
