#pragma once
// The Accounts window's list: a row per account.
#include <string>

#include "CommonQuotaRecords.h"
#include "RecordTableModel.h"

enum TAccountColumn {
    acUser,
    acBalance,
    acOverdraft,
    acLowThreshold,
    acTopUpAmount,
    acTopUpPeriod,
    acTopUpCap
};

class TAccountModel : public TRecordTableModel<TAccountRecord> {
public:
    explicit TAccountModel(QObject* Parent);
    // The row of the user's account, -1 for none.
    int RowOf(const std::string& User) const;
    // "No top-up", "Daily", "Weekly", "Monthly", "Yearly".
    static std::string TopUpPeriodText(const std::string& Period);

protected:
    std::string CellText(const TAccountRecord& Account, int Column) const override;
    bool Numeric(int Column) const override;
};
