// Commands that put a monitored printer's queue under the quota gate or take
// it out, and tell where each printer stands.
#include <string>
#include <utility>
#include <vector>

#include "CommandDispatch.h"
#include "CommonException.h"
#include "CommonGatePolicy.h"
#include "CommonQuotaRecords.h"
#include "CommonRecordIO.h"
#include "GateDecisions.h"
#include "GateQueues.h"
#include "Logger.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"
#include "RunningService.h"
#include "Spooler.h"

namespace command_handlers {

namespace {

// One monitored printer's ID and queue name, copied out of the service's list.
struct TNamedPrinter {
    int32_t ID;
    std::string Name;
};

// Takes the list's lock only while copying, so the spooler and file calls of the handlers below
// work on the copy without holding it; ServicePrinters throws ESeriousError when the service is
// not running.
std::vector<TNamedPrinter> MonitoredPrinters() {
    std::vector<TNamedPrinter> Printers;
    TMonitoredPrinterList& List = ServicePrinters();
    TLockGuard<TMonitoredPrinterList> Lock(List);
    for (int I = 0; I < List.Count(); ++I) Printers.push_back({List[I].PrinterID(), List[I].PrinterName()});
    return Printers;
}

// Maps a name back to its policy by comparing it with the name GateDownPolicyName gives each of
// the three values; any other text, the empty string included, is refused with EWarningError.
TGateDownPolicy DownPolicyNamed(const std::string& Name) {
    for (TGateDownPolicy Policy : {TGateDownPolicy::Allow, TGateDownPolicy::Hold, TGateDownPolicy::Deny})
        if (Name == GateDownPolicyName(Policy)) return Policy;
    throw EWarningError("down: must be allow, hold or deny");
}

TGateCountFailurePolicy CountFailurePolicyNamed(const std::string& Name) {
    for (TGateCountFailurePolicy Policy :
         {TGateCountFailurePolicy::ChargeAfter, TGateCountFailurePolicy::Deny})
        if (Name == GateCountFailurePolicyName(Policy)) return Policy;
    throw EWarningError("count_failure: must be charge-after or deny");
}

}  // namespace

void GetPrinterGates(TCommandReader&, TCommandWriter& Writer) {
    const std::string Folder = ServiceGateFolder();
    const TGatePolicies Policies = ReadGatePolicies(Folder);
    for (const TNamedPrinter& Printer : MonitoredPrinters()) {
        TPrinterGateRecord Record;
        Record.PrinterID = Printer.ID;
        try {
            Record.Gated = IsQueueGated(Printer.Name);
        } catch (const ESpoolerError&) {
            // A queue CUPS does not have (any more) is not gated.
        }
        // A queue with no entry in the stored policies reports the names of a default-constructed
        // TGatePolicy.
        const auto Found = Policies.Queues.find(Printer.Name);
        const TGatePolicy Policy = Found == Policies.Queues.end() ? TGatePolicy{} : Found->second;
        Record.Down = GateDownPolicyName(Policy.Down);
        Record.CountFailure = GateCountFailurePolicyName(Policy.CountFailure);
        WriteRecord(Writer, PrinterGateElement, PrinterGateFields, Record);
    }
}

void SetPrinterGate(TCommandReader& Reader, TCommandWriter&) {
    const TPrinterGateRecord Record = ReadRecord(Reader, PrinterGateFields);
    // Both policy names are checked before the printer is looked up, so a bad name refuses the
    // request even when it only takes the queue out of the gate.
    const TGatePolicy Policy{DownPolicyNamed(Record.Down), CountFailurePolicyNamed(Record.CountFailure)};
    std::string Queue;
    // The loop does not stop at a match, so if two entries share an ID the later one's queue is
    // used.
    for (const TNamedPrinter& Printer : MonitoredPrinters())
        if (Printer.ID == Record.PrinterID) Queue = Printer.Name;
    if (Queue.empty())
        throw EWarningError("Printer with ID = " + std::to_string(Record.PrinterID) + " was not found");
    const std::string Folder = ServiceGateFolder();
    if (Record.Gated) {
        PutQueueUnderGate(Queue, Folder, Policy);
        if (Logger)
            Logger->LogInfoFmt("Queue %s is under the quota gate (down=%s, counting-failure=%s)", Queue,
                               Record.Down, Record.CountFailure);
    } else {
        // Taking a queue out uses only the queue and folder; the policy built above is not passed.
        TakeQueueOutOfGate(Queue, Folder);
        if (Logger) Logger->LogInfoFmt("Queue %s is no longer under the quota gate", Queue);
    }
}

}  // namespace command_handlers
