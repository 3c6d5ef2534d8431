/*
 * Fills a printer's queue snapshot from the spooler's job list. Refresh clears the list, asks the
 * printer handle for its jobs and adds one item per job in the order returned. Each item copies
 * the job's fields into its record, and StatusText turns status bits into words when the spooler
 * gave no text of its own.
 */
#include "QueueSnapshot.h"

TQueueSnapshotItem::TQueueSnapshotItem(const TSpoolerJobInfo& Job) {
    FRecord.JobID = Job.JobId;
    FRecord.PrintedPages = Job.PagesPrinted;
    FRecord.TotalPages = Job.TotalPages;
    FRecord.CompName = StripUncPrefix(Job.MachineName);
    FRecord.UserName = Job.UserName;
    FRecord.DocumentTitle = Job.Document;
    // A zero or negative submission time stays 0 instead of being converted from the epoch.
    FRecord.Submitted = Job.Submitted > 0 ? UnixToDateTime(Job.Submitted) : 0;
    FRecord.DataType = Job.Datatype;
    FRecord.Position = Job.Position;
    FRecord.Priority = Job.Priority;
    // The spooler's own text wins, even when it is empty; only an absent text is built from the
    // bits.
    FRecord.Status = Job.StatusText ? *Job.StatusText : TQueueSnapshot::StatusText(Job.Status);
}

void TQueueSnapshot::Refresh() {
    Clear();
    if (!FPrinterHandle) return;
    std::vector<TSpoolerJobInfo> Jobs;
    try {
        Jobs = FPrinterHandle->EnumJobs();
    } catch (const std::exception&) {
        return;
    }
    for (const TSpoolerJobInfo& Job : Jobs) Add(std::make_unique<TQueueSnapshotItem>(Job));
}

std::string TQueueSnapshot::StatusText(uint32_t Status) {
    static const struct {
        uint32_t Bit;
        const char* Word;
    } Words[] = {
        {JOB_STATUS_BLOCKED_DEVQ, "Blocked"},  {JOB_STATUS_COMPLETE, "Complete"},
        {JOB_STATUS_DELETED, "Deleted"},       {JOB_STATUS_DELETING, "Deleting"},
        {JOB_STATUS_ERROR, "Error"},           {JOB_STATUS_OFFLINE, "Offline"},
        {JOB_STATUS_PAPEROUT, "Out of paper"}, {JOB_STATUS_PAUSED, "Paused"},
        {JOB_STATUS_PRINTED, "Printed"},       {JOB_STATUS_PRINTING, "Printing"},
        {JOB_STATUS_RESTART, "Restarted"},     {JOB_STATUS_RETAINED, "Retained"},
        {JOB_STATUS_SPOOLING, "Spooling"},     {JOB_STATUS_USER_INTERVENTION, "Intervention"},
    };
    std::string Text;
    for (const auto& W : Words)
        if (Status & W.Bit) {
            Text += W.Word;
            Text += " - ";
        }
    // Drops the trailing " - ". For example, Status 0x11 gives "Paused - Printing" in table order,
    // bits not in the table are ignored, and 0 gives "".
    if (!Text.empty()) Text.resize(Text.size() - 3);
    return Text;
}
