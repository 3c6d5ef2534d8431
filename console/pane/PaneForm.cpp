/*
 * Runs one monitoring pane over a single server connection, with a printer combo box over a
 * printer model and a tab widget holding the queue view and tabs supplied by the setup. Open
 * creates the session and queues a version check, the settings and the printer list; the replies
 * arrive through callbacks that fill the models and refresh the shown tab. User commands go
 * through Run, which holds a TPaneBusy guard, turns exceptions into message boxes and then
 * recomputes which actions are enabled. A one-second timer reloads the queue or tops up history
 * under the same guard. Closing is deferred while any guard is alive.
 */
#include "PaneForm.h"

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

#include "AddPrinterForm.h"
#include "BaseDialogForm.h"
#include "ChargingDialogForm.h"
#include "CommonHttpHeaders.h"
#include "CommonVersion.h"
#include "CutTextTips.h"
#include "DocumentPropertiesForm.h"
#include "EnforceQuotasForm.h"
#include "Icons.h"
#include "Messages.h"
#include "PrinterModel.h"
#include "QueueModel.h"
#include "RowTexts.h"
#include "SessionDialogForm.h"

namespace {

// Fixed description of a plugged command. An empty Hint or Icon string means no hint or icon is
// set.
struct TPluggedCommand {
    const char* Caption;
    const char* Hint;
    const char* Icon;
    bool Checkable;
};

// Indexed by TPaneCommand value, so the entry order must follow that enumeration. The handlers
// that run come from FSetup.Handlers at the same index.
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
    {"&Quota Manager...", "Launch quota manager", "", false},
    {"Acco&unts...", "Money accounts and their ledgers", "", false},
    {"Quota S&tatus...", "Where each user stands against the quotas", "", false},
    {"S&ite View...", "Jobs and usage of every print server sharing the central store", "", false},
};

constexpr TPaneTabKind TabOrder[] = {ptHistory, ptQueue, ptUsers, ptComputers, ptCombined, ptDashboard};
constexpr const char* TabCaptions[] = {"History", "Queue", "Users", "Computers", "Combined", "Dashboard"};
constexpr const char* TabIcons[] = {"tab-history",   "tab-queue",    "tab-users",
                                    "tab-computers", "tab-combined", "tab-dashboard"};

}  // namespace

// Marks the pane busy while it lives; the last one out closes a pane that
// was asked to close meanwhile.
class TPaneBusy {
public:
    // Nested guards count up, so only the outermost guard to leave can finish a close.
    explicit TPaneBusy(TPaneForm& APane) : FPane(APane) { ++FPane.FBusy; }
    ~TPaneBusy() {
        // While the pane was busy, ClosePane only set FCloseRequested; the last guard to go
        // performs the close here.
        if (--FPane.FBusy == 0 && FPane.FCloseRequested) FPane.ClosePane();
    }
    TPaneBusy(const TPaneBusy&) = delete;
    TPaneBusy& operator=(const TPaneBusy&) = delete;

private:
    TPaneForm& FPane;
};

TPaneForm::TPaneForm(const TConnParams& AParams, const TMainCommands& AMainCommands, TPaneSetup Setup,
                     QWidget* AParent)
    : QWidget(AParent), FConnParams(AParams), FSetup(std::move(Setup)) {
    setWindowTitle(QString::fromStdString(AParams.HostName));
    setWindowIcon(ConsoleIcon("tab-queue"));
    // Actions must exist before the menus and controls that add them, and the closing
    // UpdateActions needs both actions and controls.
    CreateActions(AMainCommands);
    CreateMenus(AMainCommands);
    CreateControls();
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    // The timer is only started by Open, and only if no error or version mismatch has stopped the
    // pane by then.
    connect(FTimer, &QTimer::timeout, this, &TPaneForm::Tick);
    UpdateActions();
}

TPaneForm::~TPaneForm() {
    // Set first so that callbacks still running during teardown see the pane as closing.
    FClosing = true;
    // The connection is dropped and the session's thread joined before any
    // window it could answer to goes; replies still on their way are dropped.
    FSession.reset();
    FQueueModel->Clear();
}

