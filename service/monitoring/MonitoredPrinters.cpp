/*
 * Opens spooler handles for printer control, turns spooler failures into warnings for the command
 * handler, and builds the monitored printers from the PRINTER table. Each TMonitoredPrinter starts
 * its monitoring thread in its constructor and opens a separate control handle. The thread renames
 * the printer through OnRenamed, so the name is read and written under FNameMutex. The list finds
 * printers by ID. LoadPrinters reads every row under the database lock and adds the printers only
 * after releasing it.
 */
#include "MonitoredPrinters.h"

#include <fmt/printf.h>

#include "Database.h"
#include "Logger.h"
#include "MonitoringThread.h"
#include "ProcessObjects.h"

// Clearing the handle first means a failed open always leaves it empty. Only ESpoolerError is
// caught; any other exception reaches the caller.
bool OpenPrinterForControl(const std::string& Name, std::unique_ptr<ISpoolerPrinter>& Handle) {
    Handle.reset();
    try {
        Handle = Spooler().OpenPrinter(Name);
    } catch (const ESpoolerError&) {
        Handle.reset();
    }
    return Handle != nullptr;
}

std::string SystemErrorText(const ESpoolerError& Error) {
    return fmt::sprintf("System Error.  Code: %d.\n%s", Error.Code(), Error.Text());
}

namespace {
// Spooler failures reach the command handler as their system error text.
template <typename F>
auto Guarded(F&& Action) {
    // Returns whatever Action returns, so one wrapper serves both the bool status query and the
    // void control calls.
    try {
        return Action();
    } catch (const ESpoolerError& E) {
        throw EWarningError(SystemErrorText(E));
    }
}
}  // namespace

// ---- TPrinterControl ----

TPrinterControl::TPrinterControl(const std::string& PrinterName, int32_t PrinterID) {
    FOpened = OpenPrinterForControl(PrinterName, FHandle);
    // The snapshot is built even when the open failed, holding a null handle. GetQueueSnapshot
    // then clears it instead of refreshing it.
    FSnapshot = std::make_unique<TQueueSnapshot>(PrinterID, FHandle.get());
}

TPrinterControl::~TPrinterControl() = default;

void TPrinterControl::CheckOpened() const {
    if (!FOpened) throw EWarningError("Printer was not opened due to an error");
}

TQueueSnapshot& TPrinterControl::GetQueueSnapshot() {
    if (FOpened)
        FSnapshot->Refresh();
    else
        FSnapshot->Clear();
    return *FSnapshot;
}

bool TPrinterControl::IsPaused() {
    if (!FOpened) return false;
    // Returns false for a printer that is not open instead of raising. TogglePause calls
    // CheckOpened first, so the paused state it reads there comes from the spooler.
    return Guarded([&] { return (FHandle->GetStatus() & PRINTER_STATUS_PAUSED) != 0; });
}

void TPrinterControl::ControlJob(uint32_t JobID, uint32_t ControlCode) {
    CheckOpened();
    Guarded([&] { FHandle->SetJob(JobID, ControlCode); });
}

void TPrinterControl::TogglePause() {
    CheckOpened();
    const bool Paused = IsPaused();
    // Example: a paused printer gets PRINTER_CONTROL_RESUME, and a running one gets
    // PRINTER_CONTROL_PAUSE.
    Guarded([&] { FHandle->SetPrinter(Paused ? PRINTER_CONTROL_RESUME : PRINTER_CONTROL_PAUSE); });
}

void TPrinterControl::PurgeQueue() {
    CheckOpened();
    Guarded([&] { FHandle->SetPrinter(PRINTER_CONTROL_PURGE); });
}

// ---- TMonitoredPrinter ----

TMonitoredPrinter::TMonitoredPrinter(const TPrinterInfo& Info, TTickHandler OnTick,
                                     TJobUpdatedHandler OnJobUpdated)
    : TBasePrinter(Info) {
    FMonitoringThread = std::make_unique<TMonitoringThread>(FPrinterInfo);
    FMonitoringThread->SetOnTerminate([] {
        if (Logger) Logger->LogError("Monitoring thread abnormally terminated");
    });
    // The handlers are assigned before Start, so the thread sees them from its first step.
    FMonitoringThread->OnRenamed = [this](const std::string& Name) { SetPrinterName(Name); };
    FMonitoringThread->OnJobUpdated = std::move(OnJobUpdated);
    FMonitoringThread->OnTick = std::move(OnTick);
    FMonitoringThread->Start();
    // The name as given: the thread started above may already be renaming.
    FControl = std::make_unique<TPrinterControl>(Info.PrinterName, Info.PrinterID);
}

