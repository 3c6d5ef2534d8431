#pragma once
// A printer's live queue: the jobs in the spooler at the moment of the last
// Refresh, in queue order, with their status. Never stored.
#include <cstdint>
#include <string>

#include "CommonTypes.h"
#include "Spooler.h"

class TQueueSnapshotItem : public TBaseQueueSnapshotItem {
public:
    TQueueSnapshotItem() = default;
    explicit TQueueSnapshotItem(const TSpoolerJobInfo& Job);
};

class TQueueSnapshot : public TBaseQueueSnapshotList {
public:
    // The handle is not owned; null gives an always empty snapshot.
    TQueueSnapshot(int32_t PrinterID, ISpoolerPrinter* PrinterHandle)
        : FPrinterID(PrinterID), FPrinterHandle(PrinterHandle) {}

    int32_t PrinterID() const { return FPrinterID; }
    ISpoolerPrinter* PrinterHandle() const { return FPrinterHandle; }
    TQueueSnapshotItem& Items(int Index) const {
        return CheckedCast<TQueueSnapshotItem>(TBaseQueueSnapshotList::Items(Index));
    }

    // Empties the list and reads the queue again. Raises nothing: any failure
    // leaves the list empty.
    void Refresh();

    // "Paused - Printing" and so on, from JOB_STATUS_* bits.
    static std::string StatusText(uint32_t Status);

private:
    int32_t FPrinterID;
    ISpoolerPrinter* FPrinterHandle;
};