void TPaneForm::CreateActions(const TMainCommands& AMain) {
    // Builds an action whose tooltip is the caption with '&' and "..." removed, unless a hint
    // replaces it; "&Add Printer..." would give "Add Printer". A non-null Slot is wrapped in Run
    // so it gets the busy guard and the error box.
    auto Make = [this](const char* Caption, const char* Hint, const char* Icon, void (TPaneForm::*Slot)()) {
        auto* A = new QAction(Caption, this);
        A->setToolTip(QString(Caption).remove('&').remove("..."));
        A->setStatusTip(Hint);
        if (*Hint) A->setToolTip(Hint);
        if (*Icon) A->setIcon(ConsoleIcon(Icon));
        if (Slot)
            connect(A, &QAction::triggered, this, [this, Slot] { Run([this, Slot] { (this->*Slot)(); }); });
        return A;
    };
    ActionPrinterAdd =
        Make("&Add Printer...", "Add a printer for monitoring", "printer-add", &TPaneForm::AddPrinter);
    ActionPrinterDel =
        Make("&Delete Printer", "Delete selected printer", "printer-delete", &TPaneForm::DeletePrinter);
    ActionPrinterSuspendResume = Make("&Pause Printing", "Suspend printing on selected printer",
                                      "printer-pause", &TPaneForm::PausePrinting);
    ActionPrinterSuspendResume->setCheckable(true);
    // The check mark follows the service's state, not the click.
    connect(ActionPrinterSuspendResume, &QAction::triggered, this, [this] { UpdateActions(); });
    ActionPrinterPurgeQueue =
        Make("&Purge Queue", "Purge printer queue", "printer-purge", &TPaneForm::PurgeQueue);
    ActionPrinterChargingOptions =
        Make("&Charging Options...", "Set charging options", "printer-charging", &TPaneForm::ChargingOptions);
    ActionPrinterEnforceQuotas = Make("&Enforce Quotas...", "Put the printer's queue under the quota gate",
                                      "", &TPaneForm::EnforceQuotas);
    ActionRefresh = Make("&Refresh", "Refresh view", "refresh", &TPaneForm::RefreshView);
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    // The job actions get no slot here; they are wired below to SendJobCommand, each with its own
    // command.
    ActionQueuePause = Make("&Pause", "Pause job in queue", "job-pause", nullptr);
    ActionQueueResume = Make("&Resume", "Resume job in queue", "job-resume", nullptr);
    ActionQueueRestart = Make("Restar&t", "Restart job in queue", "job-restart", nullptr);
    ActionQueueCancel = Make("&Cancel", "Delete job from queue", "job-cancel", nullptr);
    const std::pair<QAction*, TXMLCommand> JobCommands[] = {{ActionQueuePause, XmlJobPause},
                                                            {ActionQueueResume, XmlJobResume},
                                                            {ActionQueueRestart, XmlJobRestart},
                                                            {ActionQueueCancel, XmlJobCancel}};
    for (const auto& Entry : JobCommands)
        connect(Entry.first, &QAction::triggered, this,
                [this, Command = Entry.second] { Run([this, Command] { SendJobCommand(Command); }); });
    ActionQueueProperties =
        Make("Propertie&s...", "Display queued job properties", "job-properties", &TPaneForm::JobProperties);
    ActionAbout = AMain.About;
    // Each plugged command gets an action. Triggering it calls the handler at the same index in
    // FSetup.Handlers, and does nothing if that handler is empty.
    for (int C = 0; C < PaneCommandCount; ++C) {
        const TPluggedCommand& P = PluggedCommands[C];
        QAction* A = Make(P.Caption, P.Hint, P.Icon, nullptr);
        A->setCheckable(P.Checkable);
        if (C == pcReportManager) A->setShortcut(QKeySequence("Ctrl+R"));
        connect(A, &QAction::triggered, this, [this, C] {
            Run([this, C] {
                if (const auto& Handler = FSetup.Handlers[static_cast<size_t>(C)]) Handler(*this);
            });
        });
        FCommandActions[static_cast<size_t>(C)] = A;
    }
}

