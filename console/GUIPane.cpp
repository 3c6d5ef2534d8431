/*
 * Runs one console pane bound to a single monitoring service: Open builds and connects a
 * TCommClient, checks the service version, loads its settings and monitored printers, then starts
 * a one-second timer whose Tick reloads the queue tab or tops up the history tab. Menu and toolbar
 * actions, combo and tab signals all funnel into Run, which counts the pane busy through
 * TPaneBusy, shows errors and refreshes action states. A connection failure goes through
 * HandleConnectionError, which asks for the pane to close and throws ESilentAbort; the close waits
 * until the last busy scope ends. The queue tab is built here, the other tabs come from
 * CreatePaneTab and are reached through Tab.
 */
#include "GUIPane.h"

#include <fmt/format.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "CommonHttpHeaders.h"
#include "CommonVersion.h"
#include "GUICutTextTips.h"
#include "GUIDialogs.h"
#include "GUIIcons.h"
#include "GUIMessages.h"
#include "GUIPaneDialogs.h"
#include "GUIPrinterModel.h"
#include "GUIQueueModel.h"

namespace {

// A function-local static so the port can be set before any pane exists; only clients created by
// later Open calls use it.
uint16_t& DefaultPortSetting() {
    static uint16_t port = DefaultServicePort;
    return port;
}

// Read by Open for each new client; changing them does not touch clients already connected.
int ConnectTimeoutSetting = TCommHttpClient::DefaultConnectTimeoutMs;
int IdleTimeoutSetting = TCommHttpClient::DefaultIdleTimeoutMs;

// An override for the version compared with the service's; when empty, GetFileVersionText is used.
std::string& ConsoleVersionSetting() {
    static std::string version;
    return version;
}

// A wait cursor while a request runs.
class TWaitCursor {
public:
    // The override cursor is restored in the destructor, so it goes away even when the request
    // throws.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Describes a command whose handler and enabler are looked up by TPaneCommand; an empty Hint keeps
// the caption-derived tooltip, an empty Icon sets none.
struct TPluggedCommand {
    const char* Caption;
    const char* Hint;
    const char* Icon;
    bool Checkable;
};

// Indexed by TPaneCommand, so the entries must stay in the enum's order; CreateActions relies on
// index c meaning command c.
constexpr TPluggedCommand PluggedCommands[PaneCommandCount] = {
    {"&Event Log Viewer...", "", "", false},
    {"Database &Maintenance...", "", "", false},
    {"&Options...", "Change settings", "", false},
    {"Report &Manager...", "Launch report manager", "report-manager", false},
    {"&Alert Manager...", "Launch alert manager", "alert-manager", false},
    {"&Schedule Manager...", "Launch schedule manager", "schedule-manager", false},
    {"&Save to a File...", "Save to a CSV File", "save", false},
    {"&Find...", "Find", "find", false},
    {"Find &Next", "Find next", "", false},
    {"&Delete Entry", "Delete entry", "", false},
    {"&Filter...", "Filter", "filter", true},
    {"Display &Totals", "Display totals", "", true},
    {"Display &More Records", "Display more records", "", false},
};

// Three parallel arrays indexed by tab position in FTabs; FOtherTabs uses the same index, so all
// must change together.
constexpr TPaneTabKind TabOrder[] = {ptHistory, ptQueue, ptUsers, ptComputers, ptCombined};
constexpr const char* TabCaptions[] = {"History", "Queue", "Users", "Computers", "Combined"};
constexpr const char* TabIcons[] = {"tab-history", "tab-queue", "tab-users", "tab-computers", "tab-combined"};

}  // namespace

// Marks the pane busy while it lives; the last one out closes a pane that
// was asked to close meanwhile.
class TPaneBusy {
public:
    // Busy scopes nest: if a command calls HandleConnectionError, ClosePane sees FBusy at 1 and
    // only sets FCloseRequested; when this scope ends FBusy drops to 0 and ClosePane runs again
    // and really closes.
    explicit TPaneBusy(TGUIPaneForm& APane) : FPane(APane) { ++FPane.FBusy; }
    ~TPaneBusy() {
        if (--FPane.FBusy == 0 && FPane.FCloseRequested) FPane.ClosePane();
    }
    // A copy would decrement FBusy twice for one increment.
    TPaneBusy(const TPaneBusy&) = delete;
    TPaneBusy& operator=(const TPaneBusy&) = delete;

private:
    TGUIPaneForm& FPane;
};

// These setters change process-wide values shared by every pane.
void TGUIPaneForm::SetDefaultPort(uint16_t APort) { DefaultPortSetting() = APort; }
uint16_t TGUIPaneForm::DefaultPort() { return DefaultPortSetting(); }
void TGUIPaneForm::SetClientTimeouts(int AConnectMs, int AIdleMs) {
    ConnectTimeoutSetting = AConnectMs;
    IdleTimeoutSetting = AIdleMs;
}
void TGUIPaneForm::SetConsoleVersionText(const std::string& AText) { ConsoleVersionSetting() = AText; }

// Actions come before menus and controls because both add those actions; the timer is created
// stopped and started only by a successful Open. The final UpdateActions runs with no client, so
// connection-dependent actions start disabled.
TGUIPaneForm::TGUIPaneForm(const TConnParams& AParams, const TMainCommands& AMainCommands, QWidget* AParent)
    : QWidget(AParent), FConnParams(AParams) {
    setWindowTitle(QString::fromStdString(AParams.HostName));
    setWindowIcon(ConsoleIcon("tab-queue"));
    CreateActions(AMainCommands);
    CreateMenus(AMainCommands);
    CreateControls();
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TGUIPaneForm::Tick);
    UpdateActions();
}

