#pragma once
// An in-memory spooler for tests: queues with jobs and papers, notification
// batches posted by the test, scripted failures, and a record of every control
// call. Waits can be made to time out at once, so an hour of silence passes in
// a moment.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Spooler.h"

class TTestSpooler : public ISpooler, public std::enable_shared_from_this<TTestSpooler> {
public:
    // Operations whose next call(s) can be made to fail.
    enum class TOp { Open, OpenNotification, Next, Refresh, Wait, SetJob, SetPrinter, GetStatus, EnumJobs };

    void AddQueue(const std::string& Name, std::vector<uint16_t> PaperCodes = {},
                  std::vector<TPaperSize> PaperSizes = {});
    void RemoveQueue(const std::string& Name);
    // Adds a job at the end of the queue; answers its ID (0: next free ID).
    uint32_t AddJob(const std::string& Queue, TSpoolerJobInfo Job);
    std::vector<TSpoolerJobInfo> Jobs(const std::string& Queue);

    // Delivers a batch to the queue's open notifications (wakes their waiters).
    void Post(const std::string& Queue, TNotifyBatch Batch);
    // What the next refresh answers.
    void SetRefresh(const std::string& Queue, TNotifyBatch Batch);
    // The next `times` calls of the operation on the queue fail.
    void Fail(const std::string& Queue, TOp Op, int Code, const std::string& Text, int Times = 1);
    // Waits with nothing to deliver time out at once instead of sleeping.
    void SetInstantTimeouts(bool Value);

    // Records of what was asked.
    std::vector<std::pair<uint32_t, uint32_t>> JobControls(const std::string& Queue);  // (job, command)
    std::vector<uint32_t> PrinterControls(const std::string& Queue);
    int NotificationsOpened(const std::string& Queue);
    // The look-back asked for by the latest opening (0: none given).
    std::time_t LastFinishedSince(const std::string& Queue);
    TLookBack LastLookBack(const std::string& Queue);
    int RefreshesAsked(const std::string& Queue);
    int BatchesTaken(const std::string& Queue);
    // Posted batches not yet taken.
    size_t Pending(const std::string& Queue);
    int TimeoutsAnswered(const std::string& Queue);
    // The time-outs those waits asked for: added up, and the latest.
    std::chrono::milliseconds TimeoutTimeAnswered(const std::string& Queue);
    std::chrono::milliseconds LastTimeoutAsked(const std::string& Queue);

    // ISpooler
    std::unique_ptr<ISpoolerPrinter> OpenPrinter(const std::string& Name) override;
    std::vector<std::string> EnumPrinterNames() override;
    std::vector<uint16_t> GetPaperCodes(const std::string& PrinterName) override;
    std::vector<TPaperSize> GetPaperSizes(const std::string& PrinterName) override;

    // Used by the handles.
    struct TQueue {
        std::vector<uint16_t> PaperCodes;
        std::vector<TPaperSize> PaperSizes;
        bool Paused = false;
        std::vector<TSpoolerJobInfo> Jobs;
        std::deque<TNotifyBatch> Batches;
        TNotifyBatch RefreshBatch;
        std::map<TOp, std::pair<int, std::pair<int, std::string>>> Failures;  // op -> (times, (code, text))
        std::vector<std::pair<uint32_t, uint32_t>> JobControls;
        std::vector<uint32_t> PrinterControls;
        int NotificationsOpened = 0;
        TLookBack LookBack;
        int Refreshes = 0;
        int BatchesTaken = 0;
        int Timeouts = 0;
        std::chrono::milliseconds TimeoutTime{0};
        std::chrono::milliseconds LastTimeout{0};
        std::vector<TEvent*> Waiters;
    };
    std::mutex Mutex;
    std::map<std::string, TQueue> Queues;
    bool InstantTimeouts = false;
    uint32_t NextJobId = 1;

    // Raises the scripted failure of the operation, if any (Mutex held).
    void CheckFailure(const std::string& Queue, TOp Op);
    TQueue& QueueOf(const std::string& Name);  // ESpoolerError when missing (Mutex held)
};
