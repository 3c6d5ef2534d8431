#pragma once
// The job options a backend is given (its fifth argument): "name=value"
// words separated by spaces, values quoted or escaped as CUPS writes them.
#include <map>
#include <optional>
#include <string>

// Option names in lower case; a later word of the same name wins. Anything
// libcups cannot read as an option is left out.
using TCupsOptionMap = std::map<std::string, std::string>;

TCupsOptionMap ParseCupsOptionString(const std::string& CupsOptions);

// The value of an option, or nullopt when it is not given.
std::optional<std::string> OptionValue(const TCupsOptionMap& Options, const std::string& Name);
// A whole number within [Low, High], or nullopt when the option is not given,
// not a plain number or out of range.
std::optional<long> OptionInteger(const TCupsOptionMap& Options, const std::string& Name, long Low,
                                  long High);
// A finite decimal number within [Low, High], or nullopt as above.
std::optional<double> OptionNumber(const TCupsOptionMap& Options, const std::string& Name, double Low,
                                   double High);
// Whether a Boolean option is on: "true", "yes", "on" or the name alone;
// nullopt when not given or not one of the Boolean words.
std::optional<bool> OptionFlag(const TCupsOptionMap& Options, const std::string& Name);
