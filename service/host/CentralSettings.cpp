#include "CentralSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "CommonException.h"

namespace {

bool IsBlank(char C) { return std::isspace(static_cast<unsigned char>(C)) != 0; }

std::string Lower(std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// The URI form: postgresql://[user[:password]@][host][/db][?key=value&...].
bool UriHasPassword(const std::string& Uri) {
    const size_t Start = Uri.find("://") + 3;
    const size_t End = Uri.find_first_of("/?", Start);
    const std::string Authority =
        Uri.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    const size_t At = Authority.rfind('@');
    if (At != std::string::npos && Authority.substr(0, At).find(':') != std::string::npos) return true;
    const size_t Query = Uri.find('?', Start);
    if (Query == std::string::npos) return false;
    size_t Pos = Query + 1;
    while (Pos <= Uri.size()) {
        const size_t Next = Uri.find('&', Pos);
        const std::string Pair = Uri.substr(Pos, Next == std::string::npos ? std::string::npos : Next - Pos);
        if (Lower(Pair.substr(0, Pair.find('='))) == "password") return true;
        if (Next == std::string::npos) break;
        Pos = Next + 1;
    }
    return false;
}

// The keyword/value form: key = value pairs, a value bare or in single
// quotes with backslash escapes, as libpq reads it.
bool KeywordsHavePassword(const std::string& Text) {
    size_t Pos = 0;
    auto SkipBlanks = [&] {
        while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
    };
    bool Found = false;
    for (SkipBlanks(); Pos < Text.size(); SkipBlanks()) {
        const size_t KeyStart = Pos;
        while (Pos < Text.size() && Text[Pos] != '=' && !IsBlank(Text[Pos])) ++Pos;
        const std::string Key = Text.substr(KeyStart, Pos - KeyStart);
        SkipBlanks();
        if (Pos >= Text.size() || Text[Pos] != '=')
            throw EWarningError("The central store's connection string cannot be read: \"" + Key +
                                "\" has no value (write key=value pairs or a postgresql:// address)");
        ++Pos;
        SkipBlanks();
        if (Pos < Text.size() && Text[Pos] == '\'') {
            ++Pos;
            while (Pos < Text.size() && Text[Pos] != '\'') Pos += Text[Pos] == '\\' ? 2 : 1;
            if (Pos >= Text.size())
                throw EWarningError("The central store's connection string cannot be read: the value of \"" +
                                    Key + "\" has no closing quote");
            ++Pos;
        } else {
            while (Pos < Text.size() && !IsBlank(Text[Pos])) Pos += Text[Pos] == '\\' ? 2 : 1;
        }
        if (Key == "password") Found = true;
    }
    return Found;
}

std::string ModeText(mode_t Mode) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "%04o", static_cast<unsigned>(Mode & 07777));
    return Text;
}

void CheckPasswordFile(const std::string& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        throw EWarningError("The central store's password file \"" + Path +
                            "\" cannot be read: " + std::strerror(errno));
    if (!S_ISREG(Info.st_mode))
        throw EWarningError("The central store's password file \"" + Path + "\" is not a file");
    if ((Info.st_mode & 077) != 0)
        throw EWarningError("The central store's password file \"" + Path +
                            "\" may be read by other users (mode " + ModeText(Info.st_mode) +
                            "); make it mode 0600 (chmod 600)");
}

}  // namespace

std::string NewServerID() {
    std::random_device Source;
    unsigned char Bytes[16];
    for (size_t I = 0; I < sizeof Bytes; I += 4) {
        const uint32_t Value = Source();
        for (size_t J = 0; J < 4; ++J) Bytes[I + J] = static_cast<unsigned char>(Value >> (8 * J));
    }
    Bytes[6] = static_cast<unsigned char>((Bytes[6] & 0x0F) | 0x40);  // version 4
    Bytes[8] = static_cast<unsigned char>((Bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (size_t I = 0; I < sizeof Bytes; ++I) {
        if (I == 4 || I == 6 || I == 8 || I == 10) Text += '-';
        Text += Digits[Bytes[I] >> 4];
        Text += Digits[Bytes[I] & 0x0F];
    }
    return Text;
}

bool ConnInfoHasPassword(const std::string& ConnInfo) {
    const std::string Head = Lower(ConnInfo.substr(0, 13));
    if (Head.rfind("postgresql://", 0) == 0 || Head.rfind("postgres://", 0) == 0)
        return UriHasPassword(ConnInfo);
    return KeywordsHavePassword(ConnInfo);
}

std::optional<TCurrency> ParseOfflineLimit(const std::string& Text) {
    if (Text.empty()) return TCurrency{};
    int64_t Whole = 0, Fraction = 0;
    size_t Pos = 0, WholeDigits = 0, FractionDigits = 0;
    for (; Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])); ++Pos, ++WholeDigits) {
        if (WholeDigits >= 14) return std::nullopt;  // beyond any sensible amount
        Whole = Whole * 10 + (Text[Pos] - '0');
    }
    if (Pos < Text.size() && Text[Pos] == '.') {
        for (++Pos; Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])); ++Pos) {
            if (++FractionDigits > 4) return std::nullopt;
            Fraction = Fraction * 10 + (Text[Pos] - '0');
        }
        if (FractionDigits == 0) return std::nullopt;
    }
    if (Pos != Text.size() || WholeDigits == 0) return std::nullopt;
    for (size_t I = FractionDigits; I < 4; ++I) Fraction *= 10;
    return TCurrency::FromRaw(Whole * 10000 + Fraction);
}

void CheckCentralSettings(const TServiceConfig& Config) {
    if (ConnInfoHasPassword(Config.CentralStore))
        throw EWarningError(
            "Put the central store's password in the password file, not in the connection string");
    if (!Config.CentralPasswordFile.empty()) CheckPasswordFile(Config.CentralPasswordFile);
    if (!ParseOfflineLimit(Config.OfflineLimit))
        throw EWarningError("The offline limit \"" + Config.OfflineLimit +
                            "\" is not an amount: write a number of 0 or more with at most four decimals, "
                            "such as 5.00 (empty or 0: nothing beyond the known balance)");
}

bool CentralSettingsDiffer(const TServiceConfig& A, const TServiceConfig& B) {
    return A.CentralStore != B.CentralStore || A.CentralPasswordFile != B.CentralPasswordFile ||
           A.ServerName != B.ServerName || A.CentralLagWarning != B.CentralLagWarning;
}
