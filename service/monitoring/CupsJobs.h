#pragma once
// What the CUPS spooler knows about one job, read with Get-Job-Attributes or
// Get-Jobs, and how it becomes job-list records and notification entries.
#include <cups/cups.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Spooler.h"

// The queue's defaults and paper list, used to complete a job's settings.
struct TCupsQueueInfo {
    std::vector<std::string> MediaSupported;  // named sizes only, in server order
    std::string MediaDefault;
    std::string SidesDefault;
    std::string ColorModeDefault;
    int PrinterState = 3;

    // Paper code of a media keyword (its position + 1), 0 when not listed.
    uint16_t PaperCode(const std::string& Media) const;
};

// Reads the queue's defaults and media; raises ESpoolerError.
TCupsQueueInfo ReadQueueInfo(const std::string& PrinterName);
// Named media sizes of media-supported (custom ranges left out).
std::vector<std::string> NamedMedia(const std::vector<std::string>& MediaSupported);
// The standard PWG name of any media name CUPS accepts: PWG names
// ("iso_a3_297x420mm"), legacy names ("iso-a3", "tabloid") and PPD PageSize
// names ("A3", "Legal", "A4.Borderless"), in any letter case; empty when
// libcups knows no such size.
std::string ResolveMediaName(const std::string& Media);
// Size of a media name (as above) in tenths of a millimetre, or 0 x 0.
TPaperSize MediaSize(const std::string& Media);

struct TCupsJobValues {
    uint32_t JobId = 0;
    std::string PrinterName;  // from job-printer-uri
    std::string UserName;
    std::string MachineName;
    std::string Document;
    std::string DocumentFormat;
    std::string StateMessage;
    int State = 3;
    std::vector<std::string> StateReasons;
    int NumberOfDocuments = 0;
    int Copies = 1;
    int ImpressionsCompleted = 0;
    std::optional<int> Impressions;
    int KOctets = 0;
    int Priority = 50;
    std::time_t Created = 0;
    std::time_t Completed = 0;  // 0 while not finished
    std::string Sides;
    std::string ColorMode;
    std::string Media;

    uint32_t StatusBits() const;
    uint32_t PagesPrinted() const;
    bool Final() const { return State >= IPP_JSTATE_CANCELED; }
};

// Attribute names asked for by Get-Job-Attributes / Get-Jobs.
const std::vector<const char*>& JobAttributeNames();
// The values of one job attribute group (Get-Jobs) or response.
TCupsJobValues JobValuesFrom(ipp_t* Ipp);
// Get-Job-Attributes; raises ESpoolerError (not found: 0x0406).
TCupsJobValues ReadJob(uint32_t JobId);
// Get-Jobs of a queue: not-completed jobs in queue order, then the finished
// jobs the look-back covers, by number.
std::vector<TCupsJobValues> ReadJobs(const std::string& PrinterName, const TLookBack& LookBack = {});
// Get-Jobs of the whole server, every job it keeps, with only the job's ID,
// queue, state and times filled in: one request however many queues there are.
std::vector<TCupsJobValues> ReadServerJobs();

TDevMode DevModeOf(const TCupsJobValues& Job, const TCupsQueueInfo& Queue);

// Remembers the total pages of jobs: counted once from the PDF document
// (when the document can be read), otherwise the pages printed once the job
// completed. Shared by the notifications and the job lists.
// A job is its number and its creation time: a server that lost its job
// files numbers new jobs from 1 again.
class TCupsPageTotals {
public:
    std::optional<uint32_t> Total(const TCupsJobValues& Job);
    void Forget(uint32_t JobId, std::time_t Created);

private:
    struct TEntry {
        std::optional<uint32_t> Total;
        int Attempts = 0;
    };
    using TKey = std::pair<uint32_t, std::time_t>;
    std::mutex FMutex;
    std::map<TKey, TEntry> FEntries;
};

// Counts the pages of a PDF in memory; nullopt when it is not a readable PDF
// (or when PDF support was not built in).
std::optional<uint32_t> CountPdfPages(const std::string& Data);
// Whether PDF support was built in.
bool PdfPagesCountable();
// Fetches the job's first document (CUPS-Get-Document) up to maxBytes.
std::optional<std::string> FetchJobDocument(uint32_t JobId, size_t MaxBytes);

TSpoolerJobInfo JobInfoOf(const TCupsJobValues& Job, std::optional<uint32_t> Total, uint32_t Position);
