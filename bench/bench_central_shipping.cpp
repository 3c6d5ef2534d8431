// Shipping to the central store, on a private PostgreSQL started for the run.
//
// Throughput: a local database with N jobs queued in its outbox (each job
// inserted and completed in two updates, as the recorder writes them) is
// shipped by TCentralShipper until the central store has every entry. The
// reference is a plain COPY of the same rows (read from the same file with
// one SELECT) straight into the same central table, in a database of its own
// on the same server: what moving these rows costs without an outbox,
// upserts or bookkeeping. Both are rows per second from start to commit.
//
// Lag: jobs recorded at a steady 20 per second while the shipper runs; the
// time from a job's insert to the moment it can be read centrally (polled
// every 5 ms): median, 99th percentile and slowest. The reference is the
// latency of writing the same row straight into PostgreSQL with one INSERT
// per job (what a service that waited for the central store would pay).
//
// Usage: bench_central_shipping [jobs] [lag seconds]
//   defaults 100000 jobs and 30 seconds; the run fails (and says DIFFER)
//   when the shipped rows do not equal the local ones.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <thread>
#include <vector>

#include "CentralConnection.h"
#include "CentralSchema.h"
#include "CentralShipper.h"
#include "Database.h"
#include "PgSandbox.h"
#include "TempFolder.h"

// std::optional<std::string> as a COPY value for the reference's tuples (the
// members are the names libpqxx calls).
// NOLINTBEGIN(readability-identifier-naming)
namespace pqxx {
template <>
struct string_traits<std::optional<std::string>> {
    static constexpr const char* name() noexcept { return "optional<string>"; }
    static constexpr bool has_null() noexcept { return true; }
    static bool is_null(const std::optional<std::string>& Value) { return !Value; }
    static std::optional<std::string> null() { return std::nullopt; }
    static void from_string(const char Text[], std::optional<std::string>& Value) { Value = Text; }
    static std::string to_string(const std::optional<std::string>& Value) { return Value ? *Value : ""; }
};
}  // namespace pqxx
// NOLINTEND(readability-identifier-naming)

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* ServerID = "6f1c2a4e-9b3d-4c5e-8f7a-0123456789ab";

double MsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// A job as the recorder writes it: inserted, then completed in two updates;
// in a transaction of its own unless the caller has one open.
void RecordJob(TServiceDatabase& DB, int JobID) {
    TLockGuard<TSQLiteDBEx> Guard(DB);
    const std::string ID = std::to_string(JobID);
    const bool Own = !DB.InTransaction();
    if (Own) DB.BeginWriteTrans();
    DB.ExecSQL(
        "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, JOB_ID, PRINTER_ID, DOCUMENT_DATE) VALUES "
        "('user" +
        std::to_string(JobID % 500) + "', 'pc" + std::to_string(JobID % 300) + "', 'Document " + ID + "', " +
        ID + ", 1 + " + ID + " % 5, datetime('2026-01-01', '+" + std::to_string(JobID % 365) + " days'))");
    DB.ExecSQL("UPDATE JOB SET PAGE_COUNT = " + std::to_string(1 + JobID % 20) +
               ", PAGE_COPIES = 1, PAGE_WIDTH = 210, PAGE_HEIGHT = 297 WHERE ID = last_insert_rowid()");
    DB.ExecSQL("UPDATE JOB SET PAGE_TOTAL = PAGE_COUNT, JOB_COLOR = " + std::to_string(JobID % 2) +
               ", JOB_DUPLEX = 0 WHERE ID = last_insert_rowid()");
    if (Own) DB.CommitTrans();
}

TCentralOptions Options(const montest::TPgSandbox& Pg, const std::string& ConnInfo) {
    TCentralOptions Result;
    Result.ConnInfo = ConnInfo;
    Result.PasswordFile = Pg.PasswordFile();
    Result.ServerID = ServerID;
    Result.ServerName = "bench";
    return Result;
}

// The local rows as the reference reads them, in COPY's order of columns.
std::vector<std::vector<std::optional<std::string>>> LocalRows(TServiceDatabase& DB) {
    std::vector<std::vector<std::optional<std::string>>> Rows;
    TLockGuard<TSQLiteDBEx> Guard(DB);
    DB.OpenQuery(
        "SELECT J.ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
        "PAGE_TOTAL, "
        "CASE JOB_COLOR WHEN 1 THEN 't' WHEN 0 THEN 'f' END, CASE JOB_DUPLEX WHEN 1 THEN 't' WHEN 0 THEN 'f' "
        "END, "
        "JOB_ID, JOB_COST, PAGE_WIDTH, PAGE_HEIGHT, J.PRINTER_ID, PRINTER_NAME FROM JOB J LEFT JOIN PRINTER "
        "P ON "
        "P.ID = J.PRINTER_ID ORDER BY J.ID");
    while (DB.Next()) {
        std::vector<std::optional<std::string>> Row;
        for (int I = 0; I < 16; ++I)
            Row.push_back(DB.GetFieldIsNull(I) ? std::nullopt
                                               : std::optional<std::string>(DB.GetFieldAsString(I)));
        Rows.push_back(std::move(Row));
    }
    DB.FreeQuery();
    return Rows;
}

