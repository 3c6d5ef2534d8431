#include "ProcessObjects.h"

#include "Settings.h"
#include "Database.h"
#include "Logger.h"
#include "Mailer.h"
#include "TimerService.h"

// Freed in reverse order at exit: Mailer, Database, Logger, TimerService, Config
// (the entry point has freed all but Config before then).
std::unique_ptr<TLockableCoreConfig> Config = std::make_unique<TLockableCoreConfig>();
std::unique_ptr<TTimerService> TimerService;
std::unique_ptr<TLogger> Logger;
std::unique_ptr<TCoreDB> Database;
std::unique_ptr<TCoreMailer> Mailer;
TQuorvelService* QuorvelService = nullptr;

std::string DataFolder;
std::string LogFileName;
std::string DatabaseFileName;
