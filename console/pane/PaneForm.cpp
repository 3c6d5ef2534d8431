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
#include "ChargingDialogForm.h"
#include "CommonHttpHeaders.h"
#include "CommonVersion.h"
#include "CutTextTips.h"
#include "DialogForms.h"
#include "DocumentPropertiesForm.h"
#include "Icons.h"
#include "Messages.h"
#include "PrinterModel.h"
#include "QueueModel.h"
#include "RowTexts.h"

namespace {

struct TPluggedCommand {
    const char* Caption;
    const char* Hint;
    const char* Icon;
    bool Checkable;
};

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

constexpr TPaneTabKind TabOrder[] = {ptHistory, ptQueue, ptUsers, ptComputers, ptCombined};
constexpr const char* TabCaptions[] = {"History", "Queue", "Users", "Computers", "Combined"};
constexpr const char* TabIcons[] = {"tab-history", "tab-queue", "tab-users", "tab-computers", "tab-combined"};

}  // namespace

// Marks the pane busy while it lives; the last one out closes a pane that
// was asked to close meanwhile.
class TPaneBusy {
public:
    explicit TPaneBusy(TPaneForm& APane) : FPane(APane) { ++FPane.FBusy; }
    ~TPaneBusy() {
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
    CreateActions(AMainCommands);
    CreateMenus(AMainCommands);
    CreateControls();
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TPaneForm::Tick);
    UpdateActions();
}

TPaneForm::~TPaneForm() {
    FClosing = true;
    // The connection is dropped and the session's thread joined before any
    // window it could answer to goes; replies still on their way are dropped.
    FSession.reset();
    FQueueModel->Clear();
}

