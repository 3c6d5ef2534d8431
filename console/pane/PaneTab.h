#pragma once
// A tab of the server pane built outside it (History, Users, Computers,
// Combined, Dashboard), as the pane drives it.
#include <QWidget>
#include <memory>
#include <string>

enum TPaneTabKind { ptHistory, ptQueue, ptUsers, ptComputers, ptCombined, ptDashboard };

// One tab of the pane other than the Queue tab.
class TPaneTab {
public:
    virtual ~TPaneTab() = default;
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

// The page of a tab no factory made.
std::unique_ptr<TPaneTab> CreateEmptyPaneTab();
