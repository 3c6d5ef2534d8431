/*
 * Turns CUPS job and queue attributes into the values the monitoring code keeps, and those values
 * into device-mode settings, status bits and job records. Requests go through DoIppRequest:
 * ReadJob, ReadJobs and ReadServerJobs pass each job's attributes to JobValuesFrom, and
 * ReadQueueInfo gathers a queue's defaults, falling back to its PPD for the default size. Media
 * names of any form CUPS accepts are mapped through libcups's PWG tables by FindMedia to one
 * standard name, which DevModeOf turns into a paper code or a size. TCupsPageTotals keeps page
 * totals per job number and creation time under its mutex, counting pages of a fetched PDF
 * document when it can.
 */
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
// Read by the qpdf headers, so it has to be defined before they are included.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#endif

namespace {

bool HasReason(const TCupsJobValues& Job, const char* Reason) {
    // Matches whole keywords exactly, as job-state-reasons lists them.
    return std::find(Job.StateReasons.begin(), Job.StateReasons.end(), Reason) != Job.StateReasons.end();
}

// The queue name at the end of a job-printer-uri (".../printers/NAME").
std::string QueueOfUri(const std::string& Uri) {
    const auto Slash = Uri.rfind('/');
    if (Slash == std::string::npos) return std::string();
    std::string Name = Uri.substr(Slash + 1);
    // Names need no decoding unless the client escaped them.
    if (Name.find('%') == std::string::npos) return Name;
    std::string Out;
    for (size_t I = 0; I < Name.size(); ++I) {
        // Only a '%' with two characters after it is decoded, as a hex byte; any other character
        // is copied as it is.
        if (Name[I] == '%' && I + 2 < Name.size()) {
            Out += static_cast<char>(std::stoi(Name.substr(I + 1, 2), nullptr, 16));
            I += 2;
        } else {
            Out += Name[I];
        }
    }
    return Out;
}

int16_t ClampTenths(int Hundredths) {
    // Rounds hundredths of a millimetre to the nearest tenth, halves up: 21590 becomes 2159 and
    // 29705 becomes 2971; the result is clamped to 0 through the int16_t maximum.
    const int Tenths = (Hundredths + 5) / 10;
    return static_cast<int16_t>(std::clamp(Tenths, 0, 32767));
}

std::string LowerCase(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
    return Text;
}

// libcups's three name tables, each in the letter case it uses: PWG names
// and legacy names are lower case ("na_legal_8.5x14in", "iso-a3",
// "tabloid"), PPD names are capitalised ("Legal", "A3", "Tabloid"). CUPS
// itself matches the names users type ("legal", "a3") without regard to case.
pwg_media_t* LookUpMediaName(const std::string& Name) {
    // Capital[0] below needs at least one character.
    if (Name.empty()) return nullptr;
    const std::string Lower = LowerCase(Name);
    std::string Capital = Lower;
    // Only the first letter is raised, so "LEGAL" is tried as "Legal" in the PPD table.
    Capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Capital[0])));
    // The first match wins, in this order: the name and its lower case in the PWG and legacy
    // tables, then the name and its capitalised form in the PPD table, then the lower case with a
    // legacy prefix.
    for (const std::string& Candidate : {Name, Lower}) {
        if (pwg_media_t* Media = pwgMediaForPWG(Candidate.c_str())) return Media;
        if (pwg_media_t* Media = pwgMediaForLegacy(Candidate.c_str())) return Media;
    }
    for (const std::string& Candidate : {Name, Capital}) {
        if (pwg_media_t* Media = pwgMediaForPPD(Candidate.c_str())) return Media;
    }
    // Turns a bare size such as "a3" into "iso-a3", the form the legacy table uses.
    for (const char* Prefix : {"iso-", "na-"}) {
        if (pwg_media_t* Media = pwgMediaForLegacy((Prefix + Lower).c_str())) return Media;
    }
    return nullptr;
}

