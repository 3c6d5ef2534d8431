/*
 * Keeps one process-wide set of regional display settings and formats dates, times, currency
 * amounts and plain numbers with it. The settings are read lazily from a POSIX locale on the first
 * get or set, behind one mutex. Each setter changes a single field of that shared copy, and
 * GetFormatSettings hands out a copy so callers format without holding the lock.
 * ReadLocaleFormatSettings makes the named locale current on the calling thread while it reads,
 * through TLocaleHandle, and turns the C library's date patterns and lconv fields into
 * TFormatSettings. Every formatter takes explicit settings and has an overload that uses the
 * current copy.
 */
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

// Guards CurrentSettings; every accessor below locks it before reading or changing the value.
std::mutex SettingsMutex;
// Stays empty until the first accessor runs, so the locale is only read when a format is first
// needed.
std::optional<TFormatSettings> CurrentSettings;

// The caller must hold SettingsMutex. The first call fills the settings from the process
// environment's locale, and the reference lets setters edit the shared copy in place.
TFormatSettings& SettingsLocked() {
    if (!CurrentSettings) CurrentSettings = ReadLocaleFormatSettings("");
    return *CurrentSettings;
}

void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
    // The next search starts after the inserted text, so a replacement that itself contains From
    // is not replaced again in an endless loop.
    for (size_t Pos = Text.find(From); Pos != std::string::npos; Pos = Text.find(From, Pos + To.size()))
        Text.replace(Pos, From.size(), To);
}

// The locale's time pattern without its seconds ("%H:%M:%S" -> "%H:%M").
std::string ShortTimeFrom(std::string Pattern, const std::string& AmpmPattern) {
    // "%r" and "%T" are expanded first so that their seconds become a visible "%S" the next step
    // can remove; an empty am/pm pattern falls back to the 12-hour form with seconds.
    ReplaceAll(Pattern, "%r", AmpmPattern.empty() ? "%I:%M:%S %p" : AmpmPattern);
    ReplaceAll(Pattern, "%T", "%H:%M:%S");
    size_t Pos = Pattern.find("%S");
    if (Pos != std::string::npos) {
        // Example: in "%H:%M:%S" the "%S" is at 6; the walk back stops at the 'M' at 4, so ":%S"
        // at 5 to 7 is erased and "%H:%M" remains. With "%I:%M:%S %p" the result is "%I:%M %p".
        size_t Start = Pos;
        // Drop the separator in front of the seconds too.
        while (Start > 0 && Pattern[Start - 1] != 'M' && Pattern[Start - 1] != '%') --Start;
        Pattern.erase(Start, Pos + 2 - Start);
    }
    // A pattern that held only seconds leaves nothing, so the 24-hour hours-and-minutes form is
    // used instead.
    return Pattern.empty() ? "%H:%M" : Pattern;
}

// Placement codes from the POSIX sign and symbol rules.
int CurrencyFormatFrom(int Precedes, int SepBySpace) {
    // CHAR_MAX is lconv's "not available": an unknown placement puts the symbol first and an
    // unknown separation means no space. Example: precedes 1 and sep_by_space 1 give code 2, "$
    // 1".
    if (Precedes == CHAR_MAX) Precedes = 1;
    bool Space = SepBySpace != CHAR_MAX && SepBySpace != 0;
    return Precedes ? (Space ? 2 : 0) : (Space ? 3 : 1);
}

int NegCurrFormatFrom(int Precedes, int SepBySpace, int SignPosn) {
    if (Precedes == CHAR_MAX) Precedes = 1;
    bool Space = SepBySpace != CHAR_MAX && SepBySpace != 0;
    // Sign positions that are unavailable or outside 0 to 4 fall back to 1, the sign before amount
    // and symbol.
    if (SignPosn == CHAR_MAX || SignPosn < 0 || SignPosn > 4) SignPosn = 1;
    // Rows are chosen by whether a space separates symbol and amount, columns by lconv's sign
    // position. Example: symbol first, no space, sign position 1 reads Before[0][1] = 1, "-$1" in
    // the header's list.
    static const int Before[2][5] = {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}};
    static const int After[2][5] = {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}};
    return Precedes ? Before[Space][SignPosn] : After[Space][SignPosn];
}

