#pragma once
// The Accounts window's list: a row per account, and with a central store
// each account's balance over the whole site.
#include <map>
#include <string>
#include <vector>

#include "CommonCentralRecords.h"
#include "CommonQuotaRecords.h"
#include "RecordTableModel.h"

enum TAccountColumn {
    acUser,
    acBalance,
    acOverdraft,
    acLowThreshold,
    acTopUpAmount,
    acTopUpPeriod,
    acTopUpCap,
    acSiteBalance
};

class TAccountModel : public TRecordTableModel<TAccountRecord> {
public:
    explicit TAccountModel(QObject* Parent);
    // The row of the user's account, -1 for none.
    int RowOf(const std::string& User) const;
    // "No top-up", "Daily", "Weekly", "Monthly", "Yearly".
    static std::string TopUpPeriodText(const std::string& Period);
    // The site balances shown beside the accounts, by user; none: the
    // column stays empty.
    void SetSiteBalances(const std::vector<TSiteBalanceRecord>& Balances);
    bool HasSiteBalances() const { return !FSiteBalances.empty(); }

protected:
    std::string CellText(const TAccountRecord& Account, int Column) const override;
    bool Numeric(int Column) const override;

private:
    std::map<std::string, TSiteBalanceRecord> FSiteBalances;
};
