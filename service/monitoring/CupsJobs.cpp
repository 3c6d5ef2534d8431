#include "CupsJobs.h"

#include <cups/ppd.h>
#include <cups/pwg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "CupsIpp.h"

#ifdef QUORVEL_HAVE_QPDF
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#endif

namespace {

bool HasReason(const TCupsJobValues& job, const char* reason) {
    return std::find(job.StateReasons.begin(), job.StateReasons.end(), reason) != job.StateReasons.end();
}

// The queue name at the end of a job-printer-uri (".../printers/NAME").
std::string QueueOfUri(const std::string& uri) {
    const auto slash = uri.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string name = uri.substr(slash + 1);
    // Names need no decoding unless the client escaped them.
    if (name.find('%') == std::string::npos) return name;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

int16_t ClampTenths(int hundredths) {
    const int tenths = (hundredths + 5) / 10;
    return static_cast<int16_t>(std::clamp(tenths, 0, 32767));
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// libcups's three name tables, each in the letter case it uses: PWG names
// and legacy names are lower case ("na_legal_8.5x14in", "iso-a3",
// "tabloid"), PPD names are capitalised ("Legal", "A3", "Tabloid"). CUPS
// itself matches the names users type ("legal", "a3") without regard to case.
pwg_media_t* LookUpMediaName(const std::string& name) {
    if (name.empty()) return nullptr;
    const std::string lower = LowerCase(name);
    std::string capital = lower;
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    for (const std::string& candidate : {name, lower}) {
        if (pwg_media_t* media = pwgMediaForPWG(candidate.c_str())) return media;
        if (pwg_media_t* media = pwgMediaForLegacy(candidate.c_str())) return media;
    }
    for (const std::string& candidate : {name, capital}) {
        if (pwg_media_t* media = pwgMediaForPPD(candidate.c_str())) return media;
    }
    for (const char* prefix : {"iso-", "na-"}) {
        if (pwg_media_t* media = pwgMediaForLegacy((prefix + lower).c_str())) return media;
    }
    return nullptr;
}

pwg_media_t* FindMedia(const std::string& name) {
    if (pwg_media_t* media = LookUpMediaName(name)) return media;
    // A PPD size variant ("A4.Borderless", "Letter.Fullbleed") has the size
    // of its base name.
    const auto dot = name.find('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
        std::isalpha(static_cast<unsigned char>(name[dot + 1])))
        return LookUpMediaName(name.substr(0, dot));
    return nullptr;
}

// The size in a job's media-col (media-size x-dimension and y-dimension, in
// hundredths of a millimetre) as a PWG name; empty when there is none.
std::string MediaColName(ipp_t* ipp) {
    ipp_attribute_t* col = ippFindAttribute(ipp, "media-col", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* media = col ? ippGetCollection(col, 0) : nullptr;
    ipp_attribute_t* sizeAttr =
        media ? ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* size = sizeAttr ? ippGetCollection(sizeAttr, 0) : nullptr;
    if (!size) return std::string();
    const int width = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
    const int length = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    pwg_media_t* found = width > 0 && length > 0 ? pwgMediaForSize(width, length) : nullptr;
    return found ? found->pwg : std::string();
}

// The DefaultPageSize of the queue's PPD, empty when the queue has no PPD.
// A queue made from an IPP Everywhere printer can answer media-default
// "unknown" (its PPD names only size variants) while it prints on this size.
std::string PpdDefaultPageSize(const std::string& printerName) {
    std::string path;
    if (FetchQueuePpd(printerName, path) != HTTP_STATUS_OK || path.empty()) return std::string();
    std::string result;
    {
        std::ifstream ppd(path);
        static const std::string key = "*DefaultPageSize:";
        for (std::string line; std::getline(ppd, line);) {
            if (line.rfind(key, 0) != 0) continue;
            const auto first = line.find_first_not_of(" \t", key.size());
            const auto last = line.find_last_not_of(" \t\r");
            if (first != std::string::npos) result = line.substr(first, last - first + 1);
            break;
        }
    }
    ::unlink(path.c_str());
    return result;
}

}  // namespace

std::string ResolveMediaName(const std::string& media) {
    pwg_media_t* found = FindMedia(media);
    if (!found) return std::string();
    // The standard name of that size, so that "Tabloid", "11x17" and
    // "na_ledger_11x17in" are one paper.
    if (pwg_media_t* standard = pwgMediaForSize(found->width, found->length)) return standard->pwg;
    return found->pwg;
}

uint16_t TCupsQueueInfo::PaperCode(const std::string& media) const {
    const std::string name = ResolveMediaName(media);
    if (name.empty()) return 0;
    for (size_t i = 0; i < MediaSupported.size(); ++i)
        if (MediaSupported[i] == media || ResolveMediaName(MediaSupported[i]) == name)
            return static_cast<uint16_t>(i + 1);
    return 0;
}

std::vector<std::string> NamedMedia(const std::vector<std::string>& mediaSupported) {
    std::vector<std::string> result;
    for (const std::string& media : mediaSupported) {
        if (media.rfind("custom_", 0) == 0) continue;
        if (!pwgMediaForPWG(media.c_str())) continue;
        result.push_back(media);
    }
    return result;
}

TPaperSize MediaSize(const std::string& media) {
    pwg_media_t* pwg = FindMedia(media);
    if (!pwg) return {};
    return {ClampTenths(pwg->width), ClampTenths(pwg->length)};
}

TCupsQueueInfo ReadQueueInfo(const std::string& printerName) {
    TIppPtr request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerName);
    IppRequestAttributes(request.get(), {"printer-state", "media-supported", "media-default", "sides-default",
                                         "print-color-mode-default"});
    TIppPtr response = DoIppRequest(std::move(request));
    TCupsQueueInfo info;
    info.MediaSupported = NamedMedia(IppStrings(response.get(), "media-supported"));
    info.MediaDefault = IppString(response.get(), "media-default");
    if (ResolveMediaName(info.MediaDefault).empty()) {
        const std::string fromPpd = PpdDefaultPageSize(printerName);
        if (!ResolveMediaName(fromPpd).empty()) info.MediaDefault = fromPpd;
    }
    info.SidesDefault = IppString(response.get(), "sides-default", "one-sided");
    info.ColorModeDefault = IppString(response.get(), "print-color-mode-default", "monochrome");
    info.PrinterState = IppInt(response.get(), "printer-state", IPP_PSTATE_IDLE);
    return info;
}

uint32_t TCupsJobValues::StatusBits() const {
    if (HasReason(*this, "job-incoming")) return JOB_STATUS_SPOOLING;
    switch (State) {
        case IPP_JSTATE_PENDING:
            return 0;
        case IPP_JSTATE_HELD:
            // Create-Job has made the job, its documents are still to come.
            return NumberOfDocuments == 0 ? JOB_STATUS_SPOOLING : JOB_STATUS_PAUSED;
        case IPP_JSTATE_PROCESSING:
            return JOB_STATUS_PRINTING;
        case IPP_JSTATE_STOPPED:
            return JOB_STATUS_PAUSED;
        case IPP_JSTATE_CANCELED:
            return JOB_STATUS_DELETED;
        case IPP_JSTATE_ABORTED:
            return JOB_STATUS_ERROR;
        case IPP_JSTATE_COMPLETED:
            return JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
        default:
            return 0;
    }
}

uint32_t TCupsJobValues::PagesPrinted() const {
    // job-impressions-completed counts every copy; the job row multiplies
    // pages by copies itself.
    const int copies = Copies > 0 ? Copies : 1;
    return static_cast<uint32_t>(std::max(0, ImpressionsCompleted) / copies);
}

const std::vector<const char*>& JobAttributeNames() {
    static const std::vector<const char*> names = {"job-id",
                                                   "job-printer-uri",
                                                   "job-originating-user-name",
                                                   "job-originating-host-name",
                                                   "job-name",
                                                   "document-format",
                                                   "job-printer-state-message",
                                                   "job-state",
                                                   "job-state-reasons",
                                                   "number-of-documents",
                                                   "copies",
                                                   "job-impressions-completed",
                                                   "job-impressions",
                                                   "job-k-octets",
                                                   "job-priority",
                                                   "time-at-creation",
                                                   "time-at-completed",
                                                   "sides",
                                                   "print-color-mode",
                                                   "media",
                                                   "PageSize",
                                                   "media-col"};
    return names;
}

TCupsJobValues JobValuesFrom(ipp_t* ipp) {
    TCupsJobValues job;
    job.JobId = static_cast<uint32_t>(IppInt(ipp, "job-id"));
    job.PrinterName = QueueOfUri(IppString(ipp, "job-printer-uri"));
    job.UserName = IppString(ipp, "job-originating-user-name");
    job.MachineName = IppString(ipp, "job-originating-host-name");
    job.Document = IppString(ipp, "job-name");
    job.DocumentFormat = IppString(ipp, "document-format");
    job.StateMessage = IppString(ipp, "job-printer-state-message");
    job.State = IppInt(ipp, "job-state", IPP_JSTATE_PENDING);
    job.StateReasons = IppStrings(ipp, "job-state-reasons");
    job.NumberOfDocuments = IppInt(ipp, "number-of-documents", 1);
    job.Copies = IppInt(ipp, "copies", 1);
    job.ImpressionsCompleted = IppInt(ipp, "job-impressions-completed", 0);
    if (IppHas(ipp, "job-impressions")) job.Impressions = IppInt(ipp, "job-impressions", 0);
    job.KOctets = IppInt(ipp, "job-k-octets", 0);
    job.Priority = IppInt(ipp, "job-priority", 50);
    job.Created = IppInt(ipp, "time-at-creation", 0);
    job.Completed = IppInt(ipp, "time-at-completed", 0);
    job.Sides = IppString(ipp, "sides");
    job.ColorMode = IppString(ipp, "print-color-mode");
    // The size as the job names it: media, or the PPD option PageSize
    // ("lp -o PageSize=A3"), or the size in media-col.
    job.Media = IppString(ipp, "media");
    if (job.Media.empty()) job.Media = IppString(ipp, "PageSize");
    if (job.Media.empty()) job.Media = MediaColName(ipp);
    return job;
}

TCupsJobValues ReadJob(uint32_t jobId) {
    TIppPtr request = NewIppRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(jobId));
    IppRequestAttributes(request.get(), JobAttributeNames());
    TIppPtr response = DoIppRequest(std::move(request));
    return JobValuesFrom(response.get());
}

namespace {

std::vector<TCupsJobValues> GetJobs(const std::string& printerName, const char* whichJobs,
                                    const std::vector<const char*>& attributes = JobAttributeNames()) {
    TIppPtr request = NewIppRequest(IPP_OP_GET_JOBS, printerName);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
    IppRequestAttributes(request.get(), attributes);
    TIppPtr response = DoIppRequest(std::move(request));
    std::vector<TCupsJobValues> jobs;
    TIppPtr group;
    auto flush = [&] {
        if (group) {
            TCupsJobValues job = JobValuesFrom(group.get());
            if (job.JobId != 0) jobs.push_back(std::move(job));
            group.reset();
        }
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
         attr = ippNextAttribute(response.get())) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB || !ippGetName(attr)) {
            flush();
            continue;
        }
        if (!group) group.reset(ippNew());
        ippCopyAttribute(group.get(), attr, 0);
    }
    flush();
    return jobs;
}

}  // namespace