pwg_media_t* FindMedia(const std::string& Name) {
    if (pwg_media_t* Media = LookUpMediaName(Name)) return Media;
    // A PPD size variant ("A4.Borderless", "Letter.Fullbleed") has the size
    // of its base name.
    const auto Dot = Name.find('.');
    // The dot must be past the first character and be followed by a letter: in "8.5x14in" the dot
    // is a decimal point, not a variant suffix. Only the first dot is looked at.
    if (Dot != std::string::npos && Dot > 0 && Dot + 1 < Name.size() &&
        std::isalpha(static_cast<unsigned char>(Name[Dot + 1])))
        return LookUpMediaName(Name.substr(0, Dot));
    return nullptr;
}

// The size in a job's media-col (media-size x-dimension and y-dimension, in
// hundredths of a millimetre) as a PWG name; empty when there is none.
std::string MediaColName(ipp_t* Ipp) {
    ipp_attribute_t* Col = ippFindAttribute(Ipp, "media-col", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* Media = Col ? ippGetCollection(Col, 0) : nullptr;
    ipp_attribute_t* SizeAttr =
        Media ? ippFindAttribute(Media, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* Size = SizeAttr ? ippGetCollection(SizeAttr, 0) : nullptr;
    if (!Size) return std::string();
    const int Width = ippGetInteger(ippFindAttribute(Size, "x-dimension", IPP_TAG_INTEGER), 0);
    const int Length = ippGetInteger(ippFindAttribute(Size, "y-dimension", IPP_TAG_INTEGER), 0);
    // A size is looked up only when both dimensions are positive; 21000 x 29700 gives
    // "iso_a4_210x297mm".
    pwg_media_t* Found = Width > 0 && Length > 0 ? pwgMediaForSize(Width, Length) : nullptr;
    return Found ? Found->pwg : std::string();
}

// The DefaultPageSize of the queue's PPD, empty when the queue has no PPD.
// A queue made from an IPP Everywhere printer can answer media-default
// "unknown" (its PPD names only size variants) while it prints on this size.
std::string PpdDefaultPageSize(const std::string& PrinterName) {
    std::string Path;
    // Any answer other than HTTP_STATUS_OK gives an empty result and leaves no file to remove.
    if (FetchQueuePpd(PrinterName, Path) != HTTP_STATUS_OK || Path.empty()) return std::string();
    // The block below closes the file before it is unlinked, which happens whether or not the key
    // was found.
    std::string Result;
    {
        std::ifstream Ppd(Path);
        static const std::string Key = "*DefaultPageSize:";
        for (std::string Line; std::getline(Ppd, Line);) {
            // Only lines starting with the key count, and the first one ends the search:
            // "*DefaultPageSize: A4\r" gives "A4" once spaces, tabs and the trailing carriage
            // return are trimmed.
            if (Line.rfind(Key, 0) != 0) continue;
            const auto First = Line.find_first_not_of(" \t", Key.size());
            const auto Last = Line.find_last_not_of(" \t\r");
            if (First != std::string::npos) Result = Line.substr(First, Last - First + 1);
            break;
        }
    }
    ::unlink(Path.c_str());
    return Result;
}

}  // namespace

std::string ResolveMediaName(const std::string& Media) {
    pwg_media_t* Found = FindMedia(Media);
    if (!Found) return std::string();
    // The standard name of that size, so that "Tabloid", "11x17" and
    // "na_ledger_11x17in" are one paper.
    if (pwg_media_t* Standard = pwgMediaForSize(Found->width, Found->length)) return Standard->pwg;
    // Found's own name stays when no standard entry has exactly that size.
    return Found->pwg;
}

// Codes are 1-based positions, so 0 can mean not listed. The keyword is compared as written, then
// by resolved name: with MediaSupported {"na_letter_8.5x11in", "iso_a4_210x297mm"}, "A4" resolves
// to the second entry and gives 2. A name that does not resolve gives 0 even when listed as
// written.
uint16_t TCupsQueueInfo::PaperCode(const std::string& Media) const {
    const std::string Name = ResolveMediaName(Media);
    if (Name.empty()) return 0;
    for (size_t I = 0; I < MediaSupported.size(); ++I)
        if (MediaSupported[I] == Media || ResolveMediaName(MediaSupported[I]) == Name)
            return static_cast<uint16_t>(I + 1);
    return 0;
}

std::vector<std::string> NamedMedia(const std::vector<std::string>& MediaSupported) {
    std::vector<std::string> Result;
    for (const std::string& Media : MediaSupported) {
        // Custom size ranges and names missing from the PWG table are left out, so positions, and
        // thus paper codes, count only named sizes.
        if (Media.rfind("custom_", 0) == 0) continue;
        if (!pwgMediaForPWG(Media.c_str())) continue;
        Result.push_back(Media);
    }
    return Result;
}

TPaperSize MediaSize(const std::string& Media) {
    pwg_media_t* Pwg = FindMedia(Media);
    if (!Pwg) return {};
    // Hundredths from libcups become tenths: A4's 21000 x 29700 gives 2100 x 2970.
    return {ClampTenths(Pwg->width), ClampTenths(Pwg->length)};
}

TCupsQueueInfo ReadQueueInfo(const std::string& PrinterName) {
    TIppPtr Request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, PrinterName);
    IppRequestAttributes(Request.get(), {"printer-state", "media-supported", "media-default", "sides-default",
                                         "print-color-mode-default"});
    TIppPtr Response = DoIppRequest(std::move(Request));
    TCupsQueueInfo Info;
    Info.MediaSupported = NamedMedia(IppStrings(Response.get(), "media-supported"));
    Info.MediaDefault = IppString(Response.get(), "media-default");
    // The PPD is fetched only when media-default names no known size, and replaces it only when
    // the PPD default does; otherwise the unresolvable value is kept.
    if (ResolveMediaName(Info.MediaDefault).empty()) {
        const std::string FromPpd = PpdDefaultPageSize(PrinterName);
        if (!ResolveMediaName(FromPpd).empty()) Info.MediaDefault = FromPpd;
    }
    // Missing defaults fall back to one-sided, monochrome and idle.
    Info.SidesDefault = IppString(Response.get(), "sides-default", "one-sided");
    Info.ColorModeDefault = IppString(Response.get(), "print-color-mode-default", "monochrome");
    Info.PrinterState = IppInt(Response.get(), "printer-state", IPP_PSTATE_IDLE);
    return Info;
}

