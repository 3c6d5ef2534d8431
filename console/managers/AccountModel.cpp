/*
 * Table model of account records in eight columns. Most cells are drawn from each record, while
 * the site balance column reads a separate map filled by SetSiteBalances and keyed by user name.
 * RowOf finds a user's row by a linear search over the rows.
 */
#include "AccountModel.h"

#include "CommonFormat.h"

TAccountModel::TAccountModel(QObject* Parent)
    : TRecordTableModel({"User", "Balance", "Overdraft", "Low balance notice", "Top-up", "Top-up period",
                         "Top-up cap", "Site balance"},
                        Parent) {}

int TAccountModel::RowOf(const std::string& User) const {
    for (int Row = 0; Row < rowCount(); ++Row)
        if (Record(Row)->User == User) return Row;
    return -1;
}

std::string TAccountModel::TopUpPeriodText(const std::string& Period) {
    // An empty period counts as no top-up, and an unrecognised word is shown as it stands.
    if (Period == "none" || Period.empty()) return "No top-up";
    if (Period == "day") return "Daily";
    if (Period == "week") return "Weekly";
    if (Period == "month") return "Monthly";
    if (Period == "year") return "Yearly";
    return Period;
}

void TAccountModel::SetSiteBalances(const std::vector<TSiteBalanceRecord>& Balances) {
    FSiteBalances.clear();
    // The map is rebuilt from scratch, so users no longer reported lose their site balance; a
    // later record for the same user replaces an earlier one.
    for (const TSiteBalanceRecord& Balance : Balances) FSiteBalances[Balance.User] = Balance;
    // Only the site balance column changes, so only it is signalled, and only when there are rows
    // to signal.
    if (rowCount() > 0) emit dataChanged(index(0, acSiteBalance), index(rowCount() - 1, acSiteBalance));
}

std::string TAccountModel::CellText(const TAccountRecord& Account, int Column) const {
    // Top-up amount and cap are blank when the account has no top-up period, so amounts kept for a
    // disabled top-up are not shown.
    const bool TopUp = !Account.TopUpPeriod.empty() && Account.TopUpPeriod != "none";
    switch (Column) {
        case acUser:
            return Account.User;
        case acBalance:
            return FormatDisplayCurrency(Account.Balance);
        case acOverdraft:
            return FormatDisplayCurrency(Account.Overdraft);
        case acLowThreshold:
            return FormatDisplayCurrency(Account.LowThreshold);
        case acTopUpAmount:
            return TopUp ? FormatDisplayCurrency(Account.TopUpAmount) : "";
        case acTopUpPeriod:
            return TopUpPeriodText(Account.TopUpPeriod);
        case acTopUpCap:
            return TopUp ? FormatDisplayCurrency(Account.TopUpCap) : "";
        case acSiteBalance: {
            const auto Site = FSiteBalances.find(Account.User);
            // A user with no site balance record gets an empty cell.
            if (Site == FSiteBalances.end()) return "";
            const std::string Amount = FormatDisplayCurrency(Site->second.Balance);
            // The central store is away: the other servers' part as the quota gate last knew it.
            return Site->second.Live
                       ? Amount
                       : Amount + " (known " + FormatDisplayDateTime(Site->second.KnownAt) + ")";
        }
        default:
            return "";
    }
}

// Only the user name and the period are text; every other column holds an amount.
bool TAccountModel::Numeric(int Column) const { return Column != acUser && Column != acTopUpPeriod; }
