#pragma once
// Installation as a systemd service. "INSTALL" writes the unit quorvel.service
// and enables it, "UNINSTALL" disables and removes it ("SILENT" keeps both
// quiet). "sinstall" and "suninstall" drive those two from outside through a
// child process of the program and also start or stop the service.
//
// The unit folder and the systemctl program come from QUORVEL_UNIT_DIR and
// QUORVEL_SYSTEMCTL when set, so the routines run without systemd.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

inline constexpr const char* UnitName = "quorvel.service";
inline constexpr const char* ServiceDescription = "Monitors printers, spooler jobs and printing activity.";

struct TInstallEnvironment {
    std::string UnitFolder = "/etc/systemd/system";
    std::string Systemctl = "systemctl";
    std::string ExecutablePath;  // absolute path of the running program
    // The wait between two state polls (one second; tests shorten it).
    std::chrono::milliseconds PollInterval{1000};
    // How long the child of a silent routine is waited for.
    std::chrono::milliseconds ChildTimeout{30000};

    // The defaults with the two environment variables and the running program applied.
    static TInstallEnvironment FromProcess();
    std::string UnitFileName() const;
};

// ExecStart's form of a path: '%' and '$' doubled; in double quotes (with '\'
// and '"' escaped) when it holds a blank or a quote or backslash.
std::string QuoteUnitPath(const std::string& Path);
// The unit file text for the program at ExecutablePath.
std::string BuildUnitFile(const std::string& ExecutablePath);

// Runs a program (no shell) and waits at most Timeout for it. Exit code, or -1
// when it did not start or did not end in time (Finished tells which).
struct TRunResult {
    bool Started = false;
    bool Finished = false;
    int ExitCode = -1;
    std::string Output;  // its standard output
};
// Environment entries ("NAME=value") replace or extend the program's own.
TRunResult RunProgram(const std::vector<std::string>& Args, std::chrono::milliseconds Timeout,
                      const std::vector<std::string>& Environment = {});

// The framework's registration. Raises EWarningError with the reason on failure;
// a failed enable removes the unit again.
void InstallService(const TInstallEnvironment& Env);
void UninstallService(const TInstallEnvironment& Env);

// The program routines.
bool ServiceInstalled(const TInstallEnvironment& Env);
bool ServiceRunning(const TInstallEnvironment& Env);
bool StartServiceAndWait(const TInstallEnvironment& Env);
bool StopServiceAndWait(const TInstallEnvironment& Env);
// "sinstall" / "suninstall": report nothing, swallow every failure.
void InstallSilently(const TInstallEnvironment& Env);
void UninstallSilently(const TInstallEnvironment& Env);

// The entry point's "INSTALL" / "UNINSTALL": messages unless Silent; exit code.
int RunFrameworkInstall(bool Install, bool Silent);