uint32_t TCupsJobValues::StatusBits() const {
    // job-incoming is checked before the state, so a job still receiving data reads as spooling
    // whatever its state.
    if (HasReason(*this, "job-incoming")) return JOB_STATUS_SPOOLING;
    switch (State) {
        case IPP_JSTATE_PENDING:
            return 0;
        // A held job whose number-of-documents was absent is read as 1 by JobValuesFrom and so
        // shows as paused.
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
        // Unknown states give no status bits, as pending does.
        default:
            return 0;
    }
}

uint32_t TCupsJobValues::PagesPrinted() const {
    // job-impressions-completed counts every copy; the job row multiplies
    // pages by copies itself.
    const int CopyCount = Copies > 0 ? Copies : 1;
    // Negative counts become 0 and copies of 0 or less divide by 1; with 10 impressions and 2
    // copies, 5 pages were printed.
    return static_cast<uint32_t>(std::max(0, ImpressionsCompleted) / CopyCount);
}

const std::vector<const char*>& JobAttributeNames() {
    static const std::vector<const char*> Names = {"job-id",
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
    return Names;
}

TCupsJobValues JobValuesFrom(ipp_t* Ipp) {
    TCupsJobValues Job;
    // A missing job-id gives 0, which GetJobs uses to skip a group that is not a job.
    Job.JobId = static_cast<uint32_t>(IppInt(Ipp, "job-id"));
    Job.PrinterName = QueueOfUri(IppString(Ipp, "job-printer-uri"));
    Job.UserName = IppString(Ipp, "job-originating-user-name");
    Job.MachineName = IppString(Ipp, "job-originating-host-name");
    Job.Document = IppString(Ipp, "job-name");
    Job.DocumentFormat = IppString(Ipp, "document-format");
    Job.StateMessage = IppString(Ipp, "job-printer-state-message");
    Job.State = IppInt(Ipp, "job-state", IPP_JSTATE_PENDING);
    Job.StateReasons = IppStrings(Ipp, "job-state-reasons");
    // Defaults apply when the server leaves an attribute out; number-of-documents defaults to 1,
    // not to the field's own 0.
    Job.NumberOfDocuments = IppInt(Ipp, "number-of-documents", 1);
    Job.Copies = IppInt(Ipp, "copies", 1);
    Job.ImpressionsCompleted = IppInt(Ipp, "job-impressions-completed", 0);
    // Impressions stays empty when the attribute is absent, so TCupsPageTotals can tell an unknown
    // count from 0.
    if (IppHas(Ipp, "job-impressions")) Job.Impressions = IppInt(Ipp, "job-impressions", 0);
    Job.KOctets = IppInt(Ipp, "job-k-octets", 0);
    Job.Priority = IppInt(Ipp, "job-priority", 50);
    Job.Created = IppInt(Ipp, "time-at-creation", 0);
    Job.Completed = IppInt(Ipp, "time-at-completed", 0);
    Job.Sides = IppString(Ipp, "sides");
    Job.ColorMode = IppString(Ipp, "print-color-mode");
    // The size as the job names it: media, or the PPD option PageSize
    // ("lp -o PageSize=A3"), or the size in media-col.
    Job.Media = IppString(Ipp, "media");
    if (Job.Media.empty()) Job.Media = IppString(Ipp, "PageSize");
    if (Job.Media.empty()) Job.Media = MediaColName(Ipp);
    return Job;
}

TCupsJobValues ReadJob(uint32_t JobId) {
    // No printer name: the request goes to the server URI and the job number alone picks the job.
    TIppPtr Request = NewIppRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(JobId));
    IppRequestAttributes(Request.get(), JobAttributeNames());
    TIppPtr Response = DoIppRequest(std::move(Request));
    return JobValuesFrom(Response.get());
}

