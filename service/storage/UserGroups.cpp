/*
 * Looks up a user's groups through the system's reentrant passwd and group calls and returns their
 * names. The passwd entry gives the primary GID, getgrouplist expands it to every GID the user is
 * in, and getgrgid_r turns each GID into a name. Each lookup buffer doubles on ERANGE until the
 * call fits.
 */
#include "UserGroups.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The buffer size the reentrant look-ups ask for, with a fallback.
size_t LookupBufferSize(int Name) {
    const long Size = sysconf(Name);
    // sysconf gives -1 when the system sets no limit, so 16384 bytes are used then.
    return Size > 0 ? static_cast<size_t>(Size) : 16384;
}

}  // namespace

std::vector<std::string> UserGroups(const std::string& User) {
    if (User.empty()) return {};
    std::vector<char> Buffer(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    struct passwd Entry {};
    struct passwd* Found = nullptr;
    while (getpwnam_r(User.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) == ERANGE)
        Buffer.resize(Buffer.size() * 2);
    if (!Found) return {};
    const gid_t Primary = Found->pw_gid;

    std::vector<gid_t> IDs(32);
    int Count = static_cast<int>(IDs.size());
    while (getgrouplist(User.c_str(), Primary, IDs.data(), &Count) < 0) {
        // Count now says how many there are (some systems only say "more").
        IDs.resize(std::max(static_cast<size_t>(Count), IDs.size() * 2));
        Count = static_cast<int>(IDs.size());
    }
    IDs.resize(static_cast<size_t>(Count));

    std::vector<std::string> Names;
    std::vector<char> GroupBuffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    for (gid_t ID : IDs) {
        struct group Group {};
        struct group* GroupFound = nullptr;
        int Result;
        while ((Result = getgrgid_r(ID, &Group, GroupBuffer.data(), GroupBuffer.size(), &GroupFound)) ==
               ERANGE)
            GroupBuffer.resize(GroupBuffer.size() * 2);
        if (Result != 0 || !GroupFound) continue;
        std::string Name = GroupFound->gr_name;
        // Of two GIDs with the same name, only the first is kept.
        if (std::find(Names.begin(), Names.end(), Name) == Names.end()) Names.push_back(std::move(Name));
    }
    return Names;
}
