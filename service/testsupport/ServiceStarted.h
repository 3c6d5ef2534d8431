#pragma once
// Waiting for a started program to finish its start sequence. The intercom
// answers before the printers, reports, schedules and alerts are loaded, so a
// test that only waits for the port can see empty lists; the start message in
// the EVENT table is written after the last step.
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace servicestart {

// The highest EVENT row ID of the database in DataFolder, 0 when there is none yet.
inline int64_t LastEventID(const std::string& DataFolder) {
    sqlite3* Db = nullptr;
    int64_t Result = 0;
    const std::string File = DataFolder + "/Quorvel.db";
    if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(Db, 2000);
        sqlite3_stmt* Stmt = nullptr;
        if (sqlite3_prepare_v2(Db, "SELECT COALESCE(MAX(ID), 0) FROM EVENT", -1, &Stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(Stmt) == SQLITE_ROW)
            Result = sqlite3_column_int64(Stmt, 0);
        sqlite3_finalize(Stmt);
    }
    sqlite3_close(Db);
    return Result;
}

// True once a start message newer than AfterID is in the EVENT table.
inline bool StartLogged(const std::string& DataFolder, int64_t AfterID) {
    sqlite3* Db = nullptr;
    bool Found = false;
    const std::string File = DataFolder + "/Quorvel.db";
    if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(Db, 2000);
        sqlite3_stmt* Stmt = nullptr;
        if (sqlite3_prepare_v2(Db,
                               "SELECT COUNT(*) FROM EVENT WHERE ID > ?1 AND "
                               "MESSAGE_TEXT LIKE '% monitoring service v% started'",
                               -1, &Stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(Stmt, 1, AfterID);
            Found = sqlite3_step(Stmt) == SQLITE_ROW && sqlite3_column_int64(Stmt, 0) > 0;
        }
        sqlite3_finalize(Stmt);
    }
    sqlite3_close(Db);
    return Found;
}

}  // namespace servicestart
