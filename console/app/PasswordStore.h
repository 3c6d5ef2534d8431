#pragma once
// Saved connection passwords: in the desktop keyring (Secret Service, through
// QtKeychain) when one answers; otherwise they stay in the "Servers" text of
// the settings file, which is kept at mode 0600.
#include <memory>
#include <optional>
#include <string>

class TPasswordStore {
public:
    virtual ~TPasswordStore() = default;
    // The password saved for the host text; none when there is none or the
    // keyring cannot be reached.
    virtual std::optional<std::string> Read(const std::string& AHostName) = 0;
    // True when the keyring holds the password now.
    virtual bool Write(const std::string& AHostName, const std::string& APassword) = 0;
    virtual void Remove(const std::string& AHostName) = 0;
};

// The desktop keyring under the service name "Quorvel".
std::unique_ptr<TPasswordStore> CreateKeyringStore();
// A store that never holds anything (no keyring): passwords stay in the file.
std::unique_ptr<TPasswordStore> CreateNoKeyringStore();
