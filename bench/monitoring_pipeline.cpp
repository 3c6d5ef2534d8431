// Throughput of the job pipeline: notification batches folded and written
// into the JOB table, (a) by the recorder alone, (b) through a monitoring
// thread fed by the in-memory spooler, against (c) a plain loop running the
// same statements on SQLite: per job the same row lookup (with the 10-minute
// limit only where the recorder uses it), the INSERT of a new job, the UPDATE
// of the same columns, on the same schema (indexes and cost trigger), with the
// same connection settings and one write transaction per batch. Every run
// ends with the same rows, which is checked ("DIFFER" otherwise).
//
// Usage: bench_monitoring_pipeline [ROUNDS [plain|recorder|thread]]
// ROUNDS (default 5) runs of each kind, in rotating order; the medians, the
// ranges and the ratio of the medians are printed. Naming one kind runs only
// that one, for a profiler.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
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
// progress, as a busy queue reports them. With a creation time every job
// entry is preceded by it, as the CUPS spooler reports jobs.
TNotifyBatch MakeBatch(int b, std::optional<std::time_t> created) {
    TNotifyBatch batch;
    for (int j = 0; j < JobsPerBatch; ++j) {
        const uint32_t job = static_cast<uint32_t>((b / 2) * JobsPerBatch + j + 1);
        if (created)
            batch.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SUBMITTED, job,
                                                      static_cast<uint32_t>(*created)));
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

struct TRun {
    double Seconds = 0;
    double CpuSeconds = 0;  // of the whole process: less disturbed by other programs
    std::string Rows;       // what the run left in the JOB table
};

// Wall and processor time from its making.
struct TStopwatch {
    Clock::time_point Wall = Clock::now();
    double Cpu = ProcessCpuSeconds();
    TRun Stop() const {
        return {std::chrono::duration<double>(Clock::now() - Wall).count(), ProcessCpuSeconds() - Cpu, {}};
    }
};

// A summary of the JOB table that differs when any run wrote other values.
std::string JobRows() {
    TLockGuard<TSQLiteDBEx> lock(*Database);
    Database->FetchTable(
        "SELECT COUNT(*), SUM(JOB_ID), SUM(PAGE_COUNT), SUM(PAGE_TOTAL), SUM(PAGE_COPIES), SUM(JOB_COLOR), "
        "SUM(JOB_DUPLEX), SUM(PAGE_WIDTH), SUM(PAGE_HEIGHT), ROUND(TOTAL(JOB_COST), 4), "
        "COUNT(DISTINCT USER_NAME || '/' || COMPUTER_NAME || '/' || DOCUMENT_NAME) FROM JOB");
    std::string rows;
    for (int i = 0; i < Database->ResultColumns(); ++i)
        rows += Database->GetResultSet(Database->ResultColumns() + i) + " ";
    Database->CloseTable();
    return rows;
}

TRun RecorderAlone(const std::vector<TNotifyBatch>& batches) {
    TScratch scratch("recorder");
    auto spooler = std::make_shared<TTestSpooler>();
    spooler->AddQueue("Office");
    auto printer = spooler->OpenPrinter("Office");
    TPrinterInfo record{scratch.PrinterID, "Office", {}};
    TPaperSizes papers = MakePaperSizes({9}, {{2100, 2970}});
    TJobRecorder recorder(record, *Database, *printer, papers, nullptr);
    const TStopwatch watch;
    for (const auto& batch : batches) recorder.ProcessBatch(batch);
    TRun run = watch.Stop();
    run.Rows = JobRows();
    return run;
}

