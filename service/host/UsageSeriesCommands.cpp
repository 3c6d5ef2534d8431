// The usage series command.
#include "CommandDispatch.h"
#include "CommonException.h"
#include "CommonRecordIO.h"
#include "CommonSeriesRecords.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "ProcessObjects.h"
#include "UsageSeries.h"

namespace command_handlers {

void GetUsageSeries(TCommandReader& Reader, TCommandWriter& Writer) {
    const TUsageSeriesRequest Request = ReadRecord(Reader, UsageSeriesRequestFields);
    // The whole site's series needs the central store, which this service
    // does not have.
    if (Request.Site) throw EWarningError("This service has no central store");
    const std::vector<TUsagePointRecord> Points =
        SelectUsageSeries(ServiceDatabase(), CurrentHistoryOptions(), Request);
    // About 400 bytes of tags and numbers a point, and its name escaped.
    size_t Room = 0;
    for (const TUsagePointRecord& Point : Points) Room += 400 + 5 * Point.Series.size();
    Writer.Reserve(Room);
    for (const TUsagePointRecord& Point : Points)
        WriteRecord(Writer, UsagePointElement, UsagePointFields, Point);
}

}  // namespace command_handlers
