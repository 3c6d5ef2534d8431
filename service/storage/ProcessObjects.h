#pragma once
// The process-wide objects that every layer of the service uses, and the
// names of its files.
//
// Config exists from program load to exit. Logger and Database exist during a
// normal run only (the entry point creates and frees them); tests create what
// they need themselves. The mailer and the timer service belong to the
// automation layer, the running service object to the host.
#include <memory>
#include <string>

class TLockableServiceConfig;
class TLogger;
class TServiceDatabase;

extern std::unique_ptr<TLockableServiceConfig> Config;
extern std::unique_ptr<TLogger> Logger;
extern std::unique_ptr<TServiceDatabase> Database;

// The process-wide database; ESeriousError "The database is not open" when
// there is none.
TServiceDatabase& ServiceDatabase();

extern std::string DataFolder;
extern std::string LogFileName;
extern std::string DatabaseFileName;

// Product and service names.
inline constexpr const char* ProductName = "Quorvel";
inline constexpr const char* ServiceName = "QuorvelService";
inline constexpr const char* ServiceDisplayName = "Quorvel Monitoring Service";