std::vector<TCupsJobValues> ReadJobs(const std::string& printerName, const TLookBack& lookBack) {
    std::vector<TCupsJobValues> jobs = GetJobs(printerName, "not-completed");
    if (lookBack.Since > 0 || lookBack.AfterJob > 0) {
        std::vector<TCupsJobValues> done = GetJobs(printerName, "completed");
        std::vector<TCupsJobValues> recent;
        for (TCupsJobValues& job : done) {
            if (job.Final() && lookBack.Covers(job.JobId, job.Created, job.Completed))
                recent.push_back(std::move(job));
        }
        std::sort(recent.begin(), recent.end(),
                  [](const auto& a, const auto& b) { return a.JobId < b.JobId; });
        jobs.insert(jobs.end(), recent.begin(), recent.end());
    }
    return jobs;
}

std::vector<TCupsJobValues> ReadServerJobs() {
    static const std::vector<const char*> names = {"job-id", "job-printer-uri", "job-state",
                                                   "time-at-creation", "time-at-completed"};
    return GetJobs(std::string(), "all", names);
}

TDevMode DevModeOf(const TCupsJobValues& job, const TCupsQueueInfo& queue) {
    TDevMode dm;
    dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR;
    dm.Copies = static_cast<int16_t>(std::clamp(job.Copies, 1, 32767));
    const std::string sides = job.Sides.empty() ? queue.SidesDefault : job.Sides;
    if (sides == "two-sided-long-edge")
        dm.Duplex = DMDUP_VERTICAL;
    else if (sides == "two-sided-short-edge")
        dm.Duplex = DMDUP_HORIZONTAL;
    else
        dm.Duplex = DMDUP_SIMPLEX;
    const std::string color = job.ColorMode.empty() ? queue.ColorModeDefault : job.ColorMode;
    dm.Color = (color == "color" || color == "auto") ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    const std::string media = job.Media.empty() ? queue.MediaDefault : job.Media;
    if (const uint16_t code = queue.PaperCode(media)) {
        dm.Fields |= DM_PAPERSIZE;
        dm.PaperSize = static_cast<int16_t>(code);
    } else if (const TPaperSize size = MediaSize(media); size.Width > 0 && size.Height > 0) {
        dm.Fields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
        dm.PaperWidth = static_cast<int16_t>(size.Width);
        dm.PaperLength = static_cast<int16_t>(size.Height);
    }
    return dm;
}

