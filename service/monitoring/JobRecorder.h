#pragma once
// Folding one notification batch into one record per job and writing the
// records into the JOB table: one database lock, one transaction, and per job
// one row lookup and one UPDATE that names only the changed columns.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CommonTypes.h"
#include "MonitoredPrinters.h"
#include "Spooler.h"

class TSQLiteDBEx;
class TDNSResolver;

enum TJobField {
    jfUserName,
    jfCompName,
    jfDocumentName,
    jfPageCount,
    jfPageTotal,
    jfColor,
    jfPageSize,
    jfCopies,
    jfDuplex
};

// A set of job fields held in one word: folding a batch sets several fields
// of every job, and a node per field cost more than the rest of the fold.
// Iteration runs in TJobField order.
class TJobFieldSet {
public:
    TJobFieldSet() = default;
    TJobFieldSet(std::initializer_list<TJobField> Fields) {
        for (TJobField Field : Fields) insert(Field);
    }
    void insert(TJobField Field) { FBits |= Bit(Field); }
    size_t count(TJobField Field) const { return (FBits & Bit(Field)) ? 1 : 0; }
    bool empty() const { return FBits == 0; }
    // One bit per field, bit n for the field numbered n.
    uint16_t Bits() const { return FBits; }

    class iterator {
    public:
        using value_type = TJobField;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(uint16_t Rest) : FRest(Rest) {}
        TJobField operator*() const { return static_cast<TJobField>(std::countr_zero(FRest)); }
        iterator& operator++() {
            FRest &= static_cast<uint16_t>(FRest - 1);
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        uint16_t FRest = 0;  // the fields not yet visited
    };
    iterator begin() const { return iterator(FBits); }
    iterator end() const { return iterator(); }

private:
    static uint16_t Bit(TJobField Field) { return static_cast<uint16_t>(1u << static_cast<unsigned>(Field)); }
    uint16_t FBits = 0;
};

// The changes of one job within one batch.
struct TDataCacheItem {
    uint32_t JobID = 0;
    TJobFieldSet ChangedFields;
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
    // When the spooler created the job, when it said so. A job is then found
    // by printer, number and creation time, however long ago it was created.
    std::optional<std::time_t> Created;
};

// The items of one batch, in the order their job was first seen.
class TDataCache {
public:
    // The job's item; a miss appends a new, empty one.
    TDataCacheItem& Find(uint32_t JobID);
    const std::vector<std::unique_ptr<TDataCacheItem>>& Items() const { return FItems; }
    bool Empty() const { return FItems.empty(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TDataCacheItem>> FItems;
};

// Paper code -> size in tenths of a millimetre.
using TPaperSizes = std::map<uint16_t, TPaperSize>;

// Codes and sizes in matching order; empty when the counts are zero or differ.
TPaperSizes MakePaperSizes(const std::vector<uint16_t>& Codes, const std::vector<TPaperSize>& Sizes);

// Tenths of a millimetre to whole millimetres, halves to the even neighbour.
int32_t TenthsToMillimetres(int32_t Tenths);

// Applies one job entry to its cache item.
void ApplyJobEntry(TDataCacheItem& Item, const TNotifyEntry& Entry, const TPaperSizes& PaperSizes);

// The UPDATE statement for the item's changed fields; the row ID is its last parameter.
std::string BuildJobUpdate(const TDataCacheItem& Item);
// The row search, with or without the 10-minute limit.
std::string BuildJobLookup(bool RecentOnly);
// Whether the search for the item's row is limited to the last 10 minutes.
bool LookupRecentOnly(const TDataCacheItem& Item);
// The row search for a job whose creation time is known (parameters: printer
// ID, job ID, creation time in seconds since the epoch). It also reads the
// stored values, so that a report that changes nothing writes nothing.
std::string BuildJobLookupByCreation();

class TJobRecorder {
public:
    TJobRecorder(TPrinterInfo& Record, TSQLiteDBEx& Database, ISpoolerPrinter& Printer,
                 const TPaperSizes& PaperSizes, TDNSResolver* Resolver);

    TJobUpdatedHandler OnJobUpdated;
    std::function<void(const std::string&)> OnRenamed;
    // Read for every job entry (PauseQueuedJobs).
    std::function<bool()> PauseQueuedJobs;

    // Renames first, then one transaction for every job of the batch.
    // Raises on a database failure (the transaction is rolled back);
    // ESQLiteBusy when another connection held the database too long.
    void ProcessBatch(const TNotifyBatch& Batch);

    // The two halves of ProcessBatch. Fold applies renames and the pause rule
    // and folds the job entries into the cache; folding several batches into
    // one cache keeps the latest value of every field. WriteJobs writes the
    // cache in one write transaction; on any failure nothing of it remains, and
    // ESQLiteBusy says that the same cache may be written again later.
    void Fold(const TNotifyBatch& Batch, TDataCache& Cache);
    void WriteJobs(const TDataCache& Cache);

private:
    void RenameCheck(const TNotifyEntry& Entry);
    void PauseRule(const TNotifyEntry& Entry);
    int64_t FindOrCreateRow(const TDataCacheItem& Item, bool& Unchanged);
    // The UPDATE text for the item's set of changed columns, built once per set.
    const std::string& UpdateText(const TDataCacheItem& Item);
    void WriteItem(const TDataCacheItem& Item);
    void RollBack() noexcept;

    TPrinterInfo& FRecord;
    TSQLiteDBEx& FDatabase;
    ISpoolerPrinter& FPrinter;
    const TPaperSizes& FPaperSizes;
    TDNSResolver* FResolver;
    std::unordered_map<uint16_t, std::string> FUpdateTexts;  // by TJobFieldSet::Bits
};
