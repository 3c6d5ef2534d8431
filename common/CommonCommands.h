#pragma once
// The command document: a TXMLCommand code, a status with its message, and
// the named values under "args" (request) or "data" (reply).
#include <array>
#include <string>

#include "CommonXml.h"

enum TXMLCommand : int {
    XmlInvalidCommand = 0,
    XmlEnumMonPrinters = 1,
    XmlEnumSysPrinters = 2,
    XmlAddPrinter = 3,
    XmlDelPrinter = 4,
    XmlSelHistory = 5,
    XmlGetQueue = 6,
    XmlJobPause = 7,
    XmlJobResume = 8,
    XmlJobRestart = 9,
    XmlJobCancel = 10,
    XmlPausePrinter = 11,
    XmlPurgeQueue = 12,
    XmlSelGroupedUsage = 13,
    XmlGetEventLog = 14,
    XmlClearEventLog = 15,
    XmlCleanupDatabase = 16,
    XmlSetChargingOptions = 17,
    XmlDelHistoryEntry = 18,
    XmlGetSettings = 19,
    XmlSetSettings = 20,
    XmlGetReports = 21,
    XmlDelReport = 22,
    XmlAddReport = 23,
    XmlModReport = 24,
    XmlGetAlerts = 25,
    XmlAddAlert = 26,
    XmlDelAlert = 27,
    XmlModAlert = 28,
    XmlGetRunTimeInfo = 29,
    XmlGetSchedules = 30,
    XmlDelSchedule = 31,
    XmlAddSchedule = 32,
    XmlModSchedule = 33,
    XmlRunSchedule = 34,
    XmlGetQuotas = 35,
    XmlAddQuota = 36,
    XmlModQuota = 37,
    XmlDelQuota = 38,
    XmlGetQuotaUsage = 39,
    XmlGetAccounts = 40,
    XmlSetAccount = 41,
    XmlGetLedger = 42,
    XmlAdjustBalance = 43,
    XmlGetPrinterGates = 44,
    XmlSetPrinterGate = 45,
    XmlGetQuotaStatus = 46,
    XmlGetUsageSeries = 47,
    XmlGetCentralStatus = 48,
    XmlSelSiteHistory = 49,
    XmlSelSiteGroupedUsage = 50,
    XmlGetSiteBalances = 51,
};

constexpr int XmlCommandCount = 52;

// The names carried by the "command" element, indexed by code.
extern const std::array<const char*, XmlCommandCount> XmlCommandNames;
// Name of a code ("XmlInvalidCommand" for anything outside the table).
std::string XmlCommandToName(TXMLCommand ACommand);
// Exact (case-sensitive) lookup; an unknown name gives XmlInvalidCommand.
TXMLCommand XmlNameToCommand(const std::string& AName);

class TCommandWriter : public TXMLWriter {
public:
    explicit TCommandWriter(std::string& AStream);

    TXMLCommand Command() const { return FCommand; }
    void SetCommand(TXMLCommand AValue) { FCommand = AValue; }
    bool Status() const { return FStatus; }
    void SetStatus(bool AValue) { FStatus = AValue; }
    const std::string& StatusMessage() const { return FStatusMessage; }
    void SetStatusMessage(const std::string& AValue) { FStatusMessage = AValue; }

    // Appends "command" and "status" under the root, then serialises.
    void SaveToStream() override;

private:
    TXMLCommand FCommand = XmlInvalidCommand;
    bool FStatus = false;
    std::string FStatusMessage;
};

class TCommandReader : public TXMLReader {
public:
    explicit TCommandReader(std::string& AStream);

    TXMLCommand Command() const { return FCommand; }
    bool Status() const { return FStatus; }
    const std::string& StatusMessage() const { return FStatusMessage; }

    // Parses, then reads "command" and "status"; afterwards "status" is current.
    void LoadFromStream() override;

private:
    bool FStatus = false;
    TXMLCommand FCommand = XmlInvalidCommand;
    std::string FStatusMessage;
};
