/*
 * Holds a shared flock on a per-name file for the object's life; the destructor's close releases
 * it.
 */
#include "InstallMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <cstdlib>

std::string TInstallMutex::PathFor(const std::string& AName) {
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string Folder = Runtime && *Runtime ? Runtime : QDir::tempPath().toStdString();
    return Folder + "/" + AName;
}

TInstallMutex::TInstallMutex(const std::string& AName) : FPath(PathFor(AName)) {
    FFd = open(FPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0) {
        FPath.clear();
        return;
    }
    // Without LOCK_NB this waits while another process holds an exclusive lock; on failure the
    // path is kept, but Held reports false.
    if (flock(FFd, LOCK_SH) != 0) {
        close(FFd);
        FFd = -1;
    }
}

TInstallMutex::~TInstallMutex() {
    if (FFd >= 0) close(FFd);  // closing releases the lock
}
