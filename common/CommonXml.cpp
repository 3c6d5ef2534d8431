/*
 * Converts values to and from the text forms carried in XML messages, and provides a writer and a
 * reader over a string stream handed in by the caller. TXMLWriter produces text directly. It keeps
 * a stack of open elements and a cursor (depth plus serial) that SavePoint and Rollback save and
 * restore, and it closes elements only when a sibling, an ancestor's child or SaveToStream
 * requires it, so elements must be written in document order. TXMLReader parses the stream with
 * pugixml, first converting a declared non-UTF encoding with ICU, and it requires a root element
 * named "root". It moves a current node with SelectNode and restores it with Rollback. Reading an
 * absent element yields zero or empty, while malformed text throws EConvertError.
 */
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

std::string XmlIntegerToText(int64_t Value) { return std::to_string(Value); }

// These are the forms XmlTextToBool checks first.
std::string XmlBoolToText(bool Value) { return Value ? "1" : "0"; }

std::string XmlFloatToText(double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    // Negative zero compares equal to 0, so it is also written as "0".
    if (Value == 0) return "0";
    // 15 significant digits: d.dddddddddddddde[+-]xx, rounded as printf's %.14e.
    // Written without printf and without temporaries: a history reply carries
    // several of these per row.
    char Buf[64];
    // Scientific notation with 14 decimals gives 15 significant digits: 1234.5 becomes
    // "1.23450000000000e+03".
    const auto [last, ec] = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, 14);
    (void)ec;  // 64 characters always hold 15 digits, sign and exponent
    const char* P = Buf;
    char Out[64];
    char* O = Out;
    if (*P == '-') {
        *O++ = '-';
        ++P;
    }
    char Digits[20];
    size_t Count = 0;
    // This collects the mantissa digits without the point, "123450000000000" in the example.
    for (; P != last && *P != 'e'; ++P)
        if (*P != '.') Digits[Count++] = *P;
    int Exponent = 0;
    // This parses the exponent after 'e' with its sign, giving 3 in the example.
    if (P != last) {
        ++P;
        const bool Negative = *P == '-';
        if (*P == '-' || *P == '+') ++P;
        std::from_chars(P, last, Exponent);
        if (Negative) Exponent = -Exponent;
    }
    while (Count > 1 && Digits[Count - 1] == '0') --Count;

    auto Put = [&O](const char* From, size_t N) {
        std::memcpy(O, From, N);
        O += N;
    };
    // Exponents outside -5..14 stay scientific, with an upper-case E and no plus sign or padding:
    // "1.2345E20" or "1E-6".
    if (Exponent < -5 || Exponent >= 15) {
        *O++ = Digits[0];
        if (Count > 1) {
            *O++ = '.';
            Put(Digits + 1, Count - 1);
        }
        *O++ = 'E';
        O = std::to_chars(O, Out + sizeof Out, Exponent).ptr;
    } else if (Exponent >= 0) {
        // IntLen digits go before the point. With exponent 3, IntLen is 4 and "12345" becomes
        // "1234.5". For 1.5e5, the digits "15" with IntLen 6 are padded to "150000".
        const size_t IntLen = static_cast<size_t>(Exponent) + 1;
        if (Count <= IntLen) {
            Put(Digits, Count);
            std::memset(O, '0', IntLen - Count);
            O += IntLen - Count;
        } else {
            Put(Digits, IntLen);
            *O++ = '.';
            Put(Digits + IntLen, Count - IntLen);
        }
    } else {
        *O++ = '0';
        *O++ = '.';
        // Exponent -3 needs two zeros after "0.", so the digits "125" give "0.00125", and 0.1
        // gives "0.1".
        const size_t Zeros = static_cast<size_t>(-Exponent - 1);
        std::memset(O, '0', Zeros);
        O += Zeros;
        Put(Digits, Count);
    }
    return std::string(Out, O);
}

