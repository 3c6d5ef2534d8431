#include "QueueSnapshot.h"

TCoreQueueSnapshotItem::TCoreQueueSnapshotItem(const TSpoolerJobInfo& job) {
    FRecord.JobID = job.JobId;
    FRecord.PrintedPages = job.PagesPrinted;
    FRecord.TotalPages = job.TotalPages;
    FRecord.CompName = StripUncPrefix(job.MachineName);
    FRecord.UserName = job.UserName;
    FRecord.DocumentTitle = job.Document;
    FRecord.Submitted = job.Submitted > 0 ? UnixToDateTime(job.Submitted) : 0;
    FRecord.DataType = job.Datatype;
    FRecord.Position = job.Position;
    FRecord.Priority = job.Priority;
    FRecord.Status = job.StatusText ? *job.StatusText : TCoreQueueSnapshot::StatusText(job.Status);
}

void TCoreQueueSnapshot::Refresh() {
    Clear();
    if (!FPrinterHandle) return;
    std::vector<TSpoolerJobInfo> jobs;
    try {
        jobs = FPrinterHandle->EnumJobs();
    } catch (const std::exception&) {
        return;
    }
    for (const TSpoolerJobInfo& job : jobs) Add(std::make_unique<TCoreQueueSnapshotItem>(job));
}

std::string TCoreQueueSnapshot::StatusText(uint32_t status) {
    static const struct {
        uint32_t Bit;
        const char* Word;
    } words[] = {
        {JOB_STATUS_BLOCKED_DEVQ, "Blocked"},  {JOB_STATUS_COMPLETE, "Complete"},
        {JOB_STATUS_DELETED, "Deleted"},       {JOB_STATUS_DELETING, "Deleting"},
        {JOB_STATUS_ERROR, "Error"},           {JOB_STATUS_OFFLINE, "Offline"},
        {JOB_STATUS_PAPEROUT, "Out of paper"}, {JOB_STATUS_PAUSED, "Paused"},
        {JOB_STATUS_PRINTED, "Printed"},       {JOB_STATUS_PRINTING, "Printing"},
        {JOB_STATUS_RESTART, "Restarted"},     {JOB_STATUS_RETAINED, "Retained"},
        {JOB_STATUS_SPOOLING, "Spooling"},     {JOB_STATUS_USER_INTERVENTION, "Intervention"},
    };
    std::string text;
    for (const auto& w : words)
        if (status & w.Bit) {
            text += w.Word;
            text += " - ";
        }
    if (!text.empty()) text.resize(text.size() - 3);
    return text;
}
