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
std::string ViewSizeHeading(TViewSizeFormat format);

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

struct TCoreConfig {
    std::string AccessPassword;
    bool PauseQueuedJobs = false;
    TSmtpParams SmtpParams;
    bool DisplayUnfinishedJobs = false;
    bool IncludePrintersNoJobs = false;
    TViewSizeFormat ViewSizeFormat = sfSizeMm;
    // Host names the intercom answers to besides addresses, localhost and the
    // machine's own names (separated by blanks or commas).
    std::string AllowedHostNames;
};

struct TPrinterInfo {
    int32_t PrinterID = 0;
    std::string PrinterName;
    TCosts Costs;
};

// True when any of the seven fields differ (texts compared case-sensitively).
bool SmtpParamsDiffer(const TSmtpParams& a, const TSmtpParams& b);
// Sets all four costs to zero.
void ClearCosts(TCosts& costs);
// The name without two leading backslashes, when it begins with them.
std::string StripUncPrefix(const std::string& name);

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
    explicit TLockGuard(T& object) : FObject(object) { FObject.Lock(); }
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

    T& Items(int index) const {
        CheckIndex(index, Count());
        return *FItems[static_cast<size_t>(index)];
    }
    T& operator[](int index) const { return Items(index); }

    // Appends and returns the new item's index. A null item is refused.
    int Add(std::unique_ptr<T> item) {
        if (!item) throw EListError("A list cannot hold an empty item");
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    // Adds and returns a reference to the new item.
    template <typename U = T, typename... Args>
    U& AddNew(Args&&... args) {
        auto item = std::make_unique<U>(std::forward<Args>(args)...);
        U& ref = *item;
        Add(std::move(item));
        return ref;
    }
    void Insert(int index, std::unique_ptr<T> item) {
        CheckIndex(index, Count() + 1);
        if (!item) throw EListError("A list cannot hold an empty item");
        FItems.insert(FItems.begin() + index, std::move(item));
    }
    // Removes and frees the item.
    void Delete(int index) {
        CheckIndex(index, Count());
        FItems.erase(FItems.begin() + index);
    }
    // Removes the item and hands it to the caller.
    std::unique_ptr<T> Extract(int index) {
        CheckIndex(index, Count());
        std::unique_ptr<T> item = std::move(FItems[static_cast<size_t>(index)]);
        FItems.erase(FItems.begin() + index);
        return item;
    }
    void Clear() { FItems.clear(); }
    // Index of the given object, -1 when it is not in the list.
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item) return static_cast<int>(i);
        return -1;
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    static void CheckIndex(int index, int count) {
        if (index < 0 || index >= count)
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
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
To& CheckedCast(From& object) {
    To* result = dynamic_cast<To*>(&object);
    if (!result) throw EInvalidCast("Invalid class typecast");
    return *result;
}

// ---------------------------------------------------------------------------
// Managed definitions

class TGenericManagedItem : public TObject {
public:
    int32_t ItemID() const { return FItemID; }
    void SetItemID(int32_t value) { FItemID = value; }
    const std::string& ItemName() const { return FItemName; }
    void SetItemName(const std::string& value) { FItemName = value; }

protected:
    int32_t FItemID = 0;
    std::string FItemName;
};

class TAttachedManagedItem : public TGenericManagedItem {
public:
    // -1 (AllPrinters) means all printers.
    int32_t PrinterID() const { return FPrinterID; }
    void SetPrinterID(int32_t value) { FPrinterID = value; }

protected:
    int32_t FPrinterID = AllPrinters;
};

// ---------------------------------------------------------------------------
// Printers

class TBasePrinter : public TObject {
public:
    TBasePrinter() = default;
    explicit TBasePrinter(TPrinterInfo info) : FPrinterInfo(std::move(info)) {}

    int32_t PrinterID() const { return FPrinterInfo.PrinterID; }
    void SetPrinterID(int32_t value) { FPrinterInfo.PrinterID = value; }
    const std::string& PrinterName() const { return FPrinterInfo.PrinterName; }
    void SetPrinterName(const std::string& value) { FPrinterInfo.PrinterName = value; }
    const TCosts& Costs() const { return FPrinterInfo.Costs; }
    void SetCosts(const TCosts& value) { FPrinterInfo.Costs = value; }
    const TPrinterInfo& PrinterInfo() const { return FPrinterInfo; }

protected:
    TPrinterInfo FPrinterInfo;
};

class TBasePrinterList : public TBaseLockableObjectList {
public:
    // The item as a printer; EInvalidCast when it is of another class.
    TBasePrinter& Items(int index) const {
        return CheckedCast<TBasePrinter>(TBaseLockableObjectList::Items(index));
    }
    TBasePrinter& operator[](int index) const { return Items(index); }
};

// ---------------------------------------------------------------------------
// Live queue

class TBaseQueueSnapshotItem : public TObject {
public:
    uint32_t JobID() const { return FRecord.JobID; }
    void SetJobID(uint32_t v) { FRecord.JobID = v; }
    const std::string& CompName() const { return FRecord.CompName; }
    void SetCompName(const std::string& v) { FRecord.CompName = v; }
    const std::string& UserName() const { return FRecord.UserName; }
    void SetUserName(const std::string& v) { FRecord.UserName = v; }
    const std::string& DocumentTitle() const { return FRecord.DocumentTitle; }
    void SetDocumentTitle(const std::string& v) { FRecord.DocumentTitle = v; }
    const std::string& Status() const { return FRecord.Status; }
    void SetStatus(const std::string& v) { FRecord.Status = v; }
    uint32_t TotalPages() const { return FRecord.TotalPages; }
    void SetTotalPages(uint32_t v) { FRecord.TotalPages = v; }
    uint32_t PrintedPages() const { return FRecord.PrintedPages; }
    void SetPrintedPages(uint32_t v) { FRecord.PrintedPages = v; }
    TDateTime Submitted() const { return FRecord.Submitted; }
    void SetSubmitted(TDateTime v) { FRecord.Submitted = v; }
    const std::string& DataType() const { return FRecord.DataType; }
    void SetDataType(const std::string& v) { FRecord.DataType = v; }
    uint32_t Position() const { return FRecord.Position; }
    void SetPosition(uint32_t v) { FRecord.Position = v; }
    uint32_t Priority() const { return FRecord.Priority; }
    void SetPriority(uint32_t v) { FRecord.Priority = v; }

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
    void SetIsTotal(bool value) { FIsTotal = value; }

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
    void SetID(int32_t v) { FRecord.ID = v; }
    const std::string& UserName() const { return FRecord.UserName; }
    void SetUserName(const std::string& v) { FRecord.UserName = v; }
    const std::string& CompName() const { return FRecord.CompName; }
    void SetCompName(const std::string& v) { FRecord.CompName = v; }
    const std::string& DocumentTitle() const { return FRecord.DocumentTitle; }
    void SetDocumentTitle(const std::string& v) { FRecord.DocumentTitle = v; }
    TDateTime PrintDate() const { return FRecord.PrintDate; }
    void SetPrintDate(TDateTime v) { FRecord.PrintDate = v; }
    int32_t PageCount() const { return FRecord.PageCount; }
    void SetPageCount(int32_t v) { FRecord.PageCount = v; }
    int32_t PrinterID() const { return FRecord.PrinterID; }
    void SetPrinterID(int32_t v) { FRecord.PrinterID = v; }
    int32_t Copies() const { return FRecord.Copies; }
    void SetCopies(int32_t v) { FRecord.Copies = v; }
    bool Color() const { return FRecord.Color; }
    void SetColor(bool v) { FRecord.Color = v; }
    bool Duplex() const { return FRecord.Duplex; }
    void SetDuplex(bool v) { FRecord.Duplex = v; }
    int32_t PageWidth() const { return FRecord.PageWidth; }
    void SetPageWidth(int32_t v) { FRecord.PageWidth = v; }
    int32_t PageHeight() const { return FRecord.PageHeight; }
    void SetPageHeight(int32_t v) { FRecord.PageHeight = v; }
    TCurrency Cost() const { return FRecord.Cost; }
    void SetCost(TCurrency v) { FRecord.Cost = v; }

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
    void SetTotalPageCount(int32_t v) { FTotalPageCount = v; }
    int32_t ColorCount() const { return FColorCount; }
    void SetColorCount(int32_t v) { FColorCount = v; }
    int32_t DuplexCount() const { return FDuplexCount; }
    void SetDuplexCount(int32_t v) { FDuplexCount = v; }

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
    TBaseHistoryItem& Items(int index) const {
        return CheckedCast<TBaseHistoryItem>(TBaseSummableList::Items(index));
    }
    TBaseHistoryItem& operator[](int index) const { return Items(index); }
    int Add(std::unique_ptr<TBaseHistoryItem> item) { return TBaseSummableList::Add(std::move(item)); }
    template <typename U = TBaseHistoryItem, typename... Args>
    U& AddNew(Args&&... args) {
        return TBaseSummableList::AddNew<U>(std::forward<Args>(args)...);
    }
    void Insert(int index, std::unique_ptr<TBaseHistoryItem> item) {
        TBaseSummableList::Insert(index, std::move(item));
    }

    void InsertTotals() override;
    // Index of the first item with this ID, -1 when there is none.
    int IndexOfID(int32_t id) const;
};

class TGroupedUsageItem : public TBaseSummableItem {
public:
    const std::string& GroupField() const { return FRecord.GroupField; }
    void SetGroupField(const std::string& v) { FRecord.GroupField = v; }
    int32_t Jobs() const { return FRecord.Jobs; }
    void SetJobs(int32_t v) { FRecord.Jobs = v; }
    int32_t Color() const { return FRecord.Color; }
    void SetColor(int32_t v) { FRecord.Color = v; }
    int32_t Duplex() const { return FRecord.Duplex; }
    void SetDuplex(int32_t v) { FRecord.Duplex = v; }
    int32_t Pages() const { return FRecord.Pages; }
    void SetPages(int32_t v) { FRecord.Pages = v; }
    TCurrency Cost() const { return FRecord.Cost; }
    void SetCost(TCurrency v) { FRecord.Cost = v; }

    // The record as it travels.
    const TUsageRecord& Record() const { return FRecord; }
    void SetRecord(TUsageRecord Value) { FRecord = std::move(Value); }

protected:
    TUsageRecord FRecord;
};

class TGroupedUsageItemList : public TBaseSummableList {
public:
    TGroupedUsageItem& Items(int index) const {
        return CheckedCast<TGroupedUsageItem>(TBaseSummableList::Items(index));
    }
    TGroupedUsageItem& operator[](int index) const { return Items(index); }
    int Add(std::unique_ptr<TGroupedUsageItem> item) { return TBaseSummableList::Add(std::move(item)); }
    template <typename U = TGroupedUsageItem, typename... Args>
    U& AddNew(Args&&... args) {
        return TBaseSummableList::AddNew<U>(std::forward<Args>(args)...);
    }
    void Insert(int index, std::unique_ptr<TGroupedUsageItem> item) {
        TBaseSummableList::Insert(index, std::move(item));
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
