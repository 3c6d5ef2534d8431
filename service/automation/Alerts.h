#pragma once
// Alert evaluation and actions of the service. The monitoring thread of each
// printer calls EvaluateJobAlerts after every write of a job row (holding the
// database lock) and EvaluateQueueAlerts about every ten seconds; a matching
// alert mails, starts a program or deletes the job at once.
//
// Over the life of the service a job row fires at most one alert through the
// per-job path (key: the row ID) and a queued job at most one through the
// queue-time path (key: printer ID in the high 32 bits, spooler job ID in the
// low 32 bits). The keys live in the list (AlertedJobs) and survive reloads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonAlerts.h"
#include "CommonTypes.h"
#include "Logger.h"
#include "Spooler.h"

class TServiceAlertItemList;

class TServiceAlertItem : public TCommonAlertItem {
public:
    explicit TServiceAlertItem(TServiceAlertItemList* Owner = nullptr) : FOwner(Owner) {}

    // True for an alert of all printers or of this printer.
    bool AppliesToPrinter(int32_t PrinterID) const;
    // Some word of the value is contained in the title (case-insensitive).
    bool MatchesTitle(const std::string& Title) const;
    // Some name of the value equals the name (trimmed, case of A-Z ignored).
    bool MatchesName(const std::string& Name) const;
    // The number reaches the value; a value that is not a number logs
    // "Broken numeric alert encountered: %s" and never matches.
    bool MatchesNumber(int64_t Number) const;
    // Carries out the action for the job.
    void Fire(const TCommonAlertInfo& Info) const;

    TServiceAlertItemList* Owner() const { return FOwner; }
    void SetOwner(TServiceAlertItemList* Owner) { FOwner = Owner; }

private:
    TServiceAlertItemList* FOwner;
};

// The value split into items: separated by commas and by characters up to
// code 32, a double-quoted item may hold both; two commas in a row and a comma
// at the end give empty items.
std::vector<std::string> SplitAlertValue(const std::string& Value);

// The service's alert definitions and the keys of jobs that already fired.
class TServiceAlertItemList : public TCommonAlertItemList {
public:
    // What an alert mail is handed to; by default the service's Mailer.
    using TQueueMailFunc =
        std::function<void(const std::string& Recipients, const std::string& Subject,
                           const std::vector<std::string>& Attachments, const std::string& Body)>;
    // Starts a program; by default LaunchProgram.
    using TLaunchFunc = std::function<bool(const std::string& CommandLine, std::string& Error)>;

    TServiceAlertItemList();

    TServiceAlertItem& Items(int Index) const {
        return CheckedCast<TServiceAlertItem>(TCommonAlertItemList::Items(Index));
    }
    TServiceAlertItem& operator[](int Index) const { return Items(Index); }

    // Keys of jobs that already fired an alert; read and changed under the lock.
    // Never emptied by Clear or by a reload.
    bool IsAlerted(uint64_t Key) const;
    void AddAlerted(uint64_t Key);
    size_t AlertedCount() const;

    // Empty members use the service's Mailer, LaunchProgram, Logger and clock.
    TQueueMailFunc OnQueueMail;
    TLaunchFunc OnLaunch;
    std::function<void(TLogMessageType Type, const std::string& Message)> OnLog;
    std::function<TDateTime()> NowFunc;

private:
    std::vector<uint64_t> FAlertedJobs;
};

// The key of a queued job in AlertedJobs.
constexpr uint64_t QueueAlertKey(int32_t PrinterID, uint32_t JobID) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(PrinterID)) << 32) | JobID;
}

// Reloads the list from the ALERT table (under the database lock, then the list lock).
void LoadAlerts(TServiceAlertItemList& List);
// The per-job path: reads the JOB row and fires the first matching alert.
// Runs on the monitoring thread with the database lock held.
void EvaluateJobAlerts(TServiceAlertItemList& List, ISpoolerPrinter& Printer, const TPrinterInfo& Record,
                       int64_t RowID);
// The queue-time path: fires queue-time alerts for jobs waiting too long.
void EvaluateQueueAlerts(TServiceAlertItemList& List, ISpoolerPrinter& Printer, const TPrinterInfo& Record);

// Starts the command line through /bin/sh -c without waiting for it; the child
// is reaped when it ends. False with the reason in error when it cannot start.
bool LaunchProgram(const std::string& CommandLine, std::string& Error);
