#include "JobRecorder.h"

#include <cmath>

#include "DNSResolver.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "SQLiteDB.h"

TDataCacheItem& TDataCache::Find(uint32_t jobID) {
    for (auto& item : FItems)
        if (item->JobID == jobID) return *item;
    auto item = std::make_unique<TDataCacheItem>();
    item->JobID = jobID;
    FItems.push_back(std::move(item));
    return *FItems.back();
}

TPaperSizes MakePaperSizes(const std::vector<uint16_t>& codes, const std::vector<TPaperSize>& sizes) {
    TPaperSizes result;
    if (codes.empty() || codes.size() != sizes.size()) return result;
    for (size_t i = 0; i < codes.size(); ++i) result.emplace(codes[i], sizes[i]);
    return result;
}

int32_t TenthsToMillimetres(int32_t tenths) { return static_cast<int32_t>(std::nearbyint(tenths / 10.0)); }

void ApplyJobEntry(TDataCacheItem& item, const TNotifyEntry& entry, const TPaperSizes& paperSizes) {
    switch (entry.Field) {
        case JOB_NOTIFY_FIELD_MACHINE_NAME:
            item.CompName = StripUncPrefix(entry.String.value_or(std::string()));
            item.ChangedFields.insert(jfCompName);
            break;
        case JOB_NOTIFY_FIELD_USER_NAME:
            item.UserName = entry.String.value_or(std::string());
            item.ChangedFields.insert(jfUserName);
            break;
        case JOB_NOTIFY_FIELD_DOCUMENT:
            item.DocumentName = entry.String.value_or(std::string());
            item.ChangedFields.insert(jfDocumentName);
            break;
        case JOB_NOTIFY_FIELD_TOTAL_PAGES:
            item.TotalPages = entry.Number;
            item.ChangedFields.insert(jfPageTotal);
            break;
        case JOB_NOTIFY_FIELD_PAGES_PRINTED:
            item.PagesPrinted = entry.Number;
            item.ChangedFields.insert(jfPageCount);
            break;
        case JOB_NOTIFY_FIELD_SUBMITTED:
            // Identifies the job's row; not a column of its own.
            if (entry.Number != 0) item.Created = static_cast<std::time_t>(entry.Number);
            break;
        case JOB_NOTIFY_FIELD_DEVMODE: {
            if (!entry.DevMode) break;
            const TDevMode& dm = *entry.DevMode;
            if (dm.Fields & DM_COPIES) {
                item.Copies = dm.Copies;
                item.ChangedFields.insert(jfCopies);
            }
            if (dm.Fields & DM_DUPLEX) {
                item.Duplex = dm.Duplex == DMDUP_VERTICAL || dm.Duplex == DMDUP_HORIZONTAL;
                item.ChangedFields.insert(jfDuplex);
            }
            if (dm.Fields & DM_COLOR) {
                item.Color = dm.Color == DMCOLOR_COLOR;
                item.ChangedFields.insert(jfColor);
            }
            if (dm.Fields & DM_PAPERSIZE) {
                auto it = paperSizes.find(static_cast<uint16_t>(dm.PaperSize));
                if (it != paperSizes.end()) {
                    item.PageWidth = TenthsToMillimetres(it->second.Width);
                    item.PageHeight = TenthsToMillimetres(it->second.Height);
                } else {
                    item.PageWidth = 0;
                    item.PageHeight = 0;
                }
                item.ChangedFields.insert(jfPageSize);
            }
            if ((dm.Fields & DM_PAPERWIDTH) && (dm.Fields & DM_PAPERLENGTH)) {
                item.PageWidth = TenthsToMillimetres(dm.PaperWidth);
                item.PageHeight = TenthsToMillimetres(dm.PaperLength);
                item.ChangedFields.insert(jfPageSize);
            }
            break;
        }
        default:
            break;
    }
}

std::string BuildJobUpdate(const TDataCacheItem& item) {
    std::string sql = "UPDATE JOB SET";
    for (TJobField field : item.ChangedFields) {
        switch (field) {
            case jfUserName:
                sql += "\nUSER_NAME = ?,";
                break;
            case jfCompName:
                sql += "\nCOMPUTER_NAME = ?,";
                break;
            case jfDocumentName:
                sql += "\nDOCUMENT_NAME = ?,";
                break;
            case jfPageCount:
                sql += "\nPAGE_COUNT = ?,";
                break;
            case jfPageTotal:
                sql += "\nPAGE_TOTAL = ?,";
                break;
            case jfColor:
                sql += "\nJOB_COLOR = ?,";
                break;
            case jfPageSize:
                sql += "\nPAGE_WIDTH = ?,\nPAGE_HEIGHT = ?,";
                break;
            case jfCopies:
                sql += "\nPAGE_COPIES = ?,";
                break;
            case jfDuplex:
                sql += "\nJOB_DUPLEX = ?,";
                break;
        }
    }
    if (!sql.empty() && sql.back() == ',') sql.pop_back();
    // The row is bound, not written: one text per set of changed columns, so
    // that the connection keeps each statement compiled.
    sql += "\nWHERE ROWID = ?";
    return sql;
}

