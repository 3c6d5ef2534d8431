#include "JobRecorder.h"

#include <cmath>

#include "DNSResolver.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "SQLiteDB.h"

TDataCacheItem& TDataCache::Find(uint32_t JobID) {
    for (auto& Item : FItems)
        if (Item->JobID == JobID) return *Item;
    auto Item = std::make_unique<TDataCacheItem>();
    Item->JobID = JobID;
    FItems.push_back(std::move(Item));
    return *FItems.back();
}

TPaperSizes MakePaperSizes(const std::vector<uint16_t>& Codes, const std::vector<TPaperSize>& Sizes) {
    TPaperSizes Result;
    if (Codes.empty() || Codes.size() != Sizes.size()) return Result;
    for (size_t I = 0; I < Codes.size(); ++I) Result.emplace(Codes[I], Sizes[I]);
    return Result;
}

int32_t TenthsToMillimetres(int32_t Tenths) { return static_cast<int32_t>(std::nearbyint(Tenths / 10.0)); }

void ApplyJobEntry(TDataCacheItem& Item, const TNotifyEntry& Entry, const TPaperSizes& PaperSizes) {
    switch (Entry.Field) {
        case JOB_NOTIFY_FIELD_MACHINE_NAME:
            Item.CompName = StripUncPrefix(Entry.String.value_or(std::string()));
            Item.ChangedFields.insert(jfCompName);
            break;
        case JOB_NOTIFY_FIELD_USER_NAME:
            Item.UserName = Entry.String.value_or(std::string());
            Item.ChangedFields.insert(jfUserName);
            break;
        case JOB_NOTIFY_FIELD_DOCUMENT:
            Item.DocumentName = Entry.String.value_or(std::string());
            Item.ChangedFields.insert(jfDocumentName);
            break;
        case JOB_NOTIFY_FIELD_TOTAL_PAGES:
            Item.TotalPages = Entry.Number;
            Item.ChangedFields.insert(jfPageTotal);
            break;
        case JOB_NOTIFY_FIELD_PAGES_PRINTED:
            Item.PagesPrinted = Entry.Number;
            Item.ChangedFields.insert(jfPageCount);
            break;
        case JOB_NOTIFY_FIELD_SUBMITTED:
            // Identifies the job's row; not a column of its own.
            if (Entry.Number != 0) Item.Created = static_cast<std::time_t>(Entry.Number);
            break;
        case JOB_NOTIFY_FIELD_DEVMODE: {
            if (!Entry.DevMode) break;
            const TDevMode& Dm = *Entry.DevMode;
            if (Dm.Fields & DM_COPIES) {
                Item.Copies = Dm.Copies;
                Item.ChangedFields.insert(jfCopies);
            }
            if (Dm.Fields & DM_DUPLEX) {
                Item.Duplex = Dm.Duplex == DMDUP_VERTICAL || Dm.Duplex == DMDUP_HORIZONTAL;
                Item.ChangedFields.insert(jfDuplex);
            }
            if (Dm.Fields & DM_COLOR) {
                Item.Color = Dm.Color == DMCOLOR_COLOR;
                Item.ChangedFields.insert(jfColor);
            }
            if (Dm.Fields & DM_PAPERSIZE) {
                auto It = PaperSizes.find(static_cast<uint16_t>(Dm.PaperSize));
                if (It != PaperSizes.end()) {
                    Item.PageWidth = TenthsToMillimetres(It->second.Width);
                    Item.PageHeight = TenthsToMillimetres(It->second.Height);
                } else {
                    Item.PageWidth = 0;
                    Item.PageHeight = 0;
                }
                Item.ChangedFields.insert(jfPageSize);
            }
            if ((Dm.Fields & DM_PAPERWIDTH) && (Dm.Fields & DM_PAPERLENGTH)) {
                Item.PageWidth = TenthsToMillimetres(Dm.PaperWidth);
                Item.PageHeight = TenthsToMillimetres(Dm.PaperLength);
                Item.ChangedFields.insert(jfPageSize);
            }
            break;
        }
        default:
            break;
    }
}