std::string XmlDateTimeToText(TDateTime Value) {
    const TDateTimeFields F = DecodeDateTime(Value);
    // yyyy-mm-ddThh:nn:ss; a field too wide for its place keeps all its digits as printf would.
    auto Outside = [](int V, int High) { return V < 0 || V > High; };
    // Negative fields, or fields wider than their places, go through snprintf, which widens the
    // field instead of dropping digits: year 12345 is written in full.
    if (Outside(F.Year, 9999) || Outside(F.Month, 99) || Outside(F.Day, 99) || Outside(F.Hour, 99) ||
        Outside(F.Minute, 99) || Outside(F.Second, 99)) {
        char Buf[64];
        std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02dT%02d:%02d:%02d", F.Year, F.Month, F.Day, F.Hour,
                      F.Minute, F.Second);
        return Buf;
    }
    // Nineteen characters exactly; the string is built from an explicit length, so no terminator
    // is written.
    char Buf[20];
    auto Two = [](char* At, int V) {
        At[0] = static_cast<char>('0' + V / 10 % 10);
        At[1] = static_cast<char>('0' + V % 10);
    };
    // The year is written as its hundreds and then its last two digits, because each Two call
    // writes exactly two digits.
    Two(Buf, F.Year / 100);
    Two(Buf + 2, F.Year % 100);
    Buf[4] = '-';
    Two(Buf + 5, F.Month);
    Buf[7] = '-';
    Two(Buf + 8, F.Day);
    Buf[10] = 'T';
    Two(Buf + 11, F.Hour);
    Buf[13] = ':';
    Two(Buf + 14, F.Minute);
    Buf[16] = ':';
    Two(Buf + 17, F.Second);
    return std::string(Buf, 19);
}