namespace {

std::vector<TCupsJobValues> GetJobs(const std::string& PrinterName, const char* WhichJobs,
                                    const std::vector<const char*>& Attributes = JobAttributeNames()) {
    TIppPtr Request = NewIppRequest(IPP_OP_GET_JOBS, PrinterName);
    ippAddString(Request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, WhichJobs);
    IppRequestAttributes(Request.get(), Attributes);
    TIppPtr Response = DoIppRequest(std::move(Request));
    std::vector<TCupsJobValues> Jobs;
    // Each job's attributes are copied into a fresh ipp_t so that JobValuesFrom's lookups see only
    // that job's values.
    TIppPtr Group;
    auto Flush = [&] {
        if (Group) {
            TCupsJobValues Job = JobValuesFrom(Group.get());
            if (Job.JobId != 0) Jobs.push_back(std::move(Job));
            Group.reset();
        }
    };
    for (ipp_attribute_t* Attr = ippFirstAttribute(Response.get()); Attr;
         Attr = ippNextAttribute(Response.get())) {
        // An attribute outside the job group, or a separator without a name, ends the current job;
        // the operation attributes at the start only flush an empty group.
        if (ippGetGroupTag(Attr) != IPP_TAG_JOB || !ippGetName(Attr)) {
            Flush();
            continue;
        }
        if (!Group) Group.reset(ippNew());
        ippCopyAttribute(Group.get(), Attr, 0);
    }
    // The last job is followed by no separator, so it is flushed after the loop.
    Flush();
    return Jobs;
}

}  // namespace

std::vector<TCupsJobValues> ReadJobs(const std::string& PrinterName, const TLookBack& LookBack) {
    // Without a look-back only this one request is made.
    std::vector<TCupsJobValues> Jobs = GetJobs(PrinterName, "not-completed");
    if (LookBack.Since > 0 || LookBack.AfterJob > 0) {
        // The "completed" list also holds canceled and aborted jobs; Final() keeps jobs in any of
        // those states and Covers decides which of them are kept.
        std::vector<TCupsJobValues> Done = GetJobs(PrinterName, "completed");
        std::vector<TCupsJobValues> Recent;
        for (TCupsJobValues& Job : Done) {
            if (Job.Final() && LookBack.Covers(Job.JobId, Job.Created, Job.Completed))
                Recent.push_back(std::move(Job));
        }
        // Finished jobs follow the unfinished ones in ascending number, whatever order the server
        // listed them in.
        std::sort(Recent.begin(), Recent.end(),
                  [](const auto& A, const auto& B) { return A.JobId < B.JobId; });
        Jobs.insert(Jobs.end(), Recent.begin(), Recent.end());
    }
    return Jobs;
}

