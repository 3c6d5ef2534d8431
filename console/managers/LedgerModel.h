#pragma once
// The Accounts window's ledger: a row per ledger entry of one user, oldest first.
#include <functional>
#include <string>

#include "CommonQuotaRecords.h"
#include "RecordTableModel.h"

enum TLedgerColumn { lcDate, lcKind, lcAmount, lcPages, lcPrinter, lcJob, lcReason, lcConsoleUser };

class TLedgerModel : public TRecordTableModel<TLedgerRecord> {
public:
    using TPrinterName = std::function<std::string(int32_t PrinterID)>;
    TLedgerModel(TPrinterName PrinterName, QObject* Parent);

protected:
    std::string CellText(const TLedgerRecord& Row, int Column) const override;
    bool Numeric(int Column) const override;

private:
    TPrinterName FPrinterName;
};
