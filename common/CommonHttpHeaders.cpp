#include "CommonHttpHeaders.h"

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
