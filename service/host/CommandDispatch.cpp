/*
 * Routes each console request to its handler through a table indexed by command code.
 * ProcessCommand sets up the reply's command, root and data node before the handler runs, and
 * marks success only after the handler returns. It turns an Exception into status false with its
 * message. Other exceptions propagate to the caller, but the reply is saved first, so every path
 * saves it once.
 */
#include "CommandDispatch.h"

#include <array>

#include "CommonException.h"

namespace {

using THandler = void (*)(TCommandReader&, TCommandWriter&);

// Indexed by command code; code 0 has no handler.
constexpr std::array<THandler, XmlCommandCount> Handlers{
    nullptr,                                // XmlInvalidCommand
    command_handlers::EnumMonPrinters,      // XmlEnumMonPrinters
    command_handlers::EnumSysPrinters,      // XmlEnumSysPrinters
    command_handlers::AddPrinter,           // XmlAddPrinter
    command_handlers::DelPrinter,           // XmlDelPrinter
    command_handlers::SelHistory,           // XmlSelHistory
    command_handlers::GetQueue,             // XmlGetQueue
    command_handlers::ControlJob,           // XmlJobPause
    command_handlers::ControlJob,           // XmlJobResume
    command_handlers::ControlJob,           // XmlJobRestart
    command_handlers::ControlJob,           // XmlJobCancel
    command_handlers::PausePrinter,         // XmlPausePrinter
    command_handlers::PurgeQueue,           // XmlPurgeQueue
    command_handlers::SelGroupedUsage,      // XmlSelGroupedUsage
    command_handlers::GetEventLog,          // XmlGetEventLog
    command_handlers::ClearEventLog,        // XmlClearEventLog
    command_handlers::CleanupDatabase,      // XmlCleanupDatabase
    command_handlers::SetChargingOptions,   // XmlSetChargingOptions
    command_handlers::DelHistoryEntry,      // XmlDelHistoryEntry
    command_handlers::GetSettings,          // XmlGetSettings
    command_handlers::SetSettings,          // XmlSetSettings
    command_handlers::GetReports,           // XmlGetReports
    command_handlers::DelReport,            // XmlDelReport
    command_handlers::AddModReport,         // XmlAddReport
    command_handlers::AddModReport,         // XmlModReport
    command_handlers::GetAlerts,            // XmlGetAlerts
    command_handlers::AddModAlert,          // XmlAddAlert
    command_handlers::DelAlert,             // XmlDelAlert
    command_handlers::AddModAlert,          // XmlModAlert
    command_handlers::GetRunTimeInfo,       // XmlGetRunTimeInfo
    command_handlers::GetSchedules,         // XmlGetSchedules
    command_handlers::DelSchedule,          // XmlDelSchedule
    command_handlers::AddModSchedule,       // XmlAddSchedule
    command_handlers::AddModSchedule,       // XmlModSchedule
    command_handlers::RunSchedule,          // XmlRunSchedule
    command_handlers::GetQuotas,            // XmlGetQuotas
    command_handlers::AddModQuota,          // XmlAddQuota
    command_handlers::AddModQuota,          // XmlModQuota
    command_handlers::DelQuota,             // XmlDelQuota
    command_handlers::GetQuotaUsage,        // XmlGetQuotaUsage
    command_handlers::GetAccounts,          // XmlGetAccounts
    command_handlers::SetAccount,           // XmlSetAccount
    command_handlers::GetLedger,            // XmlGetLedger
    command_handlers::AdjustBalance,        // XmlAdjustBalance
    command_handlers::GetPrinterGates,      // XmlGetPrinterGates
    command_handlers::SetPrinterGate,       // XmlSetPrinterGate
    command_handlers::GetQuotaStatus,       // XmlGetQuotaStatus
    command_handlers::GetUsageSeries,       // XmlGetUsageSeries
    command_handlers::GetCentralStatus,     // XmlGetCentralStatus
    command_handlers::SelSiteHistory,       // XmlSelSiteHistory
    command_handlers::SelSiteGroupedUsage,  // XmlSelSiteGroupedUsage
    command_handlers::GetSiteBalances,      // XmlGetSiteBalances
};

// Returns null for a code outside 0 to XmlCommandCount-1, for code 0, and for any slot the list
// leaves out, since the language makes missing trailing entries of the array null. A list longer
// than XmlCommandCount does not compile.
THandler FindHandler(TXMLCommand Command) {
    const int Code = static_cast<int>(Command);
    if (Code < 0 || Code >= XmlCommandCount) return nullptr;
    return Handlers[static_cast<size_t>(Code)];
}

}  // namespace

void ProcessCommand(TCommandReader& Reader, TCommandWriter& Writer) {
    try {
        try {
            // These four steps must come before the handler, which reads from the args element and
            // writes under the data node that they select and add.
            Reader.SelectArgs();
            Writer.SetCommand(Reader.Command());
            Writer.SelectRoot();
            Writer.AddDataNode();
            THandler Handler = FindHandler(Reader.Command());
            // An unknown code, or one without a handler, becomes a warning reply instead of a call
            // through null.
            if (!Handler) throw EWarningError("Unimplemented command");
            Handler(Reader, Writer);
            // Reached only when the handler returned; a throw from any earlier step skips it.
            Writer.SetStatus(true);
        } catch (const Exception& E) {
            // Any Exception ends here, whether it came from the handler or from the setup steps,
            // so the reply carries status false and E.Message().
            Writer.SetStatus(false);
            Writer.SetStatusMessage(E.Message());
        }
    } catch (...) {
        // Anything else passes to the caller, but the reply is still written.
        Writer.SaveToStream();
        throw;
    }
    // Saves the reply for both success and a handled Exception.
    Writer.SaveToStream();
}