std::optional<uint32_t> TCupsPageTotals::Total(const TCupsJobValues& job) {
    if (job.Impressions && *job.Impressions > 0) {
        const int copies = job.Copies > 0 ? job.Copies : 1;
        return static_cast<uint32_t>(std::max(1, *job.Impressions / copies));
    }
    const TKey key{job.JobId, job.Created};
    {
        std::lock_guard lock(FMutex);
        auto it = FEntries.find(key);
        if (it != FEntries.end() && it->second.Total) return it->second.Total;
    }
    std::optional<uint32_t> total;
    constexpr size_t MaxDocumentBytes = 64u << 20;
    const bool spooling = job.StatusBits() == JOB_STATUS_SPOOLING;
    const bool pdf = job.DocumentFormat == "application/pdf";
    bool tried = false;
    if (pdf && !spooling && static_cast<size_t>(job.KOctets) * 1024 <= MaxDocumentBytes) {
        std::lock_guard lock(FMutex);
        TEntry& entry = FEntries[key];
        if (entry.Attempts < 3) {
            ++entry.Attempts;
            tried = true;
        }
    }
    if (tried) {
        if (auto data = FetchJobDocument(job.JobId, MaxDocumentBytes)) total = CountPdfPages(*data);
    }
    if (!total && job.State == IPP_JSTATE_COMPLETED) total = job.PagesPrinted();
    if (total) {
        std::lock_guard lock(FMutex);
        FEntries[key].Total = total;
        // Bounded: the lowest job numbers go first.
        while (FEntries.size() > 10000) FEntries.erase(FEntries.begin());
    }
    return total;
}

