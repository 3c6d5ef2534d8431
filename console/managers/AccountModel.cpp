#include "AccountModel.h"

#include "CommonFormat.h"

TAccountModel::TAccountModel(QObject* Parent)
    : TRecordTableModel(
          {"User", "Balance", "Overdraft", "Low balance notice", "Top-up", "Top-up period", "Top-up cap"},
          Parent) {}

int TAccountModel::RowOf(const std::string& User) const {
    for (int Row = 0; Row < rowCount(); ++Row)
        if (Record(Row)->User == User) return Row;
    return -1;
}

std::string TAccountModel::TopUpPeriodText(const std::string& Period) {
    if (Period == "none" || Period.empty()) return "No top-up";
    if (Period == "day") return "Daily";
    if (Period == "week") return "Weekly";
    if (Period == "month") return "Monthly";
    if (Period == "year") return "Yearly";
    return Period;
}

std::string TAccountModel::CellText(const TAccountRecord& Account, int Column) const {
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
        default:
            return "";
    }
}

bool TAccountModel::Numeric(int Column) const { return Column != acUser && Column != acTopUpPeriod; }