void TPaneForm::CreateMenus(const TMainCommands& AMain) {
    // Each menu is recorded with its group number so Menus() can hand the list out; the pane owns
    // the menus.
    auto Menu = [this](int Group, const char* Title) {
        auto* M = new QMenu(Title, this);
        FMenus.push_back({Group, M});
        return M;
    };
    auto Plugged = [this](TPaneCommand C) { return CommandAction(C); };
    QMenu* File = Menu(10, "&File");
    // Main-window actions may be null, and a null action is left out of the menu.
    if (AMain.Connect) File->addAction(AMain.Connect);
    File->addAction(Plugged(pcDatabaseMaintenance));
    File->addAction(Plugged(pcEventLog));
    File->addSeparator();
    File->addAction(Plugged(pcSaveToFile));
    File->addAction(Plugged(pcReportManager));
    File->addAction(Plugged(pcAlertManager));
    File->addAction(Plugged(pcScheduleManager));
    File->addSeparator();
    File->addAction(Plugged(pcQuotaManager));
    File->addAction(Plugged(pcAccounts));
    File->addAction(Plugged(pcQuotaStatus));
    File->addSeparator();
    File->addAction(Plugged(pcSiteView));
    File->addSeparator();
    if (AMain.Exit) File->addAction(AMain.Exit);

    QMenu* Edit = Menu(20, "&Edit");
    Edit->addAction(Plugged(pcFind));
    Edit->addAction(Plugged(pcFindNext));
    Edit->addSeparator();
    Edit->addAction(Plugged(pcOptions));
    Edit->addSeparator();
    Edit->addAction(Plugged(pcDeleteEntry));

    QMenu* View = Menu(30, "&View");
    View->addAction(ActionRefresh);
    View->addAction(Plugged(pcFilter));
    View->addAction(Plugged(pcShowTotals));
    View->addAction(Plugged(pcMoreRecords));
    QMenu* Columns = View->addMenu("Visible &Columns");
    Columns->setObjectName("VisibleColumns");
    Columns->setEnabled(false);  // filled by the history view

    QMenu* Printer = Menu(40, "&Printer");
    Printer->addAction(ActionPrinterAdd);
    Printer->addAction(ActionPrinterDel);
    Printer->addAction(ActionPrinterChargingOptions);
    Printer->addAction(ActionPrinterEnforceQuotas);
    Printer->addSeparator();
    Printer->addAction(ActionPrinterSuspendResume);
    Printer->addAction(ActionPrinterPurgeQueue);

    QMenu* Document = Menu(50, "&Document");
    Document->addAction(ActionQueuePause);
    Document->addAction(ActionQueueResume);
    Document->addAction(ActionQueueRestart);
    Document->addAction(ActionQueueCancel);
    Document->addSeparator();
    Document->addAction(ActionQueueProperties);

    QMenu* Help = Menu(70, "&Help");
    if (AMain.About) Help->addAction(AMain.About);
    if (AMain.Help) Help->addAction(AMain.Help);
    Help->addSeparator();
    if (AMain.WebSite) Help->addAction(AMain.WebSite);
}

std::vector<TPaneMenu> TPaneForm::Menus() const { return FMenus; }

