// The usage series command.
#include "AskSite.h"
#include "CommandDispatch.h"
#include "CommonRecordIO.h"
#include "CommonSeriesRecords.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "ProcessObjects.h"
#include "SiteUsageSeries.h"
#include "UsageSeries.h"

namespace command_handlers {

void GetUsageSeries(TCommandReader& Reader, TCommandWriter& Writer) {
    const TUsageSeriesRequest Request = ReadRecord(Reader, UsageSeriesRequestFields);
    // The whole site's series comes from the central store's job table.
    const std::vector<TUsagePointRecord> Points =
        Request.Site ? AskSite([&](TCentralConnection& Connection) {
            return SelectSiteUsageSeries(Connection, CurrentHistoryOptions(), Request);
        })
                     : SelectUsageSeries(ServiceDatabase(), CurrentHistoryOptions(), Request);
    // About 400 bytes of tags and numbers a point, and its name escaped.
    size_t Room = 0;
    for (const TUsagePointRecord& Point : Points) Room += 400 + 5 * Point.Series.size();
    Writer.Reserve(Room);
    for (const TUsagePointRecord& Point : Points)
        WriteRecord(Writer, UsagePointElement, UsagePointFields, Point);
}

}  // namespace command_handlers
