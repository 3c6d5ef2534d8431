#pragma once
// The service program's command line. Switches are matched case-insensitively
// and may start with "-" or "/"; the first of sinstall, suninstall and
// INSTALL/UNINSTALL found (in that order) chooses the action. "--data-dir DIR",
// "--port N" and the central store's switches ("--central-store CONNINFO" ...,
// also written with "=") set up a normal run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TProgramAction { Run, SilentInstall, SilentUninstall, Install, Uninstall, Help, Version };

struct TCommandLine {
    TProgramAction Action = TProgramAction::Run;
    bool Silent = false;
    std::string DataFolder;                // empty: not given
    std::optional<uint16_t> IntercomPort;  // stored as the setting before the start
    // The central store's settings, each stored (after the same checks as a
    // console's change) before the start when given; an empty value clears one.
    std::optional<std::string> CentralStore;
    std::optional<std::string> CentralPasswordFile;
    std::optional<std::string> ServerName;
    std::optional<std::string> OfflineLimit;
    std::optional<uint16_t> CentralLagWarning;
    bool HasCentralSettings() const {
        return CentralStore || CentralPasswordFile || ServerName || OfflineLimit || CentralLagWarning;
    }
};

// "--help" and "--version" win over every other switch.
// EConvertError with a readable text for an unknown argument, a missing value
// or a port outside 1 to 65535.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The text of --help: every switch and the environment variables the program reads.
std::string UsageText();
