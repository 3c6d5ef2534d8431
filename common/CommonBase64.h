#pragma once
// Base64 (RFC 4648 alphabet, with padding, on one line) through OpenSSL.
#include <string>

std::string Base64Encode(const std::string& Bytes);
// Strict decoding: the length is a multiple of 4, only alphabet characters,
// "=" padding at the end only. False on anything else.
bool Base64Decode(const std::string& Text, std::string& Bytes);
