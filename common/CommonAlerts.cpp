/*
 * Gives display text for alert types and actions, and copies an alert definition either into
 * another item through AssignDefinition or into the TAlertRecord that carries it through Record.
 * Both copies take the same seven fields: the inherited ID, name and printer ID, plus type, value,
 * action and target. A field added to the definition therefore belongs in both.
 */
#include "CommonAlerts.h"

std::string AlertTypeToString(TAlertType Type) {
    switch (Type) {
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
    // Every enumerator returns above, so only a value cast from outside the enum reaches this
    // line.
    return "";
}

std::string AlertActionToString(TAlertAction Action) {
    switch (Action) {
        case aaEmail:
            return "Email";
        case aaExecApp:
            return "Launch";
        case aaCancelJob:
            return "Cancel job";
    }
    return "";
}

void TCommonAlertItem::AssignDefinition(const TCommonAlertItem& Source) {
    FItemID = Source.FItemID;
    FItemName = Source.FItemName;
    FPrinterID = Source.FPrinterID;
    FAlertType = Source.FAlertType;
    FAlertValue = Source.FAlertValue;
    FAlertAction = Source.FAlertAction;
    FAlertTarget = Source.FAlertTarget;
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