namespace {

// The optional '+' is skipped here because from_chars does not accept it. The whole text must be
// consumed and in range, so "", "+", " 7", "12a" and a value too large for T all fail.
template <typename T>
bool ParseDecimal(std::string_view Text, T& Out) {
    const char* First = Text.data();
    const char* Last = Text.data() + Text.size();
    if (First != Last && *First == '+') ++First;
    if (First == Last) return false;
    auto [ptr, ec] = std::from_chars(First, Last, Out);
    return ec == std::errc() && ptr == Last;
}

[[noreturn]] void IntegerError(std::string_view Text) {
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

[[noreturn]] void DateTimeError(std::string_view Text) {
    throw EConvertError("\"" + std::string(Text) + "\" is not a valid ISO datetime.");
}

// Reads exactly n decimal digits at pos.
bool TakeDigits(std::string_view S, size_t& Pos, size_t N, int& Out) {
    if (Pos + N > S.size()) return false;
    int V = 0;
    for (size_t I = 0; I < N; ++I) {
        char C = S[Pos + I];
        if (C < '0' || C > '9') return false;
        V = V * 10 + (C - '0');
    }
    Out = V;
    Pos += N;
    return true;
}

bool TakeChar(std::string_view S, size_t& Pos, char C) {
    if (Pos < S.size() && S[Pos] == C) {
        ++Pos;
        return true;
    }
    return false;
}

std::string ToLowerAscii(std::string_view Text) {
    std::string S(Text);
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S;
}

}  // namespace

int64_t XmlTextToInt64(std::string_view Text) {
    int64_t V = 0;
    if (!ParseDecimal(Text, V)) IntegerError(Text);
    return V;
}

// The target is int32_t, so "2147483648" is out of range and rejected, while XmlTextToInt64
// accepts it.
int32_t XmlTextToInteger(std::string_view Text) {
    int32_t V = 0;
    if (!ParseDecimal(Text, V)) IntegerError(Text);
    return V;
}

double XmlTextToFloat(std::string_view Text) {
    double V = 0;
    const char* First = Text.data();
    const char* Last = Text.data() + Text.size();
    if (First != Last && *First == '+') ++First;
    // Requiring a digit, '-' or '.' first keeps out blanks and texts such as "inf" or "nan". The
    // finiteness test below then refuses "-inf" and "-nan", which get past this check through
    // their sign.
    bool Ok = First != Last && ((*First >= '0' && *First <= '9') || *First == '-' || *First == '.');
    if (Ok) {
        auto [ptr, ec] = std::from_chars(First, Last, V, std::chars_format::general);
        Ok = ec == std::errc() && ptr == Last && std::isfinite(V);
    }
    if (!Ok) throw EConvertError("\"" + std::string(Text) + "\" is not a valid ISO float.");
    return V;
}

// The writer's own "1" and "0" are matched first without a copy; after that, "true" and "false"
// are matched in any case. So "TRUE" is true, and "yes" throws.
bool XmlTextToBool(std::string_view Text) {
    if (Text == "1") return true;
    if (Text == "0") return false;
    std::string T = ToLowerAscii(Text);
    if (T == "1" || T == "true") return true;
    if (T == "0" || T == "false") return false;
    throw EConvertError("\"" + std::string(Text) + "\" is not a valid ISO boolean.");
}

TDateTime XmlTextToDateTime(std::string_view Text) {
    TDateTimeFields F;
    size_t Pos = 0;
    if (!TakeDigits(Text, Pos, 4, F.Year)) DateTimeError(Text);
    // The first separator decides the form: extended (yyyy-mm-ddThh:nn[:ss]) or basic
    // (yyyymmddThhnn[ss]). All later separators must agree with it.
    bool Extended = TakeChar(Text, Pos, '-');
    if (!TakeDigits(Text, Pos, 2, F.Month)) DateTimeError(Text);
    if (Extended && !TakeChar(Text, Pos, '-')) DateTimeError(Text);
    if (!TakeDigits(Text, Pos, 2, F.Day)) DateTimeError(Text);
    // A 'T', a 't' or a blank may separate the date from the time.
    if (!TakeChar(Text, Pos, 'T') && !TakeChar(Text, Pos, 't') && !TakeChar(Text, Pos, ' '))
        DateTimeError(Text);
    if (!TakeDigits(Text, Pos, 2, F.Hour)) DateTimeError(Text);
    if (Extended && !TakeChar(Text, Pos, ':')) DateTimeError(Text);
    if (!TakeDigits(Text, Pos, 2, F.Minute)) DateTimeError(Text);
    F.Second = 0;
    // The seconds are optional. In basic form, which has no colon, they are recognised by a digit
    // right after the minutes.
    if ((Extended && TakeChar(Text, Pos, ':')) ||
        (!Extended && Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9')) {
        if (!TakeDigits(Text, Pos, 2, F.Second)) DateTimeError(Text);
        if (Pos < Text.size() && (Text[Pos] == '.' || Text[Pos] == ',')) {
            ++Pos;
            // Fraction digits are weighted 100, 10, 1 and then 0, so ".5" gives 500 ms and
            // ".123456" gives 123. Further digits are consumed but add nothing.
            int Ms = 0, Scale = 100;
            size_t Start = Pos;
            while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
                Ms += (Text[Pos] - '0') * Scale;
                Scale /= 10;
                ++Pos;
            }
            if (Pos == Start) DateTimeError(Text);
            F.Millisecond = Ms;
        }
    }
    bool HasZone = false;
    int OffsetMinutes = 0;
    // The zone may be 'Z', or an offset "+hh", "+hhmm" or "+hh:mm"; once anything follows the
    // hours, two minute digits are required.
    if (Pos < Text.size()) {
        char Z = Text[Pos];
        if (Z == 'Z' || Z == 'z') {
            HasZone = true;
            ++Pos;
        } else if (Z == '+' || Z == '-') {
            ++Pos;
            int Oh = 0, Om = 0;
            if (!TakeDigits(Text, Pos, 2, Oh)) DateTimeError(Text);
            if (Pos < Text.size()) {
                TakeChar(Text, Pos, ':');
                if (!TakeDigits(Text, Pos, 2, Om)) DateTimeError(Text);
            }
            if (Oh > 23 || Om > 59) DateTimeError(Text);
            // For example, "-05:30" gives -330 minutes.
            OffsetMinutes = (Oh * 60 + Om) * (Z == '-' ? -1 : 1);
            HasZone = true;
        }
    }
    // Any unread character, such as a trailing blank, rejects the whole text.
    if (Pos != Text.size()) DateTimeError(Text);
    // Calendar and clock ranges are checked only here, after parsing, so a leap second "60" or day
    // 31 in a 30-day month throws.
    if (!IsValidDate(F.Year, F.Month, F.Day) || F.Hour > 23 || F.Minute > 59 || F.Second > 59)
        DateTimeError(Text);
    // Without a zone, the fields are kept as they stand, as local time.
    if (!HasZone) return EncodeDateTime(F);

    // A zone designator: the moment in UTC, shown in local time.
    struct tm Utc = DateTimeFieldsToTm(F);
    // timegm reads the fields as UTC, and subtracting the offset gives the instant: 12:00+02:00
    // becomes 10:00 UTC. localtime_r then expresses that instant in the machine's zone.
    std::time_t T = timegm(&Utc) - static_cast<std::time_t>(OffsetMinutes) * 60;
    struct tm Local {};
    if (!localtime_r(&T, &Local)) DateTimeError(Text);
    // The milliseconds from the text are carried over, since the time-zone conversion works in
    // whole seconds.
    TDateTimeFields L{Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                      Local.tm_min,         Local.tm_sec,     F.Millisecond};
    if (!IsValidDate(L.Year, L.Month, L.Day)) DateTimeError(Text);
    return EncodeDateTime(L);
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

// This leaves an empty document with only <root>, which becomes the current node.
void TXMLBaseIO::ResetDocument() {
    FXMLDoc->reset();
    FRootNode = FXMLDoc->append_child("root");
    FCurrNode = FRootNode;
    // The save points pointed into the old document.
    FSavePointList.clear();
}

void TXMLBaseIO::SelectRoot() { FCurrNode = FRootNode; }

// Each SavePoint is matched by one Rollback; a Rollback with nothing saved throws EStreamError.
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
size_t Utf8Sequence(const unsigned char* P, const unsigned char* End, size_t& Bad, uint32_t& Cp) {
    // ASCII is its own code point. The lead bytes C0, C1 and F5 to FF start no valid sequence and
    // fall into the last branch.
    const unsigned char C = P[0];
    size_t N;
    unsigned char Lo = 0x80, Hi = 0xBF;  // range of the second byte
    if (C < 0x80) {
        Cp = C;
        return 1;
    } else if (C >= 0xC2 && C <= 0xDF) {
        N = 2, Cp = C & 0x1F;
    } else if (C >= 0xE0 && C <= 0xEF) {
        N = 3, Cp = C & 0x0F;
        // E0 needs a second byte of A0 or more, which excludes overlong forms; ED stops at 9F,
        // which excludes surrogates.
        if (C == 0xE0) Lo = 0xA0;
        if (C == 0xED) Hi = 0x9F;  // no surrogates
    } else if (C >= 0xF0 && C <= 0xF4) {
        N = 4, Cp = C & 0x07;
        // F0 needs 90 or more, which excludes overlong forms; F4 stops at 8F, so nothing exceeds
        // U+10FFFF.
        if (C == 0xF0) Lo = 0x90;
        if (C == 0xF4) Hi = 0x8F;
    } else {
        Bad = 1;
        return 0;
    }
    for (size_t I = 1; I < N; ++I) {
        // A missing or out-of-range continuation byte ends the sequence. Bad then covers the lead
        // byte and the good continuation bytes before it: E2 82 followed by 'A' gives Bad 2, and
        // 'A' is read again as its own character.
        if (P + I >= End || P[I] < (I == 1 ? Lo : 0x80) || P[I] > (I == 1 ? Hi : 0xBF)) {
            Bad = I;
            return 0;
        }
        Cp = (Cp << 6) | (P[I] & 0x3F);
    }
    return N;
}

bool XmlAllows(uint32_t Cp) {
    // Below space, only tab, LF and CR are allowed. Surrogates never arrive here, because
    // Utf8Sequence already refuses them.
    if (Cp < 0x20) return Cp == 0x09 || Cp == 0x0A || Cp == 0x0D;
    return Cp != 0xFFFE && Cp != 0xFFFF;
}

// Appends the text, made valid, escaped and with line breaks as CR LF.
void AppendEscaped(std::string& Out, const std::string& Text) {
    const unsigned char* P = reinterpret_cast<const unsigned char*>(Text.data());
    const unsigned char* const End = P + Text.size();
    // Only &, < and > are escaped. This output is used only as element text, where quotes need no
    // escape.
    while (P < End) {
        // Plain ASCII runs go in one piece.
        const unsigned char* Run = P;
        while (Run < End && *Run >= 0x20 && *Run < 0x80 && *Run != '&' && *Run != '<' && *Run != '>') ++Run;
        if (Run != P) {
            Out.append(reinterpret_cast<const char*>(P), static_cast<size_t>(Run - P));
            P = Run;
            continue;
        }
        switch (*P) {
            case '&':
                Out += "&amp;";
                ++P;
                continue;
            case '<':
                Out += "&lt;";
                ++P;
                continue;
            case '>':
                Out += "&gt;";
                ++P;
                continue;
            // CR LF, a lone CR and a lone LF each become one CR LF, so "a\nb" and "a\r\nb" produce
            // the same bytes.
            case '\r':
                Out += "\r\n";
                P += (P + 1 < End && P[1] == '\n') ? 2 : 1;
                continue;
            case '\n':
                Out += "\r\n";
                ++P;
                continue;
            default:
                break;
        }
        size_t Bad = 0;
        uint32_t Cp = 0;
        // The bytes that reach here are non-ASCII, or controls other than CR and LF. A control
        // other than tab becomes U+FFFD through XmlAllows.
        const size_t N = Utf8Sequence(P, End, Bad, Cp);
        if (N == 0) {
            Out += Replacement;
            P += Bad;
        } else {
            if (XmlAllows(Cp))
                Out.append(reinterpret_cast<const char*>(P), N);
            else
                Out += Replacement;
            P += N;
        }
    }
}

// Empty text also counts as white.
bool IsWhiteText(const std::string& S) {
    for (char C : S)
        if (C != ' ' && C != '\t' && C != '\r' && C != '\n') return false;
    return true;
}

}  // namespace

// This applies the same validation as AppendEscaped, without escaping or line-break changes: an
// ill-formed byte or a NUL becomes U+FFFD.
std::string XmlValidText(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    const unsigned char* P = reinterpret_cast<const unsigned char*>(Text.data());
    const unsigned char* const End = P + Text.size();
    while (P < End) {
        size_t Bad = 0;
        uint32_t Cp = 0;
        const size_t N = Utf8Sequence(P, End, Bad, Cp);
        if (N == 0) {
            Out += Replacement;
            P += Bad;
        } else {
            if (XmlAllows(Cp))
                Out.append(reinterpret_cast<const char*>(P), N);
            else
                Out += Replacement;
            P += N;
        }
    }
    return Out;
}

// ---------------------------------------------------------------------------
// TXMLWriter
// ---------------------------------------------------------------------------

TXMLWriter::TXMLWriter(std::string& AStream) : TXMLBaseIO(AStream) { ResetWriter(); }

TXMLWriter::~TXMLWriter() {
    if (!FSaved.empty()) std::cerr << "Non-empty XML stack" << std::endl;
}

void TXMLWriter::ResetWriter() {
    // The root's start tag stays unfinished ("<root" without '>') until its first child or its
    // closing decides between '>' and "/>".
    FBuffer = "<root";
    FOpen.clear();
    // Every opened element takes a new serial that is never reused. That lets a saved cursor tell
    // whether the element it names is still the one open at its depth.
    FOpen.push_back({"root", FNextSerial++, false});
    FCurr = {0, FOpen[0].Serial};
    FSaved.clear();
}

void TXMLWriter::Clear() {
    // Unlike SaveToStream, Clear also empties the caller's stream.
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
    // An element that never got a child closes as "/>", otherwise with its end tag.
    if (AElement.HasContent) {
        AOut += "</";
        AOut += AElement.Name;
        AOut += '>';
    } else {
        AOut += "/>";
    }
}

// This keeps elements 0 to ADepth open and closes everything deeper, innermost first.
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
    // This is what lets a Rollback continue with a sibling. After AddNode("a"), AddNode("b") and a
    // rollback to root, the next write first closes b and then a.
    CloseDownTo(FCurr.Depth);
    TOpenElement& Parent = FOpen.back();
    // The parent's start tag is finished only now that it has content.
    if (!Parent.HasContent) {
        FBuffer += '>';
        Parent.HasContent = true;
    }
    FBuffer += '<';
    // The child's start tag is left open: AddNode keeps it open for children, and the Write
    // methods finish it.
    FBuffer += AName;
}

