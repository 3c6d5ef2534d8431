// Throughput of the job pipeline: notification batches folded and written
// into the JOB table, (a) by the recorder alone, (b) through a monitoring
// thread fed by the in-memory spooler, against (c) a plain loop running the
// same INSERT and UPDATE statements on SQLite. Prints batches per second and
// the ratios.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Database.h"
#include "JobRecorder.h"
#include "Logger.h"
#include "MonitoringThread.h"
#include "ProcessObjects.h"
#include "TestSpooler.h"

namespace {

constexpr int Batches = 2000;
constexpr int JobsPerBatch = 4;

using Clock = std::chrono::steady_clock;

// Batch b: new jobs with every field on their first batch, then page
// progress, as a busy queue reports them.
TNotifyBatch MakeBatch(int b) {
    TNotifyBatch batch;
    for (int j = 0; j < JobsPerBatch; ++j) {
        const uint32_t job = static_cast<uint32_t>((b / 2) * JobsPerBatch + j + 1);
        if (b % 2 == 0) {
            batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, job, std::string("alice")));
            batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_MACHINE_NAME, job, std::string("PC01")));
            batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, job, std::string("Report")));
            TDevMode dm;
            dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR | DM_PAPERSIZE;
            dm.Copies = 2;
            dm.Duplex = DMDUP_VERTICAL;
            dm.Color = DMCOLOR_COLOR;
            dm.PaperSize = 9;
            batch.Entries.push_back(TNotifyEntry::Dev(job, dm));
            batch.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_TOTAL_PAGES, job, 3));
        }
        batch.Entries.push_back(
            TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, job, JOB_STATUS_PRINTING));
        batch.Entries.push_back(
            TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, job, b % 2 ? 3u : 1u));
    }
    return batch;
}

