#include "CommonFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "CommonException.h"

namespace {

std::mutex SettingsMutex;
std::optional<TFormatSettings> CurrentSettings;

TFormatSettings& SettingsLocked() {
    if (!CurrentSettings) CurrentSettings = ReadLocaleFormatSettings("");
    return *CurrentSettings;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// The locale's time pattern without its seconds ("%H:%M:%S" -> "%H:%M").
std::string ShortTimeFrom(std::string pattern, const std::string& ampmPattern) {
    ReplaceAll(pattern, "%r", ampmPattern.empty() ? "%I:%M:%S %p" : ampmPattern);
    ReplaceAll(pattern, "%T", "%H:%M:%S");
    size_t pos = pattern.find("%S");
    if (pos != std::string::npos) {
        size_t start = pos;
        // Drop the separator in front of the seconds too.
        while (start > 0 && pattern[start - 1] != 'M' && pattern[start - 1] != '%') --start;
        pattern.erase(start, pos + 2 - start);
    }
    return pattern.empty() ? "%H:%M" : pattern;
}

// Placement codes from the POSIX sign and symbol rules.
int CurrencyFormatFrom(int precedes, int sepBySpace) {
    if (precedes == CHAR_MAX) precedes = 1;
    bool space = sepBySpace != CHAR_MAX && sepBySpace != 0;
    return precedes ? (space ? 2 : 0) : (space ? 3 : 1);
}

int NegCurrFormatFrom(int precedes, int sepBySpace, int signPosn) {
    if (precedes == CHAR_MAX) precedes = 1;
    bool space = sepBySpace != CHAR_MAX && sepBySpace != 0;
    if (signPosn == CHAR_MAX || signPosn < 0 || signPosn > 4) signPosn = 1;
    static const int before[2][5] = {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}};
    static const int after[2][5] = {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}};
    return precedes ? before[space][signPosn] : after[space][signPosn];
}

class TLocaleHandle {
public:
    explicit TLocaleHandle(const std::string& name) {
        FLocale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
        if (!FLocale) FLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (FLocale) FPrevious = uselocale(FLocale);
    }
    ~TLocaleHandle() {
        if (FLocale) {
            uselocale(FPrevious);
            freelocale(FLocale);
        }
    }
    TLocaleHandle(const TLocaleHandle&) = delete;
    TLocaleHandle& operator=(const TLocaleHandle&) = delete;

private:
    locale_t FLocale = nullptr;
    locale_t FPrevious = nullptr;
};

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Inserts the thousands separator into a run of digits.
std::string GroupDigits(const std::string& digits, const std::string& separator) {
    if (separator.empty() || digits.size() <= 3) return digits;
    std::string result;
    size_t lead = digits.size() % 3;
    if (lead == 0) lead = 3;
    result.append(digits, 0, lead);
    for (size_t pos = lead; pos < digits.size(); pos += 3) {
        result += separator;
        result.append(digits, pos, 3);
    }
    return result;
}

// An unsigned decimal text "1234.56" in display form.
std::string DisplayDecimal(const std::string& plain, const TFormatSettings& s) {
    size_t dot = plain.find('.');
    std::string intPart = plain.substr(0, dot);
    std::string result = GroupDigits(intPart, s.ThousandSeparator);
    if (dot != std::string::npos) result += s.DecimalSeparator + plain.substr(dot + 1);
    return result;
}

std::string FormatPattern(TDateTime value, const std::string& pattern) {
    TDateTimeFields f = DecodeDateTime(value);
    struct tm tmv = DateTimeFieldsToTm(f);
    tmv.tm_wday = DayOfWeek(value) - 1;
    tmv.tm_yday = static_cast<int>(DateOf(value) - EncodeDate(f.Year, 1, 1));
    tmv.tm_isdst = -1;
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tmv);
    return std::string(buf, n);
}

}  // namespace

TFormatSettings ReadLocaleFormatSettings(const std::string& localeName) {
    TLocaleHandle handle(localeName);
    TFormatSettings s;
    std::string date = Text(nl_langinfo(D_FMT));
    // Four-digit years keep report dates unambiguous.
    ReplaceAll(date, "%y", "%Y");
    if (!date.empty()) s.ShortDatePattern = date;
    s.ShortTimePattern = ShortTimeFrom(Text(nl_langinfo(T_FMT)), Text(nl_langinfo(T_FMT_AMPM)));

    const struct lconv* lc = localeconv();
    s.CurrencyString = Text(lc->currency_symbol);
    s.CurrencyFormat = CurrencyFormatFrom(lc->p_cs_precedes, lc->p_sep_by_space);
    s.NegCurrFormat = NegCurrFormatFrom(lc->n_cs_precedes, lc->n_sep_by_space, lc->n_sign_posn);
    s.CurrencyDecimals = lc->frac_digits == CHAR_MAX ? 2 : lc->frac_digits;
    std::string dec = Text(lc->decimal_point);
    s.DecimalSeparator = dec.empty() ? "." : dec;
    s.ThousandSeparator = Text(lc->thousands_sep);
    s.ListSeparator = s.DecimalSeparator == "," ? ";" : ",";
    return s;
}