std::string BuildJobLookup(bool recentOnly) {
    std::string sql = "SELECT ROWID FROM JOB\nWHERE PRINTER_ID = ? AND JOB_ID = ?";
    if (recentOnly) sql += "\nAND DOCUMENT_DATE > \ndatetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes')";
    sql += "\nORDER BY ID DESC LIMIT 1";
    return sql;
}

bool LookupRecentOnly(const TDataCacheItem& item) {
    const auto& f = item.ChangedFields;
    const bool pages = f.count(jfPageCount) || f.count(jfPageTotal);
    const bool names = f.count(jfUserName) || f.count(jfCompName);
    return !(pages && !names);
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
bool RowHoldsItem(TSQLiteDBEx& db, const TDataCacheItem& item) {
    auto sameText = [&](int column, const std::string& value) {
        return !db.GetFieldIsNull(column) && db.GetFieldAsString(column) == value;
    };
    auto sameInt = [&](int column, int64_t value) {
        return !db.GetFieldIsNull(column) && db.GetFieldAsInt64(column) == value;
    };
    for (TJobField field : item.ChangedFields) {
        bool same = true;
        switch (field) {
            case jfUserName:
                same = sameText(1, item.UserName);
                break;
            case jfCompName:
                same = sameText(2, item.CompName);
                break;
            case jfDocumentName:
                same = sameText(3, item.DocumentName);
                break;
            case jfPageCount:
                same = sameInt(4, item.PagesPrinted);
                break;
            case jfPageTotal:
                same = sameInt(5, item.TotalPages);
                break;
            case jfColor:
                same = sameInt(6, item.Color ? 1 : 0);
                break;
            case jfPageSize:
                same = sameInt(7, item.PageWidth) && sameInt(8, item.PageHeight);
                break;
            case jfCopies:
                same = sameInt(9, item.Copies);
                break;
            case jfDuplex:
                same = sameInt(10, item.Duplex ? 1 : 0);
                break;
        }
        if (!same) return false;
    }
    return true;
}

}  // namespace

TJobRecorder::TJobRecorder(TPrinterInfo& record, TSQLiteDBEx& database, ISpoolerPrinter& printer,
                           const TPaperSizes& paperSizes, TDNSResolver* resolver)
    : FRecord(record), FDatabase(database), FPrinter(printer), FPaperSizes(paperSizes), FResolver(resolver) {}

void TJobRecorder::RenameCheck(const TNotifyEntry& entry) {
    if (entry.Field != PRINTER_NOTIFY_FIELD_PRINTER_NAME || !entry.String || entry.String->empty() ||
        *entry.String == FRecord.PrinterName)
        return;
    const std::string newName = *entry.String;
    {
        TLockGuard<TSQLiteDBEx> lock(FDatabase);
        FDatabase.OpenQuery("UPDATE PRINTER SET PRINTER_NAME = ? WHERE ID = ?");
        FDatabase.SetParamAsString(1, newName);
        FDatabase.SetParamAsInt(2, FRecord.PrinterID);
        FDatabase.Exec();
        FDatabase.FreeQuery();
    }
    if (Logger) Logger->LogInfoFmt("Printer '%s' was renamed to '%s'", FRecord.PrinterName, newName);
    FRecord.PrinterName = newName;
    if (OnRenamed) OnRenamed(newName);
}

void TJobRecorder::PauseRule(const TNotifyEntry& entry) {
    if (entry.Field != JOB_NOTIFY_FIELD_STATUS || entry.Number != JOB_STATUS_SPOOLING) return;
    try {
        FPrinter.SetJob(entry.Id, JOB_CONTROL_PAUSE);
    } catch (const ESpoolerError& e) {
        if (Logger)
            Logger->LogWarningFmt("Failed to suspend job created on %s: %s", FRecord.PrinterName, e.Text());
    }
}

const std::string& TJobRecorder::UpdateText(const TDataCacheItem& item) {
    auto found = FUpdateTexts.find(item.ChangedFields.Bits());
    if (found == FUpdateTexts.end())
        found = FUpdateTexts.emplace(item.ChangedFields.Bits(), BuildJobUpdate(item)).first;
    return found->second;
}

