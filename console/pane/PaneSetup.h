#pragma once
// What a server pane is built from besides its connection: its tabs other
// than the Queue tab, the windows behind its File, Edit and View commands,
// and how it reaches its service.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Client.h"
#include "PaneTab.h"

class TPaneForm;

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
    pcQuotaManager,
    pcAccounts,
    pcQuotaStatus,
    pcSiteView,
    PaneCommandCount
};

// What a pane is built from besides its connection. The application
// assembles it (the History, Users, Computers and Combined tabs from the
// history views, the File and Edit commands' windows from the managers) and
// the main window hands a copy to every pane it opens; reading this is
// reading where each tab and command comes from.
using TPaneTabFactory = std::function<std::unique_ptr<TPaneTab>(TPaneTabKind, TPaneForm&)>;
using TPaneCommandHandler = std::function<void(TPaneForm&)>;
// A command with a handler is enabled only while its enabler (when it has
// one) says so, checked with the pane's other commands.
using TPaneCommandEnabler = std::function<bool(TPaneForm&)>;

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