// Setting FClosing first makes Connected false and any pending Tick return at once.
TGUIPaneForm::~TGUIPaneForm() {
    FClosing = true;
    // The printer objects go with the model, the client disconnects.
    FQueueModel->Clear();
}

// Builds each action: the tooltip is the caption without '&' and "...", e.g. "&Add Printer..."
// gives "Add Printer", replaced by the hint when one is given. A non-null slot is wrapped in Run
// so it counts as busy and its errors are shown; a null slot leaves the caller to connect the
// action.
void TGUIPaneForm::CreateActions(const TMainCommands& AMain) {
    auto make = [this](const char* caption, const char* hint, const char* icon,
                       void (TGUIPaneForm::*slot)()) {
        auto* a = new QAction(caption, this);
        a->setToolTip(QString(caption).remove('&').remove("..."));
        a->setStatusTip(hint);
        if (*hint) a->setToolTip(hint);
        if (*icon) a->setIcon(ConsoleIcon(icon));
        if (slot)
            connect(a, &QAction::triggered, this, [this, slot] { Run([this, slot] { (this->*slot)(); }); });
        return a;
    };
    ActionPrinterAdd =
        make("&Add Printer...", "Add a printer for monitoring", "printer-add", &TGUIPaneForm::AddPrinter);
    ActionPrinterDel =
        make("&Delete Printer", "Delete selected printer", "printer-delete", &TGUIPaneForm::DeletePrinter);
    ActionPrinterSuspendResume = make("&Pause Printing", "Suspend printing on selected printer",
                                      "printer-pause", &TGUIPaneForm::PausePrinting);
    // Set after make; the triggered connection below runs after Run's and resets the check from
    // the printer's state.
    ActionPrinterSuspendResume->setCheckable(true);
    // The check mark follows the service's state, not the click.
    connect(ActionPrinterSuspendResume, &QAction::triggered, this, [this] { UpdateActions(); });
    ActionPrinterPurgeQueue =
        make("&Purge Queue", "Purge printer queue", "printer-purge", &TGUIPaneForm::PurgeQueue);
    ActionPrinterChargingOptions = make("&Charging Options...", "Set charging options", "printer-charging",
                                        &TGUIPaneForm::ChargingOptions);
    ActionRefresh = make("&Refresh", "Refresh view", "refresh", &TGUIPaneForm::RefreshView);
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    // Created without a slot; each is connected below with its own service command.
    ActionQueuePause = make("&Pause", "Pause job in queue", "job-pause", nullptr);
    ActionQueueResume = make("&Resume", "Resume job in queue", "job-resume", nullptr);
    ActionQueueRestart = make("Restar&t", "Restart job in queue", "job-restart", nullptr);
    ActionQueueCancel = make("&Cancel", "Delete job from queue", "job-cancel", nullptr);
    // Each job action sends its command for the selected job through SendJobCommand, which then
    // reloads the queue.
    const std::pair<QAction*, TXMLCommand> jobCommands[] = {{ActionQueuePause, XmlJobPause},
                                                            {ActionQueueResume, XmlJobResume},
                                                            {ActionQueueRestart, XmlJobRestart},
                                                            {ActionQueueCancel, XmlJobCancel}};
    for (const auto& [action, command] : jobCommands)
        connect(action, &QAction::triggered, this,
                [this, command] { Run([this, command] { SendJobCommand(command); }); });
    ActionQueueProperties = make("Propertie&s...", "Display queued job properties", "job-properties",
                                 &TGUIPaneForm::JobProperties);
    // Borrowed from the main window, not owned by the pane.
    ActionAbout = AMain.About;
    // The handler is fetched at trigger time, so a handler registered after the pane is built
    // still runs; with no handler nothing happens, and UpdateActions keeps such an action
    // disabled.
    for (int c = 0; c < PaneCommandCount; ++c) {
        const TPluggedCommand& p = PluggedCommands[c];
        QAction* a = make(p.Caption, p.Hint, p.Icon, nullptr);
        a->setCheckable(p.Checkable);
        if (c == pcReportManager) a->setShortcut(QKeySequence("Ctrl+R"));
        connect(a, &QAction::triggered, this, [this, c] {
            Run([this, c] {
                if (const auto& handler = PaneCommandHandler(static_cast<TPaneCommand>(c))) handler(*this);
            });
        });
        // Stored by command index so UpdateActions and CreateMenus find each plugged action by its
        // TPaneCommand.
        PluggedActions[static_cast<size_t>(c)] = a;
    }
}

