#pragma once
// The Quota Status window's list: per user a row for each quota that applies
// now (limit, used, left) with the user's balance; a user with an account
// but no quota has one row with the balance only.
#include <functional>
#include <string>

#include "CommonQuotaRecords.h"
#include "RecordTableModel.h"

struct TQuotaStatusRow {
    std::string User;
    bool HasQuota = false;
    TQuotaUsageRecord Usage;
    bool HasAccount = false;
    TCurrency Balance;
};

enum TQuotaStatusColumn {
    qsUser,
    qsQuota,
    qsPrinter,
    qsPeriod,
    qsPageLimit,
    qsPagesUsed,
    qsPagesLeft,
    qsMoneyLimit,
    qsMoneyUsed,
    qsMoneyLeft,
    qsBalance
};

class TQuotaStatusModel : public TRecordTableModel<TQuotaStatusRow> {
public:
    using TPrinterName = std::function<std::string(int32_t PrinterID)>;
    TQuotaStatusModel(TPrinterName PrinterName, QObject* Parent);

protected:
    std::string CellText(const TQuotaStatusRow& Row, int Column) const override;
    bool Numeric(int Column) const override;

private:
    TPrinterName FPrinterName;
};
