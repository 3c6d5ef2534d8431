/*
 * Turns the connection list into nested comma text and back: ToText writes each connection's
 * name=value pairs as one comma text, then joins those texts as the items of an outer comma text.
 * FromText therefore splits twice, and CommaTextValue and ReadBoolText read the fields back.
 * IsBlankOrControl decides both what forces quotes when writing and what ends an unquoted item
 * when reading.
 */
#include "ConnParams.h"

#include <cctype>
#include <cstdlib>

#include "CommonHttpHeaders.h"

namespace {

// The cast keeps bytes of 128 and up, as in UTF-8 text, from counting as blanks, which a signed
// char would do.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

bool NeedsQuotes(const std::string& AItem) {
    // A lone empty item is quoted so it survives: {""} is written as "" and reads back as one
    // empty item, where an empty text would give none.
    if (AItem.empty()) return true;
    for (char C : AItem)
        if (IsBlankOrControl(C) || C == ',' || C == '"') return true;
    return false;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& AItems) {
    std::string Text;
    for (size_t I = 0; I < AItems.size(); ++I) {
        if (I) Text += ',';
        const std::string& Item = AItems[I];
        if (!NeedsQuotes(Item)) {
            Text += Item;
            continue;
        }
        Text += '"';
        for (char C : Item) {
            if (C == '"') Text += '"';
            Text += C;
        }
        Text += '"';
    }
    return Text;
}

std::vector<std::string> FromCommaText(const std::string& AText) {
    std::vector<std::string> Items;
    size_t P = 0;
    const size_t N = AText.size();
    auto SkipBlanks = [&] {
        while (P < N && IsBlankOrControl(AText[P])) ++P;
    };
    SkipBlanks();
    while (P < N) {
        std::string Item;
        // A quoted item runs to the next lone quote, or to the end of the text when none closes
        // it; commas and blanks inside it are kept.
        if (AText[P] == '"') {
            ++P;
            while (P < N) {
                if (AText[P] == '"') {
                    if (P + 1 < N && AText[P + 1] == '"') {
                        Item += '"';
                        P += 2;
                        continue;
                    }
                    ++P;
                    break;
                }
                Item += AText[P++];
            }
        } else {
            while (P < N && !IsBlankOrControl(AText[P]) && AText[P] != ',') Item += AText[P++];
        }
        // Text right after a closing quote is not joined to the item: "ab"cd gives ab and then cd
        // as a separate item, just as a blank splits a b into two items.
        Items.push_back(Item);
        SkipBlanks();
        // Only one comma is taken per pass, so a,,b reads as a, an empty item and b.
        if (P < N && AText[P] == ',') {
            ++P;
            SkipBlanks();
            if (P >= N) Items.emplace_back();  // a trailing comma ends with an empty item
        }
    }
    return Items;
}

std::string CommaTextValue(const std::vector<std::string>& AItems, const std::string& AName) {
    for (const std::string& Item : AItems) {
        size_t Eq = Item.find('=');
        if (Eq != std::string::npos && SameTextAscii(Item.substr(0, Eq), AName)) return Item.substr(Eq + 1);
    }
    return "";
}

bool ReadBoolText(const std::string& AText) {
    if (SameTextAscii(AText, "True")) return true;
    if (SameTextAscii(AText, "False") || AText.empty()) return false;
    char* End = nullptr;
    // strtoll skips leading blanks and clamps huge numbers, so " 2" and an overflowing number are
    // both true; trailing text such as "1x" gives false.
    long long Value = std::strtoll(AText.c_str(), &End, 10);
    if (End == AText.c_str() || *End != '\0') return false;
    return Value != 0;
}

std::string TConnParamsList::ToText(bool AWithPasswords) const {
    std::vector<std::string> Items;
    for (const TConnParams& P : *this) {
        std::vector<std::string> Pairs;
        if (!P.HostName.empty()) Pairs.push_back("HostName=" + P.HostName);
        if (!P.PrinterName.empty()) Pairs.push_back("PrinterName=" + P.PrinterName);
        // With an empty password the flag is written as True, so srv4 with SavePassword=False
        // comes back as True.
        const bool Save = P.SavePassword || P.Password.empty();
        Pairs.push_back(std::string("SavePassword=") + (Save ? "True" : "False"));
        if (AWithPasswords && P.SavePassword && !P.Password.empty())
            Pairs.push_back("Password=" + P.Password);
        // A connection with two or more pairs holds commas, so this inner text is quoted in the
        // outer one; one with a single pair stays bare.
        Items.push_back(ToCommaText(Pairs));
    }
    return ToCommaText(Items);
}

void TConnParamsList::FromText(const std::string& AText) {
    // Clearing first means a text with no items leaves an empty list rather than the earlier
    // entries.
    clear();
    for (const std::string& Item : FromCommaText(AText)) {
        const std::vector<std::string> Pairs = FromCommaText(Item);
        TConnParams P;
        P.HostName = CommaTextValue(Pairs, "HostName");
        P.PrinterName = CommaTextValue(Pairs, "PrinterName");
        P.SavePassword = ReadBoolText(CommaTextValue(Pairs, "SavePassword"));
        P.Password = CommaTextValue(Pairs, "Password");
        push_back(P);
    }
}
