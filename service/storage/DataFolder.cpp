/*
 * Resolves the service's data folder from an argument, an environment variable or a built-in
 * default, and creates it with owner-only access. It also takes group and other permission bits
 * away from the folder, the database, the database's side files and the log file. Each permission
 * change, or failed change, is returned as a message line. The file-name builders treat the root
 * specially, so "/" gives "/Quorvel.db" rather than "//Quorvel.db".
 */
#include "DataFolder.h"

#include <fmt/printf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// A lone "/" is kept: "/data//" becomes "/data", and "/" stays "/".
std::string WithoutTrailingSeparator(std::string Folder) {
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    return Folder;
}
}  // namespace

std::string GetDataFolder(const std::string& Override) {
    if (!Override.empty()) return WithoutTrailingSeparator(Override);
    const char* FromEnvironment = std::getenv(DataFolderVariable);
    // A set but empty variable falls through to the default, like an unset one.
    if (FromEnvironment && *FromEnvironment) return WithoutTrailingSeparator(FromEnvironment);
    return DefaultDataFolder;
}

void CreateDataFolder(const std::string& Folder) {
    // Every missing directory of the path, from the top down.
    for (size_t Pos = 1; Pos <= Folder.size(); ++Pos) {
        // Cuts a prefix before each '/' and at the end, so "/a/b" makes "/a" and then "/a/b". Pos
        // starts at 1, so the root is never created.
        if (Pos != Folder.size() && Folder[Pos] != '/') continue;
        const std::string Part = Folder.substr(0, Pos);
        // Stops at the first error other than EEXIST. An existing non-directory also passes this
        // check.
        if (::mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

namespace {
// Strips group and other bits from one folder or regular file (never through
// a symbolic link); nothing to say when it had none or does not exist.
void Tighten(const std::string& Name, bool Folder, std::vector<std::string>& Changes) {
    struct stat Info {};
    if (::lstat(Name.c_str(), &Info) != 0) return;
    // Because lstat does not follow links, a symbolic link fails both tests and is left alone.
    if (Folder ? !S_ISDIR(Info.st_mode) : !S_ISREG(Info.st_mode)) return;
    const mode_t Old = Info.st_mode & 07777;
    if ((Old & 077) == 0) return;
    // For example, 0755 becomes 0700 and 04775 becomes 04700; the setuid, setgid and sticky bits
    // are kept.
    const mode_t New = Old & ~static_cast<mode_t>(077);
    const char* What = Folder ? "data folder" : "file";
    if (::chmod(Name.c_str(), New) == 0)
        Changes.push_back(
            fmt::sprintf("The %s \"%s\" was open to other users: its mode was changed from %04o to %04o",
                         What, Name, static_cast<unsigned>(Old), static_cast<unsigned>(New)));
    else
        Changes.push_back(
            fmt::sprintf("The %s \"%s\" is open to other users (mode %04o) and could not be changed: %s",
                         What, Name, static_cast<unsigned>(Old), std::strerror(errno)));
}
}  // namespace

std::vector<std::string> TightenDataFolder(const std::string& Folder) {
    std::vector<std::string> Changes;
    Tighten(Folder, true, Changes);
    const std::string Database = MakeDatabaseFileName(Folder);
    // Files that do not exist fail lstat in Tighten and add no line.
    for (const std::string& Name :
         {Database, Database + "-wal", Database + "-shm", Database + "-journal", MakeLogFileName(Folder)})
        Tighten(Name, false, Changes);
    return Changes;
}

std::string MakeLogFileName(const std::string& Folder) {
    return (Folder == "/" ? "" : Folder) + "/Quorvel.log";
}

std::string MakeDatabaseFileName(const std::string& Folder) {
    return (Folder == "/" ? "" : Folder) + "/Quorvel.db";
}
