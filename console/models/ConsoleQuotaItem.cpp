/*
 * Turns a quota record into the Quota Manager's item and its display texts. The wire's lower-case
 * scope and period names are mapped to labels by their index in QuotaScopes and QuotaPeriods.
 * SetRecord and Record copy the identifier and the printer between the record and the item's own
 * fields.
 */
#include "ConsoleQuotaItem.h"

#include <algorithm>
#include <iterator>

#include "CommonFormat.h"

namespace {

template <size_t N>
int IndexIn(const char* const (&Names)[N], const std::string& Name) {
    // std::find compares each const char* with the std::string by content; for example, "week" in
    // QuotaPeriods gives 1.
    const auto* Found = std::find(std::begin(Names), std::end(Names), Name);
    return Found == std::end(Names) ? -1 : static_cast<int>(Found - std::begin(Names));
}

}  // namespace

int QuotaScopeIndex(const std::string& Scope) { return IndexIn(QuotaScopes, Scope); }

int QuotaPeriodIndex(const std::string& Period) { return IndexIn(QuotaPeriods, Period); }

TConsoleQuotaItem::TConsoleQuotaItem() {
    // A new quota limits one user per month, by pages.
    FQuota.Scope = "user";
    FQuota.Period = "month";
    FQuota.HasPageLimit = true;
}

TConsoleQuotaItem::TConsoleQuotaItem(const TQuotaRecord& Quota) { SetRecord(Quota); }

TQuotaRecord TConsoleQuotaItem::Record() const {
    TQuotaRecord Quota = FQuota;
    // The item's identifier and printer override whatever the stored record holds.
    Quota.ID = FItemID;
    Quota.PrinterID = FPrinterID;
    return Quota;
}

void TConsoleQuotaItem::SetRecord(const TQuotaRecord& Quota) {
    FQuota = Quota;
    FItemID = Quota.ID;
    FPrinterID = Quota.PrinterID;
    // The item's name is whom the quota applies to; for example, scope "group" with target "staff"
    // gives "Group staff".
    FItemName = AppliesToText();
}

std::string TConsoleQuotaItem::ScopeText() const {
    static constexpr const char* Texts[] = {"User", "Group", "Everyone"};
    const int Index = QuotaScopeIndex(FQuota.Scope);
    return Index < 0 ? FQuota.Scope : Texts[Index];
}

std::string TConsoleQuotaItem::AppliesToText() const {
    return FQuota.Target.empty() ? ScopeText() : ScopeText() + " " + FQuota.Target;
}

std::string TConsoleQuotaItem::PageLimitText() const {
    return FQuota.HasPageLimit ? std::to_string(FQuota.PageLimit) : "";
}

std::string TConsoleQuotaItem::MoneyLimitText() const {
    return FQuota.HasMoneyLimit ? FormatDisplayCurrency(FQuota.MoneyLimit) : "";
}

std::string TConsoleQuotaItem::PeriodText() const {
    static constexpr const char* Texts[] = {"Day", "Week", "Month", "Semester", "Year", "No period"};
    const int Index = QuotaPeriodIndex(FQuota.Period);
    if (Index < 0) return FQuota.Period;
    std::string Text = Texts[Index];
    // Only a semester shows its own date range.
    if (FQuota.Period == "semester")
        Text += " " + FormatDisplayDate(FQuota.DateFrom) + " - " + FormatDisplayDate(FQuota.DateTo);
    return Text;
}

std::string TConsoleQuotaItem::KindText() const { return FQuota.Hard ? "Hard" : "Soft"; }
