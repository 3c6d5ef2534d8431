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

class TCoreAlertItemList;

class TCoreAlertItem : public TCommonAlertItem {
public:
    explicit TCoreAlertItem(TCoreAlertItemList* owner = nullptr) : FOwner(owner) {}

    // True for an alert of all printers or of this printer.
    bool AppliesToPrinter(int32_t printerID) const;
    // Some word of the value is contained in the title (case-insensitive).
    bool MatchesTitle(const std::string& title) const;
    // Some name of the value equals the name (trimmed, case of A-Z ignored).
    bool MatchesName(const std::string& name) const;
    // The number reaches the value; a value that is not a number logs
    // "Broken numeric alert encountered: %s" and never matches.
    bool MatchesNumber(int64_t number) const;
    // Carries out the action for the job.
    void Fire(const TCommonAlertInfo& info) const;

    TCoreAlertItemList* Owner() const { return FOwner; }
    void SetOwner(TCoreAlertItemList* owner) { FOwner = owner; }

private:
    TCoreAlertItemList* FOwner;
};

// The value split into items: separated by commas and by characters up to
// code 32, a double-quoted item may hold both; two commas in a row and a comma
// at the end give empty items.
std::vector<std::string> SplitAlertValue(const std::string& value);

// The service's alert definitions and the keys of jobs that already fired.
class TCoreAlertItemList : public TCommonAlertItemList {
public:
    // What an alert mail is handed to; by default the service's Mailer.
    using TQueueMailFunc =
        std::function<void(const std::string& recipients, const std::string& subject,
                           const std::vector<std::string>& attachments, const std::string& body)>;
    // Starts a program; by default LaunchProgram.
    using TLaunchFunc = std::function<bool(const std::string& commandLine, std::string& error)>;

    TCoreAlertItemList();

    TCoreAlertItem& Items(int index) const {
        return CheckedCast<TCoreAlertItem>(TCommonAlertItemList::Items(index));
    }
    TCoreAlertItem& operator[](int index) const { return Items(index); }

    // Keys of jobs that already fired an alert; read and changed under the lock.
    // Never emptied by Clear or by a reload.
    bool IsAlerted(uint64_t key) const;
    void AddAlerted(uint64_t key);
    size_t AlertedCount() const;

    // Empty members use the service's Mailer, LaunchProgram, Logger and clock.
    TQueueMailFunc OnQueueMail;
    TLaunchFunc OnLaunch;
    std::function<void(TLogMessageType type, const std::string& message)> OnLog;
    std::function<TDateTime()> NowFunc;

private:
    std::vector<uint64_t> FAlertedJobs;
};

// The key of a queued job in AlertedJobs.
constexpr uint64_t QueueAlertKey(int32_t printerID, uint32_t jobID) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(printerID)) << 32) | jobID;
}

// Reloads the list from the ALERT table (under the database lock, then the list lock).
void LoadAlerts(TCoreAlertItemList& list);
// The per-job path: reads the JOB row and fires the first matching alert.
// Runs on the monitoring thread with the database lock held.
void EvaluateJobAlerts(TCoreAlertItemList& list, ISpoolerPrinter& printer, const TPrinterInfo& record,
                       int64_t rowID);
// The queue-time path: fires queue-time alerts for jobs waiting too long.
void EvaluateQueueAlerts(TCoreAlertItemList& list, ISpoolerPrinter& printer, const TPrinterInfo& record);

// Starts the command line through /bin/sh -c without waiting for it; the child
// is reaped when it ends. False with the reason in error when it cannot start.
bool LaunchProgram(const std::string& commandLine, std::string& error);
