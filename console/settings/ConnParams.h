#pragma once
// The connections the console knows and their text form: a comma text with
// one item per connection, each item itself a comma text of name=value pairs
// (HostName, PrinterName, SavePassword, Password).
#include <string>
#include <vector>

struct TConnParams {
    std::string HostName;       // host name or address, optionally ":port"
    std::string Password;       // the service's access password
    std::string PrinterName;    // printer last selected in the pane; empty when none
    bool SavePassword = false;  // reopen without asking
};

// The value of "Servers" when the console has none: localhost, opened at start.
constexpr const char* DefaultServersText = "\"HostName=localhost,SavePassword=True\"";

class TConnParamsList : public std::vector<TConnParams> {
public:
    // The whole list as one text. "SavePassword" is True when set or when the
    // password is empty; "Password" is written only when it is saved (and not
    // empty) and AWithPasswords is true (false when the passwords are kept in
    // the desktop keyring instead).
    std::string ToText(bool AWithPasswords = true) const;
    // Replaces the content from such a text; names are looked up without
    // regard to case, a missing one gives an empty value.
    void FromText(const std::string& AText);
};

// Comma text: items separated by ","; an item with a blank, comma, double
// quote or control character (or an empty one) is enclosed in double quotes
// with inner quotes doubled.
std::string ToCommaText(const std::vector<std::string>& AItems);
// Reads a comma text: blanks and control characters around items are
// skipped and also end an unquoted item.
std::vector<std::string> FromCommaText(const std::string& AText);
// The value of the first "Name=value" item whose name equals AName without
// regard to case; empty when there is none.
std::string CommaTextValue(const std::vector<std::string>& AItems, const std::string& AName);
// "True"/"False" in any case, or a number (0 false); anything else is false.
bool ReadBoolText(const std::string& AText);
