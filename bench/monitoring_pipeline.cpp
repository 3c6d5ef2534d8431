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

constexpr int BatchCount = 2000;
constexpr int JobsPerBatch = 4;

using Clock = std::chrono::steady_clock;

// Batch b: new jobs with every field on their first batch, then page
// progress, as a busy queue reports them. With a creation time every job
// entry is preceded by it, as the CUPS spooler reports jobs.
TNotifyBatch MakeBatch(int B, std::optional<std::time_t> Created) {
    TNotifyBatch Batch;
    for (int J = 0; J < JobsPerBatch; ++J) {
        const uint32_t Job = static_cast<uint32_t>((B / 2) * JobsPerBatch + J + 1);
        if (Created)
            Batch.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SUBMITTED, Job,
                                                      static_cast<uint32_t>(*Created)));
        if (B % 2 == 0) {
            Batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_USER_NAME, Job, std::string("alice")));
            Batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_MACHINE_NAME, Job, std::string("PC01")));
            Batch.Entries.push_back(
                TNotifyEntry::Str(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, Job, std::string("Report")));
            TDevMode Dm;
            Dm.Fields = DM_COPIES | DM_DUPLEX | DM_COLOR | DM_PAPERSIZE;
            Dm.Copies = 2;
            Dm.Duplex = DMDUP_VERTICAL;
            Dm.Color = DMCOLOR_COLOR;
            Dm.PaperSize = 9;
            Batch.Entries.push_back(TNotifyEntry::Dev(Job, Dm));
            Batch.Entries.push_back(TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_TOTAL_PAGES, Job, 3));
        }
        Batch.Entries.push_back(
            TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, Job, JOB_STATUS_PRINTING));
        Batch.Entries.push_back(
            TNotifyEntry::Num(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_PAGES_PRINTED, Job, B % 2 ? 3u : 1u));
    }
    return Batch;
}

