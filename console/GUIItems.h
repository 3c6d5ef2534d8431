#pragma once
// The console's own data items: printers with their state flags, queued jobs
// with their printer, event-log entries, and report, alert and schedule
// definitions read from a service.
#include <cstdint>
#include <string>
#include <vector>

#include "CommonAlerts.h"
#include "CommonReports.h"
#include "CommonSchedules.h"
#include "CommonTypes.h"
#include "GUIClient.h"

// One entry of the service's event log.
struct TMsgItem {
    uint8_t MsgType = 0;  // 0 information, 1 warning, 2 error
    std::string Text;
    TDateTime Date = 0;
    int32_t ID = 0;
};

class TGUIPrinter : public TBasePrinter {
public:
    using TBasePrinter::TBasePrinter;

    // The printer's queue is paused.
    bool Paused() const { return FPaused; }
    void SetPaused(bool AValue) { FPaused = AValue; }
    // The service has the printer open and monitors it.
    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }

private:
    bool FPaused = false;
    bool FActive = false;
};

// The shared "All printers" entry (identifier -1); never freed by a list.
TGUIPrinter& AllPrintersItem();

class TGUIQueueSnapshotItem : public TBaseQueueSnapshotItem {
public:
    // The monitored printer in whose queue the job waits.
    int32_t PrinterID() const { return FPrinterID; }
    void SetPrinterID(int32_t AValue) { FPrinterID = AValue; }

private:
    int32_t FPrinterID = 0;
};

// A report definition whose data comes from the service of a pane: its
// session runs it on its own thread and hands it the connection there.
class TGUIReportItem : public TCommonReportItem {
public:
    explicit TGUIReportItem(TCommClient* AClient = nullptr) : FClient(AClient) {}
    TCommClient* Client() const { return FClient; }
    void SetClient(TCommClient* AValue) { FClient = AValue; }

    void GetPrinterList(TBasePrinterList& AList) override;
    void QueryDetailed(const TBasePrinter& APrinter, IReportWriter& AWriter) override;
    void QueryGrouped(const TBasePrinter& APrinter, IReportWriter& AWriter) override;

private:
    TCommClient& RequireClient() const;
    TCommClient* FClient;  // not owned
};

class TGUIAlertItem : public TCommonAlertItem {};

class TGUIScheduleItem : public TCommonScheduleItem {
public:
    explicit TGUIScheduleItem(TCommClient* AClient = nullptr) : FClient(AClient) {}
    TCommClient* Client() const { return FClient; }
    void SetClient(TCommClient* AValue) { FClient = AValue; }

private:
    TCommClient* FClient;  // not owned
};

// True when one of the printers is the shared "All printers" entry.
bool HasAllPrintersItem(const std::vector<const TGUIPrinter*>& APrinters);

// An address the dialogs accept as e-mail: it contains "@".
bool LooksLikeEmail(const std::string& AText);
