#include "DataFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {
std::string WithoutTrailingSeparator(std::string Folder) {
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    return Folder;
}
}  // namespace

std::string GetDataFolder(const std::string& Override) {
    if (!Override.empty()) return WithoutTrailingSeparator(Override);
    const char* FromEnvironment = std::getenv(DataFolderVariable);
    if (FromEnvironment && *FromEnvironment) return WithoutTrailingSeparator(FromEnvironment);
    return DefaultDataFolder;
}

void CreateDataFolder(const std::string& Folder) {
    // Every missing directory of the path, from the top down.
    for (size_t Pos = 1; Pos <= Folder.size(); ++Pos) {
        if (Pos != Folder.size() && Folder[Pos] != '/') continue;
        const std::string Part = Folder.substr(0, Pos);
        if (::mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

std::string MakeLogFileName(const std::string& Folder) {
    return (Folder == "/" ? "" : Folder) + "/Quorvel.log";
}

std::string MakeDatabaseFileName(const std::string& Folder) {
    return (Folder == "/" ? "" : Folder) + "/Quorvel.db";
}
