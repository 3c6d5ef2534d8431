#pragma once
// Extension points of the server pane. The History, Users, Computers and
// Combined tabs are built elsewhere and plugged in through a factory; the
// managers and dialogs behind the pane's File, Edit and View commands are
// plugged in as command handlers. A command without a handler stays
// disabled.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class TGUIPaneForm;

enum TPaneTabKind { ptHistory, ptQueue, ptUsers, ptComputers, ptCombined };

// One tab of the pane other than the Queue tab.
class TGUIPaneTab {
public:
    virtual ~TGUIPaneTab() = default;
    // The tab's page (owned by the pane's tab widget once added).
    virtual QWidget* Page() = 0;
    // Reloads the tab for the pane's selected printer.
    virtual void Reload() = 0;
    // Empties the tab (no printer selected).
    virtual void Clear() = 0;
    // Every fifth timer tick while the tab is shown and a printer is selected.
    virtual void TopUp() {}
    // Rows shown, a totals row not counted (the status bar's row count).
    virtual int RowCount() const { return 0; }
    // The status bar's selection summary.
    virtual std::string SelectionSummary() const { return ""; }
};

using TPaneTabFactory = std::function<std::unique_ptr<TGUIPaneTab>(TPaneTabKind, TGUIPaneForm&)>;
// Installs the factory of the four tabs; an empty one restores the default,
// which shows an empty page.
void SetPaneTabFactory(TPaneTabFactory AFactory);
std::unique_ptr<TGUIPaneTab> CreatePaneTab(TPaneTabKind AKind, TGUIPaneForm& APane);

enum TPaneCommand {
    pcEventLog,
    pcDatabaseMaintenance,
    pcOptions,
    pcReportManager,
    pcAlertManager,
    pcScheduleManager,
    pcSaveToFile,
    pcFind,
    pcFindNext,
    pcDeleteEntry,
    pcFilter,
    pcShowTotals,
    pcMoreRecords,
    PaneCommandCount
};

using TPaneCommandHandler = std::function<void(TGUIPaneForm&)>;
void SetPaneCommandHandler(TPaneCommand ACommand, TPaneCommandHandler AHandler);
const TPaneCommandHandler& PaneCommandHandler(TPaneCommand ACommand);

// When set, a command with a handler is enabled only while this is true
// (checked with the pane's other commands).
using TPaneCommandEnabler = std::function<bool(TGUIPaneForm&)>;
void SetPaneCommandEnabler(TPaneCommand ACommand, TPaneCommandEnabler AEnabler);
const TPaneCommandEnabler& PaneCommandEnabler(TPaneCommand ACommand);
