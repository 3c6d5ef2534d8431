#include "CommonXml.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "CommonException.h"

// ---------------------------------------------------------------------------
// Text forms of the values
// ---------------------------------------------------------------------------

std::string XmlIntegerToText(int64_t value) { return std::to_string(value); }

std::string XmlBoolToText(bool value) { return value ? "1" : "0"; }

std::string XmlFloatToText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    // 15 significant digits: d.dddddddddddddde[+-]xx, rounded as printf's %.14e.
    // Written without printf and without temporaries: a history reply carries
    // several of these per row.
    char buf[64];
    const auto [last, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    (void)ec;  // 64 characters always hold 15 digits, sign and exponent
    const char* p = buf;
    char out[64];
    char* o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[20];
    size_t count = 0;
    for (; p != last && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    if (p != last) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        std::from_chars(p, last, exponent);
        if (negative) exponent = -exponent;
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    auto put = [&o](const char* from, size_t n) {
        std::memcpy(o, from, n);
        o += n;
    };
    if (exponent < -5 || exponent >= 15) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            put(digits + 1, count - 1);
        }
        *o++ = 'E';
        o = std::to_chars(o, out + sizeof out, exponent).ptr;
    } else if (exponent >= 0) {
        const size_t intLen = static_cast<size_t>(exponent) + 1;
        if (count <= intLen) {
            put(digits, count);
            std::memset(o, '0', intLen - count);
            o += intLen - count;
        } else {
            put(digits, intLen);
            *o++ = '.';
            put(digits + intLen, count - intLen);
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        const size_t zeros = static_cast<size_t>(-exponent - 1);
        std::memset(o, '0', zeros);
        o += zeros;
        put(digits, count);
    }
    return std::string(out, o);
}

std::string XmlDateTimeToText(TDateTime value) {
    const TDateTimeFields f = DecodeDateTime(value);
    // yyyy-mm-ddThh:nn:ss; a field too wide for its place keeps all its digits as printf would.
    auto outside = [](int v, int high) { return v < 0 || v > high; };
    if (outside(f.Year, 9999) || outside(f.Month, 99) || outside(f.Day, 99) || outside(f.Hour, 99) ||
        outside(f.Minute, 99) || outside(f.Second, 99)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour,
                      f.Minute, f.Second);
        return buf;
    }
    char buf[20];
    auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10 % 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(buf, f.Year / 100);
    two(buf + 2, f.Year % 100);
    buf[4] = '-';
    two(buf + 5, f.Month);
    buf[7] = '-';
    two(buf + 8, f.Day);
    buf[10] = 'T';
    two(buf + 11, f.Hour);
    buf[13] = ':';
    two(buf + 14, f.Minute);
    buf[16] = ':';
    two(buf + 17, f.Second);
    return std::string(buf, 19);
}

