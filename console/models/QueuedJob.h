#pragma once
#include <cstdint>

#include "CommonTypes.h"

// A job waiting in a printer's queue, with that printer.
class TQueuedJob : public TBaseQueueSnapshotItem {
public:
    // The monitored printer in whose queue the job waits.
    int32_t PrinterID() const { return FPrinterID; }
    void SetPrinterID(int32_t AValue) { FPrinterID = AValue; }

private:
    int32_t FPrinterID = 0;
};
