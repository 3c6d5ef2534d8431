// Commands on the central store and the site-wide views.
#include "AskSite.h"
#include "CentralConnection.h"
#include "CommandDispatch.h"
#include "CommonCentralRecords.h"
#include "CommonException.h"
#include "CommonRecordIO.h"
#include "CommonSiteRecords.h"
#include "HistoryQueries.h"
#include "RunningService.h"
#include "Service.h"
#include "SiteQueries.h"

namespace command_handlers {

void GetCentralStatus(TCommandReader&, TCommandWriter& Writer) {
    WriteFields(Writer, CentralStatusFields, RunningService().CentralStatus());
}

void SelSiteHistory(TCommandReader& Reader, TCommandWriter& Writer) {
    const TSiteRequest Request = ReadRecord(Reader, SiteRequestFields);
    const std::vector<TSiteHistoryRecord> Rows = AskSite([&](TCentralConnection& Connection) {
        return SelectSiteHistory(Connection, Request, CurrentHistoryOptions());
    });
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

}  // namespace command_handlers
