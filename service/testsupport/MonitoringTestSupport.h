#pragma once
// Shared helpers of the monitoring tests: a scratch database, waiting for a
// condition with a deadline, reading JOB rows, small PDF documents.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../common/tests/CommonSamplePdf.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "Logger.h"
#include "ProcessObjects.h"

namespace montest {

inline std::filesystem::path ScratchDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quorvel-mon-" + name + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Polls the condition every 10 ms until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

struct TJobRow {
    int64_t RowID = 0;
    std::string UserName, CompName, DocumentName;
    bool UserNull = true, CompNull = true, DocNull = true;
    int64_t PageCount = -1, PageTotal = -1, Copies = -1, Width = -1, Height = -1;
    int Color = -1, Duplex = -1;  // -1: null
    int64_t JobID = 0;
    int32_t PrinterID = 0;
    double Cost = 0;
    std::string DocumentDate;
};

inline std::vector<TJobRow> ReadJobs(TSQLiteDBEx& db, const std::string& where = std::string()) {
    std::vector<TJobRow> rows;
    TLockGuard<TSQLiteDBEx> lock(db);
    db.OpenQuery(
        "SELECT ROWID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES, "
        "PAGE_WIDTH, PAGE_HEIGHT, JOB_COLOR, JOB_DUPLEX, JOB_ID, PRINTER_ID, JOB_COST, DOCUMENT_DATE "
        "FROM JOB " +
        where + " ORDER BY ID");
    auto intOr = [&](int i) { return db.GetFieldIsNull(i) ? int64_t(-1) : db.GetFieldAsInt64(i); };
    while (db.Next()) {
        TJobRow r;
        r.RowID = db.GetFieldAsInt64(0);
        r.UserNull = db.GetFieldIsNull(1);
        r.UserName = db.GetFieldAsString(1);
        r.CompNull = db.GetFieldIsNull(2);
        r.CompName = db.GetFieldAsString(2);
        r.DocNull = db.GetFieldIsNull(3);
        r.DocumentName = db.GetFieldAsString(3);
        r.PageCount = intOr(4);
        r.PageTotal = intOr(5);
        r.Copies = intOr(6);
        r.Width = intOr(7);
        r.Height = intOr(8);
        r.Color = static_cast<int>(intOr(9));
        r.Duplex = static_cast<int>(intOr(10));
        r.JobID = db.GetFieldAsInt64(11);
        r.PrinterID = db.GetFieldAsInt(12);
        r.Cost = db.GetFieldAsDouble(13);
        r.DocumentDate = db.GetFieldAsString(14);
        rows.push_back(r);
    }
    db.FreeQuery();
    return rows;
}

inline void Exec(TSQLiteDBEx& db, const std::string& sql) {
    TLockGuard<TSQLiteDBEx> lock(db);
    db.ExecSQL(sql);
}

inline int64_t Count(TSQLiteDBEx& db, const std::string& sql) {
    TLockGuard<TSQLiteDBEx> lock(db);
    db.OpenQuery(sql);
    int64_t n = db.Next() ? db.GetFieldAsInt64(0) : -1;
    db.FreeQuery();
    return n;
}

// The texts of the logged events of one type, oldest first.
inline std::vector<std::string> EventTexts(TSQLiteDBEx& db, int type) {
    const std::vector<TEventRecord> events = SelectEventLog(db);  // newest first
    std::vector<std::string> texts;
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->Type == type) texts.push_back(it->Text);
    return texts;
}

using commontest::MakeSamplePdf;

inline std::filesystem::path WritePdf(const std::filesystem::path& dir, const std::string& name, int pages) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary) << MakeSamplePdf(pages);
    return path;
}

// The process-wide database and logger for one test, on a scratch folder.
class TServiceGlobals {
public:
    TServiceGlobals() : Dir(ScratchDir("db")) {
        Database = std::make_unique<TCoreDB>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
    }
    ~TServiceGlobals() {
        Logger->SetDatabase(nullptr);
        Logger.reset();
        Database.reset();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    // A PRINTER row with the given rates; answers its ID.
    int32_t AddPrinterRow(const std::string& name, double base = 0, double color = 0, double large = 0,
                          double duplex = 0) {
        TLockGuard<TSQLiteDBEx> lock(*Database);
        Database->OpenQuery(
            "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) VALUES (?, "
            "?, ?, ?, ?)");
        Database->SetParamAsString(1, name);
        Database->SetParamAsDouble(2, base);
        Database->SetParamAsDouble(3, color);
        Database->SetParamAsDouble(4, large);
        Database->SetParamAsDouble(5, duplex);
        Database->Exec();
        Database->FreeQuery();
        return static_cast<int32_t>(Database->LastInsertRowId());
    }
    std::filesystem::path Dir;
};

}  // namespace montest
