/*
 * Holds the one shared "All printers" entry, built on first use, and finds it in a list by its
 * address.
 */
#include "PrinterEntry.h"

#include <algorithm>

TPrinterEntry& AllPrintersItem() {
    static TPrinterEntry Item(TPrinterInfo{AllPrinters, "All printers", {}});
    return Item;
}

bool HasAllPrintersItem(const std::vector<const TPrinterEntry*>& APrinters) {
    return std::find(APrinters.begin(), APrinters.end(), &AllPrintersItem()) != APrinters.end();
}
