/*
 * Helpers for tests that run the real program and look at its files directly. ReadFile and
 * WriteFile move whole files as raw bytes. TRawDB is a bare SQLite connection whose Exec and Query
 * throw runtime_error carrying the SQL. TProgram forks and execs the executable with extra
 * environment entries, sends its standard output and error to its own temporary file, and can drop
 * to the "nobody" user when running as root. Running reaps the child and records its result once;
 * Wait polls it up to a limit; the destructor kills any child still running and deletes the output
 * file. RunProgramToEnd combines construction and Wait.
 */
#pragma once
// Helpers for the service host tests: a raw SQLite
// connection that inspects files behind the service's back, and running the
// real program with its output captured.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

extern char** environ;

namespace spine_test {

// A missing file reads as an empty string.
inline std::string ReadFile(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
}

// The file is truncated first; binary mode keeps the bytes unchanged.
inline void WriteFile(const std::string& Name, const std::string& Content) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out << Content;
}

// A plain SQLite connection for building fixtures and reading results.
class TRawDB {
public:
    explicit TRawDB(const std::string& FileName, bool ReadOnly = false) {
        // A read-only open fails on a missing file, while a read-write open creates it.
        const int Flags = ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (sqlite3_open_v2(FileName.c_str(), &FHandle, Flags, nullptr) != SQLITE_OK) {
            // Closing on failure is harmless when the handle stayed null, because close_v2 accepts
            // a null handle.
            sqlite3_close_v2(FHandle);  // a failed open still allocates the handle
            throw std::runtime_error("cannot open " + FileName);
        }
        // Waits up to 5000 ms for a lock held by another connection, such as the service, instead
        // of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(FHandle, 5000);
    }
    ~TRawDB() { sqlite3_close_v2(FHandle); }
    TRawDB(const TRawDB&) = delete;
    TRawDB& operator=(const TRawDB&) = delete;