std::vector<TCupsJobValues> ReadServerJobs() {
    static const std::vector<const char*> Names = {"job-id", "job-printer-uri", "job-state",
                                                   "time-at-creation", "time-at-completed"};
    // which-jobs "all" with the short name list keeps the answer small; every other field keeps
    // its default.
    return GetJobs(std::string(), "all", Names);
}

TDevMode DevModeOf(const TCupsJobValues& Job, const TCupsQueueInfo& Queue) {
    TDevMode Dm;
    // Copies, duplex and colour are always set; a paper field is added only when the size is
    // known.
    Dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR;
    Dm.Copies = static_cast<int16_t>(std::clamp(Job.Copies, 1, 32767));
    // Each job setting falls back to the queue default when the job names none.
    const std::string Sides = Job.Sides.empty() ? Queue.SidesDefault : Job.Sides;
    if (Sides == "two-sided-long-edge")
        Dm.Duplex = DMDUP_VERTICAL;
    else if (Sides == "two-sided-short-edge")
        Dm.Duplex = DMDUP_HORIZONTAL;
    else
        Dm.Duplex = DMDUP_SIMPLEX;
    const std::string Color = Job.ColorMode.empty() ? Queue.ColorModeDefault : Job.ColorMode;
    // "auto" counts as colour; any other value, including an unknown one, as monochrome.
    Dm.Color = (Color == "color" || Color == "auto") ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    const std::string Media = Job.Media.empty() ? Queue.MediaDefault : Job.Media;
    // A size the queue lists becomes a paper code; any other known size is given as width and
    // length in tenths of a millimetre ("Letter" unlisted gives 2159 x 2794), and an unknown size
    // sets neither.
    if (const uint16_t Code = Queue.PaperCode(Media)) {
        Dm.Fields |= DM_PAPERSIZE;
        Dm.PaperSize = static_cast<int16_t>(Code);
    } else if (const TPaperSize Size = MediaSize(Media); Size.Width > 0 && Size.Height > 0) {
        Dm.Fields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
        Dm.PaperWidth = static_cast<int16_t>(Size.Width);
        Dm.PaperLength = static_cast<int16_t>(Size.Height);
    }
    return Dm;
}

std::optional<uint32_t> TCupsPageTotals::Total(const TCupsJobValues& Job) {
    // job-impressions counts every copy, so it is divided by copies, with at least 1: 7
    // impressions and 2 copies give 3.
    if (Job.Impressions && *Job.Impressions > 0) {
        const int Copies = Job.Copies > 0 ? Job.Copies : 1;
        return static_cast<uint32_t>(std::max(1, *Job.Impressions / Copies));
    }
    // Number and creation time together, so a job number reused after the server restarted its
    // numbering does not hit the old entry.
    const TKey Key{Job.JobId, Job.Created};
    {
        std::lock_guard Lock(FMutex);
        auto It = FEntries.find(Key);
        // Only a stored total returns early; an entry holding just attempts goes on.
        if (It != FEntries.end() && It->second.Total) return It->second.Total;
    }
    std::optional<uint32_t> Total;
    constexpr size_t MaxDocumentBytes = 64u << 20;
    const bool Spooling = Job.StatusBits() == JOB_STATUS_SPOOLING;
    const bool Pdf = Job.DocumentFormat == "application/pdf";
    bool Tried = false;
    // The document is fetched only for a PDF no longer spooling and at most 64 MiB (65536
    // k-octets), at most three times per job; the attempt is counted under the lock before
    // fetching so that concurrent calls share the limit.
    if (Pdf && !Spooling && static_cast<size_t>(Job.KOctets) * 1024 <= MaxDocumentBytes) {
        std::lock_guard Lock(FMutex);
        TEntry& Entry = FEntries[Key];
        if (Entry.Attempts < 3) {
            ++Entry.Attempts;
            Tried = true;
        }
    }
    // Fetching and counting run without the lock, so lookups of other jobs are not held up.
    if (Tried) {
        if (auto Data = FetchJobDocument(Job.JobId, MaxDocumentBytes)) Total = CountPdfPages(*Data);
    }
    // A completed job without a countable document falls back to pages printed; other jobs get no
    // total and are asked about again on the next call.
    if (!Total && Job.State == IPP_JSTATE_COMPLETED) Total = Job.PagesPrinted();
    // Only found totals are stored; a failed count leaves nothing but the attempt count.
    if (Total) {
        std::lock_guard Lock(FMutex);
        FEntries[Key].Total = Total;
        // Bounded: the lowest job numbers go first.
        while (FEntries.size() > 10000) FEntries.erase(FEntries.begin());
    }
    return Total;
}

