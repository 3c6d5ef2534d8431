#pragma once
// A quota of a pane's service, as the Quota Manager lists and edits it: the
// wire record with the manager's identifier and printer, and its texts.
#include <string>

#include "CommonQuotaRecords.h"
#include "CommonTypes.h"

// The scopes and periods in the order the dialog offers them.
inline constexpr const char* QuotaScopes[] = {"user", "group", "everyone"};
inline constexpr const char* QuotaPeriods[] = {"day", "week", "month", "semester", "year", "none"};

class TConsoleQuotaItem : public TAttachedManagedItem {
public:
    TConsoleQuotaItem();
    explicit TConsoleQuotaItem(const TQuotaRecord& Quota);

    // The record with the item's identifier and printer.
    TQuotaRecord Record() const;
    void SetRecord(const TQuotaRecord& Quota);

    // "User", "Group", "Everyone" (a scope this console does not know as it came).
    std::string ScopeText() const;
    // Whom it limits: "User alice", "Group staff", "Everyone"; the item's name.
    std::string AppliesToText() const;
    std::string PageLimitText() const;
    std::string MoneyLimitText() const;
    // "Week", "Semester 01.09.2026 - 31.01.2027", "No period".
    std::string PeriodText() const;
    std::string KindText() const;

private:
    TQuotaRecord FQuota;
};

// A scope's or period's index in its list above; -1 when it is not there.
int QuotaScopeIndex(const std::string& Scope);
int QuotaPeriodIndex(const std::string& Period);
