#include "CommonCommands.h"

const std::array<const char*, XmlCommandCount> XmlCommandNames = {
    "XmlInvalidCommand",  "XmlEnumMonPrinters",    "XmlEnumSysPrinters", "XmlAddPrinter",
    "XmlDelPrinter",      "XmlSelHistory",         "XmlGetQueue",        "XmlJobPause",
    "XmlJobResume",       "XmlJobRestart",         "XmlJobCancel",       "XmlPausePrinter",
    "XmlPurgeQueue",      "XmlSelGroupedUsage",    "XmlGetEventLog",     "XmlClearEventLog",
    "XmlCleanupDatabase", "XmlSetChargingOptions", "XmlDelHistoryEntry", "XmlGetSettings",
    "XmlSetSettings",     "XmlGetReports",         "XmlDelReport",       "XmlAddReport",
    "XmlModReport",       "XmlGetAlerts",          "XmlAddAlert",        "XmlDelAlert",
    "XmlModAlert",        "XmlGetRunTimeInfo",     "XmlGetSchedules",    "XmlDelSchedule",
    "XmlAddSchedule",     "XmlModSchedule",        "XmlRunSchedule",
};

std::string XmlCommandToName(TXMLCommand ACommand) {
    int code = static_cast<int>(ACommand);
    if (code < 0 || code >= XmlCommandCount) code = XmlInvalidCommand;
    return XmlCommandNames[static_cast<size_t>(code)];
}

TXMLCommand XmlNameToCommand(const std::string& AName) {
    for (int code = 0; code < XmlCommandCount; ++code)
        if (AName == XmlCommandNames[static_cast<size_t>(code)]) return static_cast<TXMLCommand>(code);
    return XmlInvalidCommand;
}

TCommandWriter::TCommandWriter(std::string& AStream) : TXMLWriter(AStream) {}

void TCommandWriter::SaveToStream() {
    SelectRoot();
    WriteString("command", XmlCommandToName(FCommand));
    SelectRoot();
    AddNode("status");
    WriteBool("value", FStatus);
    WriteString("message", FStatusMessage);
    TXMLWriter::SaveToStream();
}

TCommandReader::TCommandReader(std::string& AStream) : TXMLReader(AStream) {}

void TCommandReader::LoadFromStream() {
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