struct TScratch {
    std::filesystem::path Dir;
    int32_t PrinterID = 0;
    explicit TScratch(const std::string& Name) {
        Dir = std::filesystem::temp_directory_path() /
              ("quorvel-bench-" + Name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        Database = std::make_unique<TServiceDatabase>((Dir / "Quorvel.db").string());
        Logger = std::make_unique<TLogger>((Dir / "Quorvel.log").string());
        Logger->SetDatabase(Database.get());
        TLockGuard<TSQLiteDBEx> Lock(*Database);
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
    TLockGuard<TSQLiteDBEx> Lock(*Database);
    Database->FetchTable(
        "SELECT COUNT(*), SUM(JOB_ID), SUM(PAGE_COUNT), SUM(PAGE_TOTAL), SUM(PAGE_COPIES), SUM(JOB_COLOR), "
        "SUM(JOB_DUPLEX), SUM(PAGE_WIDTH), SUM(PAGE_HEIGHT), ROUND(TOTAL(JOB_COST), 4), "
        "COUNT(DISTINCT USER_NAME || '/' || COMPUTER_NAME || '/' || DOCUMENT_NAME) FROM JOB");
    std::string Rows;
    for (int I = 0; I < Database->ResultColumns(); ++I)
        Rows += Database->GetResultSet(Database->ResultColumns() + I) + " ";
    Database->CloseTable();
    return Rows;
}

TRun RecorderAlone(const std::vector<TNotifyBatch>& Batches) {
    TScratch Scratch("recorder");
    auto Spooler = std::make_shared<TTestSpooler>();
    Spooler->AddQueue("Office");
    auto Printer = Spooler->OpenPrinter("Office");
    TPrinterInfo Record{Scratch.PrinterID, "Office", {}};
    TPaperSizes Papers = MakePaperSizes({9}, {{2100, 2970}});
    TJobRecorder Recorder(Record, *Database, *Printer, Papers, nullptr);
    const TStopwatch Watch;
    for (const auto& Batch : Batches) Recorder.ProcessBatch(Batch);
    TRun Run = Watch.Stop();
    Run.Rows = JobRows();
    return Run;
}

TRun ThroughThread(const std::vector<TNotifyBatch>& Batches) {
    TScratch Scratch("thread");
    auto Spooler = std::make_shared<TTestSpooler>();
    Spooler->AddQueue("Office", {9}, {{2100, 2970}});
    TPrinterInfo Record{Scratch.PrinterID, "Office", {}};
    auto Thread = std::make_unique<TMonitoringThread>(Record, Spooler, Database.get());
    Thread->Start();
    while (Spooler->NotificationsOpened("Office") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Copied before the clock starts: the recorder alone reads the same
    // batches without copying them.
    std::vector<TNotifyBatch> Posted = Batches;
    const TStopwatch Watch;
    for (auto& Batch : Posted) Spooler->Post("Office", std::move(Batch));
    // A coarse poll: this thread shares the cores with the one measured.
    while (Spooler->BatchesTaken("Office") < static_cast<int>(Batches.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last batch taken is written before the thread waits again, and the
    // stop is served only then.
    Thread.reset();
    TRun Run = Watch.Stop();
    Run.Rows = JobRows();
    return Run;
}

// The same statements, prepared once, one write transaction per batch. A job
// whose creation time is known is found by it and its row dated by it.
TRun PlainLoop(std::optional<std::time_t> Created) {
    TScratch Scratch("plain");
    sqlite3* Db = Database->Handle();
    TLockGuard<TSQLiteDBEx> Lock(*Database);
    sqlite3_stmt *Recent, *Any, *Insert, *Full, *Pages, *ByCreation, *InsertDated;
    sqlite3_prepare_v2(Db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? AND DOCUMENT_DATE >= "
                       "datetime(?, 'unixepoch', 'localtime', '-1 minutes') ORDER BY ID DESC LIMIT 1",
                       -1, &ByCreation, nullptr);
    sqlite3_prepare_v2(Db,
                       "INSERT INTO JOB (PRINTER_ID, JOB_ID, DOCUMENT_DATE) VALUES (?, ?, datetime(?, "
                       "'unixepoch', 'localtime'))",
                       -1, &InsertDated, nullptr);
    sqlite3_prepare_v2(Db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? AND DOCUMENT_DATE > "
                       "datetime(CURRENT_TIMESTAMP, 'localtime', '-10 minutes') ORDER BY ID DESC LIMIT 1",
                       -1, &Recent, nullptr);
    // Page progress alone finds the job's newest row however old it is.
    sqlite3_prepare_v2(Db,
                       "SELECT ROWID FROM JOB WHERE PRINTER_ID = ? AND JOB_ID = ? ORDER BY ID DESC LIMIT 1",
                       -1, &Any, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO JOB (PRINTER_ID, JOB_ID) VALUES (?, ?)", -1, &Insert, nullptr);
    sqlite3_prepare_v2(Db,
                       "UPDATE JOB SET USER_NAME = ?, COMPUTER_NAME = ?, DOCUMENT_NAME = ?, PAGE_COUNT = ?, "
                       "PAGE_TOTAL = ?, JOB_COLOR = ?, PAGE_WIDTH = ?, PAGE_HEIGHT = ?, PAGE_COPIES = ?, "
                       "JOB_DUPLEX = ? WHERE ROWID = ?",
                       -1, &Full, nullptr);
    sqlite3_prepare_v2(Db, "UPDATE JOB SET PAGE_COUNT = ? WHERE ROWID = ?", -1, &Pages, nullptr);
    const TStopwatch Watch;
    for (int B = 0; B < BatchCount; ++B) {
        sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int J = 0; J < JobsPerBatch; ++J) {
            const int Job = (B / 2) * JobsPerBatch + J + 1;
            sqlite3_stmt* Find = Created ? ByCreation : B % 2 == 0 ? Recent : Any;
            sqlite3_bind_int(Find, 1, Scratch.PrinterID);
            sqlite3_bind_int(Find, 2, Job);
            if (Created) sqlite3_bind_int64(Find, 3, *Created);
            sqlite3_int64 Row = 0;
            if (sqlite3_step(Find) == SQLITE_ROW) Row = sqlite3_column_int64(Find, 0);
            sqlite3_reset(Find);
            if (Row == 0) {
                sqlite3_stmt* Add = Created ? InsertDated : Insert;
                sqlite3_bind_int(Add, 1, Scratch.PrinterID);
                sqlite3_bind_int(Add, 2, Job);
                if (Created) sqlite3_bind_int64(Add, 3, *Created);
                sqlite3_step(Add);
                sqlite3_reset(Add);
                Row = sqlite3_last_insert_rowid(Db);
            }
            if (B % 2 == 0) {
                sqlite3_bind_text(Full, 1, "alice", -1, SQLITE_STATIC);
                sqlite3_bind_text(Full, 2, "PC01", -1, SQLITE_STATIC);
                sqlite3_bind_text(Full, 3, "Report", -1, SQLITE_STATIC);
                sqlite3_bind_int(Full, 4, 1);
                sqlite3_bind_int(Full, 5, 3);
                sqlite3_bind_int(Full, 6, 1);
                sqlite3_bind_int(Full, 7, 210);
                sqlite3_bind_int(Full, 8, 297);
                sqlite3_bind_int(Full, 9, 2);
                sqlite3_bind_int(Full, 10, 1);
                sqlite3_bind_int64(Full, 11, Row);
                sqlite3_step(Full);
                sqlite3_reset(Full);
            } else {
                sqlite3_bind_int(Pages, 1, 3);
                sqlite3_bind_int64(Pages, 2, Row);
                sqlite3_step(Pages);
                sqlite3_reset(Pages);
            }
        }
        sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    }
    TRun Run = Watch.Stop();
    for (auto* S : {Recent, Any, Insert, Full, Pages, ByCreation, InsertDated}) sqlite3_finalize(S);
    Run.Rows = JobRows();
    return Run;
}

struct TKind {
    std::string Name;
    std::string Caption;
    int Scenario;  // 0: jobs without a creation time, 1: with one
    std::function<TRun()> Run;
    std::vector<double> Rates;      // batches per second, one per round
    std::vector<double> CpuMicros;  // processor microseconds per batch, one per round
};

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string Only = argc > 2 ? argv[2] : "";
    // Created a minute ago, for every job of the dated batches.
    const std::time_t Created = std::time(nullptr) - 60;
    std::vector<TNotifyBatch> Batches[2];
    for (int B = 0; B < BatchCount; ++B) {
        Batches[0].push_back(MakeBatch(B, std::nullopt));
        Batches[1].push_back(MakeBatch(B, Created));
    }
    std::vector<TKind> Kinds;
    for (int Scenario : {0, 1}) {
        const std::optional<std::time_t> When =
            Scenario ? std::optional<std::time_t>(Created) : std::optional<std::time_t>();
        const std::string Suffix = Scenario ? "-dated" : "";
        const auto& Input = Batches[Scenario];
        Kinds.push_back({"plain" + Suffix,
                         "plain SQLite loop      ",
                         Scenario,
                         [When] { return PlainLoop(When); },
                         {},
                         {}});
        Kinds.push_back({"recorder" + Suffix,
                         "recorder (fold + write)",
                         Scenario,
                         [&Input] { return RecorderAlone(Input); },
                         {},
                         {}});
        Kinds.push_back({"thread" + Suffix,
                         "thread + test spooler  ",
                         Scenario,
                         [&Input] { return ThroughThread(Input); },
                         {},
                         {}});
    }
    if (!Only.empty() &&
        std::none_of(Kinds.begin(), Kinds.end(), [&](const TKind& K) { return K.Name == Only; })) {
        std::fprintf(stderr, "unknown kind %s (plain, recorder or thread, each also with -dated)\n",
                     Only.c_str());
        return 2;
    }
    std::string Rows[2];
    bool Differ = false;
    for (int R = 0; R < Rounds; ++R) {
        // Rotating order: no kind always runs first on a cold cache.
        for (size_t I = 0; I < Kinds.size(); ++I) {
            TKind& Kind = Kinds[(I + R) % Kinds.size()];
            if (!Only.empty() && Kind.Name != Only) continue;
            const TRun Run = Kind.Run();
            Kind.Rates.push_back(BatchCount / Run.Seconds);
            Kind.CpuMicros.push_back(Run.CpuSeconds * 1e6 / BatchCount);
            std::string& Expected = Rows[Kind.Scenario];
            if (Expected.empty()) Expected = Run.Rows;
            if (Run.Rows != Expected) {
                std::printf("%s left other rows: DIFFER\n  %s\n  %s\n", Kind.Name.c_str(), Run.Rows.c_str(),
                            Expected.c_str());
                Differ = true;
            }
        }
    }
    std::string Journal, Synchronous;
    {
        TScratch Scratch("settings");
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->FetchTable("PRAGMA journal_mode");
        Journal = Database->GetResultSet(1);
        Database->FetchTable("PRAGMA synchronous");
        Synchronous = Database->GetResultSet(1);
    }
    std::printf(
        "%d batches of %d jobs (new jobs with all fields, then page progress); one write transaction per\n"
        "batch in every run; journal_mode %s, synchronous %s (1 = NORMAL); %u cores; %d rounds\n",
        BatchCount, JobsPerBatch, Journal.c_str(), Synchronous.c_str(), std::thread::hardware_concurrency(),
        Rounds);
    for (int Scenario : {0, 1}) {
        std::printf(Scenario
                        ? "Jobs with their creation time (as the CUPS spooler reports them), found by it:\n"
                        : "Jobs without a creation time, found by the 10-minute rule:\n");
        const TKind& Reference = Kinds[Scenario * 3];
        const double Plain = Reference.Rates.empty() ? 0 : Median(Reference.Rates);
        const double PlainCpu = Reference.Rates.empty() ? 0 : Median(Reference.CpuMicros);
        for (const TKind& Kind : Kinds) {
            if (Kind.Scenario != Scenario || Kind.Rates.empty()) continue;
            const auto [low, high] = std::minmax_element(Kind.Rates.begin(), Kind.Rates.end());
            std::printf("  %s: median %7.0f batches/s (range %.0f to %.0f), %.0f us CPU per batch",
                        Kind.Caption.c_str(), Median(Kind.Rates), *low, *high, Median(Kind.CpuMicros));
            if (&Kind != &Reference && Plain > 0)
                std::printf("\n%29sratio to plain %.2f (by CPU time %.2f)", "", Median(Kind.Rates) / Plain,
                            PlainCpu / Median(Kind.CpuMicros));
            std::printf("\n");
        }
    }
    return Differ ? 1 : 0;
}
