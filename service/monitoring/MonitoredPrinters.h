#pragma once
// Monitored printers: one TMonitoredPrinter per row of the PRINTER table, each
// owning the thread that records its jobs and a separate spooler handle for
// control requests and queue snapshots. TMonitoredPrinterList is the service's
// single record of which printers are monitored.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonTypes.h"
#include "QueueSnapshot.h"
#include "Spooler.h"

class TMonitoringThread;

// Called after a job row was written (printer handle of the monitoring
// thread, printer record, JOB row ID), under the database lock.
using TJobUpdatedHandler =
    std::function<void(ISpoolerPrinter& Printer, const TPrinterInfo& Record, int64_t RowID)>;
// Called about every ten seconds from the monitoring thread, without locks.
using TTickHandler = std::function<void(ISpoolerPrinter& Printer, const TPrinterInfo& Record)>;

// Opens a printer for control. False (and no handle) when it cannot be opened.
bool OpenPrinterForControl(const std::string& Name, std::unique_ptr<ISpoolerPrinter>& Handle);

// Formats a spooler failure as "System Error.  Code: %d." + line break + text.
std::string SystemErrorText(const ESpoolerError& Error);

// The control handle and live queue of one printer. Used only under the lock
// of the printer list.
class TPrinterControl {
public:
    TPrinterControl(const std::string& PrinterName, int32_t PrinterID);
    ~TPrinterControl();
    TPrinterControl(const TPrinterControl&) = delete;
    TPrinterControl& operator=(const TPrinterControl&) = delete;

    bool Opened() const { return FOpened; }
    ISpoolerPrinter* Handle() const { return FHandle.get(); }

    // EWarningError "Printer was not opened due to an error" when not opened.
    void CheckOpened() const;
    // Refreshed from the spooler when opened, otherwise empty.
    TQueueSnapshot& GetQueueSnapshot();
    // False when not opened. Spooler failures raise EWarningError with the
    // system error text.
    bool IsPaused();
    // JOB_CONTROL_PAUSE, _RESUME, _RESTART or _DELETE.
    void ControlJob(uint32_t JobID, uint32_t ControlCode);
    // Pauses a running printer, resumes a paused one.
    void TogglePause();
    // Cancels every job of the queue (finished jobs stay in the spooler's history).
    void PurgeQueue();

private:
    bool FOpened = false;
    std::unique_ptr<ISpoolerPrinter> FHandle;
    std::unique_ptr<TQueueSnapshot> FSnapshot;
};

class TMonitoredPrinter : public TBasePrinter {
public:
    using TMonitoringThread = ::TMonitoringThread;

    // Starts monitoring at once.
    TMonitoredPrinter(const TPrinterInfo& Info, TTickHandler OnTick, TJobUpdatedHandler OnJobUpdated);
    // Stops and joins the monitoring thread (a normal stop logs nothing).
    ~TMonitoredPrinter() override;

    // The name is read by command, report and schedule threads while the
    // monitoring thread renames the printer, so it is kept under its own lock:
    // read it through TMonitoredPrinter, not through the base class.
    std::string PrinterName() const;
    // Called from the printer's own monitoring thread on a rename.
    void SetPrinterName(const std::string& Name);
    void SetCosts(const TCosts& Costs) { TBasePrinter::SetCosts(Costs); }

    TMonitoringThread& MonitoringThread() const { return *FMonitoringThread; }
    // Reported to clients as "active": the control handle is open and the
    // queue is being recorded (not while monitoring waits to start over).
    bool Active() const;
    TPrinterControl& Control() const { return *FControl; }

private:
    mutable std::mutex FNameMutex;
    std::unique_ptr<TMonitoringThread> FMonitoringThread;
    std::unique_ptr<TPrinterControl> FControl;
};

// Callers hold the list's lock (Lock/Unlock) around every call, including the
// spooler call that follows on a found printer.
class TMonitoredPrinterList : public TBasePrinterList {
public:
    TMonitoredPrinter& Items(int Index) const {
        return CheckedCast<TMonitoredPrinter>(TBaseLockableObjectList::Items(Index));
    }
    TMonitoredPrinter& operator[](int Index) const { return Items(Index); }

    TMonitoredPrinter& AddPrinter(int32_t PrinterID, const std::string& PrinterName, const TCosts& Costs,
                                  TTickHandler OnTick, TJobUpdatedHandler OnJobUpdated);
    // EWarningError "Printer with ID = %d was not found".
    TMonitoredPrinter& FindPrinter(int32_t PrinterID) const;
    // All printers for AllPrinters (-1), otherwise the one with that ID.
    std::vector<TMonitoredPrinter*> GetPrinters(int32_t PrinterID) const;
    // Stops the printer's monitoring and frees it.
    void RemovePrinter(int32_t PrinterID);
};

// Fills the list from the PRINTER table, in ID order (the list is not cleared
// first). Every added printer starts monitoring.
void LoadPrinters(TMonitoredPrinterList& List, TTickHandler OnTick, TJobUpdatedHandler OnJobUpdated);
