#pragma once
// The large job table the query benchmarks run on: Jobs jobs over 20
// printers, 500 users (200 computers) and the 365 days of 2025, in date
// order with a time of day, about one job in 50 with 0 pages and one in 100
// whose page count never came. The same seed gives the same rows.
#include <random>
#include <string>

#include "CommonDateTime.h"
#include "Database.h"

inline void Seed(const std::string& FileName, int Jobs) {
    TServiceDatabase DB(FileName);
    TLockGuard<TSQLiteDBEx> Lock(DB);
    DB.BeginTrans();
    for (int P = 1; P <= 20; ++P) {
        DB.OpenQuery(
            "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) "
            "VALUES (?, ?, ?, ?, ?)");
        DB.SetParamAsString(1, "Printer " + std::to_string(P));
        DB.SetParamAsDouble(2, 0.01 * P);
        DB.SetParamAsDouble(3, 0.05);
        DB.SetParamAsDouble(4, 0.02);
        DB.SetParamAsDouble(5, -0.002);
        DB.Exec();
        DB.FreeQuery();
    }
    std::mt19937 Random(20250101);
    const TDateTime First = EncodeDate(2025, 1, 1);
    DB.OpenQuery(
        "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
        "PAGE_TOTAL, JOB_COLOR, JOB_DUPLEX, JOB_ID, JOB_COST, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int I = 0; I < Jobs; ++I) {
        const int Printer = 1 + static_cast<int>(Random() % 20);
        const int User = static_cast<int>(Random() % 500);
        const int Pages = static_cast<int>(Random() % 51);  // 0 for about one job in 50
        const int Copies = 1 + static_cast<int>(Random() % 3);
        const bool Color = Random() % 3 == 0;
        const bool Duplex = Random() % 2 == 0;
        const bool Large = Random() % 10 == 0;
        // Spread over 365 days, in order, with a time of day.
        const TDateTime When = First + (365.0 * I) / Jobs;
        DB.SetParamAsString(1, "user" + std::to_string(User));
        DB.SetParamAsString(2, "PC" + std::to_string(User % 200));
        DB.SetParamAsString(3, "Document " + std::to_string(I));
        DB.SetParamAsDateTime(4, When);
        if (Random() % 100 == 0)
            DB.ParamSetNull(5);  // a job whose page count never came
        else
            DB.SetParamAsInt(5, Pages);
        DB.SetParamAsInt(6, Copies);
        DB.SetParamAsInt(7, Pages);
        DB.SetParamAsBool(8, Color);
        DB.SetParamAsBool(9, Duplex);
        DB.SetParamAsInt(10, I + 1);
        const double Rate = 0.01 * Printer + (Color ? 0.05 : 0) + (Duplex ? -0.002 : 0) + (Large ? 0.02 : 0);
        DB.SetParamAsDouble(11, Rate * Pages * Copies);
        DB.SetParamAsInt(12, Large ? 297 : 210);
        DB.SetParamAsInt(13, Large ? 420 : 297);
        DB.SetParamAsInt(14, Printer);
        DB.Exec();
    }
    DB.FreeQuery();
    DB.CommitTrans();
}

// The number of jobs in an existing file, or -1 when it has no job table.
inline int CountJobs(const std::string& FileName) {
    try {
        TServiceDatabase DB(FileName);
        TLockGuard<TSQLiteDBEx> Lock(DB);
        DB.OpenQuery("SELECT COUNT(*) FROM JOB");
        const int Count = DB.Next() ? DB.GetFieldAsInt(0) : -1;
        DB.FreeQuery();
        return Count;
    } catch (const std::exception&) {
        return -1;
    }
}
