// Date-filtered history, usage and cleanup on a large job table: the
// statements as the service builds them (a range on the stored date text,
// served by the date indexes) next to the same statements with the
// inclusive date(DOCUMENT_DATE) BETWEEN comparison that no index can serve,
// on the same connection and file, in the same run. Each pair's results are
// compared; the cleanup runs in a transaction that is rolled back.
//
// Usage: bench_history_dates [jobs] [repeats] [database file]
//   jobs     default 1000000 (the 10-million figure: 10000000)
//   repeats  default 5; each figure is the median, with the fastest and the
//            slowest run beside it
//   file     kept and reused when it already holds that many jobs (seeding
//            ten million jobs takes minutes); a scratch file otherwise
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CommonTypes.h"
#include "Database.h"
#include "HistoryQueries.h"
#include "JobSeed.h"
#include "TempFolder.h"

namespace {

using TClock = std::chrono::steady_clock;

struct TTiming {
    double Median = 0, Fastest = 0, Slowest = 0;  // wall clock, ms
    double CpuMedian = 0;                         // this thread's processor time, ms
};

// Wall and processor time: on a machine shared with other work the wall
// clock also counts the waits for a core, the processor time does not.
TTiming Time(int Repeats, const std::function<void()>& Work) {
    std::vector<double> Times, Cpu;
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        const double CpuStart = ThreadCpuMs();
        Work();
        Cpu.push_back(ThreadCpuMs() - CpuStart);
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
    }
    std::sort(Times.begin(), Times.end());
    std::sort(Cpu.begin(), Cpu.end());
    return {Times[Times.size() / 2], Times.front(), Times.back(), Cpu[Cpu.size() / 2]};
}

// The statement of the service with its date line in the inclusive date()
// form, bound as that form was: both days as "yyyy-mm-dd".
std::string DayForm(std::string SQL) {
    const std::string Range = "DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ?";
    const size_t At = SQL.find(Range);
    if (At != std::string::npos) SQL.replace(At, Range.size(), "date(DOCUMENT_DATE) BETWEEN ? AND ?");
    return SQL;
}

// Every field of every row, to compare the two forms' lists.
std::string HistoryText(const TBaseHistoryList& List) {
    std::string Result;
    for (int I = 0; I < List.Count(); ++I) {
        const TBaseHistoryItem& Item = List[I];
        char Date[32];
        std::snprintf(Date, sizeof Date, "%.9f", Item.PrintDate());
        Result += std::to_string(Item.ID()) + "|" + Item.UserName() + "|" + Item.CompName() + "|" +
                  Item.DocumentTitle() + "|" + Date + "|" + std::to_string(Item.PageCount()) + "|" +
                  std::to_string(Item.Copies()) + "|" + std::to_string(Item.Color()) + "|" +
                  std::to_string(Item.Duplex()) + "|" + std::to_string(Item.PageWidth()) + "x" +
                  std::to_string(Item.PageHeight()) + "|" + std::to_string(Item.Cost().Raw()) + "|" +
                  std::to_string(Item.PrinterID()) + "\n";
    }
    return Result;
}

std::string UsageText(const TGroupedUsageItemList& List) {
    std::string Result;
    for (int I = 0; I < List.Count(); ++I) {
        const TGroupedUsageItem& Item = List[I];
        Result += Item.GroupField() + "|" + std::to_string(Item.Jobs()) + "|" + std::to_string(Item.Color()) +
                  "|" + std::to_string(Item.Duplex()) + "|" + std::to_string(Item.Pages()) + "|" +
                  std::to_string(Item.Cost().Raw()) + "\n";
    }
    return Result;
}

