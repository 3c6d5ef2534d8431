/*
 * TTestDatabase's constructor creates the folder and database and seeds the printers. Its
 * destructor resets the global before deleting the folder. The static helpers each hold the
 * database lock for one statement and rely on an instance being alive.
 */
#pragma once
// A fresh service database in a private folder, installed as the process-wide
// Database for the test's lifetime, with two printers (IDs 3 and 4).
#include <filesystem>
#include <memory>
#include <string>

#include "Database.h"
#include "ProcessObjects.h"
#include "SmtpTestServer.h"

namespace automation_test {

class TTestDatabase {
public:
    TTestDatabase() {
        FDir = MakeTempDir("quorvel-db-");
        Database = std::make_unique<TServiceDatabase>((FDir / "Quorvel.db").string());
        Exec("INSERT INTO PRINTER (ID, PRINTER_NAME) VALUES (3, 'Laser')");
        Exec("INSERT INTO PRINTER (ID, PRINTER_NAME) VALUES (4, 'Plotter')");
    }
    ~TTestDatabase() {
        // The global is released first so the database file is closed before its folder is
        // removed. Removal errors are swallowed through the error_code.
        Database.reset();
        std::error_code Ec;
        std::filesystem::remove_all(FDir, Ec);
    }
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    static void Exec(const std::string& Sql) {
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->ExecSQL(Sql);
    }
    static int64_t Insert(const std::string& Sql) {
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->ExecSQL(Sql);
        return Database->LastInsertRowId();
    }
    static std::string Scalar(const std::string& Sql) {
        TLockGuard<TSQLiteDBEx> Lock(*Database);
        Database->OpenQuery(Sql);
        // An empty result yields marker text instead of throwing, so tests can compare it
        // directly.
        std::string Value = Database->Next() ? Database->GetFieldAsString(0) : std::string("<no row>");
        Database->FreeQuery();
        return Value;
    }
    const std::filesystem::path& Dir() const { return FDir; }

private:
    std::filesystem::path FDir;
};

}  // namespace automation_test
