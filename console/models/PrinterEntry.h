#pragma once
#include <vector>

#include "CommonTypes.h"

// A monitored printer as a pane lists it, with its state flags.
class TPrinterEntry : public TBasePrinter {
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
TPrinterEntry& AllPrintersItem();

// True when one of the printers is the shared "All printers" entry.
bool HasAllPrintersItem(const std::vector<const TPrinterEntry*>& APrinters);