TRun ThroughThread(const std::vector<TNotifyBatch>& batches) {
    TScratch scratch("thread");
    auto spooler = std::make_shared<TTestSpooler>();
    spooler->AddQueue("Office", {9}, {{2100, 2970}});
    TPrinterInfo record{scratch.PrinterID, "Office", {}};
    auto thread = std::make_unique<TMonitoringThread>(record, spooler, Database.get());
    thread->Start();
    while (spooler->NotificationsOpened("Office") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Copied before the clock starts: the recorder alone reads the same
    // batches without copying them.
    std::vector<TNotifyBatch> posted = batches;
    const TStopwatch watch;
    for (auto& batch : posted) spooler->Post("Office", std::move(batch));
    // A coarse poll: this thread shares the cores with the one measured.
    while (spooler->BatchesTaken("Office") < static_cast<int>(batches.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last batch taken is written before the thread waits again, and the
    // stop is served only then.
    thread.reset();
    TRun run = watch.Stop();
    run.Rows = JobRows();
    return run;
}

// The same statements, prepared once, one write transaction per batch. A job
// whose creation time is known is found by it and its row dated by it.
TRun PlainLoop(std::optional<std::time_t> created) {
    TScratch scratch("plain");
    sqlite3* db = Database->Handle();
    TLockGuard<TSQLiteDBEx> lock(*Database);
    sqlite3_stmt *recent, *any, *insert, *full, *pages, *byCreation, *insertDated;
    sqlite3_prepare_v2(db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? AND DOCUMENT_DATE >= "
                       "datetime(?, 'unixepoch', 'localtime', '-1 minutes') ORDER BY ID DESC LIMIT 1",
                       -1, &byCreation, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (?, ?, datetime(?, "
                       "'unixepoch', 'localtime'))",
                       -1, &insertDated, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? AND DOCUMENT_DATE > "
                       "datetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes') ORDER BY ID DESC LIMIT 1",
                       -1, &recent, nullptr);
    // Page progress alone finds the job's newest row however old it is.
    sqlite3_prepare_v2(db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? ORDER BY ID DESC LIMIT 1",
                       -1, &any, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE JOB SET USER_NAME = ?, COMPUTER_NAME = ?, DOCUMENT_NAME = ?, PAGE_COUNT = ?, "
                       "PAGE_TOTAL = ?, JOB_COLOR = ?, PAGE_WIDTH = ?, PAGE_HEIGHT = ?, PAGE_COPIES = ?, "
                       "JOB_DUPLEX = ? WHERE ROWID = ?",
                       -1, &full, nullptr);
    sqlite3_prepare_v2(db, "UPDATE JOB SET PAGE_COUNT = ? WHERE ROWID = ?", -1, &pages, nullptr);
    const TStopwatch watch;
    for (int b = 0; b < Batches; ++b) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int j = 0; j < JobsPerBatch; ++j) {
            const int job = (b / 2) * JobsPerBatch + j + 1;
            sqlite3_stmt* find = created ? byCreation : b % 2 == 0 ? recent : any;
            sqlite3_bind_int(find, 1, scratch.PrinterID);
            sqlite3_bind_int(find, 2, job);
            if (created) sqlite3_bind_int64(find, 3, *created);
            sqlite3_int64 row = 0;
            if (sqlite3_step(find) == SQLITE_ROW) row = sqlite3_column_int64(find, 0);
            sqlite3_reset(find);
            if (row == 0) {
                sqlite3_stmt* add = created ? insertDated : insert;
                sqlite3_bind_int(add, 1, scratch.PrinterID);
                sqlite3_bind_int(add, 2, job);
                if (created) sqlite3_bind_int64(add, 3, *created);
                sqlite3_step(add);
                sqlite3_reset(add);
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
    TRun run = watch.Stop();
    for (auto* s : {recent, any, insert, full, pages, byCreation, insertDated}) sqlite3_finalize(s);
    run.Rows = JobRows();
    return run;
}

struct TKind {
    std::string Name;
    std::string Caption;
    int Scenario;  // 0: jobs without a creation time, 1: with one
    std::function<TRun()> Run;
    std::vector<double> Rates;      // batches per second, one per round
    std::vector<double> CpuMicros;  // processor microseconds per batch, one per round
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    // Created a minute ago, for every job of the dated batches.
    const std::time_t created = std::time(nullptr) - 60;
    std::vector<TNotifyBatch> batches[2];
    for (int b = 0; b < Batches; ++b) {
        batches[0].push_back(MakeBatch(b, std::nullopt));
        batches[1].push_back(MakeBatch(b, created));
    }
    std::vector<TKind> kinds;
    for (int scenario : {0, 1}) {
        const std::optional<std::time_t> when =
            scenario ? std::optional<std::time_t>(created) : std::optional<std::time_t>();
        const std::string suffix = scenario ? "-dated" : "";
        const auto& input = batches[scenario];
        kinds.push_back({"plain" + suffix,
                         "plain SQLite loop      ",
                         scenario,
                         [when] { return PlainLoop(when); },
                         {},
                         {}});
        kinds.push_back({"recorder" + suffix,
                         "recorder (fold + write)",
                         scenario,
                         [&input] { return RecorderAlone(input); },
                         {},
                         {}});
        kinds.push_back({"thread" + suffix,
                         "thread + test spooler  ",
                         scenario,
                         [&input] { return ThroughThread(input); },
                         {},
                         {}});
    }
    if (!only.empty() &&
        std::none_of(kinds.begin(), kinds.end(), [&](const TKind& k) { return k.Name == only; })) {
        std::fprintf(stderr, "unknown kind %s (plain, recorder or thread, each also with -dated)\n",
                     only.c_str());
        return 2;
    }
    std::string rows[2];
    bool differ = false;
    for (int r = 0; r < rounds; ++r) {
        // Rotating order: no kind always runs first on a cold cache.
        for (size_t i = 0; i < kinds.size(); ++i) {
            TKind& kind = kinds[(i + r) % kinds.size()];
            if (!only.empty() && kind.Name != only) continue;
            const TRun run = kind.Run();
            kind.Rates.push_back(Batches / run.Seconds);
            kind.CpuMicros.push_back(run.CpuSeconds * 1e6 / Batches);
            std::string& expected = rows[kind.Scenario];
            if (expected.empty()) expected = run.Rows;
            if (run.Rows != expected) {
                std::printf("%s left other rows: DIFFER\n  %s\n  %s\n", kind.Name.c_str(), run.Rows.c_str(),
                            expected.c_str());
                differ = true;
            }
        }
    }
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
        "%d batches of %d jobs (new jobs with all fields, then page progress); one write transaction per\n"
        "batch in every run; journal_mode %s, synchronous %s (1 = NORMAL); %u cores; %d rounds\n",
        Batches, JobsPerBatch, journal.c_str(), synchronous.c_str(), std::thread::hardware_concurrency(),
        rounds);
    for (int scenario : {0, 1}) {
        std::printf(scenario
                        ? "Jobs with their creation time (as the CUPS spooler reports them), found by it:\n"
                        : "Jobs without a creation time, found by the 10-minute rule:\n");
        const TKind& reference = kinds[scenario * 3];
        const double plain = reference.Rates.empty() ? 0 : Median(reference.Rates);
        const double plainCpu = reference.Rates.empty() ? 0 : Median(reference.CpuMicros);
        for (const TKind& kind : kinds) {
            if (kind.Scenario != scenario || kind.Rates.empty()) continue;
            const auto [low, high] = std::minmax_element(kind.Rates.begin(), kind.Rates.end());
            std::printf("  %s: median %7.0f batches/s (range %.0f to %.0f), %.0f us CPU per batch",
                        kind.Caption.c_str(), Median(kind.Rates), *low, *high, Median(kind.CpuMicros));
            if (&kind != &reference && plain > 0)
                std::printf("\n%29sratio to plain %.2f (by CPU time %.2f)", "", Median(kind.Rates) / plain,
                            plainCpu / Median(kind.CpuMicros));
            std::printf("\n");
        }
    }
    return differ ? 1 : 0;
}
