/*
 * Builds the version text from the QUORVEL_VERSION_* macros given by the build; each one that is
 * not defined counts as 0.
 */
#include "CommonVersion.h"

#include <fmt/format.h>

#ifndef QUORVEL_VERSION_MAJOR
#define QUORVEL_VERSION_MAJOR 0
#endif
#ifndef QUORVEL_VERSION_MINOR
#define QUORVEL_VERSION_MINOR 0
#endif
#ifndef QUORVEL_VERSION_PATCH
#define QUORVEL_VERSION_PATCH 0
#endif
#ifndef QUORVEL_VERSION_TWEAK
#define QUORVEL_VERSION_TWEAK 0
#endif

std::string FormatVersionText(int Major, int Minor, int Release, int Build) {
    std::string Text = fmt::format("{}.{}.{}", Major, Minor, Release);
    // Example: 1, 4, 2, 0 gives "1.4.2", and 1, 4, 2, 17 gives "1.4.2 build 17".
    if (Build != 0) Text = fmt::format("{} build {}", Text, Build);
    return Text;
}

std::string GetFileVersionText() {
    // The "+ 0" keeps the expression valid when a macro is defined but empty: it then reads as +0.
    return FormatVersionText(QUORVEL_VERSION_MAJOR + 0, QUORVEL_VERSION_MINOR + 0, QUORVEL_VERSION_PATCH + 0,
                             QUORVEL_VERSION_TWEAK + 0);
}