// Each menu is recorded with a group number for Menus(); main-window commands that are null are
// simply left out.
void TGUIPaneForm::CreateMenus(const TMainCommands& AMain) {
    auto menu = [this](int group, const char* title) {
        auto* m = new QMenu(title, this);
        FMenus.push_back({group, m});
        return m;
    };
    auto plugged = [this](TPaneCommand c) { return PluggedActions[c]; };
    QMenu* file = menu(10, "&File");
    if (AMain.Connect) file->addAction(AMain.Connect);
    file->addAction(plugged(pcDatabaseMaintenance));
    file->addAction(plugged(pcEventLog));
    file->addSeparator();
    file->addAction(plugged(pcSaveToFile));
    file->addAction(plugged(pcReportManager));
    file->addAction(plugged(pcAlertManager));
    file->addAction(plugged(pcScheduleManager));
    file->addSeparator();
    if (AMain.Exit) file->addAction(AMain.Exit);

    QMenu* edit = menu(20, "&Edit");
    edit->addAction(plugged(pcFind));
    edit->addAction(plugged(pcFindNext));
    edit->addSeparator();
    edit->addAction(plugged(pcOptions));
    edit->addSeparator();
    edit->addAction(plugged(pcDeleteEntry));

    QMenu* view = menu(30, "&View");
    view->addAction(ActionRefresh);
    view->addAction(plugged(pcFilter));
    view->addAction(plugged(pcShowTotals));
    view->addAction(plugged(pcMoreRecords));
    // Found by its object name and left disabled here; the history view fills and enables it.
    QMenu* columns = view->addMenu("Visible &Columns");
    columns->setObjectName("VisibleColumns");
    columns->setEnabled(false);  // filled by the history view

    QMenu* printer = menu(40, "&Printer");
    printer->addAction(ActionPrinterAdd);
    printer->addAction(ActionPrinterDel);
    printer->addAction(ActionPrinterChargingOptions);
    printer->addSeparator();
    printer->addAction(ActionPrinterSuspendResume);
    printer->addAction(ActionPrinterPurgeQueue);

    QMenu* document = menu(50, "&Document");
    document->addAction(ActionQueuePause);
    document->addAction(ActionQueueResume);
    document->addAction(ActionQueueRestart);
    document->addAction(ActionQueueCancel);
    document->addSeparator();
    document->addAction(ActionQueueProperties);

    QMenu* help = menu(70, "&Help");
    if (AMain.About) help->addAction(AMain.About);
    if (AMain.Help) help->addAction(AMain.Help);
    help->addSeparator();
    if (AMain.WebSite) help->addAction(AMain.WebSite);
}

// Returns a copy of the list; the menus themselves stay owned by the pane.
std::vector<TPaneMenu> TGUIPaneForm::Menus() const { return FMenus; }

