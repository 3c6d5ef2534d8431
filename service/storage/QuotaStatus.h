#pragma once
// Where every user with a quota or an account stands now: the lines of the
// quota status report and of its intercom command.
#include <functional>
#include <string>
#include <vector>

#include "CommonQuotaRecords.h"
#include "SQLiteDB.h"

// The Unix groups of a user (UserGroups.h in the service; a table in tests).
using TGroupsOfUser = std::function<std::vector<std::string>(const std::string& User)>;

// The users are those a user quota names, the account holders, and those
// with a ledger row or an open reservation: a user under a group or
// everyone quota alone is listed from the first job charged. Each gets a
// line per quota that applies now (TQuotaStore::Usage), or one line without
// a quota when only the account applies; a user with neither is left out.
// Ordered by user, then quota.
std::vector<TQuotaStatusRecord> QuotaStatus(TSQLiteDBEx& Database, const TGroupsOfUser& GroupsOf,
                                            TDateTime Now);