void TPaneForm::CreateControls() {
    auto* Layout = new QVBoxLayout(this);
    auto* Group = new QGroupBox("Monitored Printers", this);
    auto* GroupLayout = new QVBoxLayout(Group);
    FPrinterModel = new TPrinterModel(this);
    FPrinters = new QComboBox(Group);
    FPrinters->setObjectName("Printers");
    FPrinters->setModel(FPrinterModel);
    const int Mark = ScaledImageSize(12);
    FPrinters->setIconSize(QSize(Mark, Mark));
    GroupLayout->addWidget(FPrinters);
    Layout->addWidget(Group);
    // activated fires only on a user choice, not on SelectPrinterRow's programmatic change. After
    // a printer load, the refresh comes from the RefreshView inside the LoadPrinters reply.
    connect(FPrinters, &QComboBox::activated, this, [this] { Run([this] { RefreshView(); }); });

    FTabs = new QTabWidget(this);
    const int TabIcon = ScaledImageSize(16);
    FTabs->setIconSize(QSize(TabIcon, TabIcon));
    // The printer names in queue rows are looked up through PrinterNameOf.
    FQueueModel = new TQueueModel([this](int32_t Id) { return PrinterNameOf(Id); }, this);
    for (size_t I = 0; I < std::size(TabOrder); ++I) {
        QWidget* Page;
        // The queue tab is built here. Every other kind comes from FSetup.Tabs, falling back to an
        // empty tab, so each non-queue slot of FOtherTabs holds a tab.
        if (TabOrder[I] == ptQueue) {
            FQueueView = new QTreeView(FTabs);
            FQueueView->setObjectName("Queue");
            FQueueView->setModel(FQueueModel);
            FQueueView->setRootIsDecorated(false);
            FQueueView->setUniformRowHeights(true);
            FQueueView->setSelectionMode(QAbstractItemView::SingleSelection);
            FQueueView->setSelectionBehavior(QAbstractItemView::SelectRows);
            FQueueView->setContextMenuPolicy(Qt::ActionsContextMenu);
            FQueueView->header()->resizeSection(TQueueModel::colDocument, 200);
            TCutTextTips::Install(FQueueView);
            for (QAction* A : {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel,
                               ActionQueueProperties})
                FQueueView->addAction(A);
            // A double click opens properties only when that action is enabled, so the same
            // conditions apply as for the menu.
            connect(FQueueView, &QTreeView::doubleClicked, this, [this] {
                if (ActionQueueProperties->isEnabled()) ActionQueueProperties->trigger();
            });
            connect(FQueueView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                UpdateActions();
                emit Changed(this);
            });
            Page = FQueueView;
        } else {
            // FSetup.Tabs may be unset or return null; the next line covers both cases.
            if (FSetup.Tabs) FOtherTabs[I] = FSetup.Tabs(TabOrder[I], *this);
            if (!FOtherTabs[I]) FOtherTabs[I] = CreateEmptyPaneTab();
            Page = FOtherTabs[I]->Page();
        }
        FTabs->addTab(Page, ConsoleIcon(TabIcons[I]), TabCaptions[I]);
    }
    Layout->addWidget(FTabs, 1);
    connect(FTabs, &QTabWidget::currentChanged, this, [this] {
        Run([this] {
            // The new tab is reloaded for the selected printer, or emptied.
            if (SelectedPrinter()) {
                if (ShownTab() == ptQueue)
                    LoadQueue();
                else if (TPaneTab* T = Tab(ShownTab()))
                    T->Reload();
            } else if (ShownTab() == ptQueue) {
                FQueueModel->Clear();
            } else if (TPaneTab* T = Tab(ShownTab())) {
                T->Clear();
            }
        });
    });
}

// Returns null for ptQueue, whose slot in FOtherTabs is never filled, and for any kind not in
// TabOrder.
TPaneTab* TPaneForm::Tab(TPaneTabKind AKind) const {
    for (size_t I = 0; I < std::size(TabOrder); ++I)
        if (TabOrder[I] == AKind) return FOtherTabs[I].get();
    return nullptr;
}

// currentIndex is -1 when there is no current tab; it is raised to 0 so the array lookup stays in
// range.
TPaneTabKind TPaneForm::ShownTab() const { return TabOrder[std::max(0, FTabs->currentIndex())]; }

bool TPaneForm::Open() {
    // The guard keeps any close requested while connecting from running before Open returns.
    TPaneBusy Busy(*this);
    TServerSession::TOptions Options;
    Options.DefaultPort = FSetup.Options.DefaultPort;
    Options.Password = FConnParams.Password;
    Options.ConnectTimeoutMs = FSetup.Options.ConnectTimeoutMs;
    Options.IdleTimeoutMs = FSetup.Options.IdleTimeoutMs;
    Options.MaxReplyBytes = FSetup.Options.MaxReplyBytes;
    Options.MaxInflatedBytes = FSetup.Options.MaxInflatedBytes;
    FSession = std::make_unique<TServerSession>(Options);
    FSession->SetOnConnectionError([this](const std::string& Message) { HandleConnectionError(Message); });
    connect(FSession.get(), &TServerSession::BusyChanged, this, &TPaneForm::BusyChanged);
    // Queued in this order; a failure drops the ones behind it.
    FSession->Connect(FConnParams.HostName, nullptr);
    CheckServiceVersion(true);
    LoadServiceSettings();
    LoadPrinters(true);
    // Polling starts only if neither a connection error nor a version mismatch has stopped the
    // pane.
    if (!FClosing && !FSuspended) FTimer->start();
    UpdateActions();
    // Returns false when the pane is closing or suspended, or when the session reports failure.
    // Failures that come later arrive through the error handler.
    return !FClosing && !FSuspended && !FSession->Failed();
}

