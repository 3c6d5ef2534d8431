#pragma once
// Whole-buffer compression of intercom bodies: the zlib format (RFC 1950),
// level 9, 15-bit window.
#include <cstddef>
#include <string>

// Raise Exception with zlib's text on failure.
std::string ZCompress(const std::string& data);
// Accepts the zlib format only; the result may not grow beyond maxSize bytes
// ("inflated data exceeds the limit of %zu bytes").
std::string ZDecompress(const std::string& data, size_t maxSize);