TFormatSettings GetFormatSettings() {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    return SettingsLocked();
}

void SetFormatSettings(const TFormatSettings& settings) {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    CurrentSettings = settings;
}

void SetCurrencyString(const std::string& symbol) {
    std::lock_guard<std::mutex> guard(SettingsMutex);
    SettingsLocked().CurrencyString = symbol;
}

void SetDecimalSeparator(const std::string& separator) {
    if (separator.empty()) throw EConvertError("The decimal separator cannot be empty");
    std::lock_guard<std::mutex> guard(SettingsMutex);
    SettingsLocked().DecimalSeparator = separator;
}

void SetCurrencyDecimals(int decimals) {
    if (decimals < 0 || decimals > 18)
        throw EConvertError("Invalid number of currency decimals: " + std::to_string(decimals));
    std::lock_guard<std::mutex> guard(SettingsMutex);
    SettingsLocked().CurrencyDecimals = decimals;
}

std::string FormatDisplayDate(TDateTime value, const TFormatSettings& settings) {
    return FormatPattern(value, settings.ShortDatePattern);
}

std::string FormatDisplayDateTime(TDateTime value, const TFormatSettings& settings) {
    return FormatPattern(value, settings.ShortDatePattern) + " " +
           FormatPattern(value, settings.ShortTimePattern);
}

std::string FormatDisplayDateTime(TDateTime value) {
    return FormatDisplayDateTime(value, GetFormatSettings());
}

std::string FormatDisplayCurrency(TCurrency value, const TFormatSettings& s) {
    int decimals = s.CurrencyDecimals < 0 ? 0 : s.CurrencyDecimals;
    int64_t raw = value.Raw();
    bool negative = raw < 0;
    // Magnitude in 1/10000 units; INT64_MIN is safe as unsigned.
    uint64_t mag = negative ? uint64_t{0} - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    std::string plain;
    if (decimals >= 4) {
        plain = std::to_string(mag / 10000);
        std::string frac = std::to_string(mag % 10000);
        frac.insert(0, 4 - frac.size(), '0');
        frac.append(static_cast<size_t>(decimals - 4), '0');
        plain += "." + frac;
    } else {
        uint64_t unit = 1;
        for (int i = decimals; i < 4; ++i) unit *= 10;
        // Halves away from zero.
        uint64_t rounded = mag / unit + (mag % unit * 2 >= unit ? 1 : 0);
        uint64_t scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        plain = std::to_string(rounded / scale);
        if (decimals > 0) {
            std::string frac = std::to_string(rounded % scale);
            frac.insert(0, static_cast<size_t>(decimals) - frac.size(), '0');
            plain += "." + frac;
        }
        if (rounded == 0) negative = false;
    }
    const std::string n = DisplayDecimal(plain, s);
    const std::string& c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
            case 1:
                return n + c;
            case 2:
                return c + " " + n;
            case 3:
                return n + " " + c;
            default:
                return c + n;
        }
    }
    switch (s.NegCurrFormat) {
        case 0:
            return "(" + c + n + ")";
        case 2:
            return c + "-" + n;
        case 3:
            return c + n + "-";
        case 4:
            return "(" + n + c + ")";
        case 5:
            return "-" + n + c;
        case 6:
            return n + "-" + c;
        case 7:
            return n + c + "-";
        case 8:
            return "-" + n + " " + c;
        case 9:
            return "-" + c + " " + n;
        case 10:
            return n + " " + c + "-";
        case 11:
            return c + " " + n + "-";
        case 12:
            return c + " -" + n;
        case 13:
            return n + "- " + c;
        case 14:
            return "(" + c + " " + n + ")";
        case 15:
            return "(" + n + " " + c + ")";
        default:
            return "-" + c + n;
    }
}

std::string FormatDisplayCurrency(TCurrency value) {
    return FormatDisplayCurrency(value, GetFormatSettings());
}

std::string FormatNumberN(double value, int decimals, const TFormatSettings& settings) {
    if (decimals < 0) decimals = 0;
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
    std::string plain = buf;
    bool negative = std::signbit(value) && plain.find_first_not_of("0.") != std::string::npos;
    return (negative ? "-" : "") + DisplayDecimal(plain, settings);
}

std::string FormatNumberN(double value, int decimals) {
    return FormatNumberN(value, decimals, GetFormatSettings());
}

std::string FormatDisplayDate(TDateTime value) { return FormatDisplayDate(value, GetFormatSettings()); }
