#pragma once
// Header lines of one intercom HTTP message and the limits both ends share.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

constexpr size_t HttpBufferSize = 16384;    // one receive or send
constexpr size_t HttpMaxHeaderSize = 4096;  // a header must have ended by then
// Largest body accepted, before and after decompression.
constexpr size_t HttpMaxBodySize = 64u * 1024u * 1024u;
constexpr const char* HttpHeaderEnd = "\r\n\r\n";

// One line per item, the request or status line first.
class THttpHeaders : public std::vector<std::string> {
public:
    // Lines of a header text; a line break is CR LF, CR or LF.
    static THttpHeaders FromText(const std::string& Text);
    // Value of the last line beginning with HeaderName and ":" (letter case
    // ignored), trimmed of blanks and control characters; empty when none.
    std::string GetHeader(const std::string& HeaderName) const;
};

// Writes the whole buffer to the socket in pieces of at most HttpBufferSize,
// going on after a signal. 0 when all was sent, else the errno of the failure
// (EPIPE when the peer took nothing).
int SendAllBytes(int Socket, const std::string& Buffer);

bool SameTextAscii(const std::string& A, const std::string& B);
bool StartsTextAscii(const std::string& Text, const std::string& Prefix);
// A decimal integer of digits only (no sign, no blanks); false when the text
// is anything else or does not fit.
bool ParseDecimalDigits(const std::string& Text, long long& Value);

// The name in a Host header value: "name", "name:port", "[v6 address]:port"
// or a bare IPv6 address; IsAddress tells an IP address (v4 or v6). Empty when
// the value is no such form (a bad port, brackets that do not close).
std::optional<std::string> HostHeaderName(const std::string& Value, bool& IsAddress);
// The names of a host name list (separated by blanks, commas or semicolons).
std::vector<std::string> SplitHostNames(const std::string& Names);
// A DNS host name: labels of letters, digits, '-' and '_' between dots, at
// most 253 characters (one final dot allowed).
bool IsHostName(const std::string& Name);
