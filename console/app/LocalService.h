#pragma once
// Whether the service on this machine runs: its systemd unit is active, or
// something answers on its intercom port (a service started by hand or by
// the run script has no active unit). Never fails; any failure counts as
// "not running".
#include <cstdint>
#include <string>

constexpr const char* LocalServiceUnit = "quorvel.service";

// The state of the systemd unit only.
bool IsLocalUnitActive(const std::string& Unit = LocalServiceUnit);

// Whether a TCP connection to the loopback port is accepted within TimeoutMs.
bool IsLocalPortAnswering(uint16_t Port, int TimeoutMs = 1000);