int64_t TJobRecorder::FindOrCreateRow(const TDataCacheItem& item, bool& unchanged) {
    // The texts are made once; the connection keeps their statements compiled.
    static const std::string lookupByCreation = BuildJobLookupByCreation();
    static const std::string lookupRecent = BuildJobLookup(true);
    static const std::string lookupAny = BuildJobLookup(false);
    unchanged = false;
    if (item.Created) {
        FDatabase.OpenKeptQuery(lookupByCreation);
        FDatabase.SetParamAsInt(1, FRecord.PrinterID);
        FDatabase.SetParamAsInt64(2, item.JobID);
        FDatabase.SetParamAsInt64(3, *item.Created);
    } else {
        FDatabase.OpenKeptQuery(LookupRecentOnly(item) ? lookupRecent : lookupAny);
        FDatabase.SetParamAsInt(1, FRecord.PrinterID);
        FDatabase.SetParamAsInt64(2, item.JobID);
    }
    if (FDatabase.Next()) {
        const int64_t rowID = FDatabase.GetFieldAsInt64(0);
        unchanged = item.Created && RowHoldsItem(FDatabase, item);
        FDatabase.FreeQuery();
        return rowID;
    }
    FDatabase.FreeQuery();
    static const std::string insertDated =
        "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (?, ?, datetime(?, 'unixepoch', "
        "'localtime'))";
    static const std::string insert = "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)";
    if (item.Created) {
        // Dated by its creation: a job printed while the service was stopped
        // counts on the day it was printed.
        FDatabase.OpenKeptQuery(insertDated);
        FDatabase.SetParamAsInt64(3, *item.Created);
    } else {
        FDatabase.OpenKeptQuery(insert);
    }
    FDatabase.SetParamAsInt(1, FRecord.PrinterID);
    FDatabase.SetParamAsInt64(2, item.JobID);
    FDatabase.Exec();
    FDatabase.FreeQuery();
    return FDatabase.LastInsertRowId();
}

void TJobRecorder::WriteItem(const TDataCacheItem& item) {
    bool unchanged = false;
    const int64_t rowID = FindOrCreateRow(item, unchanged);
    // A report of what the row already holds (a job read again after a
    // restart) is no news: no update, no alert.
    if (unchanged) return;
    FDatabase.OpenKeptQuery(UpdateText(item));
    // The item outlives the statement: its texts are bound without a copy.
    int index = 1;
    for (TJobField field : item.ChangedFields) {
        switch (field) {
            case jfUserName:
                FDatabase.SetParamAsStringRef(index++, item.UserName);
                break;
            case jfCompName:
                FDatabase.SetParamAsStringRef(index++, item.CompName);
                break;
            case jfDocumentName:
                FDatabase.SetParamAsStringRef(index++, item.DocumentName);
                break;
            case jfPageCount:
                FDatabase.SetParamAsInt64(index++, item.PagesPrinted);
                break;
            case jfPageTotal:
                FDatabase.SetParamAsInt64(index++, item.TotalPages);
                break;
            case jfColor:
                FDatabase.SetParamAsBool(index++, item.Color);
                break;
            case jfPageSize:
                FDatabase.SetParamAsInt(index++, item.PageWidth);
                FDatabase.SetParamAsInt(index++, item.PageHeight);
                break;
            case jfCopies:
                FDatabase.SetParamAsInt(index++, item.Copies);
                break;
            case jfDuplex:
                FDatabase.SetParamAsBool(index++, item.Duplex);
                break;
        }
    }
    FDatabase.SetParamAsInt64(index, rowID);
    FDatabase.Exec();
    FDatabase.FreeQuery();
    if (OnJobUpdated) OnJobUpdated(FPrinter, FRecord, rowID);
    if (FResolver && item.ChangedFields.count(jfCompName)) FResolver->Resolve(item.CompName, rowID);
}

void TJobRecorder::ProcessBatch(const TNotifyBatch& batch) {
    if (batch.Entries.empty()) return;
    TDataCache cache;
    Fold(batch, cache);
    WriteJobs(cache);
}

void TJobRecorder::Fold(const TNotifyBatch& batch, TDataCache& cache) {
    for (const TNotifyEntry& entry : batch.Entries) {
        if (entry.Type == PRINTER_NOTIFY_TYPE) {
            RenameCheck(entry);
        } else if (entry.Type == JOB_NOTIFY_TYPE) {
            ApplyJobEntry(cache.Find(entry.Id), entry, FPaperSizes);
            if (PauseQueuedJobs && PauseQueuedJobs()) PauseRule(entry);
        }
    }
}

void TJobRecorder::WriteJobs(const TDataCache& cache) {
    bool anything = false;
    for (const auto& item : cache.Items()) anything = anything || !item->ChangedFields.empty();
    if (!anything) return;
    TLockGuard<TSQLiteDBEx> lock(FDatabase);
    try {
        FDatabase.BeginWriteTrans();
    } catch (const ESQLiteException& e) {
        if (FDatabase.LastErrorWasBusy()) throw ESQLiteBusy(e.what());
        throw;
    }
    try {
        for (const auto& item : cache.Items()) {
            if (item->ChangedFields.empty()) continue;
            WriteItem(*item);
        }
        FDatabase.CommitTrans();
    } catch (const ESQLiteException& e) {
        const bool busy = FDatabase.LastErrorWasBusy();
        const std::string message = e.what();
        RollBack();
        if (busy) throw ESQLiteBusy(message);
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
