#pragma once
// Installation as a systemd service. "INSTALL" makes sure the service account
// exists (in CUPS's system group), writes the unit quorvel.service and enables
// it, "UNINSTALL" disables and removes it ("SILENT" keeps both quiet).
// "sinstall" and "suninstall" drive those two from outside through a child
// process of the program and also start or stop the service. The Debian
// package ships the same unit text, built by BuildUnitFile.
//
// The unit folder, the systemctl and adduser programs and the account come
// from QUORVEL_UNIT_DIR, QUORVEL_SYSTEMCTL, QUORVEL_ADDUSER and
// QUORVEL_SERVICE_ACCOUNT when set, so the routines run without systemd and
// without touching the machine's accounts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

inline constexpr const char* UnitName = "quorvel.service";
inline constexpr const char* ServiceDescription = "Monitors printers, spooler jobs and printing activity.";
inline constexpr const char* ServiceAccount = "quorvel";
// CUPS's system group on Debian: its members see job titles and owners and control jobs.
inline constexpr const char* CupsSystemGroup = "lpadmin";

// What the unit's command line carries besides the program: a data folder
// other than the default and an intercom port.
struct TUnitArguments {
    std::string DataFolder;  // absolute; empty: the default folder
    std::optional<uint16_t> IntercomPort;
};

struct TInstallEnvironment {
    std::string UnitFolder = "/etc/systemd/system";
    std::string Systemctl = "systemctl";
    std::string Adduser = "adduser";
    std::string Account = ServiceAccount;
    std::string ExecutablePath;  // absolute path of the running program
    TUnitArguments Arguments;
    // The wait between two state polls (one second; tests shorten it).
    std::chrono::milliseconds PollInterval{1000};
    // How long the child of a silent routine is waited for.
    std::chrono::milliseconds ChildTimeout{30000};

    // The defaults with the environment variables, the running program and the
    // command line's data folder (made absolute) and port applied.
    static TInstallEnvironment FromProcess(const TCommandLine& CommandLine = {});
    std::string UnitFileName() const;
};

// ExecStart's form of a path: '%' and '$' doubled; in double quotes (with '\'
// and '"' escaped) when it holds a blank or a quote or backslash.
std::string QuoteUnitPath(const std::string& Path);
// The same for a path in a path-list setting such as ReadWritePaths=, where
// '$' is an ordinary character.
std::string QuoteUnitSettingPath(const std::string& Path);
// The unit file text for the program at ExecutablePath, running as Account.
std::string BuildUnitFile(const std::string& ExecutablePath, const TUnitArguments& Arguments = {},
                          const std::string& Account = ServiceAccount);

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

// The service account and its membership of CUPS's system group (when that
// group exists); a data folder named on the command line is created and given
// to the account. Raises EWarningError with the reason on failure.
void PrepareServiceAccount(const TInstallEnvironment& Env);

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
int RunFrameworkInstall(const TCommandLine& CommandLine);
