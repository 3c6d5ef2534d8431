#pragma once
// Whether the service installed on this machine runs: the state of its
// systemd unit. Never fails; any failure counts as "not running".
#include <string>

constexpr const char* LocalServiceUnit = "quorvel.service";

bool IsLocalServiceRunning(const std::string& AUnit = LocalServiceUnit);
