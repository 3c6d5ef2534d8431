#pragma once
#include <string>

// An address the dialogs accept as e-mail: it contains "@".
bool LooksLikeEmail(const std::string& AText);
