#pragma once
// Whole-buffer compression of intercom bodies: the zlib format (RFC 1950),
// 15-bit window, level 9 unless another is asked for.
#include <cstddef>
#include <string>
#include <string_view>

// Raise Exception with zlib's text on failure. Level 1, the fastest, is
// written by libdeflate: other bytes than zlib's, the same format.
std::string ZCompress(const std::string& Data, int Level = 9);
// Accepts the zlib format only; the result may not grow beyond maxSize bytes
// ("inflated data exceeds the limit of %zu bytes").
std::string ZDecompress(std::string_view Data, size_t MaxSize);
