#pragma once
// The central store's settings as the service takes them: checked before they
// are stored (from the intercom or the command line), and this service's
// identity, made once.
#include <optional>
#include <string>

#include "CommonCurrency.h"
#include "CommonTypes.h"

// A random (version 4) UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewServerID();

// True when a libpq connection string (keyword/value or URI form) carries a
// password. EWarningError when the text cannot be read as either form.
bool ConnInfoHasPassword(const std::string& ConnInfo);

// An amount such as "5", "5.00" or "0.1234"; empty gives zero. Nothing for a
// text that is not a non-negative amount with at most four decimals.
std::optional<TCurrency> ParseOfflineLimit(const std::string& Text);

// EWarningError naming the setting and the remedy when a central setting
// cannot be used: a password in the connection string, a password file
// missing or open to other users, an offline limit that is not an amount.
void CheckCentralSettings(const TServiceConfig& Config);

// True when the settings the shipping depends on differ (connection string,
// password file, server name, lag warning).
bool CentralSettingsDiffer(const TServiceConfig& A, const TServiceConfig& B);