// Makes the named locale, or "C" when the name is unknown, current for this thread only, and puts
// the thread's previous locale back when it goes out of scope. Copying is deleted so the locale is
// freed exactly once.
class TLocaleHandle {
public:
    explicit TLocaleHandle(const std::string& Name) {
        FLocale = newlocale(LC_ALL_MASK, Name.c_str(), static_cast<locale_t>(nullptr));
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

// nl_langinfo results and lconv fields may be null; that reads as empty text.
std::string Text(const char* S) { return S ? std::string(S) : std::string(); }

// Inserts the thousands separator into a run of digits.
std::string GroupDigits(const std::string& Digits, const std::string& Separator) {
    // An empty separator or at most three digits needs no grouping.
    if (Separator.empty() || Digits.size() <= 3) return Digits;
    std::string Result;
    // Example: "1234567" has 7 digits, so the lead group is 1 and the result "1,234,567"; with 6
    // digits the lead 0 becomes 3, so no separator opens the text.
    size_t Lead = Digits.size() % 3;
    if (Lead == 0) Lead = 3;
    Result.append(Digits, 0, Lead);
    for (size_t Pos = Lead; Pos < Digits.size(); Pos += 3) {
        Result += Separator;
        Result.append(Digits, Pos, 3);
    }
    return Result;
}

// An unsigned decimal text "1234.56" in display form.
std::string DisplayDecimal(const std::string& Plain, const TFormatSettings& S) {
    // Only the integer part is grouped; the fraction keeps its digits behind the locale's decimal
    // separator. Without a dot npos makes substr take the whole text.
    size_t Dot = Plain.find('.');
    std::string IntPart = Plain.substr(0, Dot);
    std::string Result = GroupDigits(IntPart, S.ThousandSeparator);
    if (Dot != std::string::npos) Result += S.DecimalSeparator + Plain.substr(Dot + 1);
    return Result;
}

std::string FormatPattern(TDateTime Value, const std::string& Pattern) {
    TDateTimeFields F = DecodeDateTime(Value);
    struct tm Tmv = DateTimeFieldsToTm(F);
    // strftime's weekday and day-of-year conversions read tm_wday and tm_yday, so both are set
    // from the value itself; tm_isdst -1 leaves daylight saving unknown.
    Tmv.tm_wday = DayOfWeek(Value) - 1;
    Tmv.tm_yday = static_cast<int>(DateOf(Value) - EncodeDate(F.Year, 1, 1));
    Tmv.tm_isdst = -1;
    char Buf[256];
    // strftime returns 0 when the result is empty or would not fit in 256 bytes, which yields an
    // empty string.
    size_t N = std::strftime(Buf, sizeof Buf, Pattern.c_str(), &Tmv);
    return std::string(Buf, N);
}

}  // namespace

TFormatSettings ReadLocaleFormatSettings(const std::string& LocaleName) {
    TLocaleHandle Handle(LocaleName);
    TFormatSettings S;
    std::string Date = Text(nl_langinfo(D_FMT));
    // Four-digit years keep report dates unambiguous.
    ReplaceAll(Date, "%y", "%Y");
    // A locale with no date pattern keeps the default.
    if (!Date.empty()) S.ShortDatePattern = Date;
    S.ShortTimePattern = ShortTimeFrom(Text(nl_langinfo(T_FMT)), Text(nl_langinfo(T_FMT_AMPM)));

    const struct lconv* Lc = localeconv();
    S.CurrencyString = Text(Lc->currency_symbol);
    S.CurrencyFormat = CurrencyFormatFrom(Lc->p_cs_precedes, Lc->p_sep_by_space);
    S.NegCurrFormat = NegCurrFormatFrom(Lc->n_cs_precedes, Lc->n_sep_by_space, Lc->n_sign_posn);
    // frac_digits is CHAR_MAX when unspecified, as in the "C" locale, so two decimals are used
    // then.
    S.CurrencyDecimals = Lc->frac_digits == CHAR_MAX ? 2 : Lc->frac_digits;
    std::string Dec = Text(Lc->decimal_point);
    S.DecimalSeparator = Dec.empty() ? "." : Dec;
    S.ThousandSeparator = Text(Lc->thousands_sep);
    // With a comma as decimal separator, comma-separated lists would be ambiguous, so such locales
    // list with semicolons.
    S.ListSeparator = S.DecimalSeparator == "," ? ";" : ",";
    return S;
}

TFormatSettings GetFormatSettings() {
    std::lock_guard<std::mutex> Guard(SettingsMutex);
    // A copy, so later setters never change settings a caller already holds.
    return SettingsLocked();
}

void SetFormatSettings(const TFormatSettings& Settings) {
    std::lock_guard<std::mutex> Guard(SettingsMutex);
    CurrentSettings = Settings;
}

void SetCurrencyString(const std::string& Symbol) {
    std::lock_guard<std::mutex> Guard(SettingsMutex);
    SettingsLocked().CurrencyString = Symbol;
}

void SetDecimalSeparator(const std::string& Separator) {
    // Checked before locking, so a refused separator leaves the settings untouched; an empty one
    // would run integer and fraction digits together.
    if (Separator.empty()) throw EConvertError("The decimal separator cannot be empty");
    std::lock_guard<std::mutex> Guard(SettingsMutex);
    SettingsLocked().DecimalSeparator = Separator;
}

void SetCurrencyDecimals(int Decimals) {
    // Out-of-range counts are refused and nothing changes.
    if (Decimals < 0 || Decimals > 18)
        throw EConvertError("Invalid number of currency decimals: " + std::to_string(Decimals));
    std::lock_guard<std::mutex> Guard(SettingsMutex);
    SettingsLocked().CurrencyDecimals = Decimals;
}

std::string FormatDisplayDate(TDateTime Value, const TFormatSettings& Settings) {
    return FormatPattern(Value, Settings.ShortDatePattern);
}

std::string FormatDisplayDateTime(TDateTime Value, const TFormatSettings& Settings) {
    return FormatPattern(Value, Settings.ShortDatePattern) + " " +
           FormatPattern(Value, Settings.ShortTimePattern);
}

std::string FormatDisplayDateTime(TDateTime Value) {
    return FormatDisplayDateTime(Value, GetFormatSettings());
}

std::string FormatDisplayCurrency(TCurrency Value, const TFormatSettings& S) {
    // Negative decimals in hand-made settings count as zero.
    int Decimals = S.CurrencyDecimals < 0 ? 0 : S.CurrencyDecimals;
    int64_t Raw = Value.Raw();
    bool Negative = Raw < 0;
    // Magnitude in 1/10000 units; INT64_MIN is safe as unsigned.
    uint64_t Mag = Negative ? uint64_t{0} - static_cast<uint64_t>(Raw) : static_cast<uint64_t>(Raw);
    std::string Plain;
    // At four or more decimals no rounding is needed: the four stored digits are zero-padded on
    // the left and zeros appended. Example: Raw 50 at 6 decimals gives "0.005000".
    if (Decimals >= 4) {
        Plain = std::to_string(Mag / 10000);
        std::string Frac = std::to_string(Mag % 10000);
        Frac.insert(0, 4 - Frac.size(), '0');
        Frac.append(static_cast<size_t>(Decimals - 4), '0');
        Plain += "." + Frac;
    } else {
        uint64_t Unit = 1;
        for (int I = Decimals; I < 4; ++I) Unit *= 10;
        // Halves away from zero.
        uint64_t Rounded = Mag / Unit + (Mag % Unit * 2 >= Unit ? 1 : 0);
        uint64_t Scale = 1;
        for (int I = 0; I < Decimals; ++I) Scale *= 10;
        Plain = std::to_string(Rounded / Scale);
        if (Decimals > 0) {
            std::string Frac = std::to_string(Rounded % Scale);
            // Zero-pads on the left: Rounded 5 with Scale 100 gives "05", so the amount reads
            // "0.05".
            Frac.insert(0, static_cast<size_t>(Decimals) - Frac.size(), '0');
            Plain += "." + Frac;
        }
        // An amount that rounds to zero prints without a sign, so -0.004 at two decimals uses the
        // positive layout.
        if (Rounded == 0) Negative = false;
    }
    const std::string N = DisplayDecimal(Plain, S);
    const std::string& C = S.CurrencyString;
    // An unknown CurrencyFormat code falls to the default, the symbol directly before the amount.
    if (!Negative) {
        switch (S.CurrencyFormat) {
            case 1:
                return N + C;
            case 2:
                return C + " " + N;
            case 3:
                return N + " " + C;
            default:
                return C + N;
        }
    }
    // Codes follow the header's list; unknown codes and code 1 give "-$1".
    switch (S.NegCurrFormat) {
        case 0:
            return "(" + C + N + ")";
        case 2:
            return C + "-" + N;
        case 3:
            return C + N + "-";
        case 4:
            return "(" + N + C + ")";
        case 5:
            return "-" + N + C;
        case 6:
            return N + "-" + C;
        case 7:
            return N + C + "-";
        case 8:
            return "-" + N + " " + C;
        case 9:
            return "-" + C + " " + N;
        case 10:
            return N + " " + C + "-";
        case 11:
            return C + " " + N + "-";
        case 12:
            return C + " -" + N;
        case 13:
            return N + "- " + C;
        case 14:
            return "(" + C + " " + N + ")";
        case 15:
            return "(" + N + " " + C + ")";
        default:
            return "-" + C + N;
    }
}

std::string FormatDisplayCurrency(TCurrency Value) {
    return FormatDisplayCurrency(Value, GetFormatSettings());
}

std::string FormatNumberN(double Value, int Decimals, const TFormatSettings& Settings) {
    if (Decimals < 0) Decimals = 0;
    // Non-finite values skip separators and settings altogether.
    if (!std::isfinite(Value)) return std::isnan(Value) ? "NAN" : (Value > 0 ? "INF" : "-INF");
    char Buf[512];
    std::snprintf(Buf, sizeof Buf, "%.*f", Decimals, std::fabs(Value));
    std::string Plain = Buf;
    // The sign is kept only when a non-zero digit survives rounding, so -0.001 at two decimals,
    // and -0.0, print "0.00" rather than "-0.00".
    bool Negative = std::signbit(Value) && Plain.find_first_not_of("0.") != std::string::npos;
    return (Negative ? "-" : "") + DisplayDecimal(Plain, Settings);
}

std::string FormatNumberN(double Value, int Decimals) {
    return FormatNumberN(Value, Decimals, GetFormatSettings());
}

std::string FormatDisplayDate(TDateTime Value) { return FormatDisplayDate(Value, GetFormatSettings()); }
