// Commands on the central store and the site-wide views.
#include <map>
#include <optional>

#include "AskSite.h"
#include "CentralBalances.h"
#include "CentralConnection.h"
#include "CentralOptions.h"
#include "CommandDispatch.h"
#include "CommonCentralRecords.h"
#include "CommonException.h"
#include "CommonRecordIO.h"
#include "CommonSiteRecords.h"
#include "HistoryQueries.h"
#include "ProcessObjects.h"
#include "QuotaStore.h"
#include "RunningService.h"
#include "Service.h"
#include "Settings.h"
#include "SiteQueries.h"

namespace command_handlers {

void GetCentralStatus(TCommandReader&, TCommandWriter& Writer) {
    WriteFields(Writer, CentralStatusFields, RunningService().CentralStatus());
}

void SelSiteHistory(TCommandReader& Reader, TCommandWriter& Writer) {
    const TSiteRequest Request = ReadRecord(Reader, SiteRequestFields);
    // AskSite drops the site views' connection when the query fails with ECentralError, then
    // rethrows. The failure reaches the reply, and the next request connects again.
    const std::vector<TSiteHistoryRecord> Rows = AskSite([&](TCentralConnection& Connection) {
        return SelectSiteHistory(Connection, Request, CurrentHistoryOptions());
    });
    // Estimates the reply's size from the rows' text before anything is written. Each row counts
    // 640 plus five times the length of its five names, so a row whose names total 40 characters
    // adds 840.
    size_t Room = 0;
    for (const TSiteHistoryRecord& Row : Rows)
        Room += 640 + 5 * (Row.UserName.size() + Row.CompName.size() + Row.DocumentTitle.size() +
                           Row.ServerName.size() + Row.PrinterName.size());
    Writer.Reserve(Room);
    for (const TSiteHistoryRecord& Row : Rows)
        WriteRecord(Writer, SiteHistoryElement, SiteHistoryFields, Row);
}

void SelSiteGroupedUsage(TCommandReader& Reader, TCommandWriter& Writer) {
    const TSiteRequest Request = ReadRecord(Reader, SiteRequestFields);
    const std::vector<TUsageRecord> Groups = AskSite([&](TCentralConnection& Connection) {
        return SelectSiteGroupedUsage(Connection, Request, CurrentHistoryOptions());
    });
    for (const TUsageRecord& Group : Groups) WriteUsageRecord(Writer, Group);
}

// Every account's balance over the site. Read from the central store when it
// answers; while it is away, with the rest of the site's share as the quota
// gate last knew it, for the users it knew one of.
void GetSiteBalances(TCommandReader&, TCommandWriter& Writer) {
    // The query is given this service's own ID; the shares it returns are added to the local
    // balances below.
    const std::string ServerID = CentralOptionsFrom(Config->GetConfig()).ServerID;
    std::optional<std::map<std::string, TCurrency>> Live;
    // A refusal is rethrown and fails the request. Any other central error leaves Live empty,
    // which switches to the last known shares.
    try {
        Live = AskSite(
            [&](TCentralConnection& Connection) { return SelectOtherServersShares(Connection, ServerID); });
    } catch (const ECentralRefused&) {
        throw;
    } catch (const ECentralError&) {
        // Away: the shares last known below.
    }
    TQuotaStore Store(ServiceDatabase());
    // The stored known shares are read only when the live query failed.
    const std::map<std::string, TKnownSiteShare> Known =
        Live ? std::map<std::string, TKnownSiteShare>{} : Store.KnownSiteShares();
    const TDateTime At = Now();
    for (const TAccountRecord& Account : Store.Accounts()) {
        TSiteBalanceRecord Site;
        Site.User = Account.User;
        if (Live) {
            const auto Share = Live->find(Account.User);
            // While the store answers, an account with no share from another server gets just its
            // local balance, and KnownAt is the time of this request.
            Site.Balance = Account.Balance + (Share == Live->end() ? TCurrency() : Share->second);
            Site.Live = true;
            Site.KnownAt = At;
        } else if (const auto Share = Known.find(Account.User); Share != Known.end()) {
            Site.Balance = Account.Balance + Share->second.Amount;
            Site.KnownAt = Share->second.KnownAt;
        } else {
            // While the store is away, an account with no known share is left out of the reply
            // instead of being shown with its local balance alone.
            continue;
        }
        WriteRecord(Writer, SiteBalanceElement, SiteBalanceFields, Site);
    }
}

}  // namespace command_handlers
