#include "Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "CommonFormat.h"
#include "SQLiteDB.h"

namespace {

// Releases the database lock only when one was taken.
class TOptionalDatabaseLock {
public:
    explicit TOptionalDatabaseLock(TSQLiteDBEx* DB) : FDB(DB) {
        if (FDB) FDB->Lock();
    }
    ~TOptionalDatabaseLock() {
        if (FDB) FDB->Unlock();
    }
    TOptionalDatabaseLock(const TOptionalDatabaseLock&) = delete;
    TOptionalDatabaseLock& operator=(const TOptionalDatabaseLock&) = delete;

private:
    TSQLiteDBEx* FDB;
};

// Closes a file descriptor on every path.
class TFileHandle {
public:
    explicit TFileHandle(int Fd) : FFd(Fd) {}
    ~TFileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

TLogger::TLogger(const std::string& FileName) : FFileName(FileName) {}

void TLogger::SetOnError(TErrorEvent Value) {
    TLockGuard<TLogger> Guard(*this);
    FOnError = std::move(Value);
}

void TLogger::Log(TLogMessageType Type, const std::string& Message) {
    if (Type == lmError) {
        LogError(Message);
        return;
    }
    TSQLiteDBEx* DB = Database();
    if (!DB) return;
    // The database lock first: a caller that already holds it is never made to
    // wait for the logger while another thread waits for the database.
    TLockGuard<TSQLiteDBEx> DatabaseGuard(*DB);
    TLockGuard<TLogger> Guard(*this);
    WriteRow(*DB, Type, Message);
}

void TLogger::LogError(const std::string& Message) noexcept {
    try {
        TOptionalDatabaseLock DatabaseGuard(Database());
        TLockGuard<TLogger> Guard(*this);
        if (TSQLiteDBEx* DB = Database()) {
            try {
                WriteRow(*DB, lmError, Message);
            } catch (...) {
                // An error that cannot reach the table still goes to the hook and the file.
            }
        }
        if (FOnError) {
            try {
                FOnError(Message);
            } catch (...) {
            }
        }
        try {
            AppendFileLine(Message);
        } catch (...) {
        }
    } catch (...) {
        // Nothing is left to report a failure to.
    }
}

void TLogger::WriteRow(TSQLiteDBEx& DB, TLogMessageType Type, const std::string& Message) {
    TLockGuard<TSQLiteDBEx> Guard(DB);
    DB.OpenQuery("INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES (?, ?)");
    try {
        DB.SetParamAsString(1, Message);
        DB.SetParamAsInt(2, static_cast<int32_t>(Type));
        DB.Exec();
    } catch (...) {
        try {
            DB.FreeQuery();
        } catch (...) {
        }
        throw;
    }
    DB.FreeQuery();
}

std::string TLogger::FormatFileLine(TDateTime When, const std::string& Message) {
    const TFormatSettings Settings = GetFormatSettings();
    const std::time_t Seconds = DateTimeToUnix(When);
    std::tm Local{};
    localtime_r(&Seconds, &Local);
    char Buffer[128];
    const std::string Pattern = Settings.ShortDatePattern + " %H:%M:%S";
    const size_t Length = std::strftime(Buffer, sizeof Buffer, Pattern.c_str(), &Local);
    return std::string(Buffer, Length) + " " + Message + "\r\n";
}

void TLogger::AppendFileLine(const std::string& Message) {
    if (FFileName.empty()) return;
    const std::string Line = FormatFileLine(Now(), Message);
    TFileHandle File(::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (File.Get() < 0) return;
    // One write call per line keeps lines whole even against other writers.
    size_t Done = 0;
    while (Done < Line.size()) {
        const ssize_t Written = ::write(File.Get(), Line.data() + Done, Line.size() - Done);
        if (Written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Done += static_cast<size_t>(Written);
    }
}
