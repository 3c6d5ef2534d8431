#pragma once
// The service's bridge to the system log: error entries under the identity
// "QuorvelService", facility daemon, priority err.
#include <string>

// The entry text: "Unexpected exception occurred in the application. Error message: %1".
std::string FormatSystemLogMessage(const std::string& Message);
// Writes one error entry (the logger's OnError hook while the service runs).
void WriteSystemLogError(const std::string& Message);
