#pragma once
// Small helpers shared by the common tests: the text of the error a call
// throws, and fixed format settings that do not depend on the machine's locale.
#include <string>

#include "CommonException.h"
#include "CommonFormat.h"

namespace commontest {

// The message of the Exception that f throws, or "<no error>".
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no error>";
}

// The text with every line ended by CR LF, as the report writers end them.
inline std::string Crlf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

// Day.month.year dates, 24-hour times, "$" before the amount; the thousand
// separator is "." where the decimal separator is ",", else ",".
inline TFormatSettings Fixed(const std::string& listSep = ",", const std::string& decimalSep = ".") {
    TFormatSettings s;
    s.ShortDatePattern = "%d.%m.%Y";
    s.ShortTimePattern = "%H:%M";
    s.CurrencyString = "$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 1;
    s.CurrencyDecimals = 2;
    s.DecimalSeparator = decimalSep;
    s.ThousandSeparator = decimalSep == "," ? "." : ",";
    s.ListSeparator = listSep;
    return s;
}

}  // namespace commontest
