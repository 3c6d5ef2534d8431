#include "LocalUser.h"

#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <vector>

std::string LocalUserName() {
    // The account database first: USER can be anything the caller set.
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found && Found->pw_name)
        return Found->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}