namespace {

template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

[[noreturn]] void IntegerError(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void DateTimeError(std::string_view text) {
    throw EConvertError("\"" + std::string(text) + "\" is not a valid ISO datetime.");
}

// Reads exactly n decimal digits at pos.
bool TakeDigits(std::string_view s, size_t& pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    pos += n;
    return true;
}

bool TakeChar(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::string ToLowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int64_t XmlTextToInt64(std::string_view text) {
    int64_t v = 0;
    if (!ParseDecimal(text, v)) IntegerError(text);
    return v;
}

int32_t XmlTextToInteger(std::string_view text) {
    int32_t v = 0;
    if (!ParseDecimal(text, v)) IntegerError(text);
    return v;
}

double XmlTextToFloat(std::string_view text) {
    double v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    bool ok = first != last && ((*first >= '0' && *first <= '9') || *first == '-' || *first == '.');
    if (ok) {
        auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
        ok = ec == std::errc() && ptr == last && std::isfinite(v);
    }
    if (!ok) throw EConvertError("\"" + std::string(text) + "\" is not a valid ISO float.");
    return v;
}

bool XmlTextToBool(std::string_view text) {
    if (text == "1") return true;
    if (text == "0") return false;
    std::string t = ToLowerAscii(text);
    if (t == "1" || t == "true") return true;
    if (t == "0" || t == "false") return false;
    throw EConvertError("\"" + std::string(text) + "\" is not a valid ISO boolean.");
}

TDateTime XmlTextToDateTime(std::string_view text) {
    TDateTimeFields f;
    size_t pos = 0;
    if (!TakeDigits(text, pos, 4, f.Year)) DateTimeError(text);
    bool extended = TakeChar(text, pos, '-');
    if (!TakeDigits(text, pos, 2, f.Month)) DateTimeError(text);
    if (extended && !TakeChar(text, pos, '-')) DateTimeError(text);
    if (!TakeDigits(text, pos, 2, f.Day)) DateTimeError(text);
    if (!TakeChar(text, pos, 'T') && !TakeChar(text, pos, 't') && !TakeChar(text, pos, ' '))
        DateTimeError(text);
    if (!TakeDigits(text, pos, 2, f.Hour)) DateTimeError(text);
    if (extended && !TakeChar(text, pos, ':')) DateTimeError(text);
    if (!TakeDigits(text, pos, 2, f.Minute)) DateTimeError(text);
    f.Second = 0;
    if ((extended && TakeChar(text, pos, ':')) ||
        (!extended && pos < text.size() && text[pos] >= '0' && text[pos] <= '9')) {
        if (!TakeDigits(text, pos, 2, f.Second)) DateTimeError(text);
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            int ms = 0, scale = 100;
            size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                ms += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) DateTimeError(text);
            f.Millisecond = ms;
        }
    }
    bool hasZone = false;
    int offsetMinutes = 0;
    if (pos < text.size()) {
        char z = text[pos];
        if (z == 'Z' || z == 'z') {
            hasZone = true;
            ++pos;
        } else if (z == '+' || z == '-') {
            ++pos;
            int oh = 0, om = 0;
            if (!TakeDigits(text, pos, 2, oh)) DateTimeError(text);
            if (pos < text.size()) {
                TakeChar(text, pos, ':');
                if (!TakeDigits(text, pos, 2, om)) DateTimeError(text);
            }
            if (oh > 23 || om > 59) DateTimeError(text);
            offsetMinutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
            hasZone = true;
        }
    }
    if (pos != text.size()) DateTimeError(text);
    if (!IsValidDate(f.Year, f.Month, f.Day) || f.Hour > 23 || f.Minute > 59 || f.Second > 59)
        DateTimeError(text);
    if (!hasZone) return EncodeDateTime(f);

    // A zone designator: the moment in UTC, shown in local time.
    struct tm utc = DateTimeFieldsToTm(f);
    std::time_t t = timegm(&utc) - static_cast<std::time_t>(offsetMinutes) * 60;
    struct tm local {};
    if (!localtime_r(&t, &local)) DateTimeError(text);
    TDateTimeFields l{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min,         local.tm_sec,     f.Millisecond};
    if (!IsValidDate(l.Year, l.Month, l.Day)) DateTimeError(text);
    return EncodeDateTime(l);
}

// ---------------------------------------------------------------------------
// TXMLBaseIO
// ---------------------------------------------------------------------------

TXMLBaseIO::TXMLBaseIO(std::string& AStream)
    : FStream(AStream), FXMLDoc(std::make_unique<pugi::xml_document>()) {
    ResetDocument();
}

TXMLBaseIO::~TXMLBaseIO() {
    // Every save point must have been rolled back; a leftover one is a
    // programming error, reported without throwing from a destructor.
    if (!FSavePointList.empty()) std::cerr << "Non-empty XML stack" << std::endl;
}

void TXMLBaseIO::ResetDocument() {
    FXMLDoc->reset();
    FRootNode = FXMLDoc->append_child("root");
    FCurrNode = FRootNode;
    // The save points pointed into the old document.
    FSavePointList.clear();
}

void TXMLBaseIO::SelectRoot() { FCurrNode = FRootNode; }

void TXMLBaseIO::SavePoint() { FSavePointList.push_back(FCurrNode); }

void TXMLBaseIO::Rollback() {
    if (FSavePointList.empty()) throw EStreamError("Empty XML stack");
    FCurrNode = FSavePointList.back();
    FSavePointList.pop_back();
}

// ---------------------------------------------------------------------------
// Valid XML text
// ---------------------------------------------------------------------------

namespace {

const char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at p (at most end - p bytes), or 0
// when it is ill-formed; then `bad` is the length of its maximal ill-formed
// part, which becomes one U+FFFD. `cp` receives the code point.
size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, size_t& bad, uint32_t& cp) {
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if (p + i >= end || p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
            bad = i;
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return n;
}

bool XmlAllows(uint32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Appends the text, made valid, escaped and with line breaks as CR LF.
void AppendEscaped(std::string& out, const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Plain ASCII runs go in one piece.
        const unsigned char* run = p;
        while (run < end && *run >= 0x20 && *run < 0x80 && *run != '&' && *run != '<' && *run != '>') ++run;
        if (run != p) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p));
            p = run;
            continue;
        }
        switch (*p) {
            case '&':
                out += "&amp;";
                ++p;
                continue;
            case '<':
                out += "&lt;";
                ++p;
                continue;
            case '>':
                out += "&gt;";
                ++p;
                continue;
            case '\r':
                out += "\r\n";
                p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
                continue;
            case '\n':
                out += "\r\n";
                ++p;
                continue;
            default:
                break;
        }
        size_t bad = 0;
        uint32_t cp = 0;
        const size_t n = Utf8Sequence(p, end, bad, cp);
        if (n == 0) {
            out += Replacement;
            p += bad;
        } else {
            if (XmlAllows(cp))
                out.append(reinterpret_cast<const char*>(p), n);
            else
                out += Replacement;
            p += n;
        }
    }
}

