#pragma once
// The process-wide objects of the service and the names of its files.
//
// Config exists from program load to exit. TimerService is created and started
// by the entry point before anything else and freed last. Logger, Database and
// Mailer exist during a normal run only (the entry point creates and frees
// them); tests create what they need themselves. QuorvelService is the running
// service object (null outside a run), through which command handlers reach
// its lists.
#include <memory>
#include <string>

class TLockableCoreConfig;
class TLogger;
class TCoreDB;
class TCoreMailer;
class TTimerService;
class TQuorvelService;

extern std::unique_ptr<TLockableCoreConfig> Config;
extern std::unique_ptr<TTimerService> TimerService;
extern std::unique_ptr<TLogger> Logger;
extern std::unique_ptr<TCoreDB> Database;
extern std::unique_ptr<TCoreMailer> Mailer;
extern TQuorvelService* QuorvelService;

extern std::string DataFolder;
extern std::string LogFileName;
extern std::string DatabaseFileName;

// Product and service names.
inline constexpr const char* ProductName = "Quorvel";
inline constexpr const char* ServiceName = "QuorvelService";
inline constexpr const char* ServiceDisplayName = "Quorvel Monitoring Service";
