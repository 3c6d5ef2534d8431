// Commands on monitored printers, their queues and charging rates.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "CommandDispatch.h"
#include "CommonCurrency.h"
#include "CommonException.h"
#include "CommonRecordIO.h"
#include "CommonTypes.h"
#include "HistoryQueries.h"
#include "MonitoredPrinters.h"
#include "RowWriters.h"
#include "RunningService.h"
#include "SQLiteDB.h"
#include "Service.h"
#include "Spooler.h"

namespace command_handlers {

namespace {

// The first printer that GetPrinters returns for the identifier (AllPrinters:
// the first monitored printer). Called under the printer-list lock.
TMonitoredPrinter& FirstPrinter(TMonitoredPrinterList& Printers, int PrinterID) {
    // For an unknown identifier the list is empty too, so that command also ends with "No printer
    // is monitored".
    const std::vector<TMonitoredPrinter*> Found = Printers.GetPrinters(PrinterID);
    if (Found.empty()) throw EWarningError("No printer is monitored");
    return *Found.front();
}

bool SameQueueName(const std::string& A, const std::string& B) {
    // The lengths are compared first, then each byte is folded through tolower on its unsigned
    // value, e.g. "Office_A" matches "office_a".
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](unsigned char X, unsigned char Y) { return std::tolower(X) == std::tolower(Y); });
}

uint32_t JobControlCode(TXMLCommand Command) {
    switch (Command) {
        case XmlJobPause:
            return JOB_CONTROL_PAUSE;
        case XmlJobResume:
            return JOB_CONTROL_RESUME;
        case XmlJobRestart:
            return JOB_CONTROL_RESTART;
        default:
            // Any command other than pause, resume or restart deletes the job.
            return JOB_CONTROL_DELETE;  // XmlJobCancel
    }
}

}  // namespace

void EnumMonPrinters(TCommandReader&, TCommandWriter& Writer) {
    TMonitoredPrinterList& Printers = ServicePrinters();
    // The lock is held while every record is written, so the list cannot change during the
    // enumeration.
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    for (int I = 0; I < Printers.Count(); ++I) {
        TMonitoredPrinter& Printer = Printers[I];
        WritePrinter(Writer, {Printer.PrinterID(), Printer.PrinterName(), Printer.Active(),
                              Printer.Control().IsPaused(), Printer.Costs()});
    }
}

void EnumSysPrinters(TCommandReader&, TCommandWriter& Writer) {
    std::vector<std::string> Names;
    try {
        Names = Spooler().EnumPrinterNames();
    } catch (const ESpoolerError& E) {
        // A spooler failure reaches the client as a warning carrying the system's error text.
        throw EWarningError(SystemErrorText(E));
    }
    for (std::string& Name : Names) WriteSystemPrinter(Writer, {std::move(Name)});
}

void AddPrinter(TCommandReader& Reader, TCommandWriter&) {
    const std::string Name = ReadRecord(Reader, AddPrinterRequestFields).PrinterName;
    if (Name.empty()) throw EWarningError("No printer name was given");
    // A queue the print server does not know is refused with its answer; a
    // server that cannot be reached now does not stop the printer being added.
    try {
        Spooler().OpenPrinter(Name);
    } catch (const ESpoolerError& E) {
        // Only "not found" refuses the printer; any other spooler error is swallowed and the
        // printer is added.
        if (E.Code() == SPOOLER_ERROR_NOT_FOUND) throw EWarningError(SystemErrorText(E));
    }
    TSQLiteDBEx& DB = ServiceDatabase();
    // The database lock is held for the whole command, before the list lock.
    TLockGuard<TSQLiteDBEx> DBLock(DB);
    TMonitoredPrinterList& Printers = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    // A queue monitored twice would record and charge every job twice. Queue
    // names are not case-sensitive on the print server.
    for (int I = 0; I < Printers.Count(); ++I) {
        if (SameQueueName(Printers[I].PrinterName(), Name))
            throw EWarningError("The printer \"" + Printers[I].PrinterName() + "\" is already monitored");
    }
    // The database row comes first; its identifier becomes the printer's identifier in the list.
    const int32_t PrinterID = InsertPrinterRow(DB, Name);
    TCosts Costs;
    // A new printer starts with cleared costs until SetChargingOptions sets them.
    ClearCosts(Costs);
    Printers.AddPrinter(PrinterID, Name, Costs, ServiceTickHandler(), ServiceJobUpdatedHandler());
}