void TCupsPageTotals::Forget(uint32_t JobId, std::time_t Created) {
    std::lock_guard Lock(FMutex);
    // Drops both the total and the attempt count of that exact job.
    FEntries.erase({JobId, Created});
}

std::optional<uint32_t> CountPdfPages(const std::string& Data) {
#ifdef QUORVEL_HAVE_QPDF
    try {
        QPDF Pdf;
        // Warnings are not printed; any exception while parsing counts as an unreadable PDF.
        Pdf.setSuppressWarnings(true);
        Pdf.processMemoryFile("job document", Data.data(), Data.size());
        return static_cast<uint32_t>(Pdf.getAllPages().size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
#else
    (void)Data;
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

std::optional<std::string> FetchJobDocument(uint32_t JobId, size_t MaxBytes) {
    // An anonymous in-memory file receives the document, so nothing is written to disk; TCloser
    // closes it on every return path.
    const int Fd = memfd_create("quorvel-job-document", MFD_CLOEXEC);
    if (Fd < 0) return std::nullopt;
    struct TCloser {
        int Fd;
        ~TCloser() { close(Fd); }
    } Closer{Fd};
    try {
        TIppPtr Request = NewIppRequest(IPP_OP_CUPS_GET_DOCUMENT);
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(JobId));
        // Only the first document of the job is fetched.
        ippAddInteger(Request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
        // The response itself is discarded; the document data lands in Fd, and any spooler error
        // gives nullopt.
        DoIppRequest(std::move(Request), Fd);
    } catch (const ESpoolerError&) {
        return std::nullopt;
    }
    // The write offset ends at the data's end, so seeking there gives its size; pread then reads
    // from offset 0 whatever the offset.
    const off_t Size = lseek(Fd, 0, SEEK_END);
    // An empty document or one over MaxBytes gives nullopt, as does a short read below.
    if (Size <= 0 || static_cast<size_t>(Size) > MaxBytes) return std::nullopt;
    std::string Data(static_cast<size_t>(Size), '\0');
    if (pread(Fd, Data.data(), Data.size(), 0) != Size) return std::nullopt;
    return Data;
}

TSpoolerJobInfo JobInfoOf(const TCupsJobValues& Job, std::optional<uint32_t> Total, uint32_t Position) {
    TSpoolerJobInfo Info;
    Info.JobId = Job.JobId;
    Info.PrinterName = Job.PrinterName;
    Info.MachineName = Job.MachineName;
    Info.UserName = Job.UserName;
    Info.Document = Job.Document;
    Info.Datatype = Job.DocumentFormat;
    // The status text is set only when the server gave a message, leaving Info's own value
    // otherwise.
    if (!Job.StateMessage.empty()) Info.StatusText = Job.StateMessage;
    Info.Status = Job.StatusBits();
    // A negative priority becomes 0.
    Info.Priority = static_cast<uint32_t>(std::max(0, Job.Priority));
    Info.Position = Position;
    // An unknown total shows as 0 pages.
    Info.TotalPages = Total.value_or(0);
    Info.PagesPrinted = Job.PagesPrinted();
    Info.Submitted = Job.Created;
    return Info;
}
