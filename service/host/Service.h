#pragma once
// The service object: builds the monitoring machinery when the service starts
// (lists, settings, intercom server, printers, reports, schedules, alerts,
// mailer) and tears it down again, in its own order, when it stops.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommonTypes.h"

class TCoreReportItemList;
class TCoreScheduleItemList;
class TCoreAlertItemList;
class TCorePrinterList;
class TCommHttpServer;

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
    void StoreSettings(const TCoreConfig& Values);

    std::string VersionText;
    uint16_t IntercomPort = 8703;
    std::unique_ptr<TCoreReportItemList> ReportList;
    std::unique_ptr<TCoreScheduleItemList> ScheduleList;
    std::unique_ptr<TCoreAlertItemList> AlertList;
    std::unique_ptr<TCorePrinterList> PrinterList;
    std::unique_ptr<TCommHttpServer> IntercomServer;

private:
    void FreeAll();
    void FreeServerAndLists();
};

// The running service object (null outside a run), through which the command
// handlers reach its lists.
extern TQuorvelService* QuorvelService;
