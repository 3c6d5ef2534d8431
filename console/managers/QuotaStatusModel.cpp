/*
 * Turns each quota status row into the text of eleven columns. The user always shows, and the
 * balance shows for anyone with an account. Every other cell stays blank for a row without a
 * quota. The quota and period texts come from a TConsoleQuotaItem built over a record that holds
 * only the fields those texts need.
 */
#include "QuotaStatusModel.h"

#include "CommonFormat.h"
#include "ConsoleQuotaItem.h"

TQuotaStatusModel::TQuotaStatusModel(TPrinterName PrinterName, QObject* Parent)
    : TRecordTableModel({"User", "Quota", "Printer", "Period", "Page limit", "Pages used", "Pages left",
                         "Money limit", "Money used", "Money left", "Balance"},
                        Parent),
      FPrinterName(std::move(PrinterName)) {}

std::string TQuotaStatusModel::CellText(const TQuotaStatusRow& Row, int Column) const {
    if (Column == qsUser) return Row.User;
    // This is checked before HasQuota so that a user with no quota still shows a balance.
    if (Column == qsBalance) return Row.HasAccount ? FormatDisplayCurrency(Row.Balance) : "";
    if (!Row.HasQuota) return "";
    const TQuotaUsageRecord& U = Row.Usage;
    switch (Column) {
        case qsQuota: {
            TQuotaRecord Quota;
            Quota.Scope = U.Scope;
            Quota.Target = U.Target;
            return TConsoleQuotaItem(Quota).AppliesToText() + (U.Hard ? "" : " (soft)");
        }
        case qsPrinter:
            // An unset name lookup leaves specific printers blank instead of being called.
            return U.PrinterID == AllPrinters ? "All printers"
                                              : (FPrinterName ? FPrinterName(U.PrinterID) : "");
        case qsPeriod: {
            TQuotaRecord Quota;
            Quota.Period = U.Period;
            // A semester's window is the semester.
            Quota.DateFrom = U.WindowStart;
            Quota.DateTo = U.WindowEnd - 1;
            return TConsoleQuotaItem(Quota).PeriodText();
        }
        // Each limit, used and left trio follows its own flag, so a quota with only a money limit
        // leaves the three page cells blank.
        case qsPageLimit:
            return U.HasPageLimit ? std::to_string(U.PageLimit) : "";
        case qsPagesUsed:
            return U.HasPageLimit ? std::to_string(U.PagesUsed) : "";
        case qsPagesLeft:
            return U.HasPageLimit ? std::to_string(U.PagesLeft) : "";
        case qsMoneyLimit:
            return U.HasMoneyLimit ? FormatDisplayCurrency(U.MoneyLimit) : "";
        case qsMoneyUsed:
            return U.HasMoneyLimit ? FormatDisplayCurrency(U.MoneyUsed) : "";
        case qsMoneyLeft:
            return U.HasMoneyLimit ? FormatDisplayCurrency(U.MoneyLeft) : "";
        default:
            return "";
    }
}

bool TQuotaStatusModel::Numeric(int Column) const { return Column >= qsPageLimit; }