TMonitoredPrinter::~TMonitoredPrinter() {
    // Clearing the handler first means a failure raised while the thread is stopping does not log
    // "abnormally terminated". The thread is joined before the control handle is freed.
    FMonitoringThread->SetOnTerminate(nullptr);
    FMonitoringThread.reset();
    FControl.reset();
}

bool TMonitoredPrinter::Active() const {
    // Finished becomes true only after the thread's restart loop has ended, so a printer waiting
    // to restart still counts as active.
    return FControl && FControl->Opened() && !FMonitoringThread->Finished();
}

std::string TMonitoredPrinter::PrinterName() const {
    std::lock_guard Lock(FNameMutex);
    return TBasePrinter::PrinterName();
}

void TMonitoredPrinter::SetPrinterName(const std::string& Name) {
    std::lock_guard Lock(FNameMutex);
    TBasePrinter::SetPrinterName(Name);
}

// ---- TMonitoredPrinterList ----

TMonitoredPrinter& TMonitoredPrinterList::AddPrinter(int32_t PrinterID, const std::string& PrinterName,
                                                     const TCosts& Costs, TTickHandler OnTick,
                                                     TJobUpdatedHandler OnJobUpdated) {
    TPrinterInfo Info;
    Info.PrinterID = PrinterID;
    Info.PrinterName = PrinterName;
    Info.Costs = Costs;
    auto Printer = std::make_unique<TMonitoredPrinter>(Info, std::move(OnTick), std::move(OnJobUpdated));
    // The reference is taken before the move, because after the move the list owns the printer and
    // Printer is empty.
    TMonitoredPrinter& Ref = *Printer;
    Add(std::move(Printer));
    return Ref;
}

TMonitoredPrinter& TMonitoredPrinterList::FindPrinter(int32_t PrinterID) const {
    for (int I = 0; I < Count(); ++I)
        if (Items(I).PrinterID() == PrinterID) return Items(I);
    throw EWarningError(fmt::sprintf("Printer with ID = %d was not found", PrinterID));
}

std::vector<TMonitoredPrinter*> TMonitoredPrinterList::GetPrinters(int32_t PrinterID) const {
    std::vector<TMonitoredPrinter*> Result;
    if (PrinterID == AllPrinters) {
        for (int I = 0; I < Count(); ++I) Result.push_back(&Items(I));
    } else {
        // FindPrinter raises for an unknown ID, so the result never holds a null pointer.
        Result.push_back(&FindPrinter(PrinterID));
    }
    return Result;
}

void TMonitoredPrinterList::RemovePrinter(int32_t PrinterID) {
    TMonitoredPrinter& Printer = FindPrinter(PrinterID);
    // Matches by address rather than ID. An unknown ID has already raised in FindPrinter, so
    // nothing is deleted in that case.
    for (int I = 0; I < Count(); ++I)
        if (&Items(I) == &Printer) {
            Delete(I);
            return;
        }
}

void LoadPrinters(TMonitoredPrinterList& List, TTickHandler OnTick, TJobUpdatedHandler OnJobUpdated) {
    struct TRow {
        int32_t ID;
        std::string Name;
        TCosts Costs;
    };
    std::vector<TRow> Rows;
    {
        // The lock is released at the end of this block, before any printer (whose thread reads
        // the database) is created.
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->OpenQuery(
            "SELECT ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST FROM PRINTER ORDER BY "
            "ID");
        while (Database->Next()) {
            TRow Row;
            Row.ID = Database->GetFieldAsInt(0);
            Row.Name = Database->GetFieldAsString(1);
            Row.Costs.BaseCost = TCurrency::FromDouble(Database->GetFieldAsDouble(2));
            Row.Costs.ColorCost = TCurrency::FromDouble(Database->GetFieldAsDouble(3));
            Row.Costs.LargeCost = TCurrency::FromDouble(Database->GetFieldAsDouble(4));
            Row.Costs.DuplexCost = TCurrency::FromDouble(Database->GetFieldAsDouble(5));
            Rows.push_back(std::move(Row));
        }
        Database->FreeQuery();
    }
    for (const TRow& Row : Rows) {
        // The list lock is taken once per printer rather than for the whole load.
        TLockGuard<TMonitoredPrinterList> Lock(List);
        List.AddPrinter(Row.ID, Row.Name, Row.Costs, OnTick, OnJobUpdated);
    }
}