    void Exec(const std::string& SQL) {
        char* Error = nullptr;
        if (sqlite3_exec(FHandle, SQL.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
            // SQLite may leave the message null, hence the "?".
            std::string Message = Error ? Error : "?";
            sqlite3_free(Error);
            throw std::runtime_error(Message + " in " + SQL);
        }
    }
    // Rows of text cells ("NULL" for a null cell).
    std::vector<std::vector<std::string>> Query(const std::string& SQL) {
        sqlite3_stmt* Stmt = nullptr;
        // Only the first statement in SQL is prepared; anything after it is ignored.
        if (sqlite3_prepare_v2(FHandle, SQL.c_str(), -1, &Stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(FHandle)) + " in " + SQL);
        std::vector<std::vector<std::string>> Rows;
        int Result;
        while ((Result = sqlite3_step(Stmt)) == SQLITE_ROW) {
            std::vector<std::string> Row;
            for (int I = 0; I < sqlite3_column_count(Stmt); ++I) {
                const unsigned char* Text = sqlite3_column_text(Stmt, I);
                // Every cell is read as text, so numbers come back in SQLite's text form, and a
                // stored text "NULL" looks the same as a null.
                Row.emplace_back(Text ? reinterpret_cast<const char*>(Text) : "NULL");
            }
            Rows.push_back(std::move(Row));
        }
        // The statement is finalized before the result is checked, so it is freed on the error
        // path too.
        sqlite3_finalize(Stmt);
        if (Result != SQLITE_DONE)
            throw std::runtime_error(std::string(sqlite3_errmsg(FHandle)) + " in " + SQL);
        return Rows;
    }
    std::string Value(const std::string& SQL) {
        const auto Rows = Query(SQL);
        // The first cell of the first row, or an empty string when there is none.
        return Rows.empty() || Rows[0].empty() ? "" : Rows[0][0];
    }

private:
    sqlite3* FHandle = nullptr;
};

// The result of a finished run of the program.
struct TProgramResult {
    bool Exited = false;
    int ExitCode = -1;
    std::string Output;  // standard output and error together
};

// The real service program, started with arguments and extra environment.
class TProgram {
public:
    // The process ID together with a counter that grows on each construction gives each instance
    // its own output file.
    TProgram(std::vector<std::string> Args, std::vector<std::string> Environment = {},
             bool Unprivileged = false)
        : FOutput(std::filesystem::temp_directory_path() /
                  ("quorvel-spine-out-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()))) {
        // The executable becomes argv[0], and execve uses it as the path.
        Args.insert(Args.begin(), QUORVEL_CORE_EXE);
        // Everything the child needs is built before the fork.
        std::vector<std::string> Env;
        for (char** Entry = environ; *Entry; ++Entry) Env.emplace_back(*Entry);
        for (const std::string& Entry : Environment) Env.push_back(Entry);
        std::vector<char*> Envp;
        for (std::string& Entry : Env) Envp.push_back(Entry.data());
        Envp.push_back(nullptr);
        std::vector<char*> Argv;
        for (std::string& Arg : Args) Argv.push_back(Arg.data());
        Argv.push_back(nullptr);
        // Looked up in the parent; null unless a drop was asked for and the process is root.
        const passwd* Nobody = Unprivileged && ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
        const std::string OutputName = FOutput.string();
        FPid = ::fork();
        if (FPid < 0) throw std::runtime_error("fork failed");
        // In the child, exit code 97 marks a failed user lookup or a failed privilege drop, and 98
        // a failed execve; _exit skips the parent's atexit handlers and buffered output.
        if (FPid == 0) {
            // The output file is truncated on each run; its mode 0666 is further reduced by the
            // umask.
            const int Out = ::open(OutputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(Out, 1);
            ::dup2(Out, 2);
            const int In = ::open("/dev/null", O_RDONLY);
            ::dup2(In, 0);
            // Groups go first, then the group ID, then the user ID, because once the user ID is
            // dropped the right to change groups is gone.
            if (Unprivileged && ::geteuid() == 0) {
                // Root ignores file modes: the read-only cases run as "nobody".
                if (!Nobody || ::setgroups(0, nullptr) != 0 || ::setgid(Nobody->pw_gid) != 0 ||
                    ::setuid(Nobody->pw_uid) != 0)
                    ::_exit(97);
            }
            ::execve(Argv[0], Argv.data(), Envp.data());
            ::_exit(98);
        }
    }
    ~TProgram() {
        // A child still running is killed with SIGKILL and reaped, so no zombie is left behind.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            int Status;
            ::waitpid(FPid, &Status, 0);
        }
        std::error_code Ignored;
        std::filesystem::remove(FOutput, Ignored);
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool Running() {
        if (FPid <= 0) return false;
        int Status;
        // Once the child is reaped, Finish clears FPid, so later calls answer false without
        // waiting.
        const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
        if (Done == FPid) {
            Finish(Status);
            return false;
        }
        return true;
    }
    void Signal(int Number) {
        // Does nothing once the child has been reaped.
        if (FPid > 0) ::kill(FPid, Number);
    }
    // Waits for the end (at most Limit); Exited stays false when it did not end.
    TProgramResult Wait(std::chrono::seconds Limit = std::chrono::seconds(30)) {
        const auto Deadline = std::chrono::steady_clock::now() + Limit;
        // When Limit passes, Exited stays false and the child keeps running until the destructor
        // kills it; the output read so far is returned either way.
        while (Running() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FResult.Output = ReadFile(FOutput.string());
        return FResult;
    }
    std::string Output() const { return ReadFile(FOutput.string()); }

private:
    static int& Counter() {
        // Shared by all instances in the process, so each output name is new.
        static int Value = 0;
        return Value;
    }
    void Finish(int Status) {
        FPid = -1;
        FResult.Exited = true;
        // A normal exit gives its code; a death by signal gives 128 plus the signal number, as
        // shells report it, so SIGKILL (9) gives 137.
        FResult.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }

    std::filesystem::path FOutput;
    pid_t FPid = -1;
    TProgramResult FResult;
};

// Runs the program to its end.
inline TProgramResult RunProgramToEnd(std::vector<std::string> Args,
                                      std::vector<std::string> Environment = {}, bool Unprivileged = false) {
    TProgram Program(std::move(Args), std::move(Environment), Unprivileged);
    // If Wait's limit passes, Program's destructor kills the child on return and the result has
    // Exited false.
    return Program.Wait();
}

// Polls until Condition holds or the limit passes.
template <typename F>
bool WaitUntil(F Condition, std::chrono::seconds Limit = std::chrono::seconds(30)) {
    // Checks every 20 ms, with the limit counted in whole seconds.
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < Deadline) {
        if (Condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last check once the limit has passed, so a zero limit still tests the condition once.
    return Condition();
}

}  // namespace spine_test
