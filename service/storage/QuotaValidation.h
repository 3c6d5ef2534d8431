#pragma once
// The rules a quota, an account and a balance adjustment must keep before
// they are stored, each broken rule refused with the field's name and what it
// must be ("PageLimit: must be a whole number from 0 to 1000000000"). The
// intercom handlers give the same message for a value that is not even a
// number, through FieldRule.
#include <string>

#include "CommonException.h"
#include "CommonQuotaRecords.h"

// A value that breaks a rule; the message starts with the field's name.
class EQuotaFieldError : public EWarningError {
    using EWarningError::EWarningError;
};

// The field's name in messages from its element name: "page_limit" ->
// "PageLimit", "printer_id" -> "PrinterID".
std::string FieldLabel(const std::string& Element);
// What the field must be ("must be a whole number from 0 to 1000000000");
// a general text for a field without a rule of its own.
std::string FieldRule(const std::string& Label);
// "Label: rule".
[[noreturn]] void RefuseField(const std::string& Label);
[[noreturn]] void RefuseField(const std::string& Label, const std::string& Why);

// The checks that need no database. A quota for everyone comes back with an
// empty target, a quota without a semester without dates, an account with
// no top-up period with "none".
TQuotaRecord ValidatedQuota(TQuotaRecord Quota);
TAccountRecord ValidatedAccount(TAccountRecord Account);
void ValidateAdjustment(const std::string& User, TCurrency Amount, const std::string& Reason);
