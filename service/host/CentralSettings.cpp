/*
 * Checks and parses the central store's settings and makes this service's ID. CheckCentralSettings
 * relies on ConnInfoHasPassword and ParseOfflineLimit. It turns central errors into EWarningError,
 * so callers see one kind of failure with a readable message.
 */
#include "CentralSettings.h"

#include <cctype>
#include <random>

#include "CentralConnection.h"
#include "CommonException.h"

std::string NewServerID() {
    std::random_device Source;
    unsigned char Bytes[16];
    // Each call's value is spread low byte first over four bytes, so four calls fill all sixteen.
    for (size_t I = 0; I < sizeof Bytes; I += 4) {
        const uint32_t Value = Source();
        for (size_t J = 0; J < 4; ++J) Bytes[I + J] = static_cast<unsigned char>(Value >> (8 * J));
    }
    Bytes[6] = static_cast<unsigned char>((Bytes[6] & 0x0F) | 0x40);  // version 4
    Bytes[8] = static_cast<unsigned char>((Bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (size_t I = 0; I < sizeof Bytes; ++I) {
        // A hyphen before bytes 4, 6, 8 and 10 groups the 32 hex digits as 8-4-4-4-12, 36
        // characters in all.
        if (I == 4 || I == 6 || I == 8 || I == 10) Text += '-';
        Text += Digits[Bytes[I] >> 4];
        Text += Digits[Bytes[I] & 0x0F];
    }
    return Text;
}

bool ConnInfoHasPassword(const std::string& ConnInfo) {
    try {
        return ConnInfoOptions(ConnInfo).count("password") > 0;
    } catch (const ECentralError& E) {
        throw EWarningError(std::string("The central store's connection string cannot be read: ") + E.what());
    }
}

std::optional<TCurrency> ParseOfflineLimit(const std::string& Text) {
    if (Text.empty()) return TCurrency{};
    int64_t Whole = 0, Fraction = 0;
    size_t Pos = 0, WholeDigits = 0, FractionDigits = 0;
    // The whole part may have up to 14 digits: even 99999999999999 times 10000 stays below the
    // int64 maximum.
    for (; Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])); ++Pos, ++WholeDigits) {
        if (WholeDigits >= 14) return std::nullopt;  // beyond any sensible amount
        Whole = Whole * 10 + (Text[Pos] - '0');
    }
    if (Pos < Text.size() && Text[Pos] == '.') {
        for (++Pos; Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])); ++Pos) {
            if (++FractionDigits > 4) return std::nullopt;
            Fraction = Fraction * 10 + (Text[Pos] - '0');
        }
        // A point must have a digit after it, so "5." fails. ".5" fails below because it has no
        // whole digits.
        if (FractionDigits == 0) return std::nullopt;
    }
    if (Pos != Text.size() || WholeDigits == 0) return std::nullopt;
    // Pads the fraction to four places. For "5.1", Whole is 5 and Fraction is 1, scaled to 1000,
    // so the raw value is 51000.
    for (size_t I = FractionDigits; I < 4; ++I) Fraction *= 10;
    return TCurrency::FromRaw(Whole * 10000 + Fraction);
}

void CheckCentralSettings(const TServiceConfig& Config) {
    if (ConnInfoHasPassword(Config.CentralStore))
        throw EWarningError(
            "Put the central store's password in the password file, not in the connection string");
    // An empty password file setting skips this check.
    if (!Config.CentralPasswordFile.empty()) {
        // The same check as the connection's, before the setting is stored.
        try {
            ReadCentralPassword(Config.CentralPasswordFile);
        } catch (const ECentralError& E) {
            throw EWarningError(E.what());
        }
    }
    if (!ParseOfflineLimit(Config.OfflineLimit))
        throw EWarningError("The offline limit \"" + Config.OfflineLimit +
                            "\" is not an amount: write a number of 0 or more with at most four decimals, "
                            "such as 5.00 (empty or 0: nothing beyond the known balance)");
}

bool CentralSettingsDiffer(const TServiceConfig& A, const TServiceConfig& B) {
    return A.CentralStore != B.CentralStore || A.CentralPasswordFile != B.CentralPasswordFile ||
           A.ServerName != B.ServerName || A.CentralLagWarning != B.CentralLagWarning;
}
