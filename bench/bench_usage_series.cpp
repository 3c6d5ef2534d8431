// A year's daily usage series over a large job table, asked of the running
// QuorvelCore program over the intercom (XmlGetUsageSeries, unsplit and split
// by printer and by user), next to the reference: the same daily sums by one
// plain GROUP BY statement through sqlite3's C API on the same file, in the
// same run. The unsplit reply's sums are compared with the reference's.
//
// Usage: bench_usage_series [jobs] [repeats]
//   jobs     default 1000000, over the 365 days of 2025 (JobSeed.h)
//   repeats  default 5; each figure is the median, the fastest and the slowest beside it
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "JobSeed.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

namespace {

using TClock = std::chrono::steady_clock;

struct TTiming {
    double Median = 0, Fastest = 0, Slowest = 0;  // ms
};

TTiming Time(int Repeats, const std::function<void()>& Work) {
    std::vector<double> Times;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        Work();
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
    }
    std::sort(Times.begin(), Times.end());
    return {Times[Times.size() / 2], Times.front(), Times.back()};
}

// Per day: jobs, pages, sheets, colour pages, duplex jobs.
using TDaySums = std::map<std::string, std::vector<long long>>;

// The reference: one statement, the sums as the series defines them.
TDaySums ReferenceSums(sqlite3* DB) {
    static const char* const SQL =
        "SELECT date(DOCUMENT_DATE), COUNT(*),"
        " SUM(CASE WHEN PAGE_COPIES > 0 THEN PAGE_COUNT * PAGE_COPIES ELSE 0 END),"
        " SUM(CASE WHEN PAGE_COPIES > 0 THEN (CASE WHEN JOB_DUPLEX THEN (PAGE_COUNT + 1) / 2 ELSE PAGE_COUNT "
        "END)"
        " * PAGE_COPIES ELSE 0 END),"
        " SUM(CASE WHEN PAGE_COPIES > 0 AND JOB_COLOR THEN PAGE_COUNT * PAGE_COPIES ELSE 0 END),"
        " SUM(COALESCE(JOB_DUPLEX, 0) <> 0), SUM(JOB_COST)"
        " FROM JOB WHERE PAGE_COUNT > 0 AND date(DOCUMENT_DATE) BETWEEN '2025-01-01' AND '2025-12-31'"
        " GROUP BY 1";
    TDaySums Sums;
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(DB, SQL, -1, &Statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "reference failed: %s\n", sqlite3_errmsg(DB));
        std::exit(1);
    }
    while (sqlite3_step(Statement) == SQLITE_ROW) {
        std::vector<long long>& Day = Sums[reinterpret_cast<const char*>(sqlite3_column_text(Statement, 0))];
        for (int Column = 1; Column <= 5; ++Column) Day.push_back(sqlite3_column_int64(Statement, Column));
    }
    sqlite3_finalize(Statement);
    return Sums;
}

std::string SeriesRequest(int Split) {
    return TServiceProgram::RequestDocument(
        "XmlGetUsageSeries", "<printer_id>-1</printer_id><period>0</period><split>" + std::to_string(Split) +
                                 "</split><top>5</top><date_from>2025-01-01T00:00:00</date_from>"
                                 "<date_to>2025-12-31T00:00:00</date_to>");
}

// The unsplit reply's days with jobs, as the reference gives them.
TDaySums ReplySums(const std::string& Body, size_t& Points) {
    TDaySums Sums;
    pugi::xml_document Doc;
    Points = 0;
    if (!Doc.load_buffer(Body.data(), Body.size())) return Sums;
    for (pugi::xml_node Point : Doc.child("root").child("data").children("point")) {
        ++Points;
        if (Point.child("jobs").text().as_llong() == 0) continue;
        std::vector<long long>& Day = Sums[std::string(Point.child("start").text().get()).substr(0, 10)];
        for (const char* Field : {"jobs", "pages", "sheets", "color_pages", "duplex_jobs"})
            Day.push_back(Point.child(Field).text().as_llong());
    }
    return Sums;
}

}  // namespace

int main(int argc, char** argv) {
    const int Jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const int Repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TTempFolder Folder;
    const std::string File = Folder.File("Quorvel.db");
    Seed(File, Jobs);

    sqlite3* DB = nullptr;
    if (sqlite3_open_v2(File.c_str(), &DB, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", File.c_str());
        return 1;
    }
    TDaySums Reference;
    const TTiming ReferenceTime = Time(Repeats, [&] { Reference = ReferenceSums(DB); });
    sqlite3_close(DB);

    TServiceProgram Program(Folder.Path().string());
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    struct TRun {
        const char* Name;
        int Split;
        TTiming Timing;
        std::string Body;
    };
    std::vector<TRun> Runs{
        {"unsplit", 0, {}, {}}, {"by printer, top 5", 1, {}, {}}, {"by user, top 5", 2, {}, {}}};
    bool Failed = false;
    for (TRun& Run : Runs) {
        const std::string Request = SeriesRequest(Run.Split);
        Run.Timing = Time(Repeats, [&] {
            const THttpReply Reply = Program.Post(Request);
            Run.Body = Reply.Body;
            if (Reply.Code != 200 || Reply.Body.find("<value>1</value>") == std::string::npos) Failed = true;
        });
    }
    Program.Stop();

    size_t Points = 0;
    const bool Same = ReplySums(Runs[0].Body, Points) == Reference;
    std::printf("A daily series of 2025 over %d jobs, median of %d (fastest..slowest), ms\n", Jobs, Repeats);
    std::printf("%-44s %10.1f  (%.1f..%.1f)\n", "reference: one GROUP BY in sqlite3's C API",
                ReferenceTime.Median, ReferenceTime.Fastest, ReferenceTime.Slowest);
    for (const TRun& Run : Runs)
        std::printf("%-44s %10.1f  (%.1f..%.1f)  %zu reply bytes\n",
                    (std::string("ours over the intercom, ") + Run.Name).c_str(), Run.Timing.Median,
                    Run.Timing.Fastest, Run.Timing.Slowest, Run.Body.size());
    std::printf("unsplit reply: %zu points; its sums and the reference's: %s\n", Points,
                Same ? "agree" : "DIFFER");
    if (Failed) std::printf("a request failed\n");
    return Same && !Failed ? 0 : 1;
}
