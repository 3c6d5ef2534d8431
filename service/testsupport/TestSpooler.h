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

    void AddQueue(const std::string& name, std::vector<uint16_t> paperCodes = {},
                  std::vector<TPaperSize> paperSizes = {});
    void RemoveQueue(const std::string& name);
    // Adds a job at the end of the queue; answers its ID (0: next free ID).
    uint32_t AddJob(const std::string& queue, TSpoolerJobInfo job);
    std::vector<TSpoolerJobInfo> Jobs(const std::string& queue);

    // Delivers a batch to the queue's open notifications (wakes their waiters).
    void Post(const std::string& queue, TNotifyBatch batch);
    // What the next refresh answers.
    void SetRefresh(const std::string& queue, TNotifyBatch batch);
    // The next `times` calls of the operation on the queue fail.
    void Fail(const std::string& queue, TOp op, int code, const std::string& text, int times = 1);
    // Waits with nothing to deliver time out at once instead of sleeping.
    void SetInstantTimeouts(bool value);

    // Records of what was asked.
    std::vector<std::pair<uint32_t, uint32_t>> JobControls(const std::string& queue);  // (job, command)
    std::vector<uint32_t> PrinterControls(const std::string& queue);
    int NotificationsOpened(const std::string& queue);
    // The look-back asked for by the latest opening (0: none given).
    std::time_t LastFinishedSince(const std::string& queue);
    TLookBack LastLookBack(const std::string& queue);
    int RefreshesAsked(const std::string& queue);
    int BatchesTaken(const std::string& queue);
    // Posted batches not yet taken.
    size_t Pending(const std::string& queue);
    int TimeoutsAnswered(const std::string& queue);
    // The time-outs those waits asked for: added up, and the latest.
    std::chrono::milliseconds TimeoutTimeAnswered(const std::string& queue);
    std::chrono::milliseconds LastTimeoutAsked(const std::string& queue);

    // ISpooler
    std::unique_ptr<ISpoolerPrinter> OpenPrinter(const std::string& name) override;
    std::vector<std::string> EnumPrinterNames() override;
    std::vector<uint16_t> GetPaperCodes(const std::string& printerName) override;
    std::vector<TPaperSize> GetPaperSizes(const std::string& printerName) override;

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
    void CheckFailure(const std::string& queue, TOp op);
    TQueue& QueueOf(const std::string& name);  // ESpoolerError when missing (Mutex held)
};
