#pragma once
// A server pane: the console's window onto one monitoring service. It owns
// the connection client and a copy of the service's settings, shows the
// monitored printers at its top and six tabs below (History, Queue, Users,
// Computers, Combined, Dashboard), refreshes the shown tab every second, and carries the
// printer and job commands. Its requests go through its server session;
// while one is outstanding the pane shows a busy cursor, its server commands
// are disabled and its timer ticks are skipped.
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Client.h"
#include "CommonTypes.h"
#include "ConnParams.h"
#include "PaneSetup.h"
#include "PrinterEntry.h"
#include "QueuedJob.h"
#include "ServerSession.h"

class QAction;
class QComboBox;
class QMenu;
class QTabWidget;
class QTimer;
class QTreeView;
class TPrinterModel;
class TQueueModel;

// The main window's commands that the pane's File and Help menus reuse.
struct TMainCommands {
    QAction* Connect = nullptr;
    QAction* Exit = nullptr;
    QAction* About = nullptr;
    QAction* Help = nullptr;
    QAction* WebSite = nullptr;
};

// A menu of the pane with its group number (File 10 ... Help 70).
struct TPaneMenu {
    int Group;
    QMenu* Menu;
};

class TPaneForm : public QWidget {
    Q_OBJECT
public:
    TPaneForm(const TConnParams& AParams, const TMainCommands& AMainCommands, TPaneSetup Setup,
              QWidget* AParent = nullptr);
    ~TPaneForm() override;

    // Connects, checks the service's version, reads its settings and loads
    // the printers, in this order, through the session. A failure has been
    // shown and the pane is closing when this returns false; one that comes
    // later closes the pane then.
    bool Open();

    bool Connected() const;
    // Closing after a connection failure or a version mismatch.
    bool Closing() const { return FClosing || FSuspended; }
    const TConnParams& ConnParams() const { return FConnParams; }
    // The options dialog records a changed access password here.
    TConnParams& MutableConnParams() { return FConnParams; }
    TServerSession& Session() const;
    // A request of the pane is outstanding.
    bool Busy() const;
    const TServiceConfig& Config() const { return FConfig; }
    TServiceConfig& Config() { return FConfig; }
    int PrinterCount() const;
    // The status bar's Rows: the rows of the tab shown, a totals row not counted.
    int HistoryRowCount() const;
    // The summary of the History's selection, whatever tab is shown.
    std::string SelectionSummary() const;
    TPrinterEntry* SelectedPrinter() const;
    TQueuedJob* SelectedJob() const;
    // The printer list's entries, "All printers" included when shown.
    std::vector<TPrinterEntry*> PrinterEntries() const;

    std::vector<TPaneMenu> Menus() const;

    // The pane's commands.
    QAction* ActionPrinterAdd;
    QAction* ActionPrinterDel;
    QAction* ActionPrinterSuspendResume;
    QAction* ActionPrinterPurgeQueue;
    QAction* ActionPrinterChargingOptions;
    QAction* ActionPrinterEnforceQuotas;
    QAction* ActionRefresh;
    QAction* ActionQueuePause;
    QAction* ActionQueueResume;
    QAction* ActionQueueRestart;
    QAction* ActionQueueCancel;
    QAction* ActionQueueProperties;
    QAction* ActionAbout;
    // The command whose window comes with the pane's setup (PaneSetup.h).
    QAction* CommandAction(TPaneCommand Command) const { return FCommandActions[Command]; }

    // The controls the commands work on.
    QComboBox* PrinterCombo() const { return FPrinters; }
    QTabWidget* Tabs() const { return FTabs; }
    QTreeView* QueueView() const { return FQueueView; }
    TQueueModel* QueueModel() const { return FQueueModel; }
    TPrinterModel* PrinterModel() const { return FPrinterModel; }
    TPaneTab* Tab(TPaneTabKind AKind) const;
    TPaneTabKind ShownTab() const;
    // The printer list is dropped down (its commands wait until it closes).
    bool PrinterListDropped() const;
    // A monitored printer of the list; null when unknown.
    const TPrinterEntry* PrinterByID(int32_t ID) const;
    // A monitored printer's name, cut for display; "Unavailable" when unknown.
    std::string PrinterNameOf(int32_t AID) const;

    // Operations other windows and tests use.
    void RefreshView();
    void LoadPrinters(bool AInitial);
    void LoadQueue();
    void SendJobCommand(TXMLCommand ACommand);
    // Enables and checks the commands from the pane's state.
    void UpdateActions();
    // One timer tick (the timer calls it every second); skipped while a
    // request is outstanding, so that none pile up behind a slow one.
    void Tick();
    unsigned TickCount() const { return FTickCount; }
    void StopTimer();

signals:
    // Printer count, row count or selection may have changed.
    void Changed(TPaneForm* APane);

private:
    void CreateActions(const TMainCommands& AMain);
    void CreateMenus(const TMainCommands& AMain);
    void CreateControls();
    void CheckServiceVersion(bool AWarn);
    void LoadServiceSettings();
    void HandleConnectionError(const std::string& AMessage);
    void BusyChanged(bool Busy);
    void ClosePane();
    // Runs a command; a silent abort ends it quietly, other errors are shown.
    void Run(const std::function<void()>& ACommand);
    bool SpecificPrinter() const;
    bool ActivePrinter() const;
    bool AnyPrinter() const;
    void SelectPrinterRow(int ARow);

    void AddPrinter();
    void DeletePrinter();
    void PausePrinting();
    void PurgeQueue();
    void ChargingOptions();
    void EnforceQuotas();
    void JobProperties();

    TConnParams FConnParams;
    const TPaneSetup FSetup;
    std::unique_ptr<TServerSession> FSession;
    TServiceConfig FConfig;
    unsigned FTickCount = 0;
    bool FSuspended = false;
    bool FClosing = false;
    // Commands, ticks and dialogs of this pane under way: the pane is not
    // closed (and so not freed) under them, only once the last one is over.
    int FBusy = 0;
    bool FCloseRequested = false;
    friend class TPaneBusy;

    QComboBox* FPrinters = nullptr;
    TPrinterModel* FPrinterModel = nullptr;
    QTabWidget* FTabs = nullptr;
    QTreeView* FQueueView = nullptr;
    TQueueModel* FQueueModel = nullptr;
    std::array<std::unique_ptr<TPaneTab>, 6> FOtherTabs;
    QTimer* FTimer = nullptr;
    std::vector<TPaneMenu> FMenus;
    std::array<QAction*, PaneCommandCount> FCommandActions{};
};
