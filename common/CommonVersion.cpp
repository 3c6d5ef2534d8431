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

std::string FormatVersionText(int major, int minor, int release, int build) {
    std::string text = fmt::format("{}.{}.{}", major, minor, release);
    if (build != 0) text = fmt::format("{} build {}", text, build);
    return text;
}

std::string GetFileVersionText() {
    return FormatVersionText(QUORVEL_VERSION_MAJOR + 0, QUORVEL_VERSION_MINOR + 0, QUORVEL_VERSION_PATCH + 0,
                             QUORVEL_VERSION_TWEAK + 0);
}
