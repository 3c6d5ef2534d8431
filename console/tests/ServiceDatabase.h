#pragma once
// Runs SQL on the service's database file behind the service's back (the
// service may be running): fixtures for the console tests.
#include <sqlite3.h>

#include <QtTest>
#include <string>

namespace guitest {

inline void ExecSQL(const std::string& AFile, const std::string& ASQL) {
    sqlite3* Db = nullptr;
    QCOMPARE(sqlite3_open(AFile.c_str(), &Db), SQLITE_OK);
    sqlite3_busy_timeout(Db, 10000);
    char* Error = nullptr;
    const int Rc = sqlite3_exec(Db, ASQL.c_str(), nullptr, nullptr, &Error);
    const std::string Message = Error ? Error : "";
    sqlite3_free(Error);
    sqlite3_close(Db);
    QVERIFY2(Rc == SQLITE_OK, Message.c_str());
}

}  // namespace guitest
