#pragma once
// The service's settings, each described once: where it lives in the record,
// its key in the CONFIG table, its element name in the settings commands and
// its default. The settings store, the get-settings reply and the
// set-settings request all walk this table, in its order.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "CommonTypes.h"

class TCommandReader;
class TCommandWriter;

inline constexpr uint16_t DefaultIntercomPort = 8703;

// Everything the service stores in CONFIG: the intercom port and the record
// the settings commands carry.
struct TServiceSettings {
    uint16_t IntercomPort = DefaultIntercomPort;
    TServiceConfig Config;
};

// The field a setting lives in. Its type decides how the value is stored
// (uint16_t a word, the enumerations a byte, bool a Boolean, text a string)
// and how it travels (text, Boolean or integer element).
using TSettingMember =
    std::variant<uint16_t*, bool*, std::string*, TViewSizeFormat*, TSmtpAuthType*, TSmtpConnType*>;

struct TSettingField {
    TSettingMember (*Member)(TServiceSettings& Settings);
    const char* Key;       // PARAM in CONFIG
    const char* WireName;  // element of the settings commands; nullptr: not carried
    int64_t Default;       // numbers, enumerations and Booleans; text defaults to ""
    // A set-settings request without the element keeps the value in force
    // (for settings newer than the consoles that send the request).
    bool KeptWhenAbsent = false;
};

// In load and save order; the commands carry the ones with a wire name in the same order.
extern const std::array<TSettingField, 23> SettingFields;

// The get-settings reply: every carried setting under the current node.
void WriteSettings(TCommandWriter& Writer, const TServiceConfig& Config);
// The set-settings request as the console sends it: the carried settings but
// those kept when absent, which the console does not edit.
void WriteSettingsRequest(TCommandWriter& Writer, const TServiceConfig& Config);
// The newer settings the console edits (the central store's connection
// string, password file, server name, offline limit and lag warning; the
// paper factors), for a set-settings request of a console that edits them:
// written after WriteSettingsRequest's elements.
void WriteNewerSettingsRequest(TCommandWriter& Writer, const TServiceConfig& Config);
// The set-settings request: every carried setting, read before anything is
// stored. A missing element gives the reader's empty value, or for a setting
// kept when absent its value in Current.
TServiceConfig ReadSettings(TCommandReader& Reader, const TServiceConfig& Current = {});
