#include "Service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <strings.h>
#include <unistd.h>

#include "Alerts.h"
#include "CentralConnection.h"
#include "CentralSettings.h"
#include "CentralShipper.h"
#include "CommandDispatch.h"
#include "CommonHttpServer.h"
#include "CommonPeerOwner.h"
#include "CommonVersion.h"
#include "GateDecisions.h"
#include "GateServer.h"
#include "HostReportSources.h"
#include "Logger.h"
#include "Mailer.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"
#include "QuotaNotices.h"
#include "QuotaStore.h"
#include "RunningService.h"
#include "Schedules.h"
#include "Settings.h"
#include "SystemLog.h"
#include "TimerService.h"

// The hourly top-up entry of the timer service, taken off when freed.
class TTopUpTimer {
public:
    explicit TTopUpTimer(std::function<void()> Handler)
        : FEntry(TimerService->AddEntry(this, 3600, std::move(Handler))) {}
    ~TTopUpTimer() {
        if (TimerService) TimerService->RemoveEntry(FEntry);
    }
    TTopUpTimer(const TTopUpTimer&) = delete;
    TTopUpTimer& operator=(const TTopUpTimer&) = delete;

private:
    TTimerService::TTimerEntry* FEntry;
};

TQuorvelService* QuorvelService = nullptr;

TQuorvelService::TQuorvelService() = default;

TQuorvelService::~TQuorvelService() { FreeAll(); }

void TQuorvelService::FreeAll() {
    if (QuorvelService == this) QuorvelService = nullptr;
    FreeServerAndLists();
}

void TQuorvelService::FreeServerAndLists() {
    // The intercom server first (its destructor stops its thread), then the
    // lists. The schedules go first: freeing them takes their entry off the
    // timer service (waiting for a running pass), so no scheduled run can reach
    // the printer or report list while those are freed. Then each printer stops
    // its monitoring thread, which is the only caller of the alerts.
    IntercomServer.reset();
    // No more site queries; the shipper's thread stops and is joined. What
    // it had not shipped stays queued in the local database for the next run.
    StopCentral();
    TopUpTimer.reset();
    // The gate's socket goes with the intercom: a backend asking now meets
    // no service and applies its queue's down-policy.
    GateServer.reset();
    GateDecisions.reset();
    ScheduleList.reset();
    PrinterList.reset();
    ReportList.reset();
    AlertList.reset();
}

void TQuorvelService::Start() {
    // 1. Version text and the system log bridge.
    VersionText = GetFileVersionText();
    if (Logger) Logger->SetOnError(WriteSystemLogError);

    // 2. The four lists.
    QuorvelService = this;
    PrinterList = std::make_unique<TMonitoredPrinterList>();
    ScheduleList = std::make_unique<TServiceScheduleItemList>();
    ReportList = std::make_unique<TServiceReportItemList>();
    AlertList = std::make_unique<TServiceAlertItemList>();

    // 3. Settings.
    LoadSettings();
    if (IntercomPort == 0) throw ESeriousError("The intercom port 0 is not valid");
    EnsureServerID();

    // 4. The intercom server; console requests are served from here on.
    IntercomServer = std::make_unique<TCommHttpServer>(IntercomPort);
    IntercomServer->SetOnData(ProcessCommand);
    IntercomServer->SetOnAuth([](std::string& Password) { Password = Config->GetAccessPassword(); });
    IntercomServer->SetOnAllowedHostNames([](std::string& Names) { Names = Config->GetAllowedHostNames(); });
    IntercomServer->SetOnError(
        [](const std::string& Message) { Logger->LogError("Fatal HTTP error: " + Message); });
    IntercomServer->SetOnWarning([](const std::string& Message) {
        if (Logger) Logger->LogWarning(Message);
    });
    // Without a password, consoles on this machine run by root, by this
    // service's account or by a print administrator (CUPS's SystemGroup) only.
    const std::vector<std::string> AdminGroups = CupsSystemGroups(DefaultCupsFilesConf());
    const uint32_t ServiceUid = geteuid();
    IntercomServer->SetLocalPeerPolicy([AdminGroups, ServiceUid](uint32_t Uid) {
        return Uid == 0 || Uid == ServiceUid || UidInGroups(Uid, AdminGroups);
    });
    IntercomServer->Start();
    if (Logger && Config->GetAccessPassword().empty())
        Logger->LogWarningFmt(
            "The access password is empty: only local consoles run by root, by the service's "
            "account or by a member of %s may connect. Set an access password.",
            fmt::format("{}", fmt::join(AdminGroups, ", ")));

    // 5. Printers: each starts its monitoring thread.
    LoadPrinters(*PrinterList, ServiceTickHandler(), ServiceJobUpdatedHandler());

    // 6. Reports.
    LoadReports(*ReportList, HostReportSources(*PrinterList));

    // 7. Schedules.
    LoadSchedules(*ScheduleList, [this](int32_t ReportID, TServiceReportItem& Item) {
        FindReport(*ReportList, HostReportSources(*PrinterList), ReportID, Item);
    });

    // 8. Alerts.
    LoadAlerts(*AlertList);

    // 9. The mailer thread.
    if (Mailer) Mailer->Start();

    // 10. The quota gate: the CUPS backend's socket opens, then reservations
    // left from the last run are settled and held jobs released. A gate that cannot start leaves
    // the gated queues to their down-policy; monitoring goes on.
    StartQuotaGate();

    // 11. Shipping to the central store, on its own thread.
    StartCentral();

    // 12. The start message.
    if (Logger) Logger->LogInfoFmt("%s monitoring service v%s started", ProductName, VersionText);
}

