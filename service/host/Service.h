#pragma once
// The service object: builds the monitoring machinery when the service starts
// (lists, settings, intercom server, printers, reports, schedules, alerts,
// mailer) and tears it down again, in its own order, when it stops.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonTypes.h"

class TServiceReportItemList;
class TServiceScheduleItemList;
class TServiceAlertItemList;
class TMonitoredPrinterList;
class TCommHttpServer;
class TGateDecisions;
class TGateServer;
class TCentralShipper;
class TCentralConnection;
struct TCentralStatusRecord;

class TQuorvelService {
public:
    TQuorvelService();
    // Frees what is left in stop order (intercom server, schedules, printers,
    // reports, alerts).
    ~TQuorvelService();
    TQuorvelService(const TQuorvelService&) = delete;
    TQuorvelService& operator=(const TQuorvelService&) = delete;

    // The start sequence; any failure ends it at that step and passes on.
    void Start();
    // The stop sequence; a failure ends it at that step and passes on.
    void Stop();
    // The framework's handlers: the sequences with their error messages
    // ("Startup error: %s", "Stopping error: %s").
    // ServiceStart returns false when the service did not start (with the
    // exception's message in ErrorMessage when given).
    bool ServiceStart(std::string* ErrorMessage = nullptr);
    void ServiceStop();

    // The settings: IntercomPort and the fields of Config, from and to CONFIG.
    void LoadSettings();
    void SaveSettings();
    // Writes these values with the port, leaving the ones in force alone.
    void StoreSettings(const TServiceConfig& Values);
    // Gives the service its identity for the central store (ServerID) when it
    // has none yet, and stores it.
    void EnsureServerID();

    // The central store (ServiceCentral.cpp): the shipper runs while
    // CentralStore is set; a change of the central settings restarts it.
    void StartCentral();
    void StopCentral();
    void RestartCentral();
    // Where shipping stands; the state "off" without a central store.
    TCentralStatusRecord CentralStatus();
    // The connection the site views ask on, opened when first needed;
    // EWarningError without a central store, ECentralError when it cannot be
    // reached. DropSiteViews closes it after a failure.
    TCentralConnection& SiteViews();
    void DropSiteViews();

    std::string VersionText;
    uint16_t IntercomPort = 8703;
    std::unique_ptr<TServiceReportItemList> ReportList;
    std::unique_ptr<TServiceScheduleItemList> ScheduleList;
    std::unique_ptr<TServiceAlertItemList> AlertList;
    std::unique_ptr<TMonitoredPrinterList> PrinterList;
    std::unique_ptr<TCommHttpServer> IntercomServer;
    // The quota gate: the decisions, and the socket the CUPS backend asks on.
    std::unique_ptr<TGateDecisions> GateDecisions;
    std::unique_ptr<TGateServer> GateServer;
    std::unique_ptr<class TTopUpTimer> TopUpTimer;
    std::unique_ptr<TCentralShipper> CentralShipper;
    std::unique_ptr<TCentralConnection> SiteConnection;

private:
    void StartQuotaGate();
    // Adds the accounts' top-ups that are due; hourly from the timer.
    static void ApplyTopUps();
    void FreeAll();
    void FreeServerAndLists();
};

// The running service object (null outside a run), through which the command
// handlers reach its lists.
extern TQuorvelService* QuorvelService;
