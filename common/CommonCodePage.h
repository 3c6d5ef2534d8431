#pragma once
// The shared single-byte code page (Windows-1252) of CSV output and HTTP
// header text. Characters the code page cannot represent become "?".
#include <string>

// UTF-8 text to Windows-1252 bytes. Malformed UTF-8 sequences become "?".
std::string Utf8ToCodePage(const std::string& Utf8);
// Windows-1252 bytes to UTF-8 text. Bytes without a character become "?".
std::string CodePageToUtf8(const std::string& Bytes);
