#pragma once
// The vocabulary shared by the service and the console: enumerations, plain
// records, printers, queue jobs, history and grouped-usage rows, the owning
// lists that hold them and the re-entrant lockable bases.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonFormat.h"
#include "CommonRecords.h"
#include "CommonVersion.h"

// ---------------------------------------------------------------------------
// Enumerations (ordinal values from 0; stored and transmitted as the ordinal)

enum TSortType : uint8_t { stName, stJobs, stPages, stCost, stColor, stDuplex };
enum TRowsLimit : uint8_t { rlNoLimit, rlTen, rlTwentyFive, rlFifty, rlOneHundred, rlFiveHundred };
enum TDayOfWeek : uint8_t { dwMon, dwTue, dwWed, dwThu, dwFri, dwSat, dwSun };
enum TSmtpAuthType : uint8_t {
    atAuthNone,
    atAuthPlain,
    atAuthLogin,
    atAuthCramMD5,
    atAuthCramSha1,
    atAuthNtlm
};
enum TSmtpConnType : uint8_t { scRegular, scStartTLS, scTLS };
enum TViewSizeFormat : uint8_t {
    sfSizeMm,
    sfSizeCm,
    sfSizeFt,
    sfSizeIn,
    sfAreaMm,
    sfAreaCm,
    sfAreaFt,
    sfAreaIn
};

// Column headings for page sizes, indexed by TViewSizeFormat.
extern const char* const ViewSizeHeadings[8];
// The heading of a format; EConvertError for a value outside the type.
std::string ViewSizeHeading(TViewSizeFormat Format);

// ---------------------------------------------------------------------------
// Records

struct TSmtpParams {
    std::string SmtpServer;
    std::string SmtpFromName;
    std::string SmtpFromAddr;
    TSmtpAuthType SmtpAuthType = atAuthNone;
    TSmtpConnType SmtpConnType = scRegular;
    std::string SmtpUserName;
    std::string SmtpPassword;
};

struct TServiceConfig {
    std::string AccessPassword;
    bool PauseQueuedJobs = false;
    TSmtpParams SmtpParams;
    bool DisplayUnfinishedJobs = false;
    bool IncludePrintersNoJobs = false;
    TViewSizeFormat ViewSizeFormat = sfSizeMm;
    // Host names the intercom answers to besides addresses, localhost and the
    // machine's own names (separated by blanks or commas).
    std::string AllowedHostNames;
    // Where a job's owner is told about their quota ("%u" is the user name,
    // e.g. "%u@example.org"); empty: owners get no notices.
    std::string QuotaMailAddress;
    // The central store: a libpq connection string without a password;
    // empty keeps every job in this service's own database only.
    std::string CentralStore;
    // A file (mode 0600) holding the central store's password; empty: libpq
    // looks in PGPASSFILE or ~/.pgpass.
    std::string CentralPasswordFile;
    // This service's name in the central store and in site views; empty: the
    // machine's host name.
    std::string ServerName;
    // This service's identity in the central store, a UUID made at the first
    // start; never carried by the intercom.
    std::string ServerID;
    // What a user may spend on this service while the central store is away,
    // an amount such as "5.00"; "0" or empty: nothing beyond what is known.
    std::string OfflineLimit;
    // Minutes of shipping lag after which the event log gets a warning.
    uint16_t CentralLagWarning = 10;
    // Paper and environment: sheets of paper per tree, and grams of CO2 per
    // sheet in tenths of a gram (127: 12.7 g).
    uint16_t SheetsPerTree = 8333;
    uint16_t Co2PerSheet = 127;
};

struct TPrinterInfo {
    int32_t PrinterID = 0;
    std::string PrinterName;
    TCosts Costs;
};

// True when any of the seven fields differ (texts compared case-sensitively).
bool SmtpParamsDiffer(const TSmtpParams& A, const TSmtpParams& B);
// Sets all four costs to zero.
void ClearCosts(TCosts& Costs);
// The name without two leading backslashes, when it begins with them.
std::string StripUncPrefix(const std::string& Name);

// ---------------------------------------------------------------------------
// Root object: the polymorphic base of every listed object.

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

// ---------------------------------------------------------------------------
// Locking

// The re-entrant critical section with its lock count; Lock/Unlock always paired.
class TLockable {
public:
    TLockable() = default;
    TLockable(const TLockable&) = delete;
    TLockable& operator=(const TLockable&) = delete;

    void Lock() {
        FCriticalSection.lock();
        ++FLockCount;
    }
    void Unlock() {
        --FLockCount;
        FCriticalSection.unlock();
    }
    // Locks when no other thread holds the lock; true when it did.
    bool TryLock() {
        if (!FCriticalSection.try_lock()) return false;
        ++FLockCount;
        return true;
    }
    // BasicLockable, so std::lock_guard / std::unique_lock work too.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

protected:
    int32_t FLockCount = 0;
    std::recursive_mutex FCriticalSection;
};

