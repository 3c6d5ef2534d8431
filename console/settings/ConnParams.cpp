#include "ConnParams.h"

#include <cctype>
#include <cstdlib>

#include "CommonHttpHeaders.h"

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(const std::string& AItem) {
    if (AItem.empty()) return true;
    for (char c : AItem)
        if (IsBlankOrControl(c) || c == ',' || c == '"') return true;
    return false;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& AItems) {
    std::string text;
    for (size_t i = 0; i < AItems.size(); ++i) {
        if (i) text += ',';
        const std::string& item = AItems[i];
        if (!NeedsQuotes(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> FromCommaText(const std::string& AText) {
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = AText.size();
    auto skipBlanks = [&] {
        while (p < n && IsBlankOrControl(AText[p])) ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        if (AText[p] == '"') {
            ++p;
            while (p < n) {
                if (AText[p] == '"') {
                    if (p + 1 < n && AText[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += AText[p++];
            }
        } else {
            while (p < n && !IsBlankOrControl(AText[p]) && AText[p] != ',') item += AText[p++];
        }
        items.push_back(item);
        skipBlanks();
        if (p < n && AText[p] == ',') {
            ++p;
            skipBlanks();
            if (p >= n) items.emplace_back();  // a trailing comma ends with an empty item
        }
    }
    return items;
}

std::string CommaTextValue(const std::vector<std::string>& AItems, const std::string& AName) {
    for (const std::string& item : AItems) {
        size_t eq = item.find('=');
        if (eq != std::string::npos && SameTextAscii(item.substr(0, eq), AName)) return item.substr(eq + 1);
    }
    return "";
}

bool ReadBoolText(const std::string& AText) {
    if (SameTextAscii(AText, "True")) return true;
    if (SameTextAscii(AText, "False") || AText.empty()) return false;
    char* end = nullptr;
    long long value = std::strtoll(AText.c_str(), &end, 10);
    if (end == AText.c_str() || *end != '\0') return false;
    return value != 0;
}

std::string TConnParamsList::ToText(bool AWithPasswords) const {
    std::vector<std::string> items;
    for (const TConnParams& p : *this) {
        std::vector<std::string> pairs;
        if (!p.HostName.empty()) pairs.push_back("HostName=" + p.HostName);
        if (!p.PrinterName.empty()) pairs.push_back("PrinterName=" + p.PrinterName);
        const bool save = p.SavePassword || p.Password.empty();
        pairs.push_back(std::string("SavePassword=") + (save ? "True" : "False"));
        if (AWithPasswords && p.SavePassword && !p.Password.empty())
            pairs.push_back("Password=" + p.Password);
        items.push_back(ToCommaText(pairs));
    }
    return ToCommaText(items);
}

void TConnParamsList::FromText(const std::string& AText) {
    clear();
    for (const std::string& item : FromCommaText(AText)) {
        const std::vector<std::string> pairs = FromCommaText(item);
        TConnParams p;
        p.HostName = CommaTextValue(pairs, "HostName");
        p.PrinterName = CommaTextValue(pairs, "PrinterName");
        p.SavePassword = ReadBoolText(CommaTextValue(pairs, "SavePassword"));
        p.Password = CommaTextValue(pairs, "Password");
        push_back(p);
    }
}