// Choosing a printer in the combo (activated, not every index change) reloads the shown tab
// through Run.
void TGUIPaneForm::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Monitored Printers", this);
    auto* groupLayout = new QVBoxLayout(group);
    FPrinterModel = new TGUIPrinterModel(this);
    FPrinters = new QComboBox(group);
    FPrinters->setObjectName("Printers");
    FPrinters->setModel(FPrinterModel);
    const int mark = ScaledImageSize(12);
    FPrinters->setIconSize(QSize(mark, mark));
    groupLayout->addWidget(FPrinters);
    layout->addWidget(group);
    connect(FPrinters, &QComboBox::activated, this, [this] { Run([this] { RefreshView(); }); });

    FTabs = new QTabWidget(this);
    const int tabIcon = ScaledImageSize(16);
    FTabs->setIconSize(QSize(tabIcon, tabIcon));
    // The model asks the pane for printer names by ID, so a job whose printer is not in the
    // printer model shows "Unavailable".
    FQueueModel = new TGUIQueueModel([this](int32_t id) { return PrinterNameOf(id); }, this);
    // The queue tab is built here; the other kinds come from CreatePaneTab and are stored in
    // FOtherTabs at the same index, leaving the queue's slot unset so Tab(ptQueue) yields null.
    for (size_t i = 0; i < std::size(TabOrder); ++i) {
        QWidget* page;
        if (TabOrder[i] == ptQueue) {
            FQueueView = new QTreeView(FTabs);
            FQueueView->setObjectName("Queue");
            FQueueView->setModel(FQueueModel);
            FQueueView->setRootIsDecorated(false);
            FQueueView->setUniformRowHeights(true);
            FQueueView->setSelectionMode(QAbstractItemView::SingleSelection);
            FQueueView->setSelectionBehavior(QAbstractItemView::SelectRows);
            FQueueView->setContextMenuPolicy(Qt::ActionsContextMenu);
            FQueueView->header()->resizeSection(TGUIQueueModel::colDocument, 200);
            TCutTextTips::Install(FQueueView);
            for (QAction* a : {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel,
                               ActionQueueProperties})
                FQueueView->addAction(a);
            // Double-click opens properties only when UpdateActions has enabled it, so the same
            // rules apply as for the menu.
            connect(FQueueView, &QTreeView::doubleClicked, this, [this] {
                if (ActionQueueProperties->isEnabled()) ActionQueueProperties->trigger();
            });
            // A new queue selection changes which job commands are enabled and what the main
            // window shows.
            connect(FQueueView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                UpdateActions();
                emit Changed(this);
            });
            page = FQueueView;
        } else {
            FOtherTabs[i] = CreatePaneTab(TabOrder[i], *this);
            page = FOtherTabs[i]->Page();
        }
        FTabs->addTab(page, ConsoleIcon(TabIcons[i]), TabCaptions[i]);
    }
    layout->addWidget(FTabs, 1);
    // On a tab switch the newly shown tab is refreshed, so a tab never shows data from before it
    // was hidden.
    connect(FTabs, &QTabWidget::currentChanged, this, [this] {
        Run([this] {
            // The new tab is reloaded for the selected printer, or emptied.
            if (SelectedPrinter()) {
                if (ShownTab() == ptQueue)
                    LoadQueue();
                else if (TGUIPaneTab* t = Tab(ShownTab()))
                    t->Reload();
            } else if (ShownTab() == ptQueue) {
                FQueueModel->Clear();
            } else if (TGUIPaneTab* t = Tab(ShownTab())) {
                t->Clear();
            }
        });
    });
}

// Linear search of TabOrder; returns null for ptQueue and for any kind not listed.
TGUIPaneTab* TGUIPaneForm::Tab(TPaneTabKind AKind) const {
    for (size_t i = 0; i < std::size(TabOrder); ++i)
        if (TabOrder[i] == AKind) return FOtherTabs[i].get();
    return nullptr;
}

// currentIndex is -1 when the widget has no tabs; clamping to 0 then reports ptHistory.
TPaneTabKind TGUIPaneForm::ShownTab() const { return TabOrder[std::max(0, FTabs->currentIndex())]; }

// The sequence is: build the client with the shared port and timeouts, connect under a wait
// cursor, enable compression, check the version, load settings and printers. Returns Connected(),
// which is false after a version mismatch suspended the pane even though nothing threw.
bool TGUIPaneForm::Open() {
    TPaneBusy busy(*this);
    try {
        FClient = std::make_unique<TCommClient>(DefaultPort());
        FClient->SetPassword(FConnParams.Password);
        FClient->SetConnectTimeoutMs(ConnectTimeoutSetting);
        FClient->SetIdleTimeoutMs(IdleTimeoutSetting);
        // Server-reported errors are only shown; connection errors end the pane through
        // HandleConnectionError.
        FClient->SetOnServerError([](const std::string& m) { ShowErrorBox(m); });
        FClient->SetOnConnectionError([this](const std::exception& e) { HandleConnectionError(e.what()); });
        {
            TWaitCursor wait;
            FClient->Connect(FConnParams.HostName);
        }
        FClient->SetUseCompression(true);
        CheckServiceVersion(true);
        LoadServiceSettings();
        LoadPrinters(true);
    } catch (const ESilentAbort&) {
        return false;
    } catch (const std::exception& e) {
        try {
            HandleConnectionError(e.what());
        } catch (const ESilentAbort&) {
        }
        return false;
    }
    FTimer->start();
    UpdateActions();
    return Connected();
}

