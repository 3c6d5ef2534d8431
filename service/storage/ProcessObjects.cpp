#include "ProcessObjects.h"

#include "CommonException.h"
#include "Database.h"
#include "Logger.h"
#include "Settings.h"

// Freed in reverse order at exit: Database, Logger, Config (the entry point has
// freed all but Config before then).
std::unique_ptr<TLockableServiceConfig> Config = std::make_unique<TLockableServiceConfig>();
std::unique_ptr<TLogger> Logger;
std::unique_ptr<TServiceDatabase> Database;

std::string DataFolder;
std::string LogFileName;
std::string DatabaseFileName;

TServiceDatabase& ServiceDatabase() {
    if (!Database) throw ESeriousError("The database is not open");
    return *Database;
}
