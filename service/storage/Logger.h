#pragma once
// The event logger (the process-wide Logger). Every message becomes an EVENT
// row; an error also goes to the OnError hook (the system log while the service
// runs) and as one line to the UTF-8 log file. Any thread may log, also while
// it holds the database lock: the logger takes the database lock before its own
// lock, so it never waits for the database while holding its own.
#include <fmt/printf.h>

#include <atomic>
#include <functional>
#include <string>

#include "CommonTypes.h"

class TSQLiteDBEx;

enum TLogMessageType : int32_t { lmInfo = 0, lmWarning = 1, lmError = 2 };

class TLogger : public TBaseLockableObject {
public:
    using TErrorEvent = std::function<void(const std::string& Message)>;

    // Keeps the file name; nothing is opened.
    explicit TLogger(const std::string& FileName);

    // Where EVENT rows go (not owned); null means messages skip the table.
    void SetDatabase(TSQLiteDBEx* Value) { FDatabase.store(Value); }
    TSQLiteDBEx* Database() const { return FDatabase.load(); }
    // The error hook; an empty function clears it.
    void SetOnError(TErrorEvent Value);
    const std::string& FileName() const { return FFileName; }

    // Info and warning: an EVENT row; a failure propagates to the caller.
    // Error: the row, then the hook, then the file line; every failure is swallowed.
    void Log(TLogMessageType Type, const std::string& Message);
    void LogInfo(const std::string& Message) { Log(lmInfo, Message); }
    void LogWarning(const std::string& Message) { Log(lmWarning, Message); }
    void LogError(const std::string& Message) noexcept;

    // printf-style formatting ("%s", "%d", "%u").
    template <typename... Args>
    void LogInfoFmt(const std::string& Format, const Args&... A) {
        LogInfo(fmt::sprintf(Format, A...));
    }
    template <typename... Args>
    void LogWarningFmt(const std::string& Format, const Args&... A) {
        LogWarning(fmt::sprintf(Format, A...));
    }
    template <typename... Args>
    void LogErrorFmt(const std::string& Format, const Args&... A) noexcept {
        std::string Text;
        try {
            Text = fmt::sprintf(Format, A...);
        } catch (...) {
            Text = Format;
        }
        LogError(Text);
    }

    // The file line: local date and time, a space, the message, CR LF.
    static std::string FormatFileLine(TDateTime When, const std::string& Message);

private:
    void WriteRow(TSQLiteDBEx& DB, TLogMessageType Type, const std::string& Message);
    void AppendFileLine(const std::string& Message);

    TErrorEvent FOnError;
    std::atomic<TSQLiteDBEx*> FDatabase{nullptr};
    std::string FFileName;
};
