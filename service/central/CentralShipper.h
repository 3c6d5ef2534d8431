#pragma once
// Ships this service's rows to the central store, exactly once and in order,
// store-and-forward: the local database stays the store of record, and
// recording a job never waits for the central store.
//
// The shipper owns a thread (joined by its destructor) with its own SQLite
// connection to the service's database file and its own connection to the
// central store. It connects (retrying after 1 s, doubling up to 60 s),
// brings the central schema up to date, claims this service's identity
// (backfilling the local rows the first time), drops the outbox entries the
// central store already has, then ships batches in outbox order: the rows'
// current values are copied into temporary tables and upserted, and
// server.shipped_seq is moved in the same PostgreSQL transaction; the local
// entries are deleted after the commit. A crash between the commit and the
// delete is repaired at the next connection by shipped_seq.
//
// The event log (the process-wide Logger, when there is one) gets one warning
// when the central store goes away (with the reason), one info when it is
// back, one error when it refuses this service, and one warning when rows
// have waited longer than LagWarning (again only after the lag recovered).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CentralOptions.h"
#include "CommonCentralRecords.h"

class TCentralConnection;
class TCentralOutbox;
struct TOutboxBatch;
class TServiceDatabase;

class TCentralShipper {
public:
    // Opens its own connection to the database file (ESQLiteException when it
    // cannot) and starts the thread.
    TCentralShipper(std::string DatabasePath, TCentralOptions Options);
    // Stops the thread (a running statement is cancelled) and joins it.
    ~TCentralShipper();
    TCentralShipper(const TCentralShipper&) = delete;
    TCentralShipper& operator=(const TCentralShipper&) = delete;

    // Looks at the outbox now instead of at the next poll (a quarter second).
    void Wake();
    // Where shipping stands; Queued counts outbox entries (a row changed
    // several times may be counted more than once until it is shipped).
    TCentralStatusRecord Status() const;

    // Rows per batch at most.
    static constexpr size_t BatchEntries = 20000;

private:
    void Run();
    void Connect();
    void CatchUp();
    void ShipQueued();
    void Send(TOutboxBatch& Batch);
    void CheckLag();
    void Disconnect();
    bool Stopping() const;
    void Pause(std::chrono::milliseconds Duration, bool Wakeable);
    void Connected();
    void Away(const std::string& Reason);
    void Refused(const std::string& Reason);
    void LocalFailure(const std::string& Reason);

    const std::string FDatabasePath;
    const TCentralOptions FOptions;
    std::unique_ptr<TServiceDatabase> FDatabase;
    std::unique_ptr<TCentralOutbox> FOutbox;
    // Made and freed by the thread; the destructor only cancels through it.
    std::unique_ptr<TCentralConnection> FConnection;
    std::mutex FConnectionLock;

    mutable std::mutex FLock;  // everything below
    std::condition_variable FWakeUp;
    bool FStop = false;
    bool FWoken = false;
    std::string FState = "away";
    std::string FMessage = "Not connected yet";
    uint32_t FShipped = 0;
    TDateTime FLastShipped = 0;
    // What the event log was told, so each is said once.
    bool FToldAway = false;
    bool FToldRefused = false;
    bool FToldLag = false;
    bool FToldLocal = false;

    std::thread FThread;  // last: started when everything else is ready
};
