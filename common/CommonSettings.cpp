/*
 * Describes every service setting once in a table and turns that table into the settings commands.
 * Each entry's Member function points into a TServiceSettings, and std::visit on the pointer's
 * type picks the element kind, so WriteCarried and ReadSettings never name a field. The three
 * writers differ only in the filter they pass to WriteCarried. ReadSettings walks the same table
 * in the same order, starting from Current so that settings kept when absent keep their value when
 * a request lacks them.
 */
#include "CommonSettings.h"

#include <string_view>
#include <type_traits>

#include "CommonCommands.h"

// clang-format off
const std::array<TSettingField, 23> SettingFields{{
    {[](TServiceSettings& S) -> TSettingMember { return &S.IntercomPort; },                   "IntercomPort",          nullptr,             DefaultIntercomPort},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.AccessPassword; },          "AccessPassword",        "accesspassword",    0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.PauseQueuedJobs; },         "PauseQueuedJobs",       "pausequeuedjobs",   false},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.DisplayUnfinishedJobs; },   "DisplayUnfinishedJobs", "displayunfinished", false},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.IncludePrintersNoJobs; },   "IncludePrintersNoJobs", "incprintersnojobs", false},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.ViewSizeFormat; },          "ViewSizeFormat",        "viewsizeformat",    sfSizeMm},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpServer; },   "SmtpServer",            "smtpserver",        0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpFromName; }, "SmtpFromName",          "smtpfromname",      0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpFromAddr; }, "SmtpFromAddr",          "smtpfromaddr",      0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpAuthType; }, "SmtpAuthType",          "smtpauthtype",      atAuthNone},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpConnType; }, "SmtpConnType",          "smtpconntype",      scRegular},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpUserName; }, "SmtpUserName",          "smtpusername",      0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SmtpParams.SmtpPassword; }, "SmtpPassword",          "smtppassword",      0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.AllowedHostNames; },        "AllowedHostNames",      "allowedhostnames",  0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.QuotaMailAddress; },        "QuotaMailAddress",      "quotamailaddress",  0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.CentralStore; },            "CentralStore",          "centralstore",      0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.CentralPasswordFile; },     "CentralPasswordFile",   "centralpasswordfile", 0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.ServerName; },              "ServerName",            "servername",        0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.ServerID; },                "ServerID",              nullptr,             0},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.OfflineLimit; },            "OfflineLimit",          "offlinelimit",      0, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.CentralLagWarning; },       "CentralLagWarning",     "centrallagwarning", 10, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.SheetsPerTree; },           "SheetsPerTree",         "sheetspertree",     8333, true},
    {[](TServiceSettings& S) -> TSettingMember { return &S.Config.Co2PerSheet; },             "Co2PerSheet",           "co2persheet",       127, true},
}};
// clang-format on

namespace {

// True for the seven settings, matched by Key, that a console sends only when it edits them.
// AllowedHostNames and QuotaMailAddress are kept when absent but not listed here, so neither
// request writer sends them; only WriteSettings does.
bool IsNewerEditedSetting(const TSettingField& Field) {
    for (const char* Key : {"CentralStore", "CentralPasswordFile", "ServerName", "OfflineLimit",
                            "CentralLagWarning", "SheetsPerTree", "Co2PerSheet"})
        if (std::string_view(Field.Key) == Key) return true;
    return false;
}

template <class TWanted>
void WriteCarried(TCommandWriter& Writer, const TServiceConfig& Config, TWanted Wanted) {
    // Member needs a mutable TServiceSettings, so the const Config is copied into one.
    // IntercomPort keeps its default here, but it has no wire name and is never written.
    TServiceSettings Settings;
    Settings.Config = Config;
    for (const TSettingField& Field : SettingFields) {
        // Settings without a wire name (IntercomPort, ServerID) are skipped before the filter is
        // asked.
        if (!Field.WireName || !Wanted(Field)) continue;
        std::visit(
            [&](auto* Value) {
                using TValue = std::remove_pointer_t<decltype(Value)>;
                // The pointer's type picks the element: text, Boolean, or an integer for uint16_t
                // and the enumerations, which all fit in int32_t.
                if constexpr (std::is_same_v<TValue, std::string>)
                    Writer.WriteString(Field.WireName, *Value);
                else if constexpr (std::is_same_v<TValue, bool>)
                    Writer.WriteBool(Field.WireName, *Value);
                else
                    Writer.WriteInteger(Field.WireName, static_cast<int32_t>(*Value));
            },
            Field.Member(Settings));
    }
}

}  // namespace

void WriteSettings(TCommandWriter& Writer, const TServiceConfig& Config) {
    WriteCarried(Writer, Config, [](const TSettingField&) { return true; });
}

void WriteSettingsRequest(TCommandWriter& Writer, const TServiceConfig& Config) {
    // Leaves out every kept-when-absent setting, so a console that sends only this leaves those
    // values unchanged on the service.
    WriteCarried(Writer, Config, [](const TSettingField& Field) { return !Field.KeptWhenAbsent; });
}

void WriteNewerSettingsRequest(TCommandWriter& Writer, const TServiceConfig& Config) {
    // Writes the seven listed settings in table order. A console sends these after
    // WriteSettingsRequest's elements.
    WriteCarried(Writer, Config, IsNewerEditedSetting);
}

TServiceConfig ReadSettings(TCommandReader& Reader, const TServiceConfig& Current) {
    // Starting from Current lets a kept-when-absent setting that the request lacks keep its value.
    // ServerID is not carried, so it also keeps Current's value.
    TServiceSettings Settings;
    Settings.Config = Current;
    for (const TSettingField& Field : SettingFields) {
        if (!Field.WireName) continue;
        // Every other carried setting is read even when its element is missing, and then takes the
        // reader's empty value.
        if (Field.KeptWhenAbsent && !Reader.HasNode(Field.WireName)) continue;
        std::visit(
            [&](auto* Value) {
                using TValue = std::remove_pointer_t<decltype(Value)>;
                // An enumeration is narrowed through uint8_t first, so 258 arrives as 2. A
                // uint16_t field wraps the same way modulo 65536: 70000 becomes 4464.
                if constexpr (std::is_same_v<TValue, std::string>)
                    *Value = Reader.ReadString(Field.WireName);
                else if constexpr (std::is_same_v<TValue, bool>)
                    *Value = Reader.ReadBool(Field.WireName);
                else if constexpr (std::is_enum_v<TValue>)
                    // Kept in one byte, as the settings store keeps them.
                    *Value = static_cast<TValue>(static_cast<uint8_t>(Reader.ReadInteger(Field.WireName)));
                else
                    *Value = static_cast<TValue>(Reader.ReadInteger(Field.WireName));
            },
            Field.Member(Settings));
    }
    // Nothing is stored here; the caller gets the whole record and decides what to keep.
    return Settings.Config;
}
