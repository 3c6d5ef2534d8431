#pragma once
// Marks the console as running for an installer: a shared flock on the file
// "<name>" in $XDG_RUNTIME_DIR (or the temporary folder), held while the
// object lives. Several consoles hold it at once; an installer tests for a
// running console with an exclusive, non-blocking lock.
#include <string>

class TInstallMutex {
public:
    explicit TInstallMutex(const std::string& AName);
    ~TInstallMutex();
    TInstallMutex(const TInstallMutex&) = delete;
    TInstallMutex& operator=(const TInstallMutex&) = delete;

    // The lock file; empty when it could not be opened (the console runs anyway).
    const std::string& Path() const { return FPath; }
    bool Held() const { return FFd >= 0; }

    // The file used for a name.
    static std::string PathFor(const std::string& AName);

private:
    std::string FPath;
    int FFd = -1;
};
