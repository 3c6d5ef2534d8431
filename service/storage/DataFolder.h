#pragma once
// Where the service keeps its files: the database and the log file.
#include <string>
#include <vector>

inline constexpr const char* DefaultDataFolder = "/var/lib/quorvel";
inline constexpr const char* DataFolderVariable = "QUORVEL_DATA_DIR";

// The data folder: Override when given, else $QUORVEL_DATA_DIR, else
// /var/lib/quorvel; without a trailing separator (the root keeps its own).
std::string GetDataFolder(const std::string& Override = "");
// Creates the folder and its missing parents with mode 0700. A failure is not
// reported here: opening the files in it fails instead, with the reason.
void CreateDataFolder(const std::string& Folder);

// Takes group and other permissions away from the folder and from the
// service's files in it (database, its journal files, log file) where they
// have any: the settings table holds the access and SMTP passwords. Answers
// one line per change (or failed change) for the event log.
std::vector<std::string> TightenDataFolder(const std::string& Folder);

std::string MakeLogFileName(const std::string& Folder);       // Folder + "/Quorvel.log"
std::string MakeDatabaseFileName(const std::string& Folder);  // Folder + "/Quorvel.db"