void DelPrinter(TCommandReader& Reader, TCommandWriter&) {
    const int PrinterID = ReadRecord(Reader, PrinterRequestFields).PrinterID;
    // The row is deleted before the printer leaves the list, and the reloads below run after the
    // list lock is released.
    DeleteRow(ServiceDatabase(), "PRINTER", PrinterID);
    {
        TMonitoredPrinterList& Printers = ServicePrinters();
        TLockGuard<TMonitoredPrinterList> Lock(Printers);
        Printers.RemovePrinter(PrinterID);
    }
    // The cascade may have removed reports, alerts and schedules.
    ReloadSchedules();
    ReloadReports();
    ReloadAlerts();
}

void GetQueue(TCommandReader& Reader, TCommandWriter& Writer) {
    const int PrinterID = ReadRecord(Reader, PrinterRequestFields).PrinterID;
    TMonitoredPrinterList& Printers = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    // One queue record is written per matching printer, so AllPrinters may yield several records.
    for (TMonitoredPrinter* Printer : Printers.GetPrinters(PrinterID)) {
        TQueueSnapshot& Snapshot = Printer->Control().GetQueueSnapshot();
        TQueueRecord Queue{Printer->PrinterID(), {}};
        Queue.Jobs.reserve(static_cast<size_t>(Snapshot.Count()));
        for (int I = 0; I < Snapshot.Count(); ++I) Queue.Jobs.push_back(Snapshot.Items(I).Record());
        WriteQueue(Writer, Queue);
    }
}

void ControlJob(TCommandReader& Reader, TCommandWriter&) {
    const TJobRequest Request = ReadRecord(Reader, JobRequestFields);
    const int PrinterID = Request.PrinterID;
    const int JobID = Request.JobID;
    TMonitoredPrinterList& Printers = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    FirstPrinter(Printers, PrinterID)
        .Control()
        .ControlJob(static_cast<uint32_t>(JobID), JobControlCode(Reader.Command()));
}

void PausePrinter(TCommandReader& Reader, TCommandWriter& Writer) {
    const int PrinterID = ReadRecord(Reader, PrinterRequestFields).PrinterID;
    bool Paused = false;
    {
        TMonitoredPrinterList& Printers = ServicePrinters();
        TLockGuard<TMonitoredPrinterList> Lock(Printers);
        TPrinterControl& Control = FirstPrinter(Printers, PrinterID).Control();
        // The toggle and the read-back of the state happen under one lock, so the reply shows the
        // state this call produced.
        Control.TogglePause();
        Paused = Control.IsPaused();
    }
    // The reply is written after the lock is released.
    WriteFields(Writer, PauseReplyFields, TPauseReply{Paused});
}

void PurgeQueue(TCommandReader& Reader, TCommandWriter&) {
    const int PrinterID = ReadRecord(Reader, PrinterRequestFields).PrinterID;
    TMonitoredPrinterList& Printers = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    FirstPrinter(Printers, PrinterID).Control().PurgeQueue();
}

void SetChargingOptions(TCommandReader& Reader, TCommandWriter&) {
    const TChargingRequest Request = ReadChargingRequest(Reader);
    const int PrinterID = Request.Printer.PrinterID;
    const TCosts& Costs = Request.Costs;
    // The database is updated first; the in-memory costs then follow under the list lock.
    UpdatePrinterCosts(ServiceDatabase(), PrinterID, Costs);
    TMonitoredPrinterList& Printers = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(Printers);
    for (int I = 0; I < Printers.Count(); ++I)
        if (PrinterID == AllPrinters || Printers[I].PrinterID() == PrinterID) Printers[I].SetCosts(Costs);
}

void GetRunTimeInfo(TCommandReader&, TCommandWriter& Writer) {
    WriteFields(Writer, RuntimeInfoFields, TRuntimeInfo{RunningService().VersionText});
}

}  // namespace command_handlers