// The history statement as it was written, with the same columns as the
// service's and read into the same list, so both sides do the same work
// apart from finding the rows.
void DayFormHistoryList(TServiceDatabase& DB, const THistoryFilter& Filter, const THistoryOptions& Options,
                        TBaseHistoryList& List) {
    std::string SQL =
        "SELECT ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME,\n"
        "DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, JOB_COLOR, JOB_DUPLEX,\n"
        "PAGE_WIDTH, PAGE_HEIGHT, JOB_COST, PRINTER_ID\n"
        "FROM JOB\n";
    SQL += Options.DisplayUnfinishedJobs ? "WHERE PAGE_COUNT >= 0" : "WHERE PAGE_COUNT > 0";
    if (Filter.HasPrinter()) SQL += "\nAND PRINTER_ID = ?";
    if (Filter.HasDateRange()) SQL += "\nAND date(DOCUMENT_DATE) BETWEEN ? AND ?";
    SQL += "\nORDER BY ID DESC LIMIT " + std::to_string(Filter.Rows);
    List.Clear();
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery(SQL);
    int Index = 1;
    if (Filter.HasPrinter()) DB.SetParamAsInt(Index++, Filter.PrinterID);
    if (Filter.HasDateRange()) {
        DB.SetParamAsDate(Index++, Filter.DateFrom);
        DB.SetParamAsDate(Index++, Filter.DateTo);
    }
    while (DB.Next()) ReadHistoryRow(DB, List);
    DB.FreeQuery();
}

std::string DayFormUsage(TServiceDatabase& DB, const THistoryFilter& Filter, int Type,
                         const THistoryOptions& Options) {
    std::string Result;
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.OpenQuery(DayForm(BuildGroupedUsageSQL(Filter, Type, stCost, Options)));
    int Index = 1;
    if (Filter.HasPrinter()) DB.SetParamAsInt(Index++, Filter.PrinterID);
    DB.SetParamAsDate(Index++, Filter.DateFrom);
    DB.SetParamAsDate(Index++, Filter.DateTo);
    while (DB.Next())
        Result += DB.GetFieldAsString(0) + "|" + std::to_string(DB.GetFieldAsInt(1)) + "|" +
                  std::to_string(DB.GetFieldAsInt(2)) + "|" + std::to_string(DB.GetFieldAsInt(3)) + "|" +
                  std::to_string(DB.GetFieldAsInt(4)) + "|" +
                  std::to_string(TCurrency::FromDouble(DB.GetFieldAsDouble(5)).Raw()) + "\n";
    DB.FreeQuery();
    return Result;
}

struct TPeriod {
    const char* Name;
    TDateTime From, To;
};

