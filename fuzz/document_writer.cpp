// Writes command documents from arbitrary texts and money values and reads
// them back: every document must load, hold exactly the texts made valid for
// XML (invalid UTF-8 and disallowed characters as U+FFFD, line breaks as
// CR LF), and be made of XML 1.0 characters only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CommonCommands.h"
#include "CommonException.h"

namespace {

// Line breaks as the writer sends them; a text of white space only is empty.
std::string Expected(const std::string& Text) {
    std::string Valid = XmlValidText(Text), Out;
    if (Valid.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    for (size_t I = 0; I < Valid.size(); ++I) {
        if (Valid[I] == '\r') {
            Out += "\r\n";
            if (I + 1 < Valid.size() && Valid[I + 1] == '\n') ++I;
        } else if (Valid[I] == '\n') {
            Out += "\r\n";
        } else {
            Out += Valid[I];
        }
    }
    return Out;
}

// Checked independently of the writer: well-formed UTF-8 of XML characters.
bool OnlyXmlCharacters(const std::string& S) {
    const auto* P = reinterpret_cast<const unsigned char*>(S.data());
    const auto* End = P + S.size();
    while (P < End) {
        uint32_t Cp;
        size_t N;
        if (*P < 0x80)
            Cp = *P, N = 1;
        else if ((*P & 0xE0) == 0xC0)
            Cp = *P & 0x1F, N = 2;
        else if ((*P & 0xF0) == 0xE0)
            Cp = *P & 0x0F, N = 3;
        else if ((*P & 0xF8) == 0xF0)
            Cp = *P & 0x07, N = 4;
        else
            return false;
        if (static_cast<size_t>(End - P) < N) return false;
        for (size_t K = 1; K < N; ++K) {
            if ((P[K] & 0xC0) != 0x80) return false;
            Cp = (Cp << 6) | (P[K] & 0x3F);
        }
        static const uint32_t Lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (Cp < Lowest[N] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
        if (Cp < 0x20 ? !(Cp == 9 || Cp == 10 || Cp == 13) : (Cp == 0xFFFE || Cp == 0xFFFF)) return false;
        P += N;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // The input is split at 0xFE bytes into texts; the first 8 bytes, when
    // there, are also a money value.
    std::vector<std::string> Texts(1);
    for (size_t I = 0; I < Size; ++I) {
        if (Data[I] == 0xFE && Texts.size() < 8)
            Texts.emplace_back();
        else
            Texts.back() += static_cast<char>(Data[I]);
    }
    double Money = 0;
    if (Size >= sizeof Money) std::memcpy(&Money, Data, sizeof Money);

    std::string Stream;
    TCommandWriter Writer(Stream);
    Writer.SetCommand(XmlSelHistory);
    Writer.SelectRoot();
    Writer.AddDataNode();
    for (const std::string& Text : Texts) {
        TXMLSavePointGuard Record(Writer);
        Writer.AddNode("job");
        Writer.WriteString("title", Text);
        Writer.WriteFloat("cost", Money);
    }
    Writer.SetStatus(true);
    Writer.SetStatusMessage(Texts.back());
    Writer.SaveToStream();
    if (!OnlyXmlCharacters(Stream)) __builtin_trap();

    TCommandReader Reader(Stream);
    Reader.LoadFromStream();  // any failure here escapes and is a finding
    if (Reader.Command() != XmlSelHistory || !Reader.Status()) __builtin_trap();
    if (Reader.StatusMessage() != Expected(Texts.back())) __builtin_trap();
    Reader.SelectData();
    if (Reader.ItemCount() != static_cast<int>(Texts.size())) __builtin_trap();
    for (int I = 0; I < Reader.ItemCount(); ++I) {
        TXMLSavePointGuard Record(Reader);
        Reader.SelectNode(I);
        if (Reader.ReadString("title") != Expected(Texts[static_cast<size_t>(I)])) __builtin_trap();
        try {
            const double Back = Reader.ReadFloat("cost");
            // 15 significant digits: close, not always equal.
            if (!(Back == Money || (Back - Money) * (Back - Money) <= 1e-26 * Money * Money))
                __builtin_trap();
            (void)Reader.ReadCurrency("cost");
        } catch (const EConvertError&) {
            // NaN, infinities and amounts beyond money are refused, not wrapped.
        }
    }
    return 0;
}
