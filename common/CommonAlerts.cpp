#include "CommonAlerts.h"

std::string AlertTypeToString(TAlertType type) {
    switch (type) {
        case atTitleText:
            return "Title contains";
        case atPageCount:
            return "Page count exceeds";
        case atQueueTime:
            return "Queue time exceeds";
        case atSpecUser:
            return "Submitted by user";
        case atSpecComp:
            return "Submitted by computer";
    }
    return "";
}

std::string AlertActionToString(TAlertAction action) {
    switch (action) {
        case aaEmail:
            return "Email";
        case aaExecApp:
            return "Launch";
        case aaCancelJob:
            return "Cancel job";
    }
    return "";
}

void TCommonAlertItem::AssignDefinition(const TCommonAlertItem& source) {
    FItemID = source.FItemID;
    FItemName = source.FItemName;
    FPrinterID = source.FPrinterID;
    FAlertType = source.FAlertType;
    FAlertValue = source.FAlertValue;
    FAlertAction = source.FAlertAction;
    FAlertTarget = source.FAlertTarget;
}

TAlertRecord TCommonAlertItem::Record() const {
    TAlertRecord Record;
    Record.ID = FItemID;
    Record.Name = FItemName;
    Record.Type = FAlertType;
    Record.Value = FAlertValue;
    Record.Action = FAlertAction;
    Record.Target = FAlertTarget;
    Record.PrinterID = FPrinterID;
    return Record;
}
