/*
 * Accepts any text that contains an "@" anywhere, even "@" alone.
 */
#include "EmailAddress.h"

bool LooksLikeEmail(const std::string& AText) { return AText.find('@') != std::string::npos; }
