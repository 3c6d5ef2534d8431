#pragma once
// The parts of the server pane built outside it: the History, Users,
// Computers and Combined tabs, and the windows behind the pane's File, Edit
// and View commands, handed to the pane in a TPaneSetup.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "GUIClient.h"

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

// What a pane is built from besides its connection. The application
// assembles it (the History, Users, Computers and Combined tabs from the
// history views, the File and Edit commands' windows from the managers) and
// the main window hands a copy to every pane it opens; reading this is
// reading where each tab and command comes from.
using TPaneTabFactory = std::function<std::unique_ptr<TGUIPaneTab>(TPaneTabKind, TGUIPaneForm&)>;
using TPaneCommandHandler = std::function<void(TGUIPaneForm&)>;
// A command with a handler is enabled only while its enabler (when it has
// one) says so, checked with the pane's other commands.
using TPaneCommandEnabler = std::function<bool(TGUIPaneForm&)>;

// How a pane reaches its service.
struct TPaneOptions {
    // The port a host text without ":port" connects to.
    uint16_t DefaultPort = DefaultServicePort;
    int ConnectTimeoutMs = TCommHttpClient::DefaultConnectTimeoutMs;
    int IdleTimeoutMs = TCommHttpClient::DefaultIdleTimeoutMs;
    // The largest reply body and inflated reply accepted (bytes).
    size_t MaxReplyBytes = TCommHttpClient::DefaultMaxReplyBytes;
    size_t MaxInflatedBytes = TCommHttpClient::DefaultMaxInflatedBytes;
    // The version the service's is compared with; empty: the program's own.
    std::string ConsoleVersion;
};

struct TPaneSetup {
    TPaneOptions Options;
    // The tabs other than the Queue tab; without one (or when it makes
    // none) a tab shows an empty page.
    TPaneTabFactory Tabs;
    // A command without a handler stays disabled.
    std::array<TPaneCommandHandler, PaneCommandCount> Handlers{};
    std::array<TPaneCommandEnabler, PaneCommandCount> Enablers{};
};

// The page of a tab no factory made.
std::unique_ptr<TGUIPaneTab> CreateEmptyPaneTab();
