/*
 * Helpers shared by both ends of the intercom: ASCII comparisons that ignore letter case, strict
 * decimal parsing, header text split into lines with lookup by name, sending a whole buffer, and
 * the checks on Host header values and host name lists.
 */
#include "CommonHttpHeaders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace {
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }
// Blanks and every control character count as trimmable, since all are at or below ' ' as unsigned
// bytes.
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= ' '; }
}  // namespace

bool SameTextAscii(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
    return true;
}

bool StartsTextAscii(const std::string& Text, const std::string& Prefix) {
    return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

bool ParseDecimalDigits(const std::string& Text, long long& Value) {
    if (Text.empty()) return false;
    // The digit check comes first because from_chars accepts a leading '-'; a value that does not
    // fit in long long fails through ec.
    for (char C : Text)
        if (C < '0' || C > '9') return false;
    auto [ptr, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return ec == std::errc() && ptr == Text.data() + Text.size();
}

THttpHeaders THttpHeaders::FromText(const std::string& Text) {
    THttpHeaders Lines;
    size_t Start = 0;
    size_t I = 0;
    while (I < Text.size()) {
        char C = Text[I];
        if (C == '\r' || C == '\n') {
            Lines.push_back(Text.substr(Start, I - Start));
            // CR LF is taken as one break, e.g. "X\r\n\r\n" gives "X" and an empty line, while
            // "A\rB\nC" gives three lines.
            if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
            Start = ++I;
        } else {
            ++I;
        }
    }
    // A last line without a break is kept; text ending in a break adds no extra empty line.
    if (Start < Text.size()) Lines.push_back(Text.substr(Start));
    return Lines;
}

std::string THttpHeaders::GetHeader(const std::string& HeaderName) const {
    std::string Result;
    const std::string Prefix = HeaderName + ":";
    // The loop does not stop at a match, so the last matching line wins; the colon in Prefix keeps
    // "Content-Lengthx:" from matching "Content-Length".
    for (const std::string& Line : *this) {
        if (!StartsTextAscii(Line, Prefix)) continue;
        size_t B = Prefix.size(), E = Line.size();
        while (B < E && IsTrimmed(Line[B])) ++B;
        while (E > B && IsTrimmed(Line[E - 1])) --E;
        Result = Line.substr(B, E - B);
    }
    return Result;
}

int SendAllBytes(int Socket, const std::string& Buffer) {
    size_t Sent = 0;
    while (Sent < Buffer.size()) {
        size_t Piece = std::min(HttpBufferSize, Buffer.size() - Sent);
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t N = send(Socket, Buffer.data() + Sent, Piece, MSG_NOSIGNAL);
        if (N < 0 && errno == EINTR) continue;
        // A send of zero bytes would loop for ever, so it is reported as EPIPE.
        if (N <= 0) return N < 0 ? errno : EPIPE;
        Sent += static_cast<size_t>(N);
    }
    return 0;
}

std::optional<std::string> HostHeaderName(const std::string& Value, bool& IsAddress) {
    IsAddress = false;
    in6_addr Address6{};
    in_addr Address4{};
    std::string Name, Port;
    // Bracketed form, e.g. "[::1]:8080" gives "::1"; anything after ']' other than ":" and a port,
    // as in "[::1]x" or "[::1]:", is refused.
    if (!Value.empty() && Value[0] == '[') {
        const size_t Close = Value.find(']');
        if (Close == std::string::npos) return std::nullopt;
        Name = Value.substr(1, Close - 1);
        if (Close + 1 < Value.size()) {
            if (Value[Close + 1] != ':') return std::nullopt;
            Port = Value.substr(Close + 2);
            if (Port.empty()) return std::nullopt;
        }
        if (inet_pton(AF_INET6, Name.c_str(), &Address6) != 1) return std::nullopt;
        IsAddress = true;
    } else if (inet_pton(AF_INET6, Value.c_str(), &Address6) == 1) {
        // An IPv6 address without brackets (and so without a port).
        Name = Value;
        IsAddress = true;
    } else {
        const size_t Colon = Value.find(':');
        Name = Value.substr(0, Colon);
        if (Colon != std::string::npos) {
            Port = Value.substr(Colon + 1);
            if (Port.empty()) return std::nullopt;
        }
        IsAddress = inet_pton(AF_INET, Name.c_str(), &Address4) == 1;
    }
    if (!Port.empty()) {
        long long Number = 0;
        if (!ParseDecimalDigits(Port, Number) || Number > 65535) return std::nullopt;
    }
    if (Name.empty()) return std::nullopt;
    return Name;
}

std::vector<std::string> SplitHostNames(const std::string& Names) {
    std::vector<std::string> Result;
    size_t I = 0;
    while (I < Names.size()) {
        // Runs of separators are skipped, so "a, b;;c" gives "a", "b" and "c" with no empty names.
        const size_t Start = Names.find_first_not_of(" \t\r\n,;", I);
        if (Start == std::string::npos) break;
        const size_t End = Names.find_first_of(" \t\r\n,;", Start);
        Result.push_back(Names.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
        I = End == std::string::npos ? Names.size() : End;
    }
    return Result;
}

bool IsHostName(const std::string& Name) {
    std::string Body = Name;
    if (!Body.empty() && Body.back() == '.') Body.pop_back();
    if (Body.empty() || Body.size() > 253) return false;
    size_t LabelLength = 0;
    for (size_t I = 0; I <= Body.size(); ++I) {
        // A '.' is fed after the last character so the last label is checked like the others; at I
        // == 0 the LabelLength test comes first, so Body[I - 1] is never read out of range.
        const char C = I < Body.size() ? Body[I] : '.';
        if (C == '.') {
            // Empty labels ("a..b"), labels over 63 characters and labels ending in '-' ("a-.b")
            // fail.
            if (LabelLength == 0 || LabelLength > 63 || Body[I - 1] == '-') return false;
            LabelLength = 0;
            continue;
        }
        const bool Letter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
        const bool Digit = C >= '0' && C <= '9';
        if (!Letter && !Digit && C != '-' && C != '_') return false;
        if (LabelLength == 0 && C == '-') return false;
        ++LabelLength;
    }
    return true;
}
