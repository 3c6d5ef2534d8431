#pragma once
// Runs SQL on the service's database file behind the service's back (the
// service may be running): fixtures for the console tests.
#include <sqlite3.h>

#include <QtTest>
#include <string>

namespace guitest {

inline void ExecSQL(const std::string& AFile, const std::string& ASQL) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(AFile.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, ASQL.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, message.c_str());
}

}  // namespace guitest