void TXMLWriter::AddNode(const std::string& AName) {
    OpenChild(AName);
    // The new element becomes current, so later writes go inside it until a Rollback or
    // SelectRoot.
    FOpen.push_back({AName, FNextSerial++, false});
    FCurr = {FOpen.size() - 1, FOpen.back().Serial};
}

void TXMLWriter::AddDataNode() { AddNode("data"); }

void TXMLWriter::AddArgsNode() { AddNode("args"); }

void TXMLWriter::SaveToStream() {
    // Everything is closed, the root included. AddDataNode followed by WriteInteger("n", 5) gives
    // "<root><data><n>5</n></data></root>".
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
    // Text made only of blanks becomes an empty element, so a reader gets back "" rather than the
    // blanks.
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
    // 24 bytes hold the longest int64 text, which is 20 characters with its sign.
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
    // Money is written as a float text; ReadCurrency converts it back through
    // TCurrency::FromDouble.
    WriteFloat(AName, AValue.ToDouble());
}

// ---------------------------------------------------------------------------
// TXMLReader
// ---------------------------------------------------------------------------

namespace {

// The encoding named by an XML declaration at the start of the buffer, lower
// case; empty when there is none.
std::string DeclaredEncoding(const std::string& S) {
    // Only a declaration at byte 0 counts, and its "?>" must start within the first 512 bytes. For
    // example, <?xml version="1.0" encoding='ISO-8859-1'?> gives "iso-8859-1".
    if (S.compare(0, 5, "<?xml") != 0) return {};
    size_t End = S.find("?>");
    if (End == std::string::npos || End > 512) return {};
    std::string Decl = S.substr(0, End);
    size_t P = Decl.find("encoding");
    if (P == std::string::npos) return {};
    P += 8;
    while (P < Decl.size() && (Decl[P] == ' ' || Decl[P] == '\t' || Decl[P] == '\r' || Decl[P] == '\n')) ++P;
    if (P >= Decl.size() || Decl[P] != '=') return {};
    ++P;
    while (P < Decl.size() && (Decl[P] == ' ' || Decl[P] == '\t' || Decl[P] == '\r' || Decl[P] == '\n')) ++P;
    if (P >= Decl.size() || (Decl[P] != '"' && Decl[P] != '\'')) return {};
    char Quote = Decl[P++];
    size_t Q = Decl.find(Quote, P);
    if (Q == std::string::npos) return {};
    return ToLowerAscii(Decl.substr(P, Q - P));
}

// Converts a buffer in a declared 8-bit or multi-byte encoding to UTF-8 with
// ICU; false when ICU does not know the encoding.
bool ConvertToUtf8(const std::string& Encoding, const std::string& In, std::string& Out) {
    UErrorCode Err = U_ZERO_ERROR;
    // This is ICU's two-step use: a call with no output buffer reports the needed length through
    // U_BUFFER_OVERFLOW_ERROR, and the second call fills a buffer of exactly that size.
    int32_t Len =
        ucnv_convert("UTF-8", Encoding.c_str(), nullptr, 0, In.data(), static_cast<int32_t>(In.size()), &Err);
    if (Err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Err)) return false;
    Out.assign(static_cast<size_t>(Len), '\0');
    Err = U_ZERO_ERROR;
    ucnv_convert("UTF-8", Encoding.c_str(), Out.data(), Len, In.data(), static_cast<int32_t>(In.size()),
                 &Err);
    if (U_FAILURE(Err)) return false;
    return true;
}