// The reference: read the rows and COPY them into job, one transaction.
double PlainCopy(TServiceDatabase& DB, pqxx::connection& Raw) {
    const auto Start = TClock::now();
    auto Rows = LocalRows(DB);
    pqxx::work Tx(Raw);
    Tx.exec("INSERT INTO server (server_id, name) VALUES ('" + std::string(ServerID) + "', 'reference')");
    {
        pqxx::stream_to Stream(Tx, "job");
        for (auto& Row : Rows) {
            Stream << std::make_tuple(std::string(ServerID), Row[0], Row[1], Row[2], Row[3], Row[4], Row[5],
                                      Row[6], Row[7], Row[8], Row[9], Row[10], Row[11], Row[12], Row[13],
                                      Row[14], Row[15]);
        }
        Stream.complete();
    }
    Tx.commit();
    return MsSince(Start);
}

int64_t Value(pqxx::connection& Raw, const std::string& SQL) {
    pqxx::nontransaction Tx(Raw);
    const pqxx::result R = Tx.exec(SQL);
    return R[0][0].is_null() ? 0 : R[0][0].as<int64_t>();
}

struct TLatency {
    std::vector<double> Ms;
    void Print(const char* Name) {
        std::sort(Ms.begin(), Ms.end());
        if (Ms.empty()) return;
        auto At = [&](double Share) {
            return Ms[std::min(Ms.size() - 1, static_cast<size_t>(Share * Ms.size()))];
        };
        std::printf("%-52s %6zu %9.1f %9.1f %9.1f\n", Name, Ms.size(), At(0.5), At(0.99), Ms.back());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int Jobs = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int LagSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    montest::TPgSandbox Pg;
    if (!Pg.Started) {
        std::printf("failed: PostgreSQL did not start: %s\n", Pg.StartLog.c_str());
        return 1;
    }
    TTempFolder Folder;
    const std::string File = Folder.File("Quorvel.db");
    TServiceDatabase DB(File);
    {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.ExecSQL(
            "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST) VALUES ('P1', 0.1), ('P2', 0.1), ('P3', 0.1), "
            "('P4', "
            "0.1), ('P5', 0.1)");
        DB.ExecSQL("INSERT INTO CONFIG (PARAM, VALUE) VALUES ('CentralStore', '" + Pg.ConnInfo() + "')");
    }
    auto Start = TClock::now();
    // Seeded a thousand jobs per transaction: the outbox gets the same entries.
    for (int First = 1; First <= Jobs; First += 1000) {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.BeginWriteTrans();
        for (int JobID = First; JobID <= std::min(Jobs, First + 999); ++JobID) RecordJob(DB, JobID);
        DB.CommitTrans();
    }
    const double SeedMs = MsSince(Start);
    int64_t Entries = 0;
    {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.FetchTable("SELECT COUNT(*), MAX(SEQ) FROM OUTBOX");
        Entries = std::atoll(DB.GetResultSet(3).c_str());
        DB.CloseTable();
    }
    std::printf("%d jobs recorded in %.0f ms (%lld outbox entries); %u cores\n\n", Jobs, SeedMs,
                static_cast<long long>(Entries), std::thread::hardware_concurrency());

    // The reference, in a database of its own.
    const std::string ReferenceInfo = Pg.CreateDatabase("reference");
    double ReferenceMs = 0;
    {
        TCentralConnection Reference(Options(Pg, ReferenceInfo));
        EnsureCentralSchema(Reference);
        ReferenceMs = PlainCopy(DB, Reference.Raw());
    }

    // Ours: the shipper from its start until the central store has every entry.
    pqxx::connection Admin(Pg.AdminConnInfo());
    int64_t LastSeq = 0;
    {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.FetchTable("SELECT MAX(SEQ) FROM OUTBOX");
        LastSeq = std::atoll(DB.GetResultSet(1).c_str());
        DB.CloseTable();
    }
    Start = TClock::now();
    auto Shipper = std::make_unique<TCentralShipper>(File, Options(Pg, Pg.ConnInfo()));
    const std::string Shipped =
        "SELECT shipped_seq FROM server WHERE server_id = '" + std::string(ServerID) + "'";
    while (true) {
        try {
            if (Value(Admin, "SELECT count(*) FROM pg_tables WHERE tablename = 'server'") > 0 &&
                Value(Admin, Shipped) >= LastSeq)
                break;
        } catch (const std::exception&) {
        }
        if (MsSince(Start) > 600000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double OursMs = MsSince(Start);

    std::printf("%-52s %10s %12s\n", "shipping all jobs", "ms", "rows/s");
    std::printf("%-52s %10.0f %12.0f\n", "reference: SELECT + plain COPY into job", ReferenceMs,
                Jobs / ReferenceMs * 1000);
    std::printf("%-52s %10.0f %12.0f\n", "ours: shipper (outbox, COPY, upsert, shipped_seq)", OursMs,
                Jobs / OursMs * 1000);
    std::printf("throughput ours / reference: %.2f (aim >= 0.8)\n\n", ReferenceMs / OursMs);

    // Lag at a steady 20 jobs per second.
    std::map<int64_t, TClock::time_point> Inserted;
    std::mutex InsertedLock;
    std::atomic<bool> Stop{false};
    TLatency Lag, Direct;
    std::thread Recorder([&] {
        int JobID = Jobs;
        auto Next = TClock::now();
        while (!Stop) {
            ++JobID;
            {
                std::lock_guard<std::mutex> Guard(InsertedLock);
                Inserted[JobID] = TClock::now();
            }
            RecordJob(DB, JobID);
            Shipper->Wake();
            Next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(Next);
        }
    });
    int64_t Seen = Jobs;
    const auto LagStart = TClock::now();
    while (MsSince(LagStart) < LagSeconds * 1000.0) {
        pqxx::nontransaction Tx(Admin);
        for (const auto& Row : Tx.exec("SELECT job_id FROM job WHERE server_id = '" + std::string(ServerID) +
                                       "' AND job_id > " + std::to_string(Seen) + " ORDER BY job_id")) {
            const int64_t JobID = Row[0].as<int64_t>();
            std::lock_guard<std::mutex> Guard(InsertedLock);
            const auto Found = Inserted.find(JobID);
            if (Found != Inserted.end()) Lag.Ms.push_back(MsSince(Found->second));
            Seen = std::max(Seen, JobID);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop = true;
    Recorder.join();
    // The reference: the same rows written straight into PostgreSQL, one INSERT each.
    {
        TCentralConnection Reference(Options(Pg, ReferenceInfo));
        for (int I = 0; I < std::min(600, LagSeconds * 20); ++I) {
            const auto Begin = TClock::now();
            pqxx::work Tx(Reference.Raw());
            Tx.exec(
                "INSERT INTO job (server_id, local_id, user_name, document_name, document_date, page_count, "
                "page_copies, job_id, job_cost, printer_id) VALUES ('" +
                std::string(ServerID) + "', " + std::to_string(Jobs + 1 + I) +
                ", 'user1', 'Document', "
                "'2026-01-01', 3, 1, " +
                std::to_string(Jobs + 1 + I) + ", 0.3, 1)");
            Tx.commit();
            Direct.Ms.push_back(MsSince(Begin));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::printf("%-52s %6s %9s %9s %9s\n", "lag at 20 jobs/s", "jobs", "p50 ms", "p99 ms", "max ms");
    Direct.Print("reference: one INSERT per job into PostgreSQL");
    Lag.Print("ours: insert locally -> readable centrally");

    // Everything arrived once, with the local values.
    Shipper->Wake();
    const int64_t LocalJobs = [&] {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.FetchTable("SELECT COUNT(*) FROM JOB");
        const int64_t Count = std::atoll(DB.GetResultSet(1).c_str());
        DB.CloseTable();
        return Count;
    }();
    int64_t CentralJobs = 0;
    const auto Deadline = TClock::now() + std::chrono::seconds(60);
    while (TClock::now() < Deadline) {
        CentralJobs = Value(Admin, "SELECT count(*) FROM job");
        if (CentralJobs >= LocalJobs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Shipper.reset();
    const int64_t Mismatches =
        Value(Admin,
              "SELECT count(*) FROM job WHERE page_total IS DISTINCT FROM page_count OR abs(job_cost - 0.1 * "
              "page_count) > 1e-9 OR document_name <> 'Document ' || job_id");
    const bool Agree = CentralJobs == LocalJobs && Mismatches == 0;
    std::printf("\ncentral rows %s the local ones (%lld central, %lld local, %lld with other values)\n",
                Agree ? "equal" : "DIFFER", static_cast<long long>(CentralJobs),
                static_cast<long long>(LocalJobs), static_cast<long long>(Mismatches));
    return Agree ? 0 : 1;
}
