/*
 * Turns ledger records into the text of the ledger table's eight columns, leaving a cell blank
 * where the entry has nothing for it.
 */
#include "LedgerModel.h"

#include "CommonFormat.h"

TLedgerModel::TLedgerModel(TPrinterName PrinterName, QObject* Parent)
    : TRecordTableModel({"Date", "Kind", "Amount", "Pages", "Printer", "Job", "Reason", "Console user"},
                        Parent),
      FPrinterName(std::move(PrinterName)) {}

std::string TLedgerModel::CellText(const TLedgerRecord& Row, int Column) const {
    // Only a charge or a refund names a job and its printer.
    const bool Job = Row.JobID != 0;
    switch (Column) {
        case lcDate:
            return FormatDisplayDateTime(Row.Date);
        case lcKind:
            return Row.Kind;
        case lcAmount:
            return FormatDisplayCurrency(Row.Amount);
        case lcPages:
            // Zero pages shows as a blank cell rather than 0.
            return Row.Pages != 0 ? std::to_string(Row.Pages) : "";
        case lcPrinter:
            // With no printer-name function supplied, or no job, the cell stays blank; otherwise
            // the name comes from the caller's function.
            return Job && FPrinterName ? FPrinterName(Row.PrinterID) : "";
        case lcJob:
            return Job ? std::to_string(Row.JobID) : "";
        case lcReason:
            return Row.Reason;
        case lcConsoleUser:
            return Row.ConsoleUser;
        default:
            return "";
    }
}

bool TLedgerModel::Numeric(int Column) const {
    return Column == lcAmount || Column == lcPages || Column == lcJob;
}
