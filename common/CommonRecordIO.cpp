/*
 * Converts the shared record structs to and from command nodes, mostly by pairing an element name
 * with a field table and passing both to the generic WriteRecord, ReadRecord and ReadRecords
 * walkers. Printers and queues are built by hand because each carries a nested child: the
 * printer's costs or the queue's job list. A TXMLSavePointGuard returns the reader or writer to
 * its starting node when it goes out of scope. Each call therefore leaves the cursor where it
 * found it, and the next record goes beside this one, not inside it.
 */
#include "CommonRecordIO.h"

void WritePrinter(TCommandWriter& Writer, const TPrinterRecord& Printer) {
    // Costs are written as a child of the new printer element; the guard then returns the writer
    // to the list for the next printer.
    TXMLSavePointGuard Restore(Writer);
    Writer.AddNode(PrinterElement);
    WriteFields(Writer, PrinterFields, Printer);
    WriteRecord(Writer, CostsElement, CostFields, Printer.Costs);
}

TPrinterRecord ReadPrinter(TCommandReader& Reader) {
    TPrinterRecord Printer = ReadRecord(Reader, PrinterFields);
    // A printer list without rates reads as rates of zero.
    if (Reader.HasNode(CostsElement)) {
        // The guard undoes SelectNode, so the caller's reader stays on the printer node.
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(CostsElement);
        ReadFields(Reader, CostFields, Printer.Costs);
    }
    return Printer;
}

std::vector<TPrinterRecord> ReadPrinters(TCommandReader& Reader) {
    std::vector<TPrinterRecord> Printers;
    const int Count = Reader.ItemCount();
    Printers.reserve(static_cast<size_t>(Count));
    // Each item is selected by index inside its own guard, so the reader is back on the list
    // before the next one.
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        Printers.push_back(ReadPrinter(Reader));
    }
    return Printers;
}

void WriteSystemPrinter(TCommandWriter& Writer, const TSystemPrinterRecord& Printer) {
    WriteRecord(Writer, PrinterElement, SystemPrinterFields, Printer);
}

std::vector<TSystemPrinterRecord> ReadSystemPrinters(TCommandReader& Reader) {
    return ReadRecords(Reader, SystemPrinterFields);
}

void WriteQueue(TCommandWriter& Writer, const TQueueRecord& Queue) {
    TXMLSavePointGuard Restore(Writer);
    Writer.AddNode(PrinterElement);
    WriteFields(Writer, QueueFields, Queue);
    // Declared after Restore, this guard is destroyed first, leaving the jobs element before the
    // printer element; the jobs element is added even when Jobs is empty.
    TXMLSavePointGuard JobsRestore(Writer);
    Writer.AddNode(QueueJobsElement);
    for (const TQueueJobRecord& Job : Queue.Jobs) WriteRecord(Writer, QueueJobElement, QueueJobFields, Job);
}

std::vector<TQueueRecord> ReadQueue(TCommandReader& Reader) {
    std::vector<TQueueRecord> Queues;
    const int Count = Reader.ItemCount();
    for (int I = 0; I < Count; ++I) {
        TXMLSavePointGuard Restore(Reader);
        Reader.SelectNode(I);
        // The queue is appended before it is filled, so a queue with no jobs element still
        // appears, with empty Jobs.
        TQueueRecord& Queue = Queues.emplace_back();
        ReadFields(Reader, QueueFields, Queue);
        if (!Reader.HasNode(QueueJobsElement)) continue;
        // Nothing in the loop body undoes this; the Restore guard brings the reader back at the
        // end of the iteration.
        Reader.SelectNode(QueueJobsElement);
        Queue.Jobs = ReadRecords(Reader, QueueJobFields);
    }
    return Queues;
}

void WriteHistoryRecord(TCommandWriter& Writer, const THistoryRecord& Record) {
    WriteRecord(Writer, HistoryElement, HistoryFields, Record);
}

std::vector<THistoryRecord> ReadHistory(TCommandReader& Reader) { return ReadRecords(Reader, HistoryFields); }

void WriteUsageRecord(TCommandWriter& Writer, const TUsageRecord& Record) {
    WriteRecord(Writer, UsageElement, UsageFields, Record);
}

std::vector<TUsageRecord> ReadUsage(TCommandReader& Reader) { return ReadRecords(Reader, UsageFields); }

void WriteReport(TCommandWriter& Writer, const TReportRecord& Report) {
    WriteRecord(Writer, ReportElement, ReportFields, Report);
}

std::vector<TReportRecord> ReadReports(TCommandReader& Reader) { return ReadRecords(Reader, ReportFields); }

void WriteAlert(TCommandWriter& Writer, const TAlertRecord& Alert) {
    WriteRecord(Writer, AlertElement, AlertFields, Alert);
}

std::vector<TAlertRecord> ReadAlerts(TCommandReader& Reader) { return ReadRecords(Reader, AlertFields); }

void WriteSchedule(TCommandWriter& Writer, const TScheduleRecord& Schedule) {
    WriteRecord(Writer, ScheduleElement, ScheduleFields, Schedule);
}

std::vector<TScheduleRecord> ReadSchedules(TCommandReader& Reader) {
    return ReadRecords(Reader, ScheduleFields);
}

void WriteEvent(TCommandWriter& Writer, const TEventRecord& Event) {
    WriteRecord(Writer, EventElement, EventFields, Event);
}

std::vector<TEventRecord> ReadEvents(TCommandReader& Reader) { return ReadRecords(Reader, EventFields); }

void WriteChargingRequest(TCommandWriter& Writer, const TChargingRequest& Request) {
    // Printer and cost fields are written flat into the current node, with no element of their
    // own, and ReadChargingRequest reads both from that same node.
    WriteFields(Writer, PrinterRequestFields, Request.Printer);
    WriteFields(Writer, CostFields, Request.Costs);
}

TChargingRequest ReadChargingRequest(const TCommandReader& Reader) {
    TChargingRequest Request;
    ReadFields(Reader, PrinterRequestFields, Request.Printer);
    ReadFields(Reader, CostFields, Request.Costs);
    return Request;
}
