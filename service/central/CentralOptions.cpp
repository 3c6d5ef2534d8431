/*
 * Builds the central store's options from the service configuration, copying the settings through
 * and turning the lag warning's minutes into seconds. When no server name is configured, the
 * machine's host name is used instead.
 */
#include "CentralOptions.h"

#include <unistd.h>

#include <array>

#include "CommonTypes.h"

namespace {

std::string HostName() {
    std::array<char, 256> Buffer{};
    // The buffer starts zeroed and gethostname gets one byte less than the buffer holds, so the
    // result always ends in a NUL even when the name is truncated.
    if (::gethostname(Buffer.data(), Buffer.size() - 1) != 0) return "localhost";
    return Buffer.data();
}

}  // namespace

TCentralOptions CentralOptionsFrom(const TServiceConfig& Config) {
    TCentralOptions Options;
    Options.ConnInfo = Config.CentralStore;
    Options.PasswordFile = Config.CentralPasswordFile;
    Options.ServerID = Config.ServerID;
    Options.ServerName = Config.ServerName.empty() ? HostName() : Config.ServerName;
    Options.LagWarning = std::chrono::minutes(Config.CentralLagWarning);
    return Options;
}
