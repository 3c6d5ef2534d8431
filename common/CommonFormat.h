#pragma once
// Regional display formats: short date and time patterns, currency, decimal,
// thousands and list separators. They are read once from the process's POSIX
// locale (the LANG / LC_* environment) the first time they are needed; the
// console then overrides symbol, decimal separator and currency decimals, and
// tests install a fixed convention.
#include <string>

#include "CommonCurrency.h"
#include "CommonDateTime.h"

struct TFormatSettings {
    // strftime patterns. The short time pattern carries no seconds.
    std::string ShortDatePattern = "%m/%d/%Y";
    std::string ShortTimePattern = "%H:%M";
    std::string CurrencyString;
    // Placement of the symbol for positive amounts: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 0;
    // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$",
    // 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1",
    // 13 "1- $", 14 "($ 1)", 15 "(1 $)".
    int NegCurrFormat = 1;
    int CurrencyDecimals = 2;
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string ListSeparator = ",";
};

// The settings read from a POSIX locale name ("" = the process environment).
// An unknown name falls back to the "C" locale.
TFormatSettings ReadLocaleFormatSettings(const std::string& LocaleName = "");

// A copy of the settings in force (read from the environment on first use).
TFormatSettings GetFormatSettings();
// Replaces all settings (tests install a fixed convention this way).
void SetFormatSettings(const TFormatSettings& Settings);
// The console's display overrides.
void SetCurrencyString(const std::string& Symbol);
void SetDecimalSeparator(const std::string& Separator);
void SetCurrencyDecimals(int Decimals);

// Short date, a blank and short time of the value.
std::string FormatDisplayDateTime(TDateTime Value);
std::string FormatDisplayDateTime(TDateTime Value, const TFormatSettings& Settings);
// Short date only.
std::string FormatDisplayDate(TDateTime Value);
std::string FormatDisplayDate(TDateTime Value, const TFormatSettings& Settings);
// The amount with symbol, placement, negative format, separators and decimals.
std::string FormatDisplayCurrency(TCurrency Value);
std::string FormatDisplayCurrency(TCurrency Value, const TFormatSettings& Settings);
// "%n": fixed decimals (two by default) with the thousands separator.
std::string FormatNumberN(double Value, int Decimals = 2);
std::string FormatNumberN(double Value, int Decimals, const TFormatSettings& Settings);