void TPaneForm::CreateActions(const TMainCommands& AMain) {
    auto make = [this](const char* caption, const char* hint, const char* icon, void (TPaneForm::*slot)()) {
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
        make("&Add Printer...", "Add a printer for monitoring", "printer-add", &TPaneForm::AddPrinter);
    ActionPrinterDel =
        make("&Delete Printer", "Delete selected printer", "printer-delete", &TPaneForm::DeletePrinter);
    ActionPrinterSuspendResume = make("&Pause Printing", "Suspend printing on selected printer",
                                      "printer-pause", &TPaneForm::PausePrinting);
    ActionPrinterSuspendResume->setCheckable(true);
    // The check mark follows the service's state, not the click.
    connect(ActionPrinterSuspendResume, &QAction::triggered, this, [this] { UpdateActions(); });
    ActionPrinterPurgeQueue =
        make("&Purge Queue", "Purge printer queue", "printer-purge", &TPaneForm::PurgeQueue);
    ActionPrinterChargingOptions =
        make("&Charging Options...", "Set charging options", "printer-charging", &TPaneForm::ChargingOptions);
    ActionRefresh = make("&Refresh", "Refresh view", "refresh", &TPaneForm::RefreshView);
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    ActionQueuePause = make("&Pause", "Pause job in queue", "job-pause", nullptr);
    ActionQueueResume = make("&Resume", "Resume job in queue", "job-resume", nullptr);
    ActionQueueRestart = make("Restar&t", "Restart job in queue", "job-restart", nullptr);
    ActionQueueCancel = make("&Cancel", "Delete job from queue", "job-cancel", nullptr);
    const std::pair<QAction*, TXMLCommand> jobCommands[] = {{ActionQueuePause, XmlJobPause},
                                                            {ActionQueueResume, XmlJobResume},
                                                            {ActionQueueRestart, XmlJobRestart},
                                                            {ActionQueueCancel, XmlJobCancel}};
    for (const auto& [action, command] : jobCommands)
        connect(action, &QAction::triggered, this,
                [this, command] { Run([this, command] { SendJobCommand(command); }); });
    ActionQueueProperties =
        make("Propertie&s...", "Display queued job properties", "job-properties", &TPaneForm::JobProperties);
    ActionAbout = AMain.About;
    for (int c = 0; c < PaneCommandCount; ++c) {
        const TPluggedCommand& p = PluggedCommands[c];
        QAction* a = make(p.Caption, p.Hint, p.Icon, nullptr);
        a->setCheckable(p.Checkable);
        if (c == pcReportManager) a->setShortcut(QKeySequence("Ctrl+R"));
        connect(a, &QAction::triggered, this, [this, c] {
            Run([this, c] {
                if (const auto& handler = FSetup.Handlers[static_cast<size_t>(c)]) handler(*this);
            });
        });
        FCommandActions[static_cast<size_t>(c)] = a;
    }
}

void TPaneForm::CreateMenus(const TMainCommands& AMain) {
    auto menu = [this](int group, const char* title) {
        auto* m = new QMenu(title, this);
        FMenus.push_back({group, m});
        return m;
    };
    auto plugged = [this](TPaneCommand c) { return CommandAction(c); };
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

std::vector<TPaneMenu> TPaneForm::Menus() const { return FMenus; }

void TPaneForm::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Monitored Printers", this);
    auto* groupLayout = new QVBoxLayout(group);
    FPrinterModel = new TPrinterModel(this);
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
    FQueueModel = new TQueueModel([this](int32_t id) { return PrinterNameOf(id); }, this);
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
            FQueueView->header()->resizeSection(TQueueModel::colDocument, 200);
            TCutTextTips::Install(FQueueView);
            for (QAction* a : {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel,
                               ActionQueueProperties})
                FQueueView->addAction(a);
            connect(FQueueView, &QTreeView::doubleClicked, this, [this] {
                if (ActionQueueProperties->isEnabled()) ActionQueueProperties->trigger();
            });
            connect(FQueueView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                UpdateActions();
                emit Changed(this);
            });
            page = FQueueView;
        } else {
            if (FSetup.Tabs) FOtherTabs[i] = FSetup.Tabs(TabOrder[i], *this);
            if (!FOtherTabs[i]) FOtherTabs[i] = CreateEmptyPaneTab();
            page = FOtherTabs[i]->Page();
        }
        FTabs->addTab(page, ConsoleIcon(TabIcons[i]), TabCaptions[i]);
    }
    layout->addWidget(FTabs, 1);
    connect(FTabs, &QTabWidget::currentChanged, this, [this] {
        Run([this] {
            // The new tab is reloaded for the selected printer, or emptied.
            if (SelectedPrinter()) {
                if (ShownTab() == ptQueue)
                    LoadQueue();
                else if (TPaneTab* t = Tab(ShownTab()))
                    t->Reload();
            } else if (ShownTab() == ptQueue) {
                FQueueModel->Clear();
            } else if (TPaneTab* t = Tab(ShownTab())) {
                t->Clear();
            }
        });
    });
}

TPaneTab* TPaneForm::Tab(TPaneTabKind AKind) const {
    for (size_t i = 0; i < std::size(TabOrder); ++i)
        if (TabOrder[i] == AKind) return FOtherTabs[i].get();
    return nullptr;
}

TPaneTabKind TPaneForm::ShownTab() const { return TabOrder[std::max(0, FTabs->currentIndex())]; }

bool TPaneForm::Open() {
    TPaneBusy busy(*this);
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
    if (!FClosing && !FSuspended) FTimer->start();
    UpdateActions();
    return !FClosing && !FSuspended && !FSession->Failed();
}

bool TPaneForm::Connected() const { return FSession && FSession->Connected() && !FSuspended && !FClosing; }

TServerSession& TPaneForm::Session() const {
    if (!FSession) throw Exception("Not connected");
    return *FSession;
}

bool TPaneForm::Busy() const { return FSession && FSession->Busy(); }

void TPaneForm::BusyChanged(bool Busy) {
    if (Busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    UpdateActions();
    if (!Busy) emit Changed(this);
}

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
    QWidget* window = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}

