#pragma once
// One connection to the central store. The password comes from the password
// file and is handed to libpq as a connection parameter: it is never logged
// and never part of an error text. Every failure of this layer is an
// ECentralError whose text an administrator can act on.
#include <map>
#include <memory>
#include <string>

#include "CentralOptions.h"
#include "CommonException.h"

// libpqxx's own names, declared as <pqxx/connection> declares them.
namespace pqxx {
class connect_direct;
template <typename CONNECTPOLICY>
class basic_connection_base;
using connection = basic_connection_base<connect_direct>;  // NOLINT(readability-identifier-naming)
}  // namespace pqxx

// The central store cannot be used now: unreachable, refused login, a broken
// connection, a failed statement, an unusable password file.
class ECentralError : public Exception {
    using Exception::Exception;
};

// The central store was reached but must not be used: another product's
// database, a newer schema, this service's identity in use by another one.
// Trying again soon will not help; an administrator has to act.
class ECentralRefused : public ECentralError {
    using ECentralError::ECentralError;
};

class TCentralConnection {
public:
    // Connects (connect_timeout 10 unless the connection string sets it,
    // application_name QuorvelCore); ECentralError when it cannot.
    explicit TCentralConnection(const TCentralOptions& Options);
    ~TCentralConnection();
    TCentralConnection(const TCentralConnection&) = delete;
    TCentralConnection& operator=(const TCentralConnection&) = delete;

    pqxx::connection& Raw();
    const TCentralOptions& Options() const { return FOptions; }

    // Asks the server to cancel the statement running on this connection;
    // safe from another thread, never throws.
    void Cancel() noexcept;

private:
    TCentralOptions FOptions;
    std::unique_ptr<pqxx::connection> FConnection;
};

// The options a libpq connection string (key=value or URI form) sets, as
// libpq reads it. ECentralError with libpq's reason when it cannot.
std::map<std::string, std::string> ConnInfoOptions(const std::string& ConnInfo);

// The password on the first line of the file. ECentralError when the file
// cannot be read, is not a plain file, is empty, or can be read or written by
// its group or others (it must be mode 0600 or stricter).
std::string ReadCentralPassword(const std::string& FileName);

// The connection string as it may be shown: a password given in it anyway
// (key=value or in a URI) is replaced by "***".
std::string RedactedConnInfo(const std::string& ConnInfo);

// Inside a catch block: throws the exception being handled as an
// ECentralError (an ECentralError as it is; a libpqxx or other failure with
// Doing, a colon and its text).
[[noreturn]] void RethrowAsCentralError(const std::string& Doing);
