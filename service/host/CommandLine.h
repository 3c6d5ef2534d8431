#pragma once
// The service program's command line. Switches are matched case-insensitively
// and may start with "-" or "/"; the first of sinstall, suninstall and
// INSTALL/UNINSTALL found (in that order) chooses the action. "--data-dir DIR"
// and "--port N" (also written with "=") set up a normal run.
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
};

// "--help" and "--version" win over every other switch.
// EConvertError with a readable text for an unknown argument, a missing value
// or a port outside 1 to 65535.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The text of --help: every switch and the environment variables the program reads.
std::string UsageText();