// False after a version mismatch (FSuspended) or once closing has begun, which disables almost
// every action.
bool TGUIPaneForm::Connected() const { return FClient && FClient->Connected() && !FSuspended && !FClosing; }

// The reply stays in FClient->Reader(), so callers read results right after Exec and before the
// next request.
void TGUIPaneForm::Exec(TXMLCommand ACommand, const std::vector<std::string>& ANames,
                        const std::vector<TArgValue>& AValues) {
    if (!FClient) throw Exception("Not connected");
    TWaitCursor wait;
    ExecCommand(*FClient, ACommand, ANames, AValues);
}

// Stops the timer, marks closing, ends every open session dialog so their modal loops return,
// shows the error and asks to close; the throw unwinds the running command, and Run, Tick and Open
// catch it.
void TGUIPaneForm::HandleConnectionError(const std::string& AMessage) {
    FTimer->stop();
    FClosing = true;
    TSessionDialogForm::CloseAllSessions();
    ShowErrorBox(AMessage);
    ClosePane();
    throw ESilentAbort();
}

// While a busy scope is open only the request is recorded; TPaneBusy calls back here when the
// count reaches zero.
void TGUIPaneForm::ClosePane() {
    UpdateActions();
    if (FBusy > 0) {
        FCloseRequested = true;
        return;
    }
    FCloseRequested = false;
    // The pane lives in a subwindow that frees itself once closed.
    QWidget* window = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    // Queued so the window closes after the current event handler has returned, not while pane
    // code is still on the stack.
    QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}