void TPaneForm::Run(const std::function<void()>& ACommand) {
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

void TPaneForm::CheckServiceVersion(bool AWarn) {
    FSession->ServiceVersion([this, AWarn](const std::string& Service) {
        const std::string Console =
            FSetup.Options.ConsoleVersion.empty() ? GetFileVersionText() : FSetup.Options.ConsoleVersion;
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
    std::vector<TPrinterEntry*> entries;
    for (int i = 0; i < FPrinterModel->rowCount(); ++i) entries.push_back(FPrinterModel->Printer(i));
    return entries;
}

TQueuedJob* TPaneForm::SelectedJob() const {
    const QModelIndexList rows = FQueueView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : FQueueModel->Job(rows.first().row());
}

const TPrinterEntry* TPaneForm::PrinterByID(int32_t ID) const { return FPrinterModel->FindByID(ID); }

std::string TPaneForm::PrinterNameOf(int32_t AID) const {
    // For display: a huge name is cut without a copy of all of it.
    const TPrinterEntry* p = FPrinterModel->FindByID(AID);
    return p ? CutForDisplay(p->PrinterName()) : "Unavailable";
}

int TPaneForm::PrinterCount() const { return FPrinterModel->PrinterCount(); }

int TPaneForm::HistoryRowCount() const {
    // The rows of the tab shown, so the count matches what is seen.
    if (ShownTab() == ptQueue) return FQueueModel->rowCount();
    const TPaneTab* shown = Tab(ShownTab());
    return shown ? shown->RowCount() : 0;
}

std::string TPaneForm::SelectionSummary() const {
    // The selected History rows stay selected on the other tabs.
    const TPaneTab* history = Tab(ptHistory);
    return history ? history->SelectionSummary() : "";
}

void TPaneForm::RefreshView() {
    TPrinterEntry* printer = SelectedPrinter();
    FConnParams.PrinterName = printer ? printer->PrinterName() : "";
    if (ShownTab() == ptQueue) {
        if (printer)
            LoadQueue();
        else
            FQueueModel->Clear();
    } else if (TPaneTab* tab = Tab(ShownTab())) {
        if (printer)
            tab->Reload();
        else
            tab->Clear();
    }
    UpdateActions();
}

void TPaneForm::LoadQueue() {
    const TPrinterEntry* Printer = SelectedPrinter();
    if (!Printer) {
        FQueueModel->Clear();
        return;
    }
    FSession->Queue(Printer->PrinterID(), [this](TQueueRecords Jobs) {
        // The selected job stays selected when it is still there.
        const TQueuedJob* Selected = SelectedJob();
        const std::string Title = Selected ? Selected->DocumentTitle() : "";
        const bool HadSelection = Selected != nullptr;
        FQueueModel->Clear();
        if (!SelectedPrinter()) return;
        FQueueModel->SetJobs(std::move(Jobs));
        if (HadSelection) {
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
    if (!Job) throw Exception("No job is selected");
    FSession->JobCommand(ACommand, Job->PrinterID(), Job->JobID(), [this](bool) { LoadQueue(); });
}

bool TPaneForm::PrinterListDropped() const { return FPrinters->view() && FPrinters->view()->isVisible(); }

bool TPaneForm::SpecificPrinter() const {
    const TPrinterEntry* p = SelectedPrinter();
    return Connected() && p && !PrinterListDropped() && p != &AllPrintersItem();
}

bool TPaneForm::ActivePrinter() const { return SpecificPrinter() && SelectedPrinter()->Active(); }

bool TPaneForm::AnyPrinter() const {
    return SpecificPrinter() ||
           (Connected() && SelectedPrinter() == &AllPrintersItem() && !PrinterListDropped());
}

void TPaneForm::UpdateActions() {
    // The server commands wait while a request is outstanding.
    const bool connected = Connected() && !Busy();
    ActionPrinterAdd->setEnabled(connected);
    ActionPrinterDel->setEnabled(connected && SpecificPrinter());
    ActionPrinterSuspendResume->setEnabled(connected && ActivePrinter());
    const TPrinterEntry* printer = SelectedPrinter();
    ActionPrinterSuspendResume->setChecked(SpecificPrinter() && printer->Paused());
    ActionPrinterPurgeQueue->setEnabled(connected && ActivePrinter());
    ActionPrinterChargingOptions->setEnabled(connected && ActivePrinter());
    ActionRefresh->setEnabled(connected);
    const bool jobCommands = connected &&
                             (ActivePrinter() || (AnyPrinter() && printer == &AllPrintersItem())) &&
                             ShownTab() == ptQueue && SelectedJob() != nullptr;
    for (QAction* a :
         {ActionQueuePause, ActionQueueResume, ActionQueueRestart, ActionQueueCancel, ActionQueueProperties})
        a->setEnabled(jobCommands);
    for (int c = 0; c < PaneCommandCount; ++c) {
        const auto command = static_cast<TPaneCommand>(c);
        const TPaneCommandEnabler& enabler = FSetup.Enablers[command];
        FCommandActions[static_cast<size_t>(c)]->setEnabled(connected && FSetup.Handlers[command] &&
                                                            (!enabler || enabler(*this)));
    }
}

void TPaneForm::Tick() {
    if (FClosing || FSuspended || !FSession || FSession->Busy()) return;
    TPaneBusy busy(*this);
    ++FTickCount;
    try {
        if (FTickCount % 600 == 0) CheckServiceVersion(false);
        if (!PrinterListDropped()) {
            if (ShownTab() == ptQueue) {
                LoadQueue();
            } else if (ShownTab() == ptHistory && FTickCount % 5 == 0 && SelectedPrinter()) {
                if (TPaneTab* history = Tab(ptHistory)) history->TopUp();
            }
        }
    } catch (const ESilentAbort&) {
        return;  // the pane is closing
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    UpdateActions();
    emit Changed(this);
}

void TPaneForm::StopTimer() { FTimer->stop(); }

void TPaneForm::AddPrinter() {
    FSession->SystemPrinters([this](const std::vector<std::string>& Offered) {
        TPaneBusy Busy(*this);
        std::vector<std::string> Names;
        for (const std::string& Name : Offered)
            if (FPrinterModel->IndexOfName(Name) < 0) Names.push_back(Name);
        TAddPrinterForm Dialog(this, Names);
        if (Dialog.exec() != QDialog::Accepted || FClosing) return;
        for (const std::string& Name : Dialog.SelectedNames()) FSession->AddPrinter(Name, nullptr);
        FPrinterModel->Clear();
        LoadPrinters(false);
    });
}

void TPaneForm::DeletePrinter() {
    const TPrinterEntry* printer = SelectedPrinter();
    if (!printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to stop monitoring of \"{}\"?\r\n\r\nAll records for this "
                        "printer will also be deleted.",
                        printer->PrinterName())))
        return;
    FSession->DeletePrinter(printer->PrinterID(), [this](bool) {
        FPrinterModel->Clear();
        LoadPrinters(false);
    });
}

void TPaneForm::PausePrinting() {
    const TPrinterEntry* printer = SelectedPrinter();
    if (!printer) return;
    const int32_t ID = printer->PrinterID();
    FSession->PausePrinter(ID, [this, ID](bool Paused) {
        for (int Row = 0; Row < FPrinterModel->rowCount(); ++Row)
            if (TPrinterEntry* P = FPrinterModel->Printer(Row); P && P->PrinterID() == ID) {
                P->SetPaused(Paused);
                FPrinterModel->PrinterChanged(Row);
            }
    });
}

void TPaneForm::PurgeQueue() {
    const TPrinterEntry* printer = SelectedPrinter();
    if (!printer) return;
    if (!AskOKCancel(
            fmt::format("Are you sure you want to cancel all jobs for \"{}\"?", printer->PrinterName())))
        return;
    FSession->PurgeQueue(printer->PrinterID(), nullptr);
}

void TPaneForm::ChargingOptions() {
    const TPrinterEntry* printer = SelectedPrinter();
    if (!printer) return;
    TChargingDialogForm Dialog(this, *printer);
    // The dialog stays open until the service took the costs.
    Dialog.SetSubmit([this, &Dialog](TBaseDialogForm::TReply Reply) {
        const TCosts Costs = Dialog.Costs();
        const int32_t ID = Dialog.ChosenPrinterID();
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
    const TQueuedJob* job = SelectedJob();
    if (!job) return;
    // The dialog shows a copy: the queue may refresh while it is open.
    const TQueuedJob copy = *job;
    TDocumentPropertiesForm dialog(this, copy, PrinterNameOf(copy.PrinterID()));
    dialog.exec();
}
