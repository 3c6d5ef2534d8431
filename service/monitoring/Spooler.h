#pragma once
// The print spooler as the service sees it: every operation the printers, the
// monitoring threads, the queue snapshots and the command handlers call, with
// the results they rely on. The CUPS spooler (CupsSpooler.h) is the real
// one; tests put an in-memory spooler (testsupport/TestSpooler.h) in its place.
//
// Failures raise ESpoolerError, which carries a numeric code and the
// spooler's text for it.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonException.h"
#include "WaitableEvent.h"

// ---- codes -----------------------------------------------------------------

// Job status bits (job list and notification entries).
constexpr uint32_t JOB_STATUS_PAUSED = 0x1;
constexpr uint32_t JOB_STATUS_ERROR = 0x2;
constexpr uint32_t JOB_STATUS_DELETING = 0x4;
constexpr uint32_t JOB_STATUS_SPOOLING = 0x8;
constexpr uint32_t JOB_STATUS_PRINTING = 0x10;
constexpr uint32_t JOB_STATUS_OFFLINE = 0x20;
constexpr uint32_t JOB_STATUS_PAPEROUT = 0x40;
constexpr uint32_t JOB_STATUS_PRINTED = 0x80;
constexpr uint32_t JOB_STATUS_DELETED = 0x100;
constexpr uint32_t JOB_STATUS_BLOCKED_DEVQ = 0x200;
constexpr uint32_t JOB_STATUS_USER_INTERVENTION = 0x400;
constexpr uint32_t JOB_STATUS_RESTART = 0x800;
constexpr uint32_t JOB_STATUS_COMPLETE = 0x1000;
constexpr uint32_t JOB_STATUS_RETAINED = 0x2000;

// Printer status bit.
constexpr uint32_t PRINTER_STATUS_PAUSED = 0x1;

// Printer control commands.
constexpr uint32_t PRINTER_CONTROL_PAUSE = 1;
constexpr uint32_t PRINTER_CONTROL_RESUME = 2;
constexpr uint32_t PRINTER_CONTROL_PURGE = 3;

// Job control commands.
constexpr uint32_t JOB_CONTROL_PAUSE = 1;
constexpr uint32_t JOB_CONTROL_RESUME = 2;
constexpr uint32_t JOB_CONTROL_CANCEL = 3;
constexpr uint32_t JOB_CONTROL_RESTART = 4;
constexpr uint32_t JOB_CONTROL_DELETE = 5;

// Notification entry types and fields.
constexpr uint16_t PRINTER_NOTIFY_TYPE = 0;
constexpr uint16_t JOB_NOTIFY_TYPE = 1;

constexpr uint16_t PRINTER_NOTIFY_FIELD_PRINTER_NAME = 0x01;
constexpr uint16_t PRINTER_NOTIFY_FIELD_STATUS = 0x12;

constexpr uint16_t JOB_NOTIFY_FIELD_PRINTER_NAME = 0x00;
constexpr uint16_t JOB_NOTIFY_FIELD_MACHINE_NAME = 0x01;
constexpr uint16_t JOB_NOTIFY_FIELD_USER_NAME = 0x03;
constexpr uint16_t JOB_NOTIFY_FIELD_DEVMODE = 0x09;
constexpr uint16_t JOB_NOTIFY_FIELD_STATUS = 0x0A;
constexpr uint16_t JOB_NOTIFY_FIELD_STATUS_STRING = 0x0B;
constexpr uint16_t JOB_NOTIFY_FIELD_DOCUMENT = 0x0D;
// When the spooler created the job: Number holds seconds since the epoch (UTC).
// With it the recorder tells a job apart from another of the same number.
constexpr uint16_t JOB_NOTIFY_FIELD_SUBMITTED = 0x0F;
constexpr uint16_t JOB_NOTIFY_FIELD_TOTAL_PAGES = 0x14;
constexpr uint16_t JOB_NOTIFY_FIELD_PAGES_PRINTED = 0x15;

// Batch flag: the spooler dropped entries; ask for a refresh.
constexpr uint32_t PRINTER_NOTIFY_INFO_DISCARDED = 0x1;

// Device-mode field bits and values.
constexpr uint32_t DM_PAPERSIZE = 0x2;
constexpr uint32_t DM_PAPERLENGTH = 0x4;
constexpr uint32_t DM_PAPERWIDTH = 0x8;
constexpr uint32_t DM_COPIES = 0x100;
constexpr uint32_t DM_COLOR = 0x800;
constexpr uint32_t DM_DUPLEX = 0x1000;

constexpr int16_t DMDUP_SIMPLEX = 1;
constexpr int16_t DMDUP_VERTICAL = 2;    // long edge
constexpr int16_t DMDUP_HORIZONTAL = 3;  // short edge
constexpr int16_t DMCOLOR_MONOCHROME = 1;
constexpr int16_t DMCOLOR_COLOR = 2;

// Error codes used by spoolers that are not an operating system (the CUPS
// spooler passes IPP status codes through).
constexpr int SPOOLER_ERROR_NOT_FOUND = 0x0406;     // like client-error-not-found
constexpr int SPOOLER_ERROR_NOT_POSSIBLE = 0x0404;  // like client-error-not-possible
constexpr int SPOOLER_ERROR_UNAVAILABLE = 0x0503;   // like server-error-service-unavailable

// ---- records ---------------------------------------------------------------

class ESpoolerError : public Exception {
public:
    ESpoolerError(int Code, const std::string& Text);
    int Code() const { return FCode; }
    const std::string& Text() const { return FText; }

private:
    int FCode;
    std::string FText;
};

