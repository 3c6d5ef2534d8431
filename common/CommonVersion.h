#pragma once
// The program's version text, from the version the build was given.
#include <string>

// "%d.%d.%d" of major, minor and release; followed by " build %d" when the
// build number is not 0.
std::string FormatVersionText(int Major, int Minor, int Release, int Build);
// The running program's version text.
std::string GetFileVersionText();
