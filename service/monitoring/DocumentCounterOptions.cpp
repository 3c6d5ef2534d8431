/*
 * Reads a CUPS job option string through libcups into a map with lower-cased names, then pulls
 * typed values out of it. ParseCupsOptionString is the only libcups caller. The typed readers all
 * go through OptionValue and return nullopt rather than a default, leaving the fallback to the
 * caller.
 */
#include "DocumentCounterOptions.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

// Frees the libcups array on every return path; copying is deleted so it is never freed twice.
struct TOptionsHolder {
    int Count = 0;
    cups_option_t* Options = nullptr;
    TOptionsHolder() = default;
    TOptionsHolder(const TOptionsHolder&) = delete;
    TOptionsHolder& operator=(const TOptionsHolder&) = delete;
    ~TOptionsHolder() { cupsFreeOptions(Count, Options); }
};

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

}  // namespace

TCupsOptionMap ParseCupsOptionString(const std::string& CupsOptions) {
    TCupsOptionMap Result;
    // libcups stops at the first NUL; the text after it is not an option.
    const std::string Text = CupsOptions.substr(0, CupsOptions.find('\0'));
    TOptionsHolder Holder;
    Holder.Count = cupsParseOptions(Text.c_str(), 0, &Holder.Options);
    for (int I = 0; I < Holder.Count; ++I) {
        const cups_option_t& Option = Holder.Options[I];
        // Options with a null or empty name are dropped.
        if (!Option.name || !*Option.name) continue;
        // Map assignment lets a later entry of the same name replace an earlier one. A null value
        // is stored as "", which OptionFlag reads as true.
        Result[Lower(Option.name)] = Option.value ? Option.value : "";
    }
    return Result;
}

// The lookup is exact, so Name must already be lower case.
std::optional<std::string> OptionValue(const TCupsOptionMap& Options, const std::string& Name) {
    const auto It = Options.find(Name);
    if (It == Options.end()) return std::nullopt;
    return It->second;
}

std::optional<long> OptionInteger(const TCupsOptionMap& Options, const std::string& Name, long Low,
                                  long High) {
    const auto Value = OptionValue(Options, Name);
    if (!Value || Value->empty()) return std::nullopt;
    long Number = 0;
    const char* End = Value->data() + Value->size();
    const auto [Ptr, Error] = std::from_chars(Value->data(), End, Number);
    // The whole value must be consumed: "12abc", " 12" and "+5" are rejected. For example, "32"
    // for number-up with range 1 to 16 gives nullopt.
    if (Error != std::errc() || Ptr != End || Number < Low || Number > High) return std::nullopt;
    return Number;
}

std::optional<double> OptionNumber(const TCupsOptionMap& Options, const std::string& Name, double Low,
                                   double High) {
    const auto Value = OptionValue(Options, Name);
    if (!Value || Value->empty()) return std::nullopt;
    double Number = 0;
    const char* End = Value->data() + Value->size();
    const auto [Ptr, Error] = std::from_chars(Value->data(), End, Number);
    // from_chars accepts "inf" and "nan", hence the finiteness test.
    if (Error != std::errc() || Ptr != End || !std::isfinite(Number) || Number < Low || Number > High)
        return std::nullopt;
    return Number;
}

std::optional<bool> OptionFlag(const TCupsOptionMap& Options, const std::string& Name) {
    const auto Value = OptionValue(Options, Name);
    if (!Value) return std::nullopt;
    const std::string Word = Lower(*Value);
    // cupsParseOptions gives a name without a value the value "" ("landscape").
    if (Word.empty() || Word == "true" || Word == "yes" || Word == "on") return true;
    if (Word == "false" || Word == "no" || Word == "off") return false;
    return std::nullopt;
}