// Every user command goes through here: a silent abort ends quietly, other exceptions become an
// error box, and actions and listeners are refreshed either way.
void TGUIPaneForm::Run(const std::function<void()>& ACommand) {
    TPaneBusy busy(*this);
    try {
        ACommand();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    UpdateActions();
    emit Changed(this);
}

// With AWarn false, as Tick calls it, the version is read but a mismatch has no effect; with AWarn
// true a mismatch suspends the pane.
void TGUIPaneForm::CheckServiceVersion(bool AWarn) {
    Exec(XmlGetRunTimeInfo);
    const std::string service = FClient->Reader().ReadString("version");
    const std::string console =
        ConsoleVersionSetting().empty() ? GetFileVersionText() : ConsoleVersionSetting();
    if (service == console || !AWarn) return;
    ShowErrorBox(
        fmt::format("You are trying to connect to a different version of {}. The monitoring service version "
                    "is {}, while the management console version is {}. Please update your installation "
                    "to the newest version.",
                    ProductName, service, console));
    // The pane's commands stop; it closes once the current event is over.
    FSuspended = true;
    FTimer->stop();
    ClosePane();
}

// Out-of-range values from the service are forced into range: a size format outside
// sfSizeMm..sfAreaIn becomes sfSizeMm, and an SMTP auth type of 9 is clamped to 5.
void TGUIPaneForm::LoadServiceSettings() {
    Exec(XmlGetSettings);
    const TCommandReader& r = FClient->Reader();
    FConfig.AccessPassword = r.ReadString("accesspassword");
    FConfig.PauseQueuedJobs = r.ReadBool("pausequeuedjobs");
    FConfig.DisplayUnfinishedJobs = r.ReadBool("displayunfinished");
    FConfig.IncludePrintersNoJobs = r.ReadBool("incprintersnojobs");
    const int sizeFormat = r.ReadInteger("viewsizeformat");
    FConfig.ViewSizeFormat = sizeFormat >= sfSizeMm && sizeFormat <= sfAreaIn
                                 ? static_cast<TViewSizeFormat>(sizeFormat)
                                 : sfSizeMm;
    FConfig.SmtpParams.SmtpServer = r.ReadString("smtpserver");
    FConfig.SmtpParams.SmtpFromName = r.ReadString("smtpfromname");
    FConfig.SmtpParams.SmtpFromAddr = r.ReadString("smtpfromaddr");
    FConfig.SmtpParams.SmtpAuthType =
        static_cast<TSmtpAuthType>(std::clamp(r.ReadInteger("smtpauthtype"), 0, 5));
    FConfig.SmtpParams.SmtpConnType =
        static_cast<TSmtpConnType>(std::clamp(r.ReadInteger("smtpconntype"), 0, 2));
    FConfig.SmtpParams.SmtpUserName = r.ReadString("smtpusername");
    FConfig.SmtpParams.SmtpPassword = r.ReadString("smtppassword");
}

// Replaces all printer objects, so earlier TGUIPrinter pointers must not be kept. On the initial
// load the connection's printer name is selected; otherwise, or if not found, the last row, e.g.
// row 2 of 3; with no printers the row stays -1.
void TGUIPaneForm::LoadPrinters(bool AInitial) {
    Exec(XmlEnumMonPrinters);
    std::vector<std::unique_ptr<TGUIPrinter>> printers;
    ForEachItem(*FClient, [&](TCommandReader& r) {
        auto p = std::make_unique<TGUIPrinter>();
        ReadPrinterRecord(r, *p);
        printers.push_back(std::move(p));
    });
    FPrinterModel->SetPrinters(std::move(printers));
    int row = -1;
    if (AInitial) row = FPrinterModel->IndexOfName(FConnParams.PrinterName);
    if (row < 0 && FPrinterModel->rowCount() > 0) row = FPrinterModel->rowCount() - 1;
    SelectPrinterRow(row);
    RefreshView();
    emit Changed(this);
}

void TGUIPaneForm::SelectPrinterRow(int ARow) { FPrinters->setCurrentIndex(ARow); }

// Callers treat a null result as no printer selected.
TGUIPrinter* TGUIPaneForm::SelectedPrinter() const {
    return FPrinterModel->Printer(FPrinters->currentIndex());
}

// The pointers stay owned by the printer model and last only until its printers are replaced or
// cleared.
std::vector<TGUIPrinter*> TGUIPaneForm::PrinterEntries() const {
    std::vector<TGUIPrinter*> entries;
    for (int i = 0; i < FPrinterModel->rowCount(); ++i) entries.push_back(FPrinterModel->Printer(i));
    return entries;
}

// The view is single-selection, so the first selected row is the only one.
TGUIQueueSnapshotItem* TGUIPaneForm::SelectedJob() const {
    const QModelIndexList rows = FQueueView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : FQueueModel->Job(rows.first().row());
}

std::string TGUIPaneForm::PrinterNameOf(int32_t AID) const {
    const TGUIPrinter* p = FPrinterModel->FindByID(AID);
    return p ? p->PrinterName() : "Unavailable";
}

int TGUIPaneForm::PrinterCount() const { return FPrinterModel->PrinterCount(); }

// Counts the rows of whichever tab is shown, including the queue, not only the history tab.
int TGUIPaneForm::HistoryRowCount() const {
    // The rows of the tab shown, so the count matches what is seen.
    if (ShownTab() == ptQueue) return FQueueModel->rowCount();
    const TGUIPaneTab* shown = Tab(ShownTab());
    return shown ? shown->RowCount() : 0;
}

std::string TGUIPaneForm::SelectionSummary() const {
    // The selected History rows stay selected on the other tabs.
    const TGUIPaneTab* history = Tab(ptHistory);
    return history ? history->SelectionSummary() : "";
}

// FConnParams.PrinterName follows the selection and becomes empty when none is selected.
void TGUIPaneForm::RefreshView() {
    TGUIPrinter* printer = SelectedPrinter();
    FConnParams.PrinterName = printer ? printer->PrinterName() : "";
    if (ShownTab() == ptQueue) {
        if (printer)
            LoadQueue();
        else
            FQueueModel->Clear();
    } else if (TGUIPaneTab* tab = Tab(ShownTab())) {
        if (printer)
            tab->Reload();
        else
            tab->Clear();
    }
    UpdateActions();
}

// The selected job is remembered by document title and reselected after the reload by looking that
// title up, since the job objects are replaced.
void TGUIPaneForm::LoadQueue() {
    const TGUIQueueSnapshotItem* selected = SelectedJob();
    const std::string title = selected ? selected->DocumentTitle() : "";
    const bool hadSelection = selected != nullptr;
    FQueueModel->Clear();
    if (!SelectedPrinter()) return;
    SendPrinterCommand(XmlGetQueue);
    std::vector<std::unique_ptr<TGUIQueueSnapshotItem>> jobs;
    // The reply holds one item per printer, each with an id and an optional jobs node; the
    // save-point guard puts the reader back after descending into jobs so the outer loop can move
    // on to the next printer.
    ForEachItem(*FClient, [&](TCommandReader& printer) {
        const int32_t printerID = printer.ReadInteger("id");
        if (!printer.HasNode("jobs")) return;
        TXMLSavePointGuard restore(printer);
        printer.SelectNode("jobs");
        ForEachItem(*FClient, [&](TCommandReader& r) {
            auto job = std::make_unique<TGUIQueueSnapshotItem>();
            ReadQueueJobRecord(r, printerID, *job);
            jobs.push_back(std::move(job));
        });
    });
    FQueueModel->SetJobs(std::move(jobs));
    if (hadSelection) {
        const int row = FQueueModel->IndexOfTitle(title);
        if (row >= 0) {
            const QModelIndex index = FQueueModel->index(row, 0);
            FQueueView->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
}

// Throws rather than returning so Run shows the message to the user.
void TGUIPaneForm::SendPrinterCommand(TXMLCommand ACommand) {
    const TGUIPrinter* printer = SelectedPrinter();
    if (!printer) throw Exception("No printer is selected");
    Exec(ACommand, {"printer_id"}, {int32_t{printer->PrinterID()}});
}

// The queue is reloaded afterwards so the job's new state is shown at once.
void TGUIPaneForm::SendJobCommand(TXMLCommand ACommand) {
    const TGUIQueueSnapshotItem* job = SelectedJob();
    if (!job) throw Exception("No job is selected");
    Exec(ACommand, {"printer_id", "job_id"}, {int32_t{job->PrinterID()}, uint32_t{job->JobID()}});
    LoadQueue();
}

// While the combo's popup is open, printer-specific actions are disabled and Tick skips reloads,
// so nothing changes under the open list.
bool TGUIPaneForm::PrinterListDropped() const { return FPrinters->view() && FPrinters->view()->isVisible(); }

// True only for a real printer, never for the all-printers entry.
bool TGUIPaneForm::SpecificPrinter() const {
    const TGUIPrinter* p = SelectedPrinter();
    return Connected() && p && !PrinterListDropped() && p != &AllPrintersItem();
}

bool TGUIPaneForm::ActivePrinter() const { return SpecificPrinter() && SelectedPrinter()->Active(); }

// Like SpecificPrinter but also accepts the all-printers entry.
bool TGUIPaneForm::AnyPrinter() const {
    return SpecificPrinter() ||
           (Connected() && SelectedPrinter() == &AllPrintersItem() && !PrinterListDropped());
}

void TGUIPaneForm::UpdateActions() {
    const bool connected = Connected();
    ActionPrinterAdd->setEnabled(connected);
    ActionPrinterDel->setEnabled(SpecificPrinter());
    ActionPrinterSuspendResume->setEnabled(ActivePrinter());
    const TGUIPrinter* printer = SelectedPrinter();
    // The && short-circuits, so printer is dereferenced only when SpecificPrinter has shown it is
    // non-null.
    ActionPrinterSuspendResume->setChecked(SpecificPrinter() && printer->Paused());
    ActionPrinterPurgeQueue->setEnabled(ActivePrinter());
    ActionPrinterChargingOptions->setEnabled(ActivePrinter());
    ActionRefresh->setEnabled(connected);
    // Job commands need an active specific printer or the all-printers entry, the queue tab shown
    // and a job selected.
    const bool jobCommands = (ActivePrinter() || (AnyPrinter() && printer == &AllPrintersItem())) &&
                             ShownTab() == ptQueue && SelectedJob() != nullptr;
    for (QAction* a :
         {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel, ActionQueueProperties})
        a->setEnabled(jobCommands);
    // A plugged action is enabled only when connected, when a handler is registered, and when its
    // enabler is absent or returns true.
    for (int c = 0; c < PaneCommandCount; ++c) {
        const auto command = static_cast<TPaneCommand>(c);
        const TPaneCommandEnabler& enabler = PaneCommandEnabler(command);
        PluggedActions[static_cast<size_t>(c)]->setEnabled(connected && PaneCommandHandler(command) &&
                                                           (!enabler || enabler(*this)));
    }
}

// The timer is stopped while a tick works so an error box or slow request cannot stack ticks. At
// 1000 ms, every 600th tick does a silent version check; the queue reloads every tick and history
// is topped up every 5th, e.g. tick 600 does both the check and a top-up.
void TGUIPaneForm::Tick() {
    if (FClosing) return;
    TPaneBusy busy(*this);
    FTimer->stop();  // no tick while this one works
    ++FTickCount;
    try {
        if (FTickCount % 600 == 0) CheckServiceVersion(false);
        if (!PrinterListDropped()) {
            if (ShownTab() == ptQueue) {
                LoadQueue();
            } else if (ShownTab() == ptHistory && FTickCount % 5 == 0 && SelectedPrinter()) {
                if (TGUIPaneTab* history = Tab(ptHistory)) history->TopUp();
            }
        }
    } catch (const ESilentAbort&) {
        // Returns without restarting the timer, since the pane is closing.
        return;  // the pane is closing
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    UpdateActions();
    emit Changed(this);
    // Not restarted once closing or suspended, so a mismatched or dropped pane stops polling.
    if (!FClosing && !FSuspended) FTimer->start();
}

void TGUIPaneForm::StopTimer() { FTimer->stop(); }

// Offers only system printers not already monitored; after adding, the list is reloaded
// non-initially, which selects the last row.
void TGUIPaneForm::AddPrinter() {
    Exec(XmlEnumSysPrinters);
    std::vector<std::string> names;
    ForEachItem(*FClient, [&](TCommandReader& r) {
        const std::string name = r.ReadString("name");
        if (FPrinterModel->IndexOfName(name) < 0) names.push_back(name);
    });
    TAddPrinterForm dialog(this, names);
    // FClosing is checked again because the connection may have dropped while the dialog was
    // modal.
    if (dialog.exec() != QDialog::Accepted || FClosing) return;
    for (const std::string& name : dialog.SelectedNames()) Exec(XmlAddPrinter, {"printer"}, {name});
    FPrinterModel->Clear();
    LoadPrinters(false);
}

// After deletion the printer list is rebuilt and the selection falls to the last row.
void TGUIPaneForm::DeletePrinter() {
    const TGUIPrinter* printer = SelectedPrinter();
    if (!printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to stop monitoring of \"{}\"?\r\n\r\nAll records for this "
                        "printer will also be deleted.",
                        printer->PrinterName())))
        return;
    SendPrinterCommand(XmlDelPrinter);
    FPrinterModel->Clear();
    LoadPrinters(false);
}

// The service replies with the new paused state, which is stored and redrawn; the action's check
// mark then follows it through UpdateActions.
void TGUIPaneForm::PausePrinting() {
    TGUIPrinter* printer = SelectedPrinter();
    if (!printer) return;
    SendPrinterCommand(XmlPausePrinter);
    printer->SetPaused(FClient->Reader().ReadBool("paused"));
    FPrinterModel->PrinterChanged(FPrinters->currentIndex());
}

void TGUIPaneForm::PurgeQueue() {
    const TGUIPrinter* printer = SelectedPrinter();
    if (!printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to cancel all jobs for \"{}\"?", printer->PrinterName())))
        return;
    SendPrinterCommand(XmlPurgeQueue);
}

