#pragma once
// Where the service keeps its files: the database and the log file.
#include <string>

inline constexpr const char* DefaultDataFolder = "/var/lib/quorvel";
inline constexpr const char* DataFolderVariable = "QUORVEL_DATA_DIR";

// The data folder: Override when given, else $QUORVEL_DATA_DIR, else
// /var/lib/quorvel; without a trailing separator (the root keeps its own).
std::string GetDataFolder(const std::string& Override = "");
// Creates the folder and its missing parents with mode 0700. A failure is not
// reported here: opening the files in it fails instead, with the reason.
void CreateDataFolder(const std::string& Folder);

std::string MakeLogFileName(const std::string& Folder);       // Folder + "/Quorvel.log"
std::string MakeDatabaseFileName(const std::string& Folder);  // Folder + "/Quorvel.db"
