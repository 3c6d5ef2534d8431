/*
 * Checks quota, account and adjustment values field by field before they are stored, and builds
 * the messages for the rules they break. FieldLabel turns an element name into a field's label,
 * FieldRule finds that label's rule text, and RefuseField throws EQuotaFieldError as "Label:
 * rule". The Validated functions call RefuseField at the first broken rule, so each error names
 * exactly one field. They also normalise what they hand back: limits that are switched off are
 * zeroed, a target an everyone quota doesn't use is emptied, and semester dates are cut to whole
 * days.
 */
#include "QuotaValidation.h"

#include <array>
#include <cctype>
#include <utility>

#include "QuotaPeriods.h"

namespace {

// This is the top of every page and money range. Money is held raw with four decimals, so MaxMoney
// is 1000000000 whole units, stored raw as 10000000000000, which is well inside int64.
constexpr int64_t MaxUnits = 1000000000;
const TCurrency MaxMoney = TCurrency::FromRaw(MaxUnits * 10000);

const std::string WholeNumber = "must be a whole number from 0 to 1000000000";
const std::string Money = "must be an amount from 0 to 1000000000";

// Rule texts by label for the fields that have no shared range text. FieldRule checks PageLimit
// and the money fields before it looks in this table, so those fields need no entry here.
const std::array<std::pair<const char*, const char*>, 15> Rules{{
    {"ID", "must be the ID of a quota"},
    {"Scope", "must be one of user, group, everyone"},
    {"Target", "must name the user or the group"},
    {"PrinterID", "must be the ID of a printer, or -1 for all printers"},
    {"HasPageLimit", "must be 1 or 0"},
    {"HasMoneyLimit", "must be 1 or 0"},
    {"Hard", "must be 1 or 0"},
    {"Period", "must be one of day, week, month, semester, year, none"},
    {"DateFrom", "must be a date"},
    {"DateTo", "must be a date"},
    {"TopUpPeriod", "must be one of none, day, week, month, year"},
    {"User", "must name a user"},
    {"Amount", "must be an amount from -1000000000 to 1000000000, not 0"},
    {"Reason", "must not be empty"},
    {"ConsoleUser", "must be a text"},
}};

bool IsMoneyField(const std::string& Label) {
    return Label == "MoneyLimit" || Label == "Overdraft" || Label == "LowThreshold" ||
           Label == "TopUpAmount" || Label == "TopUpCap";
}

bool InMoneyRange(TCurrency Value) { return Value >= TCurrency() && Value <= MaxMoney; }

}  // namespace

// Each underscore is dropped and makes the next letter a capital, and the first letter is a
// capital too, so "top_up_cap" gives "TopUpCap". Letters that don't follow an underscore keep
// their case.
std::string FieldLabel(const std::string& Element) {
    std::string Label;
    bool Upper = true;
    for (char C : Element) {
        if (C == '_') {
            Upper = true;
            continue;
        }
        Label += Upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(C))) : C;
        Upper = false;
    }
    // Identifiers keep their capitals, as everywhere in the service.
    if (Label.size() >= 2 && Label.compare(Label.size() - 2, 2, "Id") == 0) Label.back() = 'D';
    return Label;
}

std::string FieldRule(const std::string& Label) {
    if (Label == "PageLimit") return WholeNumber;
    if (IsMoneyField(Label)) return Money;
    // A label found nowhere gets the general text below, so any element name still yields a
    // readable message.
    for (const auto& [Name, Rule] : Rules)
        if (Label == Name) return Rule;
    return "has a value that cannot be read";
}

void RefuseField(const std::string& Label) { RefuseField(Label, FieldRule(Label)); }

void RefuseField(const std::string& Label, const std::string& Why) {
    throw EQuotaFieldError(Label + ": " + Why);
}

TQuotaRecord ValidatedQuota(TQuotaRecord Quota) {
    if (Quota.Scope != "user" && Quota.Scope != "group" && Quota.Scope != "everyone") RefuseField("Scope");
    // An everyone quota drops any target it was sent; user and group quotas must name one.
    if (Quota.Scope == "everyone")
        Quota.Target.clear();
    else if (Quota.Target.empty())
        RefuseField("Target");
    // Only the sign is checked here: any negative value other than AllPrinters is refused.
    if (Quota.PrinterID < 0 && Quota.PrinterID != AllPrinters) RefuseField("PrinterID");
    if (!Quota.HasPageLimit && !Quota.HasMoneyLimit)
        RefuseField("HasPageLimit", "a quota needs a page limit, a money limit or both");
    // A limit that is switched off is zeroed whatever value was sent, so a stored row never
    // carries a limit that doesn't apply.
    if (!Quota.HasPageLimit)
        Quota.PageLimit = 0;
    else if (Quota.PageLimit < 0 || Quota.PageLimit > MaxUnits)
        RefuseField("PageLimit");
    if (!Quota.HasMoneyLimit)
        Quota.MoneyLimit = TCurrency();
    else if (!InMoneyRange(Quota.MoneyLimit))
        RefuseField("MoneyLimit");
    const std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Quota.Period);
    // RefuseField never returns, so the *Period on the next line is reached only when the period
    // is known.
    if (!Period) RefuseField("Period");
    // Only a semester carries dates. Both dates must be above 0, and both are cut to their day
    // before they are compared, so a semester of one day (DateFrom equal to DateTo) is accepted.
    if (*Period == TQuotaPeriod::Semester) {
        if (Quota.DateFrom <= 0) RefuseField("DateFrom", "must be the semester's first day");
        if (Quota.DateTo <= 0) RefuseField("DateTo", "must be the semester's last day");
        Quota.DateFrom = DateOf(Quota.DateFrom);
        Quota.DateTo = DateOf(Quota.DateTo);
        if (Quota.DateTo < Quota.DateFrom) RefuseField("DateTo", "must not be before DateFrom");
    } else {
        Quota.DateFrom = Quota.DateTo = 0;
    }
    return Quota;
}

TAccountRecord ValidatedAccount(TAccountRecord Account) {
    if (Account.User.empty()) RefuseField("User");
    if (!InMoneyRange(Account.Overdraft)) RefuseField("Overdraft");
    if (!InMoneyRange(Account.LowThreshold)) RefuseField("LowThreshold");
    if (!InMoneyRange(Account.TopUpAmount)) RefuseField("TopUpAmount");
    if (!InMoneyRange(Account.TopUpCap)) RefuseField("TopUpCap");
    if (Account.TopUpPeriod.empty()) Account.TopUpPeriod = "none";
    // An empty period has already become "none". A semester is refused, which leaves none, day,
    // week, month or year.
    const std::optional<TQuotaPeriod> Period = QuotaPeriodOfName(Account.TopUpPeriod);
    if (!Period || *Period == TQuotaPeriod::Semester) RefuseField("TopUpPeriod");
    return Account;
}

void ValidateAdjustment(const std::string& User, TCurrency Amount, const std::string& Reason) {
    if (User.empty()) RefuseField("User");
    // The amount must not be 0 and must lie from minus MaxMoney to MaxMoney, both ends included.
    if (Amount == TCurrency() || Amount > MaxMoney || Amount < TCurrency() - MaxMoney) RefuseField("Amount");
    if (Reason.empty()) RefuseField("Reason");
}