// A suspended or closing pane counts as not connected, which disables every server action in
// UpdateActions.
bool TPaneForm::Connected() const { return FSession && FSession->Connected() && !FSuspended && !FClosing; }

TServerSession& TPaneForm::Session() const {
    // Throws instead of handing out a null session; inside Run this becomes an error box.
    if (!FSession) throw Exception("Not connected");
    return *FSession;
}

bool TPaneForm::Busy() const { return FSession && FSession->Busy(); }

// The cursor and the actions follow the session's busy state. Changed is emitted only when a
// request ends.
void TPaneForm::BusyChanged(bool Busy) {
    if (Busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    UpdateActions();
    if (!Busy) emit Changed(this);
}

// Stops polling, marks the pane closing, closes every session dialog, shows the message and then
// asks to close. The close waits if a guard is still alive.
void TPaneForm::HandleConnectionError(const std::string& AMessage) {
    FTimer->stop();
    FClosing = true;
    TSessionDialogForm::CloseAllSessions();
    ShowErrorBox(AMessage);
    ClosePane();
}

void TPaneForm::ClosePane() {
    UpdateActions();
    if (FBusy > 0) {
        FCloseRequested = true;
        return;
    }
    FCloseRequested = false;
    // The pane lives in a subwindow that frees itself once closed.
    QWidget* Window = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    // Queued so the close runs after the current event, not inside a callback that is still using
    // the pane.
    QMetaObject::invokeMethod(Window, "close", Qt::QueuedConnection);
}

// ESilentAbort is swallowed without a message, and other std exceptions show their text. The
// actions and Changed are updated in every case.
void TPaneForm::Run(const std::function<void()>& ACommand) {
    TPaneBusy Busy(*this);
    try {
        ACommand();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& E) {
        ShowErrorBox(E.what());
    }
    UpdateActions();
    emit Changed(this);
}

void TPaneForm::CheckServiceVersion(bool AWarn) {
    FSession->ServiceVersion([this, AWarn](const std::string& Service) {
        const std::string Console =
            FSetup.Options.ConsoleVersion.empty() ? GetFileVersionText() : FSetup.Options.ConsoleVersion;
        // A silent check (AWarn false, as the timer uses) never suspends the pane, even when the
        // versions differ.
        if (Service == Console || !AWarn) return;
        ShowErrorBox(fmt::format(
            "You are trying to connect to a different version of {}. The monitoring service version "
            "is {}, while the management console version is {}. Please update your installation "
            "to the newest version.",
            ProductName, Service, Console));
        // The pane's commands stop; it closes once the current event is over.
        FSuspended = true;
        FTimer->stop();
        ClosePane();
    });
}

void TPaneForm::LoadServiceSettings() {
    FSession->Settings([this](const TServiceConfig& Read) {
        // What the service does not send stays as it was.
        const std::string AllowedHostNames = FConfig.AllowedHostNames;
        FConfig = Read;
        FConfig.AllowedHostNames = AllowedHostNames;
    });
}

// On the initial load, the printer named in the connection parameters is selected; otherwise, or
// if that printer is absent, the last row is selected. With three rows and no match, row 2 is
// selected. With no rows, Row stays -1 and nothing is selected.
void TPaneForm::LoadPrinters(bool AInitial) {
    FSession->Printers([this, AInitial](TPrinterRecords Printers) {
        FPrinterModel->SetPrinters(std::move(Printers));
        int Row = -1;
        if (AInitial) Row = FPrinterModel->IndexOfName(FConnParams.PrinterName);
        if (Row < 0 && FPrinterModel->rowCount() > 0) Row = FPrinterModel->rowCount() - 1;
        SelectPrinterRow(Row);
        RefreshView();
        emit Changed(this);
    });
}

void TPaneForm::SelectPrinterRow(int ARow) { FPrinters->setCurrentIndex(ARow); }

TPrinterEntry* TPaneForm::SelectedPrinter() const {
    return FPrinterModel->Printer(FPrinters->currentIndex());
}

std::vector<TPrinterEntry*> TPaneForm::PrinterEntries() const {
    std::vector<TPrinterEntry*> Entries;
    for (int I = 0; I < FPrinterModel->rowCount(); ++I) Entries.push_back(FPrinterModel->Printer(I));
    return Entries;
}

TQueuedJob* TPaneForm::SelectedJob() const {
    const QModelIndexList Rows = FQueueView->selectionModel()->selectedRows();
    return Rows.isEmpty() ? nullptr : FQueueModel->Job(Rows.first().row());
}

const TPrinterEntry* TPaneForm::PrinterByID(int32_t ID) const { return FPrinterModel->FindByID(ID); }

std::string TPaneForm::PrinterNameOf(int32_t AID) const {
    // For display: a huge name is cut without a copy of all of it.
    const TPrinterEntry* P = FPrinterModel->FindByID(AID);
    // An id with no printer entry shows as "Unavailable".
    return P ? CutForDisplay(P->PrinterName()) : "Unavailable";
}

int TPaneForm::PrinterCount() const { return FPrinterModel->PrinterCount(); }

int TPaneForm::HistoryRowCount() const {
    // The rows of the tab shown, so the count matches what is seen.
    if (ShownTab() == ptQueue) return FQueueModel->rowCount();
    const TPaneTab* Shown = Tab(ShownTab());
    return Shown ? Shown->RowCount() : 0;
}

std::string TPaneForm::SelectionSummary() const {
    // The selected History rows stay selected on the other tabs.
    const TPaneTab* History = Tab(ptHistory);
    return History ? History->SelectionSummary() : "";
}

void TPaneForm::RefreshView() {
    TPrinterEntry* Printer = SelectedPrinter();
    // The remembered printer name follows the selection, so an empty selection clears it.
    FConnParams.PrinterName = Printer ? Printer->PrinterName() : "";
    if (ShownTab() == ptQueue) {
        if (Printer)
            LoadQueue();
        else
            FQueueModel->Clear();
    } else if (TPaneTab* Shown = Tab(ShownTab())) {
        if (Printer)
            Shown->Reload();
        else
            Shown->Clear();
    }
    UpdateActions();
}

void TPaneForm::LoadQueue() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) {
        FQueueModel->Clear();
        return;
    }
    // The reply may arrive after the selection has changed. The model is cleared, and refilled
    // only if a printer is still selected.
    FSession->Queue(Printer->PrinterID(), [this](TQueueRecords Jobs) {
        // The selected job stays selected when it is still there.
        const TQueuedJob* Selected = SelectedJob();
        const std::string Title = Selected ? Selected->DocumentTitle() : "";
        const bool HadSelection = Selected != nullptr;
        FQueueModel->Clear();
        if (!SelectedPrinter()) return;
        FQueueModel->SetJobs(std::move(Jobs));
        if (HadSelection) {
            // The job is found again by document title. If two jobs share a title, the row
            // IndexOfTitle returns is the one reselected.
            const int Row = FQueueModel->IndexOfTitle(Title);
            if (Row >= 0) {
                const QModelIndex Index = FQueueModel->index(Row, 0);
                FQueueView->selectionModel()->setCurrentIndex(
                    Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    });
}

void TPaneForm::SendJobCommand(TXMLCommand ACommand) {
    const TQueuedJob* Job = SelectedJob();
    // Throwing lets Run show the message in an error box.
    if (!Job) throw Exception("No job is selected");
    // The queue is reloaded after the reply, whatever its outcome.
    FSession->JobCommand(ACommand, Job->PrinterID(), Job->JobID(), [this](bool) { LoadQueue(); });
}

// True while the combo's popup list is open. Printer actions and timer reloads wait until it
// closes, so the list is not changed under the user.
bool TPaneForm::PrinterListDropped() const { return FPrinters->view() && FPrinters->view()->isVisible(); }

bool TPaneForm::SpecificPrinter() const {
    const TPrinterEntry* P = SelectedPrinter();
    // AllPrintersItem() stands for every printer and is excluded, so per-printer actions need a
    // real entry.
    return Connected() && P && !PrinterListDropped() && P != &AllPrintersItem();
}

bool TPaneForm::ActivePrinter() const { return SpecificPrinter() && SelectedPrinter()->Active(); }

bool TPaneForm::AnyPrinter() const {
    // Also true for the all-printers entry while connected with the list closed.
    return SpecificPrinter() ||
           (Connected() && SelectedPrinter() == &AllPrintersItem() && !PrinterListDropped());
}

void TPaneForm::UpdateActions() {
    // The server commands wait while a request is outstanding.
    const bool Ready = Connected() && !Busy();
    ActionPrinterAdd->setEnabled(Ready);
    ActionPrinterDel->setEnabled(Ready && SpecificPrinter());
    ActionPrinterSuspendResume->setEnabled(Ready && ActivePrinter());
    const TPrinterEntry* Printer = SelectedPrinter();
    // The check state is set even when not Ready, so it shows the last known paused state.
    // SpecificPrinter is tested first, so Printer is not null when it is used.
    ActionPrinterSuspendResume->setChecked(SpecificPrinter() && Printer->Paused());
    ActionPrinterPurgeQueue->setEnabled(Ready && ActivePrinter());
    ActionPrinterChargingOptions->setEnabled(Ready && ActivePrinter());
    ActionPrinterEnforceQuotas->setEnabled(Ready && SpecificPrinter());
    ActionRefresh->setEnabled(Ready);
    // Job commands need a selected job on the visible queue tab, on either an active printer or
    // the all-printers entry.
    const bool JobCommands = Ready && (ActivePrinter() || (AnyPrinter() && Printer == &AllPrintersItem())) &&
                             ShownTab() == ptQueue && SelectedJob() != nullptr;
    for (QAction* A :
         {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel, ActionQueueProperties})
        A->setEnabled(JobCommands);
    for (int C = 0; C < PaneCommandCount; ++C) {
        const auto Command = static_cast<TPaneCommand>(C);
        const TPaneCommandEnabler& Enabler = FSetup.Enablers[Command];
        // A plugged action is enabled only when a handler is set and, if an enabler exists, only
        // when that enabler agrees.
        FCommandActions[static_cast<size_t>(C)]->setEnabled(Ready && FSetup.Handlers[Command] &&
                                                            (!Enabler || Enabler(*this)));
    }
}

void TPaneForm::Tick() {
    // A tick is skipped while a request is outstanding, so requests never stack up; a skipped tick
    // is not counted.
    if (FClosing || FSuspended || !FSession || FSession->Busy()) return;
    TPaneBusy Busy(*this);
    ++FTickCount;
    try {
        // Counted ticks come about once a second. Ticks 600, 1200 and so on recheck the version
        // silently, and every fifth tick tops up history while that tab is shown.
        if (FTickCount % 600 == 0) CheckServiceVersion(false);
        if (!PrinterListDropped()) {
            if (ShownTab() == ptQueue) {
                LoadQueue();
            } else if (ShownTab() == ptHistory && FTickCount % 5 == 0 && SelectedPrinter()) {
                if (TPaneTab* History = Tab(ptHistory)) History->TopUp();
            }
        }
    } catch (const ESilentAbort&) {
        return;  // the pane is closing
    } catch (const std::exception& E) {
        ShowErrorBox(E.what());
    }
    UpdateActions();
    emit Changed(this);
}

void TPaneForm::StopTimer() { FTimer->stop(); }

void TPaneForm::AddPrinter() {
    // Printers that are already monitored are dropped from the offered list before the dialog
    // opens.
    FSession->SystemPrinters([this](const std::vector<std::string>& Offered) {
        TPaneBusy Busy(*this);
        std::vector<std::string> Names;
        for (const std::string& Name : Offered)
            if (FPrinterModel->IndexOfName(Name) < 0) Names.push_back(Name);
        TAddPrinterForm Dialog(this, Names);
        // The pane may have started closing while the modal dialog was running.
        if (Dialog.exec() != QDialog::Accepted || FClosing) return;
        // Each chosen name is queued as a separate add. The list is then cleared and reloaded, and
        // that reload selects the last row.
        for (const std::string& Name : Dialog.SelectedNames()) FSession->AddPrinter(Name, nullptr);
        FPrinterModel->Clear();
        LoadPrinters(false);
    });
}

void TPaneForm::DeletePrinter() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to stop monitoring of \"{}\"?\r\n\r\nAll records for this "
                        "printer will also be deleted.",
                        Printer->PrinterName())))
        return;
    FSession->DeletePrinter(Printer->PrinterID(), [this](bool) {
        // The printer list is rebuilt from the service after the delete reply.
        FPrinterModel->Clear();
        LoadPrinters(false);
    });
}