bool StartsWithBom(const std::string& S) {
    // These are the UTF-8, UTF-16 BE and UTF-16 LE byte-order marks. When one is present, any
    // declaration is ignored and pugixml detects the encoding itself.
    auto B = [&](size_t I) { return static_cast<unsigned char>(S[I]); };
    if (S.size() >= 3 && B(0) == 0xEF && B(1) == 0xBB && B(2) == 0xBF) return true;
    if (S.size() >= 2 && ((B(0) == 0xFE && B(1) == 0xFF) || (B(0) == 0xFF && B(1) == 0xFE))) return true;
    return false;
}

// Text that is an element's first content is kept in the element itself
// rather than in a node of its own: a history reply has one text per field.
constexpr unsigned ParseOptions = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_embed_pcdata;

}  // namespace

TXMLReader::TXMLReader(std::string& AStream) : TXMLBaseIO(AStream) {}

int TXMLReader::ItemCount() const {
    // Only element children are counted; text children are skipped.
    int N = 0;
    for (pugi::xml_node Child = FCurrNode.first_child(); Child; Child = Child.next_sibling())
        if (Child.type() == pugi::node_element) ++N;
    return N;
}

void TXMLReader::LoadFromStream() {
    // Nodes of the previous document are gone: the cursor must not match one
    // of the new document by address.
    FIndexCursor = {};
    ResetDocument();
    // The check comes after ResetDocument, so an empty stream still leaves an empty document with
    // <root> selected.
    if (FStream.empty()) throw EStreamError("XML stream is empty");

    pugi::xml_parse_result Result;
    std::string Encoding = StartsWithBom(FStream) ? std::string() : DeclaredEncoding(FStream);
    std::string Converted;
    // UTF and UCS names, or no declaration at all, go to pugixml's own detection. Any other name
    // is converted by ICU, and a name ICU does not know also falls back to pugixml.
    bool UtfDeclared =
        Encoding.empty() || Encoding.rfind("utf", 0) == 0 || Encoding == "ucs-2" || Encoding == "ucs-4";
    if (!UtfDeclared && ConvertToUtf8(Encoding, FStream, Converted)) {
        Result = FXMLDoc->load_buffer(Converted.data(), Converted.size(), ParseOptions, pugi::encoding_utf8);
    } else {
        Result = FXMLDoc->load_buffer(FStream.data(), FStream.size(), ParseOptions, pugi::encoding_auto);
    }
    // A buffer with no element at all is not treated as a parse error here; the root test below
    // rejects it as "Invalid root node".
    if (!Result && Result.status != pugi::status_no_document_element) {
        ResetDocument();
        throw EStreamError(Result.description());
    }
    pugi::xml_node Element = FXMLDoc->document_element();
    if (!Element || std::strcmp(Element.name(), "root") != 0) {
        ResetDocument();
        throw EStreamError("Invalid root node");
    }
    FRootNode = Element;
    FCurrNode = Element;
}

