/*
 * Maps command codes to the names carried in the document, and writes or reads the
 * command-and-status part of a command document. The writer adds the code and status its caller
 * set under the root when SaveToStream is called, then lets the base class serialise. The reader
 * parses the whole text first and then fills its three fields from it.
 */
#include "CommonCommands.h"

// Indexed by code, so the entries must keep the order of TXMLCommand and number exactly
// XmlCommandCount; a new command needs both an enumerator and a name here.
const std::array<const char*, XmlCommandCount> XmlCommandNames = {
    "XmlInvalidCommand",   "XmlEnumMonPrinters", "XmlEnumSysPrinters",
    "XmlAddPrinter",       "XmlDelPrinter",      "XmlSelHistory",
    "XmlGetQueue",         "XmlJobPause",        "XmlJobResume",
    "XmlJobRestart",       "XmlJobCancel",       "XmlPausePrinter",
    "XmlPurgeQueue",       "XmlSelGroupedUsage", "XmlGetEventLog",
    "XmlClearEventLog",    "XmlCleanupDatabase", "XmlSetChargingOptions",
    "XmlDelHistoryEntry",  "XmlGetSettings",     "XmlSetSettings",
    "XmlGetReports",       "XmlDelReport",       "XmlAddReport",
    "XmlModReport",        "XmlGetAlerts",       "XmlAddAlert",
    "XmlDelAlert",         "XmlModAlert",        "XmlGetRunTimeInfo",
    "XmlGetSchedules",     "XmlDelSchedule",     "XmlAddSchedule",
    "XmlModSchedule",      "XmlRunSchedule",     "XmlGetQuotas",
    "XmlAddQuota",         "XmlModQuota",        "XmlDelQuota",
    "XmlGetQuotaUsage",    "XmlGetAccounts",     "XmlSetAccount",
    "XmlGetLedger",        "XmlAdjustBalance",   "XmlGetPrinterGates",
    "XmlSetPrinterGate",   "XmlGetQuotaStatus",  "XmlGetUsageSeries",
    "XmlGetCentralStatus", "XmlSelSiteHistory",  "XmlSelSiteGroupedUsage",
    "XmlGetSiteBalances",
};

std::string XmlCommandToName(TXMLCommand ACommand) {
    int Code = static_cast<int>(ACommand);
    // Out-of-range codes, such as one cast from an arbitrary int, fall back to entry 0.
    if (Code < 0 || Code >= XmlCommandCount) Code = XmlInvalidCommand;
    return XmlCommandNames[static_cast<size_t>(Code)];
}

TXMLCommand XmlNameToCommand(const std::string& AName) {
    // A linear search over the 52 names; no two names are equal, so the first match is the only
    // one.
    for (int Code = 0; Code < XmlCommandCount; ++Code)
        if (AName == XmlCommandNames[static_cast<size_t>(Code)]) return static_cast<TXMLCommand>(Code);
    return XmlInvalidCommand;
}

TCommandWriter::TCommandWriter(std::string& AStream) : TXMLWriter(AStream) {}

void TCommandWriter::SaveToStream() {
    SelectRoot();
    WriteString("command", XmlCommandToName(FCommand));
    // Selecting the root again before AddNode puts "status" beside "command" under the root.
    SelectRoot();
    AddNode("status");
    WriteBool("value", FStatus);
    WriteString("message", FStatusMessage);
    TXMLWriter::SaveToStream();
}

TCommandReader::TCommandReader(std::string& AStream) : TXMLReader(AStream) {}

void TCommandReader::LoadFromStream() {
    // The fields are reset first, so a parse that throws leaves an invalid command, a false status
    // and an empty message rather than earlier values.
    FCommand = XmlInvalidCommand;
    FStatus = false;
    FStatusMessage.clear();
    TXMLReader::LoadFromStream();
    SelectRoot();
    FCommand = XmlNameToCommand(ReadString("command"));
    SelectNode("status");
    FStatus = ReadBool("value");
    FStatusMessage = ReadString("message");
}