void TPaneForm::PausePrinting() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) return;
    const int32_t ID = Printer->PrinterID();
    // The reply carries the new paused state. Every row with that id is updated and repainted.
    FSession->PausePrinter(ID, [this, ID](bool Paused) {
        for (int Row = 0; Row < FPrinterModel->rowCount(); ++Row)
            if (TPrinterEntry* P = FPrinterModel->Printer(Row); P && P->PrinterID() == ID) {
                P->SetPaused(Paused);
                FPrinterModel->PrinterChanged(Row);
            }
    });
}

void TPaneForm::PurgeQueue() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to cancel all jobs for \"{}\"?", Printer->PrinterName())))
        return;
    FSession->PurgeQueue(Printer->PrinterID(), nullptr);
}

void TPaneForm::ChargingOptions() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) return;
    TChargingDialogForm Dialog(this, *Printer);
    // The dialog stays open until the service took the costs.
    Dialog.SetSubmit([this, &Dialog](TBaseDialogForm::TReply Reply) {
        const TCosts Costs = Dialog.Costs();
        const int32_t ID = Dialog.ChosenPrinterID();
        // Costs and ID are captured by value because the reply can arrive after the submit lambda
        // has returned.
        FSession->SetCosts(ID, Costs, [this, ID, Costs, Reply](bool Accepted) {
            // Refused: the shown costs stay those the service has.
            if (Accepted)
                for (const auto& P : FPrinterModel->Printers())
                    if (ID == AllPrinters || P->PrinterID() == ID) P->SetCosts(Costs);
            Reply(Accepted);
        });
    });
    Dialog.exec();
}

