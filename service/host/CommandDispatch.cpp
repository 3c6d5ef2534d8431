#include "CommandDispatch.h"

#include <array>

#include "CommonException.h"

namespace {

using THandler = void (*)(TCommandReader&, TCommandWriter&);

// Indexed by command code; code 0 has no handler.
constexpr std::array<THandler, XmlCommandCount> Handlers{
    nullptr,                           // XmlInvalidCommand
    CoreCommands::EnumMonPrinters,     // XmlEnumMonPrinters
    CoreCommands::EnumSysPrinters,     // XmlEnumSysPrinters
    CoreCommands::AddPrinter,          // XmlAddPrinter
    CoreCommands::DelPrinter,          // XmlDelPrinter
    CoreCommands::SelHistory,          // XmlSelHistory
    CoreCommands::GetQueue,            // XmlGetQueue
    CoreCommands::ControlJob,          // XmlJobPause
    CoreCommands::ControlJob,          // XmlJobResume
    CoreCommands::ControlJob,          // XmlJobRestart
    CoreCommands::ControlJob,          // XmlJobCancel
    CoreCommands::PausePrinter,        // XmlPausePrinter
    CoreCommands::PurgeQueue,          // XmlPurgeQueue
    CoreCommands::SelGroupedUsage,     // XmlSelGroupedUsage
    CoreCommands::GetEventLog,         // XmlGetEventLog
    CoreCommands::ClearEventLog,       // XmlClearEventLog
    CoreCommands::CleanupDatabase,     // XmlCleanupDatabase
    CoreCommands::SetChargingOptions,  // XmlSetChargingOptions
    CoreCommands::DelHistoryEntry,     // XmlDelHistoryEntry
    CoreCommands::GetSettings,         // XmlGetSettings
    CoreCommands::SetSettings,         // XmlSetSettings
    CoreCommands::GetReports,          // XmlGetReports
    CoreCommands::DelReport,           // XmlDelReport
    CoreCommands::AddModReport,        // XmlAddReport
    CoreCommands::AddModReport,        // XmlModReport
    CoreCommands::GetAlerts,           // XmlGetAlerts
    CoreCommands::AddModAlert,         // XmlAddAlert
    CoreCommands::DelAlert,            // XmlDelAlert
    CoreCommands::AddModAlert,         // XmlModAlert
    CoreCommands::GetRunTimeInfo,      // XmlGetRunTimeInfo
    CoreCommands::GetSchedules,        // XmlGetSchedules
    CoreCommands::DelSchedule,         // XmlDelSchedule
    CoreCommands::AddModSchedule,      // XmlAddSchedule
    CoreCommands::AddModSchedule,      // XmlModSchedule
    CoreCommands::RunSchedule,         // XmlRunSchedule
};

THandler FindHandler(TXMLCommand Command) {
    const int Code = static_cast<int>(Command);
    if (Code < 0 || Code >= XmlCommandCount) return nullptr;
    return Handlers[static_cast<size_t>(Code)];
}

}  // namespace

void ProcessCommand(TCommandReader& Reader, TCommandWriter& Writer) {
    try {
        try {
            Reader.SelectArgs();
            Writer.SetCommand(Reader.Command());
            Writer.SelectRoot();
            Writer.AddDataNode();
            THandler Handler = FindHandler(Reader.Command());
            if (!Handler) throw EWarningError("Unimplemented command");
            Handler(Reader, Writer);
            Writer.SetStatus(true);
        } catch (const Exception& E) {
            Writer.SetStatus(false);
            Writer.SetStatusMessage(E.Message());
        }
    } catch (...) {
        // Anything else passes to the caller, but the reply is still written.
        Writer.SaveToStream();
        throw;
    }
    Writer.SaveToStream();
}
