#pragma once
// Alert definitions: a named rule that watches print jobs and mails, starts a
// program or cancels the job when a job meets its condition.
#include <cstdint>
#include <string>

#include "CommonTypes.h"

enum TAlertType : uint8_t { atTitleText, atPageCount, atQueueTime, atSpecUser, atSpecComp };
enum TAlertAction : uint8_t { aaEmail, aaExecApp, aaCancelJob };

// Display texts; empty for an ordinal outside the type.
std::string AlertTypeToString(TAlertType Type);
std::string AlertActionToString(TAlertAction Action);

class TCommonAlertItem : public TAttachedManagedItem {
public:
    TAlertType AlertType() const { return FAlertType; }
    void SetAlertType(TAlertType V) { FAlertType = V; }
    // The condition data always travels and is stored as text; a number is
    // kept as its decimal text.
    const std::string& AlertValue() const { return FAlertValue; }
    void SetAlertValue(const std::string& V) { FAlertValue = V; }
    void SetAlertValue(int64_t V) { FAlertValue = std::to_string(V); }
    TAlertAction AlertAction() const { return FAlertAction; }
    void SetAlertAction(TAlertAction V) { FAlertAction = V; }
    const std::string& AlertTarget() const { return FAlertTarget; }
    void SetAlertTarget(const std::string& V) { FAlertTarget = V; }
    // The definition as it travels.
    TAlertRecord Record() const;

    // True for the types whose value is a whole number (page count, queue time).
    bool IsIntegerValue() const { return FAlertType == atPageCount || FAlertType == atQueueTime; }
    std::string AlertTypeAsString() const { return AlertTypeToString(FAlertType); }
    std::string AlertValueAsString() const { return FAlertValue; }
    std::string AlertActionAsString() const { return AlertActionToString(FAlertAction); }

    // Copies the whole definition.
    void AssignDefinition(const TCommonAlertItem& Source);

protected:
    TAlertType FAlertType = atTitleText;
    std::string FAlertValue;
    TAlertAction FAlertAction = aaEmail;
    std::string FAlertTarget;
};

class TCommonAlertItemList : public TBaseLockableGenericList<TCommonAlertItem> {};

// The facts of one job handed to an alert action.
class TCommonAlertInfo {
public:
    uint32_t JobId() const { return FJobId; }
    int32_t PageCount() const { return FPageCount; }
    void SetPageCount(int32_t V) { FPageCount = V; }
    const std::string& DocTitle() const { return FDocTitle; }
    void SetDocTitle(const std::string& V) { FDocTitle = V; }
    const std::string& CompName() const { return FCompName; }
    void SetCompName(const std::string& V) { FCompName = V; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& V) { FUserName = V; }
    const std::string& PrinterName() const { return FPrinterName; }
    void SetPrinterName(const std::string& V) { FPrinterName = V; }
    uintptr_t PrinterHandle() const { return FPrinterHandle; }
    // The handle through which the job is controlled, with the job's ID.
    void SetControlInfo(uintptr_t PrinterHandle, uint32_t JobId) {
        FPrinterHandle = PrinterHandle;
        FJobId = JobId;
    }

private:
    uint32_t FJobId = 0;
    int32_t FPageCount = 0;
    std::string FDocTitle;
    std::string FCompName;
    std::string FUserName;
    std::string FPrinterName;
    uintptr_t FPrinterHandle = 0;
};