bool IsWhiteText(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

std::string XmlValidText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        size_t bad = 0;
        uint32_t cp = 0;
        const size_t n = Utf8Sequence(p, end, bad, cp);
        if (n == 0) {
            out += Replacement;
            p += bad;
        } else {
            if (XmlAllows(cp))
                out.append(reinterpret_cast<const char*>(p), n);
            else
                out += Replacement;
            p += n;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// TXMLWriter
// ---------------------------------------------------------------------------

TXMLWriter::TXMLWriter(std::string& AStream) : TXMLBaseIO(AStream) { ResetWriter(); }

TXMLWriter::~TXMLWriter() {
    if (!FSaved.empty()) std::cerr << "Non-empty XML stack" << std::endl;
}

void TXMLWriter::ResetWriter() {
    FBuffer = "<root";
    FOpen.clear();
    FOpen.push_back({"root", FNextSerial++, false});
    FCurr = {0, FOpen[0].Serial};
    FSaved.clear();
}

void TXMLWriter::Clear() {
    FStream.clear();
    ResetWriter();
}

void TXMLWriter::SelectRoot() { FCurr = {0, FOpen[0].Serial}; }

void TXMLWriter::SavePoint() { FSaved.push_back(FCurr); }

void TXMLWriter::Rollback() {
    if (FSaved.empty()) throw EStreamError("Empty XML stack");
    FCurr = FSaved.back();
    FSaved.pop_back();
}

void TXMLWriter::CloseElement(const TOpenElement& AElement, std::string& AOut) const {
    if (AElement.HasContent) {
        AOut += "</";
        AOut += AElement.Name;
        AOut += '>';
    } else {
        AOut += "/>";
    }
}

void TXMLWriter::CloseDownTo(size_t ADepth) {
    while (FOpen.size() > ADepth + 1) {
        CloseElement(FOpen.back(), FBuffer);
        FOpen.pop_back();
    }
}

void TXMLWriter::OpenChild(const std::string& AName) {
    // The current element must still be open: the document is written in order.
    if (FCurr.Depth >= FOpen.size() || FOpen[FCurr.Depth].Serial != FCurr.Serial)
        throw EStreamError("XML element \"" + AName + "\" added to an element already written");
    CloseDownTo(FCurr.Depth);
    TOpenElement& parent = FOpen.back();
    if (!parent.HasContent) {
        FBuffer += '>';
        parent.HasContent = true;
    }
    FBuffer += '<';
    FBuffer += AName;
}

void TXMLWriter::AddNode(const std::string& AName) {
    OpenChild(AName);
    FOpen.push_back({AName, FNextSerial++, false});
    FCurr = {FOpen.size() - 1, FOpen.back().Serial};
}

void TXMLWriter::AddDataNode() { AddNode("data"); }

void TXMLWriter::AddArgsNode() { AddNode("args"); }

void TXMLWriter::SaveToStream() {
    CloseDownTo(0);
    CloseElement(FOpen[0], FBuffer);
    // The finished document moves into an empty stream without a copy.
    if (FStream.empty())
        FStream.swap(FBuffer);
    else
        FStream += FBuffer;
    // A later save starts a fresh document, as after Clear.
    ResetWriter();
}

void TXMLWriter::WriteString(const std::string& AName, const std::string& AValue) {
    OpenChild(AName);
    if (IsWhiteText(AValue)) {
        FBuffer += "/>";
        return;
    }
    FBuffer += '>';
    AppendEscaped(FBuffer, AValue);
    FBuffer += "</";
    FBuffer += AName;
    FBuffer += '>';
}

namespace {

// The rest of a child element whose text is a number, a date or a flag:
// never white space, nothing to escape.
void AppendPlainText(std::string& Out, const std::string& Name, std::string_view Text) {
    Out += '>';
    Out.append(Text);
    Out += "</";
    Out += Name;
    Out += '>';
}

}  // namespace

void TXMLWriter::WriteInteger(const std::string& AName, int32_t AValue) { WriteInt64(AName, AValue); }

void TXMLWriter::WriteFloat(const std::string& AName, double AValue) {
    const std::string Text = XmlFloatToText(AValue);
    OpenChild(AName);
    AppendPlainText(FBuffer, AName, Text);
}

void TXMLWriter::WriteInt64(const std::string& AName, int64_t AValue) {
    // The same digits as XmlIntegerToText, without a string of their own.
    char Text[24];
    const char* End = std::to_chars(Text, Text + sizeof Text, AValue).ptr;
    OpenChild(AName);
    AppendPlainText(FBuffer, AName, std::string_view(Text, static_cast<size_t>(End - Text)));
}

void TXMLWriter::WriteDateTime(const std::string& AName, TDateTime AValue) {
    const std::string Text = XmlDateTimeToText(AValue);
    OpenChild(AName);
    AppendPlainText(FBuffer, AName, Text);
}

void TXMLWriter::WriteBool(const std::string& AName, bool AValue) {
    OpenChild(AName);
    AppendPlainText(FBuffer, AName, AValue ? "1" : "0");
}

void TXMLWriter::WriteCurrency(const std::string& AName, TCurrency AValue) {
    WriteFloat(AName, AValue.ToDouble());
}

// ---------------------------------------------------------------------------
// TXMLReader
// ---------------------------------------------------------------------------

namespace {

// The encoding named by an XML declaration at the start of the buffer, lower
// case; empty when there is none.
std::string DeclaredEncoding(const std::string& s) {
    if (s.compare(0, 5, "<?xml") != 0) return {};
    size_t end = s.find("?>");
    if (end == std::string::npos || end > 512) return {};
    std::string decl = s.substr(0, end);
    size_t p = decl.find("encoding");
    if (p == std::string::npos) return {};
    p += 8;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n')) ++p;
    if (p >= decl.size() || decl[p] != '=') return {};
    ++p;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n')) ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
    char quote = decl[p++];
    size_t q = decl.find(quote, p);
    if (q == std::string::npos) return {};
    return ToLowerAscii(decl.substr(p, q - p));
}

// Converts a buffer in a declared 8-bit or multi-byte encoding to UTF-8 with
// ICU; false when ICU does not know the encoding.
bool ConvertToUtf8(const std::string& encoding, const std::string& in, std::string& out) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len =
        ucnv_convert("UTF-8", encoding.c_str(), nullptr, 0, in.data(), static_cast<int32_t>(in.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
    out.assign(static_cast<size_t>(len), '\0');
    err = U_ZERO_ERROR;
    ucnv_convert("UTF-8", encoding.c_str(), out.data(), len, in.data(), static_cast<int32_t>(in.size()),
                 &err);
    if (U_FAILURE(err)) return false;
    return true;
}

bool StartsWithBom(const std::string& s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return true;
    if (s.size() >= 2 && ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE))) return true;
    return false;
}

// Text that is an element's first content is kept in the element itself
// rather than in a node of its own: a history reply has one text per field.
constexpr unsigned ParseOptions = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_embed_pcdata;

}  // namespace

TXMLReader::TXMLReader(std::string& AStream) : TXMLBaseIO(AStream) {}

int TXMLReader::ItemCount() const {
    int n = 0;
    for (pugi::xml_node child = FCurrNode.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) ++n;
    return n;
}

void TXMLReader::LoadFromStream() {
    // Nodes of the previous document are gone: the cursor must not match one
    // of the new document by address.
    FIndexCursor = {};
    ResetDocument();
    if (FStream.empty()) throw EStreamError("XML stream is empty");

    pugi::xml_parse_result result;
    std::string encoding = StartsWithBom(FStream) ? std::string() : DeclaredEncoding(FStream);
    std::string converted;
    bool utfDeclared =
        encoding.empty() || encoding.rfind("utf", 0) == 0 || encoding == "ucs-2" || encoding == "ucs-4";
    if (!utfDeclared && ConvertToUtf8(encoding, FStream, converted)) {
        result = FXMLDoc->load_buffer(converted.data(), converted.size(), ParseOptions, pugi::encoding_utf8);
    } else {
        result = FXMLDoc->load_buffer(FStream.data(), FStream.size(), ParseOptions, pugi::encoding_auto);
    }
    if (!result && result.status != pugi::status_no_document_element) {
        ResetDocument();
        throw EStreamError(result.description());
    }
    pugi::xml_node element = FXMLDoc->document_element();
    if (!element || std::strcmp(element.name(), "root") != 0) {
        ResetDocument();
        throw EStreamError("Invalid root node");
    }
    FRootNode = element;
    FCurrNode = element;
}

void TXMLReader::SelectNode(const std::string& AName) {
    pugi::xml_node node = FCurrNode.child(AName.c_str());
    if (!node) throw EStreamError("Node \"" + AName + "\" is not found");
    FCurrNode = node;
}

void TXMLReader::SelectNode(int AIndex) {
    int i = 0;
    pugi::xml_node child = FCurrNode.first_child();
    if (FIndexCursor.Parent == FCurrNode && FIndexCursor.Child && AIndex >= FIndexCursor.Index) {
        i = FIndexCursor.Index;
        child = FIndexCursor.Child;
    }
    for (; child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (i == AIndex) {
            FIndexCursor = {FCurrNode, child, i};
            FCurrNode = child;
            return;
        }
        ++i;
    }
    throw EStreamError("Node \"" + std::to_string(AIndex) + "\" is not found");
}

void TXMLReader::SelectData() {
    SelectRoot();
    SelectNode("data");
}

void TXMLReader::SelectArgs() {
    SelectRoot();
    SelectNode("args");
}

bool TXMLReader::HasNode(const std::string& AName) const { return bool(FCurrNode.child(AName.c_str())); }

std::string TXMLReader::CurrentNodeName() const { return FCurrNode.name(); }

namespace {

TCurrency MoneyOfText(std::string_view Text) {
    const double Value = XmlTextToFloat(Text);
    try {
        return TCurrency::FromDouble(Value);
    } catch (const EConvertError&) {
        throw EConvertError("\"" + std::string(Text) + "\" is out of the range of money values");
    }
}

// The element's text: the text kept in the element, then that of its text
// children. A view of the document when there is one piece (the usual case),
// else of Joined.
std::string_view ElementText(pugi::xml_node Node, std::string& Joined) {
    std::string_view Own = Node.value();
    pugi::xml_node Child = Node.first_child();
    while (Child && Child.type() != pugi::node_pcdata && Child.type() != pugi::node_cdata)
        Child = Child.next_sibling();
    if (!Child) return Own;
    Joined.assign(Own);
    for (; Child; Child = Child.next_sibling())
        if (Child.type() == pugi::node_pcdata || Child.type() == pugi::node_cdata) Joined += Child.value();
    return Joined;
}

}  // namespace

bool TXMLReader::FindText(const std::string& AName, std::string& AText) const {
    pugi::xml_node node = FCurrNode.child(AName.c_str());
    if (!node) return false;
    std::string Joined;
    AText = ElementText(node, Joined);
    return true;
}

void TXMLReader::FindChildren(const char* const* Names, size_t Count, TXMLChild* Found) const {
    std::fill(Found, Found + Count, TXMLChild{});
    size_t Missing = Count;
    size_t Expected = 0;
    for (pugi::xml_node Child = FCurrNode.first_child(); Child && Missing > 0; Child = Child.next_sibling()) {
        const char* Name = Child.name();
        if (*Name == '\0') continue;  // text
        size_t Slot = Count;
        if (Expected < Count && std::strcmp(Name, Names[Expected]) == 0) {
            Slot = Expected;
        } else {
            for (size_t I = 0; I < Count && Slot == Count; ++I)
                if (std::strcmp(Name, Names[I]) == 0) Slot = I;
        }
        if (Slot == Count) continue;  // not asked for
        Expected = Slot + 1;
        // A repeated element: the first one counts, as with ReadString(Name).
        if (Found[Slot].Node) continue;
        Found[Slot].Node = Child;
        --Missing;
    }
}

std::string TXMLReader::ReadString(TXMLChild Child) const {
    if (!Child.Node) return {};
    std::string Joined;
    return std::string(ElementText(Child.Node, Joined));
}

int32_t TXMLReader::ReadInteger(TXMLChild Child) const {
    std::string Joined;
    return Child.Node ? XmlTextToInteger(ElementText(Child.Node, Joined)) : 0;
}

double TXMLReader::ReadFloat(TXMLChild Child) const {
    std::string Joined;
    return Child.Node ? XmlTextToFloat(ElementText(Child.Node, Joined)) : 0.0;
}

int64_t TXMLReader::ReadInt64(TXMLChild Child) const {
    std::string Joined;
    return Child.Node ? XmlTextToInt64(ElementText(Child.Node, Joined)) : 0;
}

TDateTime TXMLReader::ReadDateTime(TXMLChild Child) const {
    std::string Joined;
    return Child.Node ? XmlTextToDateTime(ElementText(Child.Node, Joined)) : 0.0;
}

bool TXMLReader::ReadBool(TXMLChild Child) const {
    std::string Joined;
    return Child.Node ? XmlTextToBool(ElementText(Child.Node, Joined)) : false;
}

TCurrency TXMLReader::ReadCurrency(TXMLChild Child) const {
    if (!Child.Node) return TCurrency();
    std::string Joined;
    return MoneyOfText(ElementText(Child.Node, Joined));
}

std::string TXMLReader::ReadString(const std::string& AName) const {
    std::string text;
    FindText(AName, text);
    return text;
}

int32_t TXMLReader::ReadInteger(const std::string& AName) const {
    std::string text;
    return FindText(AName, text) ? XmlTextToInteger(text) : 0;
}

double TXMLReader::ReadFloat(const std::string& AName) const {
    std::string text;
    return FindText(AName, text) ? XmlTextToFloat(text) : 0.0;
}

int64_t TXMLReader::ReadInt64(const std::string& AName) const {
    std::string text;
    return FindText(AName, text) ? XmlTextToInt64(text) : 0;
}

TDateTime TXMLReader::ReadDateTime(const std::string& AName) const {
    std::string text;
    return FindText(AName, text) ? XmlTextToDateTime(text) : 0.0;
}

bool TXMLReader::ReadBool(const std::string& AName) const {
    std::string text;
    return FindText(AName, text) ? XmlTextToBool(text) : false;
}

TCurrency TXMLReader::ReadCurrency(const std::string& AName) const {
    std::string text;
    if (!FindText(AName, text)) return TCurrency();
    return MoneyOfText(text);
}
