#include "MonitoredPrinters.h"

#include <fmt/printf.h>

#include "Database.h"
#include "Logger.h"
#include "MonitoringThread.h"
#include "ProcessObjects.h"

bool OpenPrinterForControl(const std::string& name, std::unique_ptr<ISpoolerPrinter>& handle) {
    handle.reset();
    try {
        handle = Spooler().OpenPrinter(name);
    } catch (const ESpoolerError&) {
        handle.reset();
    }
    return handle != nullptr;
}

std::string SystemErrorText(const ESpoolerError& error) {
    return fmt::sprintf("System Error.  Code: %d.\n%s", error.Code(), error.Text());
}

namespace {
// Spooler failures reach the command handler as their system error text.
template <typename F>
auto Guarded(F&& f) {
    try {
        return f();
    } catch (const ESpoolerError& e) {
        throw EWarningError(SystemErrorText(e));
    }
}
}  // namespace

// ---- TPrinterControl ----

TPrinterControl::TPrinterControl(const std::string& printerName, int32_t printerID) {
    FOpened = OpenPrinterForControl(printerName, FHandle);
    FSnapshot = std::make_unique<TCoreQueueSnapshot>(printerID, FHandle.get());
}

TPrinterControl::~TPrinterControl() = default;

void TPrinterControl::CheckOpened() const {
    if (!FOpened) throw EWarningError("Printer was not opened due to an error");
}

TCoreQueueSnapshot& TPrinterControl::GetQueueSnapshot() {
    if (FOpened)
        FSnapshot->Refresh();
    else
        FSnapshot->Clear();
    return *FSnapshot;
}

bool TPrinterControl::IsPaused() {
    if (!FOpened) return false;
    return Guarded([&] { return (FHandle->GetStatus() & PRINTER_STATUS_PAUSED) != 0; });
}

void TPrinterControl::ControlJob(uint32_t jobID, uint32_t controlCode) {
    CheckOpened();
    Guarded([&] { FHandle->SetJob(jobID, controlCode); });
}

void TPrinterControl::TogglePause() {
    CheckOpened();
    const bool paused = IsPaused();
    Guarded([&] { FHandle->SetPrinter(paused ? PRINTER_CONTROL_RESUME : PRINTER_CONTROL_PAUSE); });
}

void TPrinterControl::PurgeQueue() {
    CheckOpened();
    Guarded([&] { FHandle->SetPrinter(PRINTER_CONTROL_PURGE); });
}

// ---- TCorePrinter ----

TCorePrinter::TCorePrinter(const TPrinterInfo& info, TTickHandler onTick, TJobUpdatedHandler onJobUpdated)
    : TBasePrinter(info) {
    FMonitoringThread = std::make_unique<TMonitoringThread>(FPrinterInfo);
    FMonitoringThread->SetOnTerminate([] {
        if (Logger) Logger->LogError("Monitoring thread abnormally terminated");
    });
    FMonitoringThread->OnRenamed = [this](const std::string& name) { SetPrinterName(name); };
    FMonitoringThread->OnJobUpdated = std::move(onJobUpdated);
    FMonitoringThread->OnTick = std::move(onTick);
    FMonitoringThread->Start();
    // The name as given: the thread started above may already be renaming.
    FControl = std::make_unique<TPrinterControl>(info.PrinterName, info.PrinterID);
}

TCorePrinter::~TCorePrinter() {
    FMonitoringThread->SetOnTerminate(nullptr);
    FMonitoringThread.reset();
    FControl.reset();
}

bool TCorePrinter::Active() const { return FControl && FControl->Opened() && !FMonitoringThread->Finished(); }

std::string TCorePrinter::PrinterName() const {
    std::lock_guard lock(FNameMutex);
    return TBasePrinter::PrinterName();
}

void TCorePrinter::SetPrinterName(const std::string& name) {
    std::lock_guard lock(FNameMutex);
    TBasePrinter::SetPrinterName(name);
}

// ---- TCorePrinterList ----

TCorePrinter& TCorePrinterList::AddPrinter(int32_t printerID, const std::string& printerName,
                                           const TCosts& costs, TTickHandler onTick,
                                           TJobUpdatedHandler onJobUpdated) {
    TPrinterInfo info;
    info.PrinterID = printerID;
    info.PrinterName = printerName;
    info.Costs = costs;
    auto printer = std::make_unique<TCorePrinter>(info, std::move(onTick), std::move(onJobUpdated));
    TCorePrinter& ref = *printer;
    Add(std::move(printer));
    return ref;
}

TCorePrinter& TCorePrinterList::FindPrinter(int32_t printerID) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).PrinterID() == printerID) return Items(i);
    throw EWarningError(fmt::sprintf("Printer with ID = %d was not found", printerID));
}

std::vector<TCorePrinter*> TCorePrinterList::GetPrinters(int32_t printerID) const {
    std::vector<TCorePrinter*> result;
    if (printerID == AllPrinters) {
        for (int i = 0; i < Count(); ++i) result.push_back(&Items(i));
    } else {
        result.push_back(&FindPrinter(printerID));
    }
    return result;
}

void TCorePrinterList::RemovePrinter(int32_t printerID) {
    TCorePrinter& printer = FindPrinter(printerID);
    for (int i = 0; i < Count(); ++i)
        if (&Items(i) == &printer) {
            Delete(i);
            return;
        }
}

void LoadPrinters(TCorePrinterList& list, TTickHandler onTick, TJobUpdatedHandler onJobUpdated) {
    struct TRow {
        int32_t ID;
        std::string Name;
        TCosts Costs;
    };
    std::vector<TRow> rows;
    {
        TLockGuard<TSQLiteDBEx> lock(*Database);
        Database->OpenQuery(
            "SELECT ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST FROM PRINTER ORDER BY "
            "ID");
        while (Database->Next()) {
            TRow row;
            row.ID = Database->GetFieldAsInt(0);
            row.Name = Database->GetFieldAsString(1);
            row.Costs.BaseCost = TCurrency::FromDouble(Database->GetFieldAsDouble(2));
            row.Costs.ColorCost = TCurrency::FromDouble(Database->GetFieldAsDouble(3));
            row.Costs.LargeCost = TCurrency::FromDouble(Database->GetFieldAsDouble(4));
            row.Costs.DuplexCost = TCurrency::FromDouble(Database->GetFieldAsDouble(5));
            rows.push_back(std::move(row));
        }
        Database->FreeQuery();
    }
    for (const TRow& row : rows) {
        TLockGuard<TCorePrinterList> lock(list);
        list.AddPrinter(row.ID, row.Name, row.Costs, onTick, onJobUpdated);
    }
}