std::string BuildJobUpdate(const TDataCacheItem& Item) {
    std::string Sql = "UPDATE JOB SET";
    for (TJobField Field : Item.ChangedFields) {
        switch (Field) {
            case jfUserName:
                Sql += "\nUSER_NAME = ?,";
                break;
            case jfCompName:
                Sql += "\nCOMPUTER_NAME = ?,";
                break;
            case jfDocumentName:
                Sql += "\nDOCUMENT_NAME = ?,";
                break;
            case jfPageCount:
                Sql += "\nPAGE_COUNT = ?,";
                break;
            case jfPageTotal:
                Sql += "\nPAGE_TOTAL = ?,";
                break;
            case jfColor:
                Sql += "\nJOB_COLOR = ?,";
                break;
            case jfPageSize:
                Sql += "\nPAGE_WIDTH = ?,\nPAGE_HEIGHT = ?,";
                break;
            case jfCopies:
                Sql += "\nPAGE_COPIES = ?,";
                break;
            case jfDuplex:
                Sql += "\nJOB_DUPLEX = ?,";
                break;
        }
    }
    if (!Sql.empty() && Sql.back() == ',') Sql.pop_back();
    // The row is bound, not written: one text per set of changed columns, so
    // that the connection keeps each statement compiled.
    Sql += "\nWHERE ROWID = ?";
    return Sql;
}

std::string BuildJobLookup(bool RecentOnly) {
    std::string Sql = "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?";
    if (RecentOnly) Sql += "\nAND DOCUMENT_DATE > \ndatetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes')";
    Sql += "\nORDER BY ID DESC LIMIT 1";
    return Sql;
}

bool LookupRecentOnly(const TDataCacheItem& Item) {
    const auto& F = Item.ChangedFields;
    const bool Pages = F.count(jfPageCount) || F.count(jfPageTotal);
    const bool Names = F.count(jfUserName) || F.count(jfCompName);
    return !(Pages && !Names);
}

std::string BuildJobLookupByCreation() {
    // The row carries the creation time as its date; rows written before
    // that was known carry the moment they were first seen, a little later.
    // A row dated before the creation is an older job with the same number
    // (the spooler numbers from 1 again after losing its job files).
    return "SELECT ROWID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, PAGE_TOTAL, JOB_COLOR,\n"
           "PAGE_WIDTH, PAGE_HEIGHT, PAGE_COPIES, JOB_DUPLEX FROM JOB\n"
           "WHERE PRINTER_ID = ?1 AND JOB_ID = ?2\n"
           "AND DOCUMENT_DATE BETWEEN datetime(?3, 'unixepoch', 'localtime')\n"
           "AND datetime(?3, 'unixepoch', 'localtime', '+1 minutes')\n"
           "ORDER BY ID DESC LIMIT 1";
}

namespace {

// Whether the row just read by BuildJobLookupByCreation already holds every
// changed value of the item.
bool RowHoldsItem(TSQLiteDBEx& Db, const TDataCacheItem& Item) {
    auto SameText = [&](int Column, const std::string& Value) {
        return !Db.GetFieldIsNull(Column) && Db.GetFieldAsString(Column) == Value;
    };
    auto SameInt = [&](int Column, int64_t Value) {
        return !Db.GetFieldIsNull(Column) && Db.GetFieldAsInt64(Column) == Value;
    };
    for (TJobField Field : Item.ChangedFields) {
        bool Same = true;
        switch (Field) {
            case jfUserName:
                Same = SameText(1, Item.UserName);
                break;
            case jfCompName:
                Same = SameText(2, Item.CompName);
                break;
            case jfDocumentName:
                Same = SameText(3, Item.DocumentName);
                break;
            case jfPageCount:
                Same = SameInt(4, Item.PagesPrinted);
                break;
            case jfPageTotal:
                Same = SameInt(5, Item.TotalPages);
                break;
            case jfColor:
                Same = SameInt(6, Item.Color ? 1 : 0);
                break;
            case jfPageSize:
                Same = SameInt(7, Item.PageWidth) && SameInt(8, Item.PageHeight);
                break;
            case jfCopies:
                Same = SameInt(9, Item.Copies);
                break;
            case jfDuplex:
                Same = SameInt(10, Item.Duplex ? 1 : 0);
                break;
        }
        if (!Same) return false;
    }
    return true;
}

}  // namespace

