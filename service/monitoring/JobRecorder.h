#pragma once
// Folding one notification batch into one record per job and writing the
// records into the JOB table: one database lock, one transaction, and per job
// one row lookup and one UPDATE that names only the changed columns.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommonTypes.h"
#include "MonitoredPrinters.h"
#include "Spooler.h"

class TSQLiteDBEx;
class TDNSResolver;

enum TJobField { jfUserName, jfCompName, jfDocumentName, jfPageCount, jfPageTotal, jfColor, jfPageSize, jfCopies, jfDuplex };

// The changes of one job within one batch.
struct TDataCacheItem {
    uint32_t JobID = 0;
    std::set<TJobField> ChangedFields;
    std::string UserName;
    std::string CompName;
    std::string DocumentName;
    uint32_t PagesPrinted = 0;
    uint32_t TotalPages = 0;
    bool Color = false;
    int32_t PageWidth = 0;   // millimetres
    int32_t PageHeight = 0;  // millimetres
    int32_t Copies = 0;
    bool Duplex = false;
};

// The items of one batch, in the order their job was first seen.
class TDataCache {
public:
    // The job's item; a miss appends a new, empty one.
    TDataCacheItem& Find(uint32_t jobID);
    const std::vector<std::unique_ptr<TDataCacheItem>>& Items() const { return FItems; }

private:
    std::vector<std::unique_ptr<TDataCacheItem>> FItems;
};

// Paper code -> size in tenths of a millimetre.
using TPaperSizes = std::map<uint16_t, TPaperSize>;

// Codes and sizes in matching order; empty when the counts are zero or differ.
TPaperSizes MakePaperSizes(const std::vector<uint16_t>& codes, const std::vector<TPaperSize>& sizes);

// Tenths of a millimetre to whole millimetres, halves to the even neighbour.
int32_t TenthsToMillimetres(int32_t tenths);

// Applies one job entry to its cache item.
void ApplyJobEntry(TDataCacheItem& item, const TNotifyEntry& entry, const TPaperSizes& paperSizes);

// The UPDATE statement for the item's changed fields.
std::string BuildJobUpdate(const TDataCacheItem& item, int64_t rowID);
// The row search, with or without the 10-minute limit.
std::string BuildJobLookup(bool recentOnly);
// Whether the search for the item's row is limited to the last 10 minutes.
bool LookupRecentOnly(const TDataCacheItem& item);

class TJobRecorder {
public:
    TJobRecorder(TPrinterInfo& record, TSQLiteDBEx& database, ISpoolerPrinter& printer, const TPaperSizes& paperSizes,
                 TDNSResolver* resolver);

    TJobUpdatedHandler OnJobUpdated;
    std::function<void(const std::string&)> OnRenamed;
    // Read for every job entry (PauseQueuedJobs).
    std::function<bool()> PauseQueuedJobs;

    // Renames first, then one transaction for every job of the batch.
    // Raises on a database failure (the transaction is rolled back).
    void ProcessBatch(const TNotifyBatch& batch);

private:
    void RenameCheck(const TNotifyEntry& entry);
    void PauseRule(const TNotifyEntry& entry);
    int64_t FindOrCreateRow(const TDataCacheItem& item);
    void WriteItem(const TDataCacheItem& item);

    TPrinterInfo& FRecord;
    TSQLiteDBEx& FDatabase;
    ISpoolerPrinter& FPrinter;
    const TPaperSizes& FPaperSizes;
    TDNSResolver* FResolver;
};
