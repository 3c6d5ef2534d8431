#pragma once
// What the central store's layer needs of the service's settings, in one
// plain value: handed to the shipper and the site queries at their start.
#include <chrono>
#include <string>

struct TServiceConfig;

struct TCentralOptions {
    // A libpq connection string (key=value pairs or a postgresql:// URI)
    // without a password.
    std::string ConnInfo;
    // The file holding the password alone on its first line; empty: libpq
    // looks in PGPASSFILE or ~/.pgpass.
    std::string PasswordFile;
    // This service's identity (a UUID) and its name in the central store.
    std::string ServerID;
    std::string ServerName;
    // How long rows may wait before the event log gets a warning.
    std::chrono::seconds LagWarning{600};
};

// The options of a service's settings; an empty ServerName becomes the
// machine's host name.
TCentralOptions CentralOptionsFrom(const TServiceConfig& Config);
