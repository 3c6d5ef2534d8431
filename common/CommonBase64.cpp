/*
 * Encodes Base64 through OpenSSL's block functions, and decodes it strictly by checking the text
 * itself before handing it to OpenSSL.
 */
#include "CommonBase64.h"

#include <openssl/evp.h>

std::string Base64Encode(const std::string& Bytes) {
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 = 2 groups, so 8
    // characters.
    std::string Out(4 * ((Bytes.size() + 2) / 3), '\0');
    int N =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Out.data()),
                        reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<int>(Bytes.size()));
    // N counts the characters written, so the resize keeps exactly the encoded text.
    Out.resize(static_cast<size_t>(N));
    return Out;
}

namespace {
bool IsAlphabet(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '+' || C == '/';
}
}  // namespace

bool Base64Decode(const std::string& Text, std::string& Bytes) {
    Bytes.clear();
    if (Text.size() % 4 != 0) return false;
    size_t Padding = 0;
    if (!Text.empty() && Text.back() == '=') ++Padding;
    if (Text.size() >= 2 && Text[Text.size() - 2] == '=') ++Padding;
    for (size_t I = 0; I < Text.size() - Padding; ++I)
        if (!IsAlphabet(Text[I])) return false;
    if (Text.empty()) return true;
    std::string Out(Text.size() / 4 * 3, '\0');
    int N =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Out.data()),
                        reinterpret_cast<const unsigned char*>(Text.data()), static_cast<int>(Text.size()));
    // The decoder counts a full three bytes for each final group, padding included, so the padding
    // count is taken off: a 4-character text ending in "==" gives N = 3 and keeps 1 byte.
    if (N < 0 || static_cast<size_t>(N) < Padding) return false;
    Out.resize(static_cast<size_t>(N) - Padding);
    Bytes = std::move(Out);
    return true;
}
