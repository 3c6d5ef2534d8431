/*
 * Supplies the cell texts of the Site View's job and usage tables and the text of its
 * central-store status line. Each CellText switch follows the column order given to its base model
 * in the constructor, and a column outside that order gives an empty text.
 */
#include "SiteModels.h"

#include "CommonCentralRecords.h"
#include "CommonFormat.h"
#include "RowTexts.h"

TSiteHistoryModel::TSiteHistoryModel(QObject* Parent)
    : TRecordTableModel({"Server", "Printer", "Date", "User", "Computer", "Document", "Pages", "Copies",
                         "Color", "Duplex", "Cost"},
                        Parent) {}

std::string TSiteHistoryModel::CellText(const TSiteHistoryRecord& Job, int Column) const {
    switch (Column) {
        case 0:
            return CutForDisplay(Job.ServerName);
        case 1:
            return CutForDisplay(Job.PrinterName);
        case 2:
            return FormatDisplayDateTime(Job.PrintDate);
        case 3:
            return CutForDisplay(Job.UserName);
        case 4:
            return CutForDisplay(Job.CompName);
        case 5:
            return CutForDisplay(Job.DocumentTitle);
        case 6:
            return std::to_string(Job.PageCount);
        case 7:
            return std::to_string(Job.Copies);
        case 8:
            return Job.Color ? "Yes" : "No";
        case 9:
            return Job.Duplex ? "Yes" : "No";
        case 10:
            return FormatDisplayCurrency(Job.Cost);
        default:
            return "";
    }
}

// Pages, Copies and Cost are the numeric columns, at 6, 7 and 10 in the header order.
bool TSiteHistoryModel::Numeric(int Column) const { return Column == 6 || Column == 7 || Column == 10; }

TSiteUsageModel::TSiteUsageModel(const std::string& GroupHeading, QObject* Parent)
    : TRecordTableModel({GroupHeading, "Jobs", "Pages", "Color", "Duplex", "Cost"}, Parent) {}

std::string TSiteUsageModel::CellText(const TUsageRecord& Group, int Column) const {
    switch (Column) {
        case 0:
            return CutForDisplay(Group.GroupField);
        case 1:
            return std::to_string(Group.Jobs);
        case 2:
            return std::to_string(Group.Pages);
        case 3:
            return std::to_string(Group.Color);
        case 4:
            return std::to_string(Group.Duplex);
        case 5:
            return FormatDisplayCurrency(Group.Cost);
        default:
            return "";
    }
}

std::string CentralStatusText(const TCentralStatusRecord& Status) {
    // An empty or "off" state gives an empty text, which the Site View replaces with its own hint.
    if (Status.State.empty() || Status.State == "off") return "";
    std::string Text = "Shipping to the central store as " + Status.ServerName + ": ";
    if (Status.State == "connected")
        Text += "connected";
    else if (Status.State == "away")
        Text += "away, rows wait here";
    else if (Status.State == "refused")
        Text += "refused";
    else
        Text += Status.State;
    // Example: state "away", server "hq", 3 queued, a lag of 150 seconds, nothing shipped and the
    // message "timeout" give "Shipping to the central store as hq: away, rows wait here, 3 rows
    // waiting (oldest 2 min). timeout".
    Text += Status.Queued == 1 ? ", 1 row waiting" : ", " + std::to_string(Status.Queued) + " rows waiting";
    // The lag is shown only while rows wait, in whole minutes by integer division, so a lag of 59
    // seconds shows as 0 min.
    if (Status.Queued > 0 && Status.LagSeconds > 0)
        Text += " (oldest " + std::to_string(Status.LagSeconds / 60) + " min)";
    if (Status.LastShipped != 0) Text += "; last shipped " + FormatDisplayDateTime(Status.LastShipped);
    // A message is shown only when the state is not "connected".
    if (!Status.Message.empty() && Status.State != "connected") Text += ". " + CutForDisplay(Status.Message);
    return Text;
}
