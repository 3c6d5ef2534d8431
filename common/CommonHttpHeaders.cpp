#include "CommonHttpHeaders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsTextAscii(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool ParseDecimalDigits(const std::string& text, long long& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

THttpHeaders THttpHeaders::FromText(const std::string& text) {
    THttpHeaders lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string THttpHeaders::GetHeader(const std::string& HeaderName) const {
    std::string result;
    const std::string prefix = HeaderName + ":";
    for (const std::string& line : *this) {
        if (!StartsTextAscii(line, prefix)) continue;
        size_t b = prefix.size(), e = line.size();
        while (b < e && IsTrimmed(line[b])) ++b;
        while (e > b && IsTrimmed(line[e - 1])) --e;
        result = line.substr(b, e - b);
    }
    return result;
}

int SendAllBytes(int socket, const std::string& buffer) {
    size_t sent = 0;
    while (sent < buffer.size()) {
        size_t piece = std::min(HttpBufferSize, buffer.size() - sent);
        ssize_t n = send(socket, buffer.data() + sent, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EPIPE;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

std::optional<std::string> HostHeaderName(const std::string& Value, bool& IsAddress) {
    IsAddress = false;
    in6_addr Address6{};
    in_addr Address4{};
    std::string Name, Port;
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
        const char C = I < Body.size() ? Body[I] : '.';
        if (C == '.') {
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