// Holds a lockable object's Lock for the guard's lifetime.
template <typename T>
class TLockGuard {
public:
    explicit TLockGuard(T& Object) : FObject(Object) { FObject.Lock(); }
    ~TLockGuard() { FObject.Unlock(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    T& FObject;
};

class TBaseLockableObject : public TObject, public TLockable {};

// ---------------------------------------------------------------------------
// Owning lists

// An owning list of T: removing, clearing or destroying frees the items.
template <typename T>
class TObjectListOf {
public:
    TObjectListOf() = default;
    TObjectListOf(const TObjectListOf&) = delete;
    TObjectListOf& operator=(const TObjectListOf&) = delete;
    virtual ~TObjectListOf() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    T& Items(int Index) const {
        CheckIndex(Index, Count());
        return *FItems[static_cast<size_t>(Index)];
    }
    T& operator[](int Index) const { return Items(Index); }

    // Appends and returns the new item's index. A null item is refused.
    int Add(std::unique_ptr<T> Item) {
        if (!Item) throw EListError("A list cannot hold an empty item");
        FItems.push_back(std::move(Item));
        return Count() - 1;
    }
    // Adds and returns a reference to the new item.
    template <typename U = T, typename... Args>
    U& AddNew(Args&&... Arguments) {
        auto Item = std::make_unique<U>(std::forward<Args>(Arguments)...);
        U& Ref = *Item;
        Add(std::move(Item));
        return Ref;
    }
    void Insert(int Index, std::unique_ptr<T> Item) {
        CheckIndex(Index, Count() + 1);
        if (!Item) throw EListError("A list cannot hold an empty item");
        FItems.insert(FItems.begin() + Index, std::move(Item));
    }
    // Removes and frees the item.
    void Delete(int Index) {
        CheckIndex(Index, Count());
        FItems.erase(FItems.begin() + Index);
    }
    // Removes the item and hands it to the caller.
    std::unique_ptr<T> Extract(int Index) {
        CheckIndex(Index, Count());
        std::unique_ptr<T> Item = std::move(FItems[static_cast<size_t>(Index)]);
        FItems.erase(FItems.begin() + Index);
        return Item;
    }
    void Clear() { FItems.clear(); }
    // Index of the given object, -1 when it is not in the list.
    int IndexOf(const T* Item) const {
        for (size_t I = 0; I < FItems.size(); ++I)
            if (FItems[I].get() == Item) return static_cast<int>(I);
        return -1;
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    static void CheckIndex(int Index, int Count) {
        if (Index < 0 || Index >= Count)
            throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    }
    std::vector<std::unique_ptr<T>> FItems;
};

// An owning list of T with its own re-entrant lock. The lock is destroyed
// before the items (members go before the base).
template <typename T>
class TBaseLockableGenericList : public TObjectListOf<T>, public TLockable {};

// The owning list of root objects with a lock.
class TBaseLockableObjectList : public TBaseLockableGenericList<TObject> {};

// Casts a listed object to the class a list expects, or fails with EInvalidCast.
template <typename To, typename From>
To& CheckedCast(From& Object) {
    To* Result = dynamic_cast<To*>(&Object);
    if (!Result) throw EInvalidCast("Invalid class typecast");
    return *Result;
}

// ---------------------------------------------------------------------------
// Managed definitions

class TGenericManagedItem : public TObject {
public:
    int32_t ItemID() const { return FItemID; }
    void SetItemID(int32_t Value) { FItemID = Value; }
    const std::string& ItemName() const { return FItemName; }
    void SetItemName(const std::string& Value) { FItemName = Value; }

protected:
    int32_t FItemID = 0;
    std::string FItemName;
};

class TAttachedManagedItem : public TGenericManagedItem {
public:
    // -1 (AllPrinters) means all printers.
    int32_t PrinterID() const { return FPrinterID; }
    void SetPrinterID(int32_t Value) { FPrinterID = Value; }

protected:
    int32_t FPrinterID = AllPrinters;
};

// ---------------------------------------------------------------------------
// Printers

class TBasePrinter : public TObject {
public:
    TBasePrinter() = default;
    explicit TBasePrinter(TPrinterInfo Info) : FPrinterInfo(std::move(Info)) {}

    int32_t PrinterID() const { return FPrinterInfo.PrinterID; }
    void SetPrinterID(int32_t Value) { FPrinterInfo.PrinterID = Value; }
    const std::string& PrinterName() const { return FPrinterInfo.PrinterName; }
    void SetPrinterName(const std::string& Value) { FPrinterInfo.PrinterName = Value; }
    const TCosts& Costs() const { return FPrinterInfo.Costs; }
    void SetCosts(const TCosts& Value) { FPrinterInfo.Costs = Value; }
    const TPrinterInfo& PrinterInfo() const { return FPrinterInfo; }

protected:
    TPrinterInfo FPrinterInfo;
};

class TBasePrinterList : public TBaseLockableObjectList {
public:
    // The item as a printer; EInvalidCast when it is of another class.
    TBasePrinter& Items(int Index) const {
        return CheckedCast<TBasePrinter>(TBaseLockableObjectList::Items(Index));
    }
    TBasePrinter& operator[](int Index) const { return Items(Index); }
};

// ---------------------------------------------------------------------------
// Live queue

class TBaseQueueSnapshotItem : public TObject {
public:
    uint32_t JobID() const { return FRecord.JobID; }
    void SetJobID(uint32_t V) { FRecord.JobID = V; }
    const std::string& CompName() const { return FRecord.CompName; }
    void SetCompName(const std::string& V) { FRecord.CompName = V; }
    const std::string& UserName() const { return FRecord.UserName; }
    void SetUserName(const std::string& V) { FRecord.UserName = V; }
    const std::string& DocumentTitle() const { return FRecord.DocumentTitle; }
    void SetDocumentTitle(const std::string& V) { FRecord.DocumentTitle = V; }
    const std::string& Status() const { return FRecord.Status; }
    void SetStatus(const std::string& V) { FRecord.Status = V; }
    uint32_t TotalPages() const { return FRecord.TotalPages; }
    void SetTotalPages(uint32_t V) { FRecord.TotalPages = V; }
    uint32_t PrintedPages() const { return FRecord.PrintedPages; }
    void SetPrintedPages(uint32_t V) { FRecord.PrintedPages = V; }
    TDateTime Submitted() const { return FRecord.Submitted; }
    void SetSubmitted(TDateTime V) { FRecord.Submitted = V; }
    const std::string& DataType() const { return FRecord.DataType; }
    void SetDataType(const std::string& V) { FRecord.DataType = V; }
    uint32_t Position() const { return FRecord.Position; }
    void SetPosition(uint32_t V) { FRecord.Position = V; }
    uint32_t Priority() const { return FRecord.Priority; }
    void SetPriority(uint32_t V) { FRecord.Priority = V; }

    // The record as it travels.
    const TQueueJobRecord& Record() const { return FRecord; }
    void SetRecord(TQueueJobRecord Value) { FRecord = std::move(Value); }

protected:
    TQueueJobRecord FRecord;
};

class TBaseQueueSnapshotList : public TObjectListOf<TBaseQueueSnapshotItem> {};

// ---------------------------------------------------------------------------
// Summable rows: history and grouped usage

class TBaseSummableItem : public TObject {
public:
    bool IsTotal() const { return FIsTotal; }
    void SetIsTotal(bool Value) { FIsTotal = Value; }

protected:
    bool FIsTotal = false;
};

class TBaseSummableList : public TObjectListOf<TBaseSummableItem> {
public:
    // Drops any totals row and appends a fresh one summing the other rows.
    virtual void InsertTotals() = 0;
};

class TBaseHistoryItem : public TBaseSummableItem {
public:
    int32_t ID() const { return FRecord.ID; }
    void SetID(int32_t V) { FRecord.ID = V; }
    const std::string& UserName() const { return FRecord.UserName; }
    void SetUserName(const std::string& V) { FRecord.UserName = V; }
    const std::string& CompName() const { return FRecord.CompName; }
    void SetCompName(const std::string& V) { FRecord.CompName = V; }
    const std::string& DocumentTitle() const { return FRecord.DocumentTitle; }
    void SetDocumentTitle(const std::string& V) { FRecord.DocumentTitle = V; }
    TDateTime PrintDate() const { return FRecord.PrintDate; }
    void SetPrintDate(TDateTime V) { FRecord.PrintDate = V; }
    int32_t PageCount() const { return FRecord.PageCount; }
    void SetPageCount(int32_t V) { FRecord.PageCount = V; }
    int32_t PrinterID() const { return FRecord.PrinterID; }
    void SetPrinterID(int32_t V) { FRecord.PrinterID = V; }
    int32_t Copies() const { return FRecord.Copies; }
    void SetCopies(int32_t V) { FRecord.Copies = V; }
    bool Color() const { return FRecord.Color; }
    void SetColor(bool V) { FRecord.Color = V; }
    bool Duplex() const { return FRecord.Duplex; }
    void SetDuplex(bool V) { FRecord.Duplex = V; }
    int32_t PageWidth() const { return FRecord.PageWidth; }
    void SetPageWidth(int32_t V) { FRecord.PageWidth = V; }
    int32_t PageHeight() const { return FRecord.PageHeight; }
    void SetPageHeight(int32_t V) { FRecord.PageHeight = V; }
    TCurrency Cost() const { return FRecord.Cost; }
    void SetCost(TCurrency V) { FRecord.Cost = V; }

    int32_t TotalPageCount() const { return GetTotalPageCount(); }
    std::string TypeAsString() const { return GetTypeAsString(); }
    std::string SizeAsString() const { return GetSizeAsString(); }

    // Copies times pages.
    virtual int32_t GetTotalPageCount() const;
    // "C" for colour, then "D" for duplex.
    virtual std::string GetTypeAsString() const;
    // The page size in the format ViewSizeFormatProvider returns.
    std::string GetSizeAsString() const;

    // The record as it travels.
    const THistoryRecord& Record() const { return FRecord; }
    void SetRecord(THistoryRecord Value) { FRecord = std::move(Value); }

protected:
    THistoryRecord FRecord;
};

class TBaseTotalHistoryItem : public TBaseHistoryItem {
public:
    void SetTotalPageCount(int32_t V) { FTotalPageCount = V; }
    int32_t ColorCount() const { return FColorCount; }
    void SetColorCount(int32_t V) { FColorCount = V; }
    int32_t DuplexCount() const { return FDuplexCount; }
    void SetDuplexCount(int32_t V) { FDuplexCount = V; }

    int32_t GetTotalPageCount() const override;
    // "C (n) D (m)" of the non-zero counts.
    std::string GetTypeAsString() const override;

protected:
    int32_t FTotalPageCount = 0;
    int32_t FColorCount = 0;
    int32_t FDuplexCount = 0;
};

class TBaseHistoryList : public TBaseSummableList {
public:
    TBaseHistoryItem& Items(int Index) const {
        return CheckedCast<TBaseHistoryItem>(TBaseSummableList::Items(Index));
    }
    TBaseHistoryItem& operator[](int Index) const { return Items(Index); }
    int Add(std::unique_ptr<TBaseHistoryItem> Item) { return TBaseSummableList::Add(std::move(Item)); }
    template <typename U = TBaseHistoryItem, typename... Args>
    U& AddNew(Args&&... Arguments) {
        return TBaseSummableList::AddNew<U>(std::forward<Args>(Arguments)...);
    }
    void Insert(int Index, std::unique_ptr<TBaseHistoryItem> Item) {
        TBaseSummableList::Insert(Index, std::move(Item));
    }

    void InsertTotals() override;
    // Index of the first item with this ID, -1 when there is none.
    int IndexOfID(int32_t Id) const;
};

class TGroupedUsageItem : public TBaseSummableItem {
public:
    const std::string& GroupField() const { return FRecord.GroupField; }
    void SetGroupField(const std::string& V) { FRecord.GroupField = V; }
    int32_t Jobs() const { return FRecord.Jobs; }
    void SetJobs(int32_t V) { FRecord.Jobs = V; }
    int32_t Color() const { return FRecord.Color; }
    void SetColor(int32_t V) { FRecord.Color = V; }
    int32_t Duplex() const { return FRecord.Duplex; }
    void SetDuplex(int32_t V) { FRecord.Duplex = V; }
    int32_t Pages() const { return FRecord.Pages; }
    void SetPages(int32_t V) { FRecord.Pages = V; }
    TCurrency Cost() const { return FRecord.Cost; }
    void SetCost(TCurrency V) { FRecord.Cost = V; }

    // The record as it travels.
    const TUsageRecord& Record() const { return FRecord; }
    void SetRecord(TUsageRecord Value) { FRecord = std::move(Value); }

protected:
    TUsageRecord FRecord;
};

class TGroupedUsageItemList : public TBaseSummableList {
public:
    TGroupedUsageItem& Items(int Index) const {
        return CheckedCast<TGroupedUsageItem>(TBaseSummableList::Items(Index));
    }
    TGroupedUsageItem& operator[](int Index) const { return Items(Index); }
    int Add(std::unique_ptr<TGroupedUsageItem> Item) { return TBaseSummableList::Add(std::move(Item)); }
    template <typename U = TGroupedUsageItem, typename... Args>
    U& AddNew(Args&&... Arguments) {
        return TBaseSummableList::AddNew<U>(std::forward<Args>(Arguments)...);
    }
    void Insert(int Index, std::unique_ptr<TGroupedUsageItem> Item) {
        TBaseSummableList::Insert(Index, std::move(Item));
    }

    void InsertTotals() override;
};

// ---------------------------------------------------------------------------
// The page-size format in force, set by the service's settings or the console's
// active pane. Read without a lock. Asking for a size text while it is empty
// fails with ESeriousError.
using TViewSizeFormatFunc = std::function<TViewSizeFormat()>;
extern TViewSizeFormatFunc ViewSizeFormatProvider;
// The format the provider returns (ESeriousError when none is set).
TViewSizeFormat CurrentViewSizeFormat();