TJobRecorder::TJobRecorder(TPrinterInfo& Record, TSQLiteDBEx& Database, ISpoolerPrinter& Printer,
                           const TPaperSizes& PaperSizes, TDNSResolver* Resolver)
    : FRecord(Record), FDatabase(Database), FPrinter(Printer), FPaperSizes(PaperSizes), FResolver(Resolver) {}

void TJobRecorder::RenameCheck(const TNotifyEntry& Entry) {
    if (Entry.Field != PRINTER_NOTIFY_FIELD_PRINTER_NAME || !Entry.String || Entry.String->empty() ||
        *Entry.String == FRecord.PrinterName)
        return;
    const std::string NewName = *Entry.String;
    {
        TLockGuard<TSQLiteDBEx> Lock(FDatabase);
        FDatabase.OpenQuery("UPDATE PRINTER SET PRINTER_NAME = ? WHERE ID = ?");
        FDatabase.SetParamAsString(1, NewName);
        FDatabase.SetParamAsInt(2, FRecord.PrinterID);
        FDatabase.Exec();
        FDatabase.FreeQuery();
    }
    if (Logger) Logger->LogInfoFmt("Printer '%s' was renamed to '%s'", FRecord.PrinterName, NewName);
    FRecord.PrinterName = NewName;
    if (OnRenamed) OnRenamed(NewName);
}

void TJobRecorder::PauseRule(const TNotifyEntry& Entry) {
    if (Entry.Field != JOB_NOTIFY_FIELD_STATUS || Entry.Number != JOB_STATUS_SPOOLING) return;
    try {
        FPrinter.SetJob(Entry.Id, JOB_CONTROL_PAUSE);
    } catch (const ESpoolerError& E) {
        if (Logger)
            Logger->LogWarningFmt("Failed to suspend job created on %s: %s", FRecord.PrinterName, E.Text());
    }
}

const std::string& TJobRecorder::UpdateText(const TDataCacheItem& Item) {
    auto Found = FUpdateTexts.find(Item.ChangedFields.Bits());
    if (Found == FUpdateTexts.end())
        Found = FUpdateTexts.emplace(Item.ChangedFields.Bits(), BuildJobUpdate(Item)).first;
    return Found->second;
}

int64_t TJobRecorder::FindOrCreateRow(const TDataCacheItem& Item, bool& Unchanged) {
    // The texts are made once; the connection keeps their statements compiled.
    static const std::string LookupByCreation = BuildJobLookupByCreation();
    static const std::string LookupRecent = BuildJobLookup(true);
    static const std::string LookupAny = BuildJobLookup(false);
    Unchanged = false;
    if (Item.Created) {
        FDatabase.OpenKeptQuery(LookupByCreation);
        FDatabase.SetParamAsInt(1, FRecord.PrinterID);
        FDatabase.SetParamAsInt64(2, Item.JobID);
        FDatabase.SetParamAsInt64(3, *Item.Created);
    } else {
        FDatabase.OpenKeptQuery(LookupRecentOnly(Item) ? LookupRecent : LookupAny);
        FDatabase.SetParamAsInt(1, FRecord.PrinterID);
        FDatabase.SetParamAsInt64(2, Item.JobID);
    }
    if (FDatabase.Next()) {
        const int64_t RowID = FDatabase.GetFieldAsInt64(0);
        Unchanged = Item.Created && RowHoldsItem(FDatabase, Item);
        FDatabase.FreeQuery();
        return RowID;
    }
    FDatabase.FreeQuery();
    static const std::string InsertDated =
        "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (?, ?, datetime(?, 'unixepoch', "
        "'localtime'))";
    static const std::string Insert = "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)";
    if (Item.Created) {
        // Dated by its creation: a job printed while the service was stopped
        // counts on the day it was printed.
        FDatabase.OpenKeptQuery(InsertDated);
        FDatabase.SetParamAsInt64(3, *Item.Created);
    } else {
        FDatabase.OpenKeptQuery(Insert);
    }
    FDatabase.SetParamAsInt(1, FRecord.PrinterID);
    FDatabase.SetParamAsInt64(2, Item.JobID);
    FDatabase.Exec();
    FDatabase.FreeQuery();
    return FDatabase.LastInsertRowId();
}