void TXMLReader::SelectNode(const std::string& AName) {
    pugi::xml_node Node = FCurrNode.child(AName.c_str());
    if (!Node) throw EStreamError("Node \"" + AName + "\" is not found");
    FCurrNode = Node;
}

void TXMLReader::SelectNode(int AIndex) {
    int I = 0;
    pugi::xml_node Child = FCurrNode.first_child();
    // The cursor holds the last child found under this same parent. Reading items 0, 1, 2 … in
    // order therefore steps one sibling at a time instead of rescanning from the first; a lower
    // index or another parent starts from the first child.
    if (FIndexCursor.Parent == FCurrNode && FIndexCursor.Child && AIndex >= FIndexCursor.Index) {
        I = FIndexCursor.Index;
        Child = FIndexCursor.Child;
    }
    for (; Child; Child = Child.next_sibling()) {
        if (Child.type() != pugi::node_element) continue;
        if (I == AIndex) {
            // The cursor is saved before FCurrNode moves, because its Parent must be the node the
            // search ran under.
            FIndexCursor = {FCurrNode, Child, I};
            FCurrNode = Child;
            return;
        }
        ++I;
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

// The current node stays where it is.
bool TXMLReader::HasNode(const std::string& AName) const { return bool(FCurrNode.child(AName.c_str())); }

std::string TXMLReader::CurrentNodeName() const { return FCurrNode.name(); }

namespace {

TCurrency MoneyOfText(std::string_view Text) {
    // The text is parsed as a float first, so "1.5" and "1.5E3" both work. An EConvertError from
    // FromDouble is thrown again with the text named.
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
    // With parse_embed_pcdata, the first text is kept in the element's value. Further text or
    // CDATA pieces are separate children and are appended in document order.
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
    // Only the first child with this name is read.
    pugi::xml_node Node = FCurrNode.child(AName.c_str());
    if (!Node) return false;
    std::string Joined;
    AText = ElementText(Node, Joined);
    return true;
}

void TXMLReader::FindChildren(const char* const* Names, size_t Count, TXMLChild* Found) const {
    // Found[i] gets the first child named Names[i], or stays an empty node when there is none.
    std::fill(Found, Found + Count, TXMLChild{});
    size_t Missing = Count;
    size_t Expected = 0;
    for (pugi::xml_node Child = FCurrNode.first_child(); Child && Missing > 0; Child = Child.next_sibling()) {
        const char* Name = Child.name();
        // pugixml gives text nodes an empty name.
        if (*Name == '\0') continue;  // text
        size_t Slot = Count;
        // Expected guesses the next name from the previous match. Children in the same order as
        // Names cost one comparison each, and only an out-of-order child scans all the names.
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

namespace {

// A found child's text converted; Missing when the record has no such element.
template <class T, class F>
T ReadChildValue(TXMLChild Child, F Convert, T Missing) {
    // Only an absent element gives the default; a present element with bad text throws from
    // Convert.
    if (!Child.Node) return Missing;
    std::string Joined;
    return Convert(ElementText(Child.Node, Joined));
}

}  // namespace

std::string TXMLReader::ReadString(TXMLChild Child) const {
    if (!Child.Node) return {};
    std::string Joined;
    return std::string(ElementText(Child.Node, Joined));
}

int32_t TXMLReader::ReadInteger(TXMLChild Child) const { return ReadChildValue(Child, XmlTextToInteger, 0); }

double TXMLReader::ReadFloat(TXMLChild Child) const { return ReadChildValue(Child, XmlTextToFloat, 0.0); }

int64_t TXMLReader::ReadInt64(TXMLChild Child) const {
    return ReadChildValue(Child, XmlTextToInt64, int64_t{0});
}

TDateTime TXMLReader::ReadDateTime(TXMLChild Child) const {
    // A missing date reads as 0.0, the zero TDateTime.
    return ReadChildValue(Child, XmlTextToDateTime, 0.0);
}

bool TXMLReader::ReadBool(TXMLChild Child) const { return ReadChildValue(Child, XmlTextToBool, false); }

TCurrency TXMLReader::ReadCurrency(TXMLChild Child) const {
    if (!Child.Node) return TCurrency();
    std::string Joined;
    return MoneyOfText(ElementText(Child.Node, Joined));
}

// The by-name reads use FindText. A missing element gives "", 0, false or a zero TCurrency, while
// a present element with bad text throws EConvertError.
std::string TXMLReader::ReadString(const std::string& AName) const {
    std::string Text;
    FindText(AName, Text);
    return Text;
}

int32_t TXMLReader::ReadInteger(const std::string& AName) const {
    std::string Text;
    return FindText(AName, Text) ? XmlTextToInteger(Text) : 0;
}

double TXMLReader::ReadFloat(const std::string& AName) const {
    std::string Text;
    return FindText(AName, Text) ? XmlTextToFloat(Text) : 0.0;
}

int64_t TXMLReader::ReadInt64(const std::string& AName) const {
    std::string Text;
    return FindText(AName, Text) ? XmlTextToInt64(Text) : 0;
}

TDateTime TXMLReader::ReadDateTime(const std::string& AName) const {
    std::string Text;
    return FindText(AName, Text) ? XmlTextToDateTime(Text) : 0.0;
}

bool TXMLReader::ReadBool(const std::string& AName) const {
    std::string Text;
    return FindText(AName, Text) ? XmlTextToBool(Text) : false;
}

TCurrency TXMLReader::ReadCurrency(const std::string& AName) const {
    std::string Text;
    if (!FindText(AName, Text)) return TCurrency();
    return MoneyOfText(Text);
}