// One job of a queue, as listed in queue order.
struct TSpoolerJobInfo {
    uint32_t JobId = 0;
    std::string PrinterName;
    std::string MachineName;
    std::string UserName;
    std::string Document;
    std::string Datatype;
    std::optional<std::string> StatusText;  // absent: build the text from Status
    uint32_t Status = 0;                    // JOB_STATUS_* bits
    uint32_t Priority = 0;
    uint32_t Position = 0;
    uint32_t TotalPages = 0;
    uint32_t PagesPrinted = 0;
    std::time_t Submitted = 0;  // seconds since the epoch (UTC)
};

// The job's print settings.
struct TDevMode {
    uint32_t Fields = 0;  // DM_* bits saying which members are valid
    int16_t Copies = 0;
    int16_t Duplex = 0;       // DMDUP_*
    int16_t Color = 0;        // DMCOLOR_*
    int16_t PaperSize = 0;    // a paper code of the printer
    int16_t PaperWidth = 0;   // tenths of a millimetre
    int16_t PaperLength = 0;  // tenths of a millimetre
    bool operator==(const TDevMode&) const = default;
};

// One entry of a notification batch.
struct TNotifyEntry {
    uint16_t Type = JOB_NOTIFY_TYPE;  // JOB_NOTIFY_TYPE or PRINTER_NOTIFY_TYPE
    uint16_t Field = 0;
    uint32_t Id = 0;                    // the job ID for job entries
    uint32_t Number = 0;                // numeric fields
    std::optional<std::string> String;  // string fields; absent = null
    std::optional<TDevMode> DevMode;    // JOB_NOTIFY_FIELD_DEVMODE; absent = null

    static TNotifyEntry Num(uint16_t Type, uint16_t Field, uint32_t Id, uint32_t Number);
    static TNotifyEntry Str(uint16_t Type, uint16_t Field, uint32_t Id, std::optional<std::string> Text);
    static TNotifyEntry Dev(uint32_t JobId, std::optional<TDevMode> DevMode);
};

struct TNotifyBatch {
    uint32_t Flags = 0;  // PRINTER_NOTIFY_INFO_DISCARDED
    std::vector<TNotifyEntry> Entries;
};

// Paper size in tenths of a millimetre.
struct TPaperSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TPaperSize&) const = default;
};

enum class TWaitResult { Change, Stop, Timeout, Failed };

// Which finished jobs a newly opened notification reports, besides the jobs
// still waiting or printing. Times are seconds since the epoch as the spooler
// states them.
struct TLookBack {
    // Jobs created or finished at or after this moment (0: none).
    std::time_t Since = 0;
    // Jobs numbered above this one (0: none by number), created or finished
    // at or after Floor. The spooler's numbers keep their order when the
    // clock jumps, which the moments do not.
    uint32_t AfterJob = 0;
    std::time_t Floor = 0;

    // Whether a finished job with these values is reported.
    bool Covers(uint32_t JobId, std::time_t Created, std::time_t Completed) const;
};

// ---- interfaces ------------------------------------------------------------

// An open change notification on one printer. Closed by its destructor.
class ISpoolerNotification {
public:
    virtual ~ISpoolerNotification() = default;
    // Waits up to the time-out for changes or the stop event.
    virtual TWaitResult Wait(std::chrono::milliseconds Timeout, TEvent& StopEvent) = 0;
    // The changes since the last call. With refresh: the full current state of
    // every job and of the printer. Raises ESpoolerError.
    virtual TNotifyBatch Next(bool Refresh) = 0;
};

// An open printer. Closed by its destructor. Every operation raises
// ESpoolerError on failure.
class ISpoolerPrinter {
public:
    virtual ~ISpoolerPrinter() = default;
    virtual const std::string& Name() const = 0;
    // PRINTER_STATUS_* bits.
    virtual uint32_t GetStatus() = 0;
    // PRINTER_CONTROL_PAUSE, _RESUME or _PURGE.
    virtual void SetPrinter(uint32_t Command) = 0;
    // JOB_CONTROL_PAUSE, _RESUME, _RESTART or _DELETE.
    virtual void SetJob(uint32_t JobId, uint32_t Command) = 0;
    // Every job of the queue, in queue order.
    virtual std::vector<TSpoolerJobInfo> EnumJobs() = 0;
    virtual std::unique_ptr<ISpoolerNotification> OpenNotification() = 0;
    // The same, with the first refresh also reporting the finished jobs the
    // look-back names, as far as the spooler still knows them: jobs printed
    // while nobody was watching.
    virtual std::unique_ptr<ISpoolerNotification> OpenNotification(const TLookBack& LookBack) {
        (void)LookBack;
        return OpenNotification();
    }
};

class ISpooler {
public:
    virtual ~ISpooler() = default;
    // Raises ESpoolerError when the printer cannot be opened.
    virtual std::unique_ptr<ISpoolerPrinter> OpenPrinter(const std::string& Name) = 0;
    // Names of the local printers (queues).
    virtual std::vector<std::string> EnumPrinterNames() = 0;
    // Paper codes and their sizes, in matching order (either may be empty).
    virtual std::vector<uint16_t> GetPaperCodes(const std::string& PrinterName) = 0;
    virtual std::vector<TPaperSize> GetPaperSizes(const std::string& PrinterName) = 0;
};

// The process-wide spooler: CUPS unless a test replaced it.
ISpooler& Spooler();
// Replaces the process-wide spooler (nullptr restores CUPS). Only while no
// printer is monitored.
void SetSpooler(std::shared_ptr<ISpooler> Spooler);
std::shared_ptr<ISpooler> SpoolerPtr();
