#pragma once
// Small helpers shared by the common tests: the text of the error a call
// throws, and fixed format settings that do not depend on the machine's locale.
#include <string>

#include "CommonException.h"
#include "CommonFormat.h"

namespace commontest {

// The message of the Exception that f throws, or "<no error>".
template <typename F>
std::string ErrorOf(F&& Work) {
    try {
        Work();
    } catch (const Exception& E) {
        return E.what();
    }
    return "<no error>";
}

// The text with every line ended by CR LF, as the report writers end them.
inline std::string Crlf(const std::string& Text) {
    std::string Out;
    for (char Ch : Text) {
        if (Ch == '\n') Out += '\r';
        Out += Ch;
    }
    return Out;
}

// Day.month.year dates, 24-hour times, "$" before the amount; the thousand
// separator is "." where the decimal separator is ",", else ",".
inline TFormatSettings Fixed(const std::string& ListSep = ",", const std::string& DecimalSep = ".") {
    TFormatSettings S;
    S.ShortDatePattern = "%d.%m.%Y";
    S.ShortTimePattern = "%H:%M";
    S.CurrencyString = "$";
    S.CurrencyFormat = 0;
    S.NegCurrFormat = 1;
    S.CurrencyDecimals = 2;
    S.DecimalSeparator = DecimalSep;
    S.ThousandSeparator = DecimalSep == "," ? "." : ",";
    S.ListSeparator = ListSep;
    return S;
}

}  // namespace commontest