void TJobRecorder::WriteItem(const TDataCacheItem& Item) {
    bool Unchanged = false;
    const int64_t RowID = FindOrCreateRow(Item, Unchanged);
    // A report of what the row already holds (a job read again after a
    // restart) is no news: no update, no alert.
    if (Unchanged) return;
    FDatabase.OpenKeptQuery(UpdateText(Item));
    // The item outlives the statement: its texts are bound without a copy.
    int Index = 1;
    for (TJobField Field : Item.ChangedFields) {
        switch (Field) {
            case jfUserName:
                FDatabase.SetParamAsStringRef(Index++, Item.UserName);
                break;
            case jfCompName:
                FDatabase.SetParamAsStringRef(Index++, Item.CompName);
                break;
            case jfDocumentName:
                FDatabase.SetParamAsStringRef(Index++, Item.DocumentName);
                break;
            case jfPageCount:
                FDatabase.SetParamAsInt64(Index++, Item.PagesPrinted);
                break;
            case jfPageTotal:
                FDatabase.SetParamAsInt64(Index++, Item.TotalPages);
                break;
            case jfColor:
                FDatabase.SetParamAsBool(Index++, Item.Color);
                break;
            case jfPageSize:
                FDatabase.SetParamAsInt(Index++, Item.PageWidth);
                FDatabase.SetParamAsInt(Index++, Item.PageHeight);
                break;
            case jfCopies:
                FDatabase.SetParamAsInt(Index++, Item.Copies);
                break;
            case jfDuplex:
                FDatabase.SetParamAsBool(Index++, Item.Duplex);
                break;
        }
    }
    FDatabase.SetParamAsInt64(Index, RowID);
    FDatabase.Exec();
    FDatabase.FreeQuery();
    if (OnJobUpdated) OnJobUpdated(FPrinter, FRecord, RowID);
    if (FResolver && Item.ChangedFields.count(jfCompName)) FResolver->Resolve(Item.CompName, RowID);
}

void TJobRecorder::ProcessBatch(const TNotifyBatch& Batch) {
    if (Batch.Entries.empty()) return;
    TDataCache Cache;
    Fold(Batch, Cache);
    WriteJobs(Cache);
}

void TJobRecorder::Fold(const TNotifyBatch& Batch, TDataCache& Cache) {
    for (const TNotifyEntry& Entry : Batch.Entries) {
        if (Entry.Type == PRINTER_NOTIFY_TYPE) {
            RenameCheck(Entry);
        } else if (Entry.Type == JOB_NOTIFY_TYPE) {
            ApplyJobEntry(Cache.Find(Entry.Id), Entry, FPaperSizes);
            if (PauseQueuedJobs && PauseQueuedJobs()) PauseRule(Entry);
        }
    }
}

void TJobRecorder::WriteJobs(const TDataCache& Cache) {
    bool Anything = false;
    for (const auto& Item : Cache.Items()) Anything = Anything || !Item->ChangedFields.empty();
    if (!Anything) return;
    TLockGuard<TSQLiteDBEx> Lock(FDatabase);
    try {
        FDatabase.BeginWriteTrans();
    } catch (const ESQLiteException& E) {
        if (FDatabase.LastErrorWasBusy()) throw ESQLiteBusy(E.what());
        throw;
    }
    try {
        for (const auto& Item : Cache.Items()) {
            if (Item->ChangedFields.empty()) continue;
            WriteItem(*Item);
        }
        FDatabase.CommitTrans();
    } catch (const ESQLiteException& E) {
        const bool Busy = FDatabase.LastErrorWasBusy();
        const std::string Message = E.what();
        RollBack();
        if (Busy) throw ESQLiteBusy(Message);
        throw;
    } catch (...) {
        RollBack();
        throw;
    }
}

void TJobRecorder::RollBack() noexcept {
    try {
        FDatabase.RollbackTrans();
    } catch (...) {
        // The original failure is what counts.
    }
}