void PrintRow(const std::string& Title, const TTiming& Old, const TTiming& New, bool Same) {
    std::printf("%-46s %8.1f (%6.1f-%6.1f) %8.1f | %8.2f (%6.2f-%6.2f) %8.2f | %6.1fx %6.1fx  %s\n",
                Title.c_str(), Old.Median, Old.Fastest, Old.Slowest, Old.CpuMedian, New.Median, New.Fastest,
                New.Slowest, New.CpuMedian, New.Median > 0 ? Old.Median / New.Median : 0.0,
                New.CpuMedian > 0 ? Old.CpuMedian / New.CpuMedian : 0.0, Same ? "same" : "DIFFERENT");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int Jobs = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int Repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    TTempFolder Folder;
    const std::string DBFile = argc > 3 ? std::string(argv[3]) : Folder.File("Quorvel.db");

    auto Start = TClock::now();
    if (CountJobs(DBFile) != Jobs) {
        std::filesystem::remove(DBFile);
        Seed(DBFile, Jobs);
    }
    TServiceDatabase DB(DBFile);  // creates the date indexes when the file lacks them
    std::printf("%d jobs, 20 printers, 500 users, 365 days; ready in %.0f ms; %u cores\n", Jobs,
                std::chrono::duration<double, std::milli>(TClock::now() - Start).count(),
                std::thread::hardware_concurrency());
    std::printf(
        "old: date(DOCUMENT_DATE) BETWEEN ? AND ?   new: DOCUMENT_DATE >= ? AND DOCUMENT_DATE < ? "
        "(day after)\nmedian (fastest-slowest) of %d runs, in ms, same connection and file\n\n",
        Repeats);
    std::printf("%-46s %34s | %34s | %14s\n", "query", "old: wall ms (fastest-slowest) cpu ms",
                "new: wall ms (fastest-slowest) cpu ms", "speed-up wall cpu");

    const THistoryOptions Options;  // the settings of a new database
    const std::vector<TPeriod> Periods = {
        {"month", EncodeDate(2025, 6, 1), EncodeDate(2025, 6, 30)},
        {"week", EncodeDate(2025, 6, 9), EncodeDate(2025, 6, 15)},
        {"day", EncodeDate(2025, 6, 11), EncodeDate(2025, 6, 11)},
    };
    bool AllSame = true;
    for (const TPeriod& Period : Periods) {
        for (int Printer : {AllPrinters, 5}) {
            const std::string Where =
                std::string(Period.Name) + (Printer == AllPrinters ? "" : ", printer 5");
            for (int Rows : {1000, -1}) {
                const THistoryFilter Filter{Printer, Rows, Period.From, Period.To};
                std::string OldResult, NewResult;
                const TTiming Old = Time(Repeats, [&] {
                    TBaseHistoryList List;
                    DayFormHistoryList(DB, Filter, Options, List);
                    OldResult = HistoryText(List);
                });
                const TTiming New = Time(Repeats, [&] {
                    TBaseHistoryList List;
                    SelectHistoryFrom(DB, Options, Filter, List);
                    NewResult = HistoryText(List);
                });
                AllSame = AllSame && OldResult == NewResult;
                PrintRow("history " + std::string(Rows < 0 ? "all rows" : "1000 rows") + ", " + Where, Old,
                         New, OldResult == NewResult);
            }
            for (int Type : {int(rtGroupUsers), int(rtGroupComputers), int(rtGroupPrinters)}) {
                const THistoryFilter Filter{Printer, -1, Period.From, Period.To};
                std::string OldResult, NewResult;
                const TTiming Old =
                    Time(Repeats, [&] { OldResult = DayFormUsage(DB, Filter, Type, Options); });
                const TTiming New = Time(Repeats, [&] {
                    TGroupedUsageItemList List;
                    SelectGroupedUsageFrom(DB, Options, Filter, Type, stCost, List);
                    NewResult = UsageText(List);
                });
                AllSame = AllSame && OldResult == NewResult;
                const char* By = Type == rtGroupUsers       ? "users"
                                 : Type == rtGroupComputers ? "computers"
                                                            : "printers";
                PrintRow("usage by " + std::string(By) + ", " + Where, Old, New, OldResult == NewResult);
            }
        }
    }
    // The cleanup of the first week, of every printer and of one. Only the
    // DELETE is timed; what is left is read after it, and the transaction is
    // rolled back.
    const TDateTime CleanupDay = EncodeDate(2025, 1, 7);
    for (int Printer : {AllPrinters, 5}) {
        auto TimeDelete = [&](const std::function<void()>& Delete, std::string& Left) {
            std::vector<double> Times, Cpu;
            for (int I = 0; I < Repeats; ++I) {
                TLockGuard<TSQLiteDBEx> Lock(DB);
                DB.BeginTrans();
                const auto Start = TClock::now();
                const double CpuStart = ThreadCpuMs();
                Delete();
                Cpu.push_back(ThreadCpuMs() - CpuStart);
                Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
                DB.FetchTable("SELECT COUNT(*), COALESCE(SUM(ID), 0) FROM JOB");
                Left = DB.GetResultSet(2) + " " + DB.GetResultSet(3);
                DB.RollbackTrans();
            }
            std::sort(Times.begin(), Times.end());
            std::sort(Cpu.begin(), Cpu.end());
            return TTiming{Times[Times.size() / 2], Times.front(), Times.back(), Cpu[Cpu.size() / 2]};
        };
        std::string OldLeft, NewLeft;
        const TTiming Old = TimeDelete(
            [&] {
                std::string SQL = "DELETE FROM JOB WHERE date(DOCUMENT_DATE) <= ?";
                if (Printer != AllPrinters) SQL += "\nAND PRINTER_ID = " + std::to_string(Printer);
                DB.OpenQuery(SQL);
                DB.SetParamAsDate(1, CleanupDay);
                DB.Exec();
                DB.FreeQuery();
            },
            OldLeft);
        const TTiming New = TimeDelete([&] { CleanupJobs(DB, Printer, CleanupDay); }, NewLeft);
        AllSame = AllSame && OldLeft == NewLeft;
        PrintRow(std::string("cleanup up to 2025-01-07") + (Printer == AllPrinters ? "" : ", printer 5") +
                     " (rolled back)",
                 Old, New, OldLeft == NewLeft);
    }
    std::printf("\nresults of the two forms %s\n", AllSame ? "identical in every row" : "DIFFER");
    return AllSame ? 0 : 1;
}
