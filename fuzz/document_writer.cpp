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
std::string Expected(const std::string& text) {
    std::string valid = XmlValidText(text), out;
    if (valid.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    for (size_t i = 0; i < valid.size(); ++i) {
        if (valid[i] == '\r') {
            out += "\r\n";
            if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        } else if (valid[i] == '\n') {
            out += "\r\n";
        } else {
            out += valid[i];
        }
    }
    return out;
}

// Checked independently of the writer: well-formed UTF-8 of XML characters.
bool OnlyXmlCharacters(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        uint32_t cp;
        size_t n;
        if (*p < 0x80)
            cp = *p, n = 1;
        else if ((*p & 0xE0) == 0xC0)
            cp = *p & 0x1F, n = 2;
        else if ((*p & 0xF0) == 0xE0)
            cp = *p & 0x0F, n = 3;
        else if ((*p & 0xF8) == 0xF0)
            cp = *p & 0x07, n = 4;
        else
            return false;
        if (static_cast<size_t>(end - p) < n) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 ? !(cp == 9 || cp == 10 || cp == 13) : (cp == 0xFFFE || cp == 0xFFFF)) return false;
        p += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is split at 0xFE bytes into texts; the first 8 bytes, when
    // there, are also a money value.
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && texts.size() < 8)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    double money = 0;
    if (size >= sizeof money) std::memcpy(&money, data, sizeof money);

    std::string stream;
    TCommandWriter writer(stream);
    writer.SetCommand(XmlSelHistory);
    writer.SelectRoot();
    writer.AddDataNode();
    for (const std::string& text : texts) {
        TXMLSavePointGuard record(writer);
        writer.AddNode("job");
        writer.WriteString("title", text);
        writer.WriteFloat("cost", money);
    }
    writer.SetStatus(true);
    writer.SetStatusMessage(texts.back());
    writer.SaveToStream();
    if (!OnlyXmlCharacters(stream)) __builtin_trap();

    TCommandReader reader(stream);
    reader.LoadFromStream();  // any failure here escapes and is a finding
    if (reader.Command() != XmlSelHistory || !reader.Status()) __builtin_trap();
    if (reader.StatusMessage() != Expected(texts.back())) __builtin_trap();
    reader.SelectData();
    if (reader.ItemCount() != static_cast<int>(texts.size())) __builtin_trap();
    for (int i = 0; i < reader.ItemCount(); ++i) {
        TXMLSavePointGuard record(reader);
        reader.SelectNode(i);
        if (reader.ReadString("title") != Expected(texts[static_cast<size_t>(i)])) __builtin_trap();
        try {
            const double back = reader.ReadFloat("cost");
            // 15 significant digits: close, not always equal.
            if (!(back == money || (back - money) * (back - money) <= 1e-26 * money * money))
                __builtin_trap();
            (void)reader.ReadCurrency("cost");
        } catch (const EConvertError&) {
            // NaN, infinities and amounts beyond money are refused, not wrapped.
        }
    }
    return 0;
}