void TCupsPageTotals::Forget(uint32_t jobId, std::time_t created) {
    std::lock_guard lock(FMutex);
    FEntries.erase({jobId, created});
}

std::optional<uint32_t> CountPdfPages(const std::string& data) {
#ifdef QUORVEL_HAVE_QPDF
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("job document", data.data(), data.size());
        return static_cast<uint32_t>(pdf.getAllPages().size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
#else
    (void)data;
    return std::nullopt;
#endif
}

bool PdfPagesCountable() {
#ifdef QUORVEL_HAVE_QPDF
    return true;
#else
    return false;
#endif
}

std::optional<std::string> FetchJobDocument(uint32_t jobId, size_t maxBytes) {
    const int fd = memfd_create("quorvel-job-document", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct TCloser {
        int Fd;
        ~TCloser() { close(Fd); }
    } closer{fd};
    try {
        TIppPtr request = NewIppRequest(IPP_OP_CUPS_GET_DOCUMENT);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(jobId));
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
        DoIppRequest(std::move(request), fd);
    } catch (const ESpoolerError&) {
        return std::nullopt;
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0 || static_cast<size_t>(size) > maxBytes) return std::nullopt;
    std::string data(static_cast<size_t>(size), '\0');
    if (pread(fd, data.data(), data.size(), 0) != size) return std::nullopt;
    return data;
}

TSpoolerJobInfo JobInfoOf(const TCupsJobValues& job, std::optional<uint32_t> total, uint32_t position) {
    TSpoolerJobInfo info;
    info.JobId = job.JobId;
    info.PrinterName = job.PrinterName;
    info.MachineName = job.MachineName;
    info.UserName = job.UserName;
    info.Document = job.Document;
    info.Datatype = job.DocumentFormat;
    if (!job.StateMessage.empty()) info.StatusText = job.StateMessage;
    info.Status = job.StatusBits();
    info.Priority = static_cast<uint32_t>(std::max(0, job.Priority));
    info.Position = position;
    info.TotalPages = total.value_or(0);
    info.PagesPrinted = job.PagesPrinted();
    info.Submitted = job.Created;
    return info;
}