void TPaneForm::JobProperties() {
    const TQueuedJob* Job = SelectedJob();
    if (!Job) return;
    // The dialog shows a copy: the queue may refresh while it is open.
    const TQueuedJob Copy = *Job;
    TDocumentPropertiesForm Dialog(this, Copy, PrinterNameOf(Copy.PrinterID()));
    Dialog.exec();
}

void TPaneForm::EnforceQuotas() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) return;
    const int32_t ID = Printer->PrinterID();
    const std::string Name = Printer->PrinterName();
    FSession->PrinterGates([this, ID, Name](const TPrinterGates& Gates) {
        // Refused (the text has been shown): nothing to edit.
        if (!Gates.Answered || FClosing) return;
        TPaneBusy Busy(*this);
        // A printer with no stored gate gets a default record that carries only its id. Otherwise,
        // the last matching record wins.
        TPrinterGateRecord Gate;
        Gate.PrinterID = ID;
        for (const TPrinterGateRecord& G : Gates.Gates)
            if (G.PrinterID == ID) Gate = G;
        TEnforceQuotasForm Dialog(this, Name, Gate);
        // The dialog stays open until the service took the gate.
        Dialog.SetSubmit([this, &Dialog](TBaseDialogForm::TReply Reply) {
            // The dialog's reply callback is told whether the service accepted the gate.
            FSession->SetPrinterGate(Dialog.Gate(), [Reply](bool Accepted) { Reply(Accepted); });
        });
        Dialog.exec();
    });
}
