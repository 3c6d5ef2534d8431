/*
 * Gives each monitoring test its own scratch folders, a database and logger that live as long as
 * the test, and ways to read back what the service wrote. ScratchDir makes a fresh folder for each
 * call, and TServiceGlobals builds its database and logger there. ReadJobs, Count, Exec,
 * EventTexts and AddPrinterRow each hold the database's lock from opening a query to freeing it.
 * WaitUntil polls for outcomes that arrive asynchronously. WritePdf puts sample documents on disk
 * for jobs to print.
 */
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

// The process ID keeps parallel test processes apart, and the steady clock tick keeps calls within
// one process apart; create_directories throws if the folder cannot be made.
inline std::filesystem::path ScratchDir(const std::string& Name) {
    auto Dir = std::filesystem::temp_directory_path() /
               ("quorvel-mon-" + Name + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(Dir);
    return Dir;
}

// Polls the condition every 10 ms until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& Condition,
                      std::chrono::milliseconds Deadline = std::chrono::seconds(10)) {
    const auto End = std::chrono::steady_clock::now() + Deadline;
    while (std::chrono::steady_clock::now() < End) {
        if (Condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last check after the deadline, so a condition that came true during the final sleep still
    // counts and a zero deadline still tests it once.
    return Condition();
}

// In the integer columns read through IntOr, -1 stands for null; the three text columns carry
// their own null flags instead, and JobID, PrinterID, Cost and DocumentDate are read without a
// null check.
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

// Where is pasted in as it stands between FROM JOB and ORDER BY, so it must be empty or a whole
// clause such as "WHERE PRINTER_ID = 2".
inline std::vector<TJobRow> ReadJobs(TSQLiteDBEx& Db, const std::string& Where = std::string()) {
    std::vector<TJobRow> Rows;
    TLockGuard<TSQLiteDBEx> Lock(Db);
    Db.OpenQuery(
        "SELECT ROWID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES, "
        "PAGE_WIDTH, PAGE_HEIGHT, JOB_COLOR, JOB_DUPLEX, JOB_ID, PRINTER_ID, JOB_COST, DOCUMENT_DATE "
        "FROM JOB " +
        Where + " ORDER BY ID");
    // A null reads as -1, so a stored zero stays distinguishable from a null.
    auto IntOr = [&](int I) { return Db.GetFieldIsNull(I) ? int64_t(-1) : Db.GetFieldAsInt64(I); };
    while (Db.Next()) {
        TJobRow R;
        R.RowID = Db.GetFieldAsInt64(0);
        R.UserNull = Db.GetFieldIsNull(1);
        R.UserName = Db.GetFieldAsString(1);
        R.CompNull = Db.GetFieldIsNull(2);
        R.CompName = Db.GetFieldAsString(2);
        R.DocNull = Db.GetFieldIsNull(3);
        R.DocumentName = Db.GetFieldAsString(3);
        R.PageCount = IntOr(4);
        R.PageTotal = IntOr(5);
        R.Copies = IntOr(6);
        R.Width = IntOr(7);
        R.Height = IntOr(8);
        R.Color = static_cast<int>(IntOr(9));
        R.Duplex = static_cast<int>(IntOr(10));
        R.JobID = Db.GetFieldAsInt64(11);
        R.PrinterID = Db.GetFieldAsInt(12);
        R.Cost = Db.GetFieldAsDouble(13);
        R.DocumentDate = Db.GetFieldAsString(14);
        Rows.push_back(R);
    }
    Db.FreeQuery();
    return Rows;
}

inline void Exec(TSQLiteDBEx& Db, const std::string& Sql) {
    TLockGuard<TSQLiteDBEx> Lock(Db);
    Db.ExecSQL(Sql);
}

inline int64_t Count(TSQLiteDBEx& Db, const std::string& Sql) {
    TLockGuard<TSQLiteDBEx> Lock(Db);
    Db.OpenQuery(Sql);
    // Answers column 0 of the first row, or -1 when the query gives no row.
    int64_t N = Db.Next() ? Db.GetFieldAsInt64(0) : -1;
    Db.FreeQuery();
    return N;
}

// The texts of the logged events of one type, oldest first.
inline std::vector<std::string> EventTexts(TSQLiteDBEx& Db, int Type) {
    const std::vector<TEventRecord> Events = SelectEventLog(Db);  // newest first
    std::vector<std::string> Texts;
    // Walks the list from its end, so the result runs from oldest to newest.
    for (auto It = Events.rbegin(); It != Events.rend(); ++It)
        if (It->Type == Type) Texts.push_back(It->Text);
    return Texts;
}

using commontest::MakeSamplePdf;

inline std::filesystem::path WritePdf(const std::filesystem::path& Dir, const std::string& Name, int Pages) {
    auto Path = Dir / Name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(Path, std::ios::binary) << MakeSamplePdf(Pages);
    return Path;
}

// The process-wide database and logger for one test, on a scratch folder.
class TServiceGlobals {
public:
    // The database is made first so the logger can be pointed at it.
    TServiceGlobals() : Dir(ScratchDir("db")) {
        Database = std::make_unique<TServiceDatabase>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
    }
    ~TServiceGlobals() {
        // The logger is detached and destroyed before the database, so nothing is logged into a
        // database that is already gone; errors from removing the folder are ignored.
        Logger->SetDatabase(nullptr);
        Logger.reset();
        Database.reset();
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }
    // A PRINTER row with the given rates; answers its ID.
    int32_t AddPrinterRow(const std::string& Name, double Base = 0, double Color = 0, double Large = 0,
                          double Duplex = 0) {
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->OpenQuery(
            "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) VALUES (?, "
            "?, ?, ?, ?)");
        Database->SetParamAsString(1, Name);
        Database->SetParamAsDouble(2, Base);
        Database->SetParamAsDouble(3, Color);
        Database->SetParamAsDouble(4, Large);
        Database->SetParamAsDouble(5, Duplex);
        Database->Exec();
        Database->FreeQuery();
        // The row ID is read while the lock is still held, so no other insert can slip in between.
        return static_cast<int32_t>(Database->LastInsertRowId());
    }
    std::filesystem::path Dir;
};

}  // namespace montest
