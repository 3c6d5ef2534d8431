#include "ProcessObjects.h"

#include "CommonException.h"
#include "Database.h"
#include "Logger.h"
#include "Settings.h"

// Freed in reverse order at exit: Database, Logger, Config (the entry point has
// freed all but Config before then).
std::unique_ptr<TLockableCoreConfig> Config = std::make_unique<TLockableCoreConfig>();
std::unique_ptr<TLogger> Logger;
std::unique_ptr<TCoreDB> Database;

std::string DataFolder;
std::string LogFileName;
std::string DatabaseFileName;

TCoreDB& ServiceDatabase() {
    if (!Database) throw ESeriousError("The database is not open");
    return *Database;
}