void TQuorvelService::ApplyTopUps() {
    if (!Database) return;
    try {
        TQuotaStore Store(*Database);
        // With a central store the gate claims each top-up site-wide first.
        TGateDecisions* Gate = QuorvelService ? QuorvelService->GateDecisions.get() : nullptr;
        const int Added = Gate ? Gate->ApplyDueTopUps(Now()) : Store.ApplyDueTopUps(Now());
        if (Added > 0 && Logger) Logger->LogInfoFmt("%d account top-ups added", Added);
    } catch (const std::exception& E) {
        // Tried again at the next hour; a period is topped up once whenever it happens.
        if (Logger) Logger->LogWarningFmt("The account top-ups could not be added: %s", E.what());
    }
}

void TQuorvelService::StartQuotaGate() {
    if (!Database) return;
    try {
        GateDecisions = std::make_unique<TGateDecisions>(
            *Database, ServiceGateFolder(), [this](const std::string& Queue) -> std::optional<TGatePrinter> {
                TLockGuard<TMonitoredPrinterList> Lock(*PrinterList);
                for (int I = 0; I < PrinterList->Count(); ++I)
                    if (strcasecmp((*PrinterList)[I].PrinterName().c_str(), Queue.c_str()) == 0)
                        return TGatePrinter{(*PrinterList)[I].PrinterID(), (*PrinterList)[I].Costs()};
                return std::nullopt;
            });
        GateDecisions->OnNotice = SendQuotaNotice;
        // Before the socket opens: the first jobs see this period's top-ups
        // (claimed site-wide through the gate when there is a central store).
        ApplyTopUps();
        GateServer = std::make_unique<TGateServer>(ServiceGateFolder(), GateDecisions->Handlers());
        // After the socket opened: a released job's backend asks at once.
        GateDecisions->Reconcile();
    } catch (const std::exception& E) {
        GateServer.reset();
        if (Logger) Logger->LogErrorFmt("The quota gate could not start: %s", E.what());
    }
    if (!GateDecisions) ApplyTopUps();
    if (TimerService) TopUpTimer = std::make_unique<TTopUpTimer>([] { ApplyTopUps(); });
}

void TQuorvelService::Stop() {
    // 1. Settings, with the port.
    SaveSettings();
    // 2-3. The intercom server, then the lists.
    FreeServerAndLists();
    // 4. No more system log entries.
    if (Logger) Logger->SetOnError(nullptr);
    // 5. The stop message.
    if (Logger) Logger->LogInfoFmt("%s monitoring service stopped", ProductName);
}

bool TQuorvelService::ServiceStart(std::string* ErrorMessage) {
    try {
        Start();
        return true;
    } catch (const std::exception& E) {
        if (ErrorMessage) *ErrorMessage = E.what();
        if (Logger) Logger->LogErrorFmt("Startup error: %s", E.what());
        return false;
    }
}

void TQuorvelService::ServiceStop() {
    try {
        Stop();
    } catch (const std::exception& E) {
        if (Logger) Logger->LogErrorFmt("Stopping error: %s", E.what());
    }
}