struct TScratch {
    std::filesystem::path Dir;
    int32_t PrinterID = 0;
    explicit TScratch(const std::string& name) {
        Dir = std::filesystem::temp_directory_path() /
              ("quorvel-bench-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        Database = std::make_unique<TCoreDB>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
        TLockGuard<TSQLiteDBEx> lock(*Database);
        Database->ExecSQL("INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) VALUES ('Office', 0.1)");
        PrinterID = static_cast<int32_t>(Database->LastInsertRowId());
    }
    ~TScratch() {
        Logger->SetDatabase(nullptr);
        Logger.reset();
        Database.reset();
        std::filesystem::remove_all(Dir);
    }
};

double RecorderAlone(const std::vector<TNotifyBatch>& batches) {
    TScratch scratch("recorder");
    auto spooler = std::make_shared<TTestSpooler>();
    spooler->AddQueue("Office");
    auto printer = spooler->OpenPrinter("Office");
    TPrinterInfo record{scratch.PrinterID, "Office", {}};
    TPaperSizes papers = MakePaperSizes({9}, {{2100, 2970}});
    TJobRecorder recorder(record, *Database, *printer, papers, nullptr);
    const auto begin = Clock::now();
    for (const auto& batch : batches) recorder.ProcessBatch(batch);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

double ThroughThread(const std::vector<TNotifyBatch>& batches) {
    TScratch scratch("thread");
    auto spooler = std::make_shared<TTestSpooler>();
    spooler->AddQueue("Office", {9}, {{2100, 2970}});
    TPrinterInfo record{scratch.PrinterID, "Office", {}};
    auto thread = std::make_unique<TMonitoringThread>(record, spooler, Database.get());
    thread->Start();
    while (spooler->NotificationsOpened("Office") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto begin = Clock::now();
    for (const auto& batch : batches) spooler->Post("Office", batch);
    while (spooler->BatchesTaken("Office") < static_cast<int>(batches.size()))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The last batch taken is written before the thread waits again, and the
    // stop is served only then.
    thread.reset();
    const auto end = Clock::now();
    return std::chrono::duration<double>(end - begin).count();
}

// The same statements, prepared once, one transaction per batch.
double PlainLoop() {
    TScratch scratch("plain");
    sqlite3* db = Database->Handle();
    sqlite3_stmt *find, *insert, *full, *pages;
    sqlite3_prepare_v2(db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? AND DOCUMENT_DATE > "
                       "datetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes') ORDER BY ID DESC LIMIT 1",
                       -1, &find, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE JOB SET USER_NAME = ?, COMPUTER_NAME = ?, DOCUMENT_NAME = ?, PAGE_COUNT = ?, "
                       "PAGE_TOTAL = ?, JOB_COLOR = ?, PAGE_WIDTH = ?, PAGE_HEIGHT = ?, PAGE_COPIES = ?, "
                       "JOB_DUPLEX = ? WHERE ROWID = ?",
                       -1, &full, nullptr);
    sqlite3_prepare_v2(db, "UPDATE JOB SET PAGE_COUNT = ? WHERE ROWID = ?", -1, &pages, nullptr);
    const auto begin = Clock::now();
    for (int b = 0; b < Batches; ++b) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int j = 0; j < JobsPerBatch; ++j) {
            const int job = (b / 2) * JobsPerBatch + j + 1;
            sqlite3_bind_int(find, 1, scratch.PrinterID);
            sqlite3_bind_int(find, 2, job);
            sqlite3_int64 row = 0;
            if (sqlite3_step(find) == SQLITE_ROW) row = sqlite3_column_int64(find, 0);
            sqlite3_reset(find);
            if (row == 0) {
                sqlite3_bind_int(insert, 1, scratch.PrinterID);
                sqlite3_bind_int(insert, 2, job);
                sqlite3_step(insert);
                sqlite3_reset(insert);
                row = sqlite3_last_insert_rowid(db);
            }
            if (b % 2 == 0) {
                sqlite3_bind_text(full, 1, "alice", -1, SQLITE_STATIC);
                sqlite3_bind_text(full, 2, "PC01", -1, SQLITE_STATIC);
                sqlite3_bind_text(full, 3, "Report", -1, SQLITE_STATIC);
                sqlite3_bind_int(full, 4, 1);
                sqlite3_bind_int(full, 5, 3);
                sqlite3_bind_int(full, 6, 1);
                sqlite3_bind_int(full, 7, 210);
                sqlite3_bind_int(full, 8, 297);
                sqlite3_bind_int(full, 9, 2);
                sqlite3_bind_int(full, 10, 1);
                sqlite3_bind_int64(full, 11, row);
                sqlite3_step(full);
                sqlite3_reset(full);
            } else {
                sqlite3_bind_int(pages, 1, 3);
                sqlite3_bind_int64(pages, 2, row);
                sqlite3_step(pages);
                sqlite3_reset(pages);
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto* s : {find, insert, full, pages}) sqlite3_finalize(s);
    return seconds;
}

}  // namespace

int main() {
    std::vector<TNotifyBatch> batches;
    for (int b = 0; b < Batches; ++b) batches.push_back(MakeBatch(b));
    const double plain = PlainLoop();
    const double recorder = RecorderAlone(batches);
    const double thread = ThroughThread(batches);
    std::string journal, synchronous;
    {
        TScratch scratch("settings");
        TLockGuard<TSQLiteDBEx> lock(*Database);
        Database->FetchTable("PRAGMA journal_mode");
        journal = Database->GetResultSet(1);
        Database->FetchTable("PRAGMA synchronous");
        synchronous = Database->GetResultSet(1);
    }
    std::printf(
        "%d batches of %d jobs (new jobs with all fields, then page progress); one transaction per batch in\n"
        "every run; journal_mode %s, synchronous %s (1 = NORMAL); %u cores\n",
        Batches, JobsPerBatch, journal.c_str(), synchronous.c_str(), std::thread::hardware_concurrency());
    std::printf("plain SQLite loop        : %10.0f batches/s\n", Batches / plain);
    std::printf("recorder (fold + write)  : %10.0f batches/s  ratio to plain %.2f\n", Batches / recorder,
                plain / recorder);
    std::printf("thread + test spooler    : %10.0f batches/s  ratio to plain %.2f\n", Batches / thread,
                plain / thread);
    return 0;
}
