#pragma once
// The Site View's lists: the site's jobs (each with its server and its
// printer named "server/printer") and the site's usage grouped by user,
// computer or printer. Texts are cut for display like the history's.
#include <string>

#include "CommonCentralRecords.h"
#include "CommonRecords.h"
#include "CommonSiteRecords.h"
#include "RecordTableModel.h"

class TSiteHistoryModel : public TRecordTableModel<TSiteHistoryRecord> {
public:
    explicit TSiteHistoryModel(QObject* Parent);

protected:
    std::string CellText(const TSiteHistoryRecord& Job, int Column) const override;
    bool Numeric(int Column) const override;
};

class TSiteUsageModel : public TRecordTableModel<TUsageRecord> {
public:
    // GroupHeading: "User", "Computer" or "Printer".
    TSiteUsageModel(const std::string& GroupHeading, QObject* Parent);

protected:
    std::string CellText(const TUsageRecord& Group, int Column) const override;
    bool Numeric(int Column) const override { return Column > 0; }
};

// The status line of the central store: "Shipping to the central store:
// connected, 0 rows waiting" and so on; empty for the state "off".
std::string CentralStatusText(const TCentralStatusRecord& Status);