// The dialog may target one printer ID or AllPrinters; after the service accepts, the costs are
// copied to every matching printer in the model, all of them for AllPrinters.
void TGUIPaneForm::ChargingOptions() {
    const TGUIPrinter* printer = SelectedPrinter();
    if (!printer) return;
    TChargingDialogForm dialog(this, *printer);
    if (dialog.exec() != QDialog::Accepted || FClosing) return;
    const TCosts costs = dialog.Costs();
    const int32_t id = dialog.ChosenPrinterID();
    Exec(XmlSetChargingOptions, {"printer_id", "basecost", "colorcost", "largecost", "duplexcost"},
         {id, costs.BaseCost, costs.ColorCost, costs.LargeCost, costs.DuplexCost});
    if (!FClient->Reader().Status()) return;  // refused: the shown costs stay those the service has
    for (const auto& p : FPrinterModel->Printers())
        if (id == AllPrinters || p->PrinterID() == id) p->SetCosts(costs);
}

void TGUIPaneForm::JobProperties() {
    const TGUIQueueSnapshotItem* job = SelectedJob();
    if (!job) return;
    // The dialog shows a copy: the queue may refresh while it is open.
    const TGUIQueueSnapshotItem copy = *job;
    TDocumentPropertiesForm dialog(this, copy, PrinterNameOf(copy.PrinterID()));
    dialog.exec();
}
