/*
 * Tests UTF-8 to Windows-1252 conversion both ways: characters the code page lacks, malformed
 * UTF-8, embedded NUL, and a round trip of every non-zero byte.
 */
#include <gtest/gtest.h>

#include "CommonCodePage.h"

// Each unwritable character becomes one "?", even outside the BMP. A malformed sequence gives one
// "?" per refused byte, so the overlong three-byte case gives three.
TEST(CommonCodePageConversion, Utf8ToWindows1252) {
    struct Case {
        const char* Utf8;
        std::string Bytes;
    } Cases[] = {
        {"", ""},
        {"plain ASCII 123", "plain ASCII 123"},
        {"caf\u00e9 \u00c4\u00d6\u00dc\u00df \u00ff", "caf\xE9 \xC4\xD6\xDC\xDF \xFF"},
        {"\u20ac \u201cquoted\u201d \u2013 \u2122 \u0152", "\x80 \x93quoted\x94 \x96 \x99 \x8C"},
        {"\u4e2d\u6587", "??"},             // no such characters in the code page
        {"smile \U0001F600!", "smile ?!"},  // one character outside the BMP, one "?"
        {"bad \xC3 byte", "bad ? byte"},    // truncated UTF-8 sequence
        {"over\xE0\x80\xAF", "over???"},    // overlong encoding
    };
    for (const auto& C : Cases) EXPECT_EQ(Utf8ToCodePage(C.Utf8), C.Bytes) << C.Utf8;
    EXPECT_EQ(Utf8ToCodePage(std::string("a\0b", 3)), std::string("a\0b", 3)) << "embedded NUL is kept";
}

TEST(CommonCodePageConversion, Windows1252ToUtf8) {
    struct Case {
        std::string Bytes;
        const char* Utf8;
    } Cases[] = {{"", ""},
                 {"abc", "abc"},
                 {"caf\xE9", "caf\u00e9"},
                 {"\x80\x85\x8A\x9F", "\u20ac\u2026\u0160\u0178"},
                 {"\xA0\xFF", "\u00a0\u00ff"}};
    for (const auto& C : Cases) EXPECT_EQ(CodePageToUtf8(C.Bytes), C.Utf8);
}

TEST(CommonCodePageConversion, EveryByteSurvivesARoundTrip) {
    std::string All;
    // Byte 0 is left out here; the embedded NUL case above covers it.
    for (int B = 1; B < 256; ++B) All += static_cast<char>(B);
    EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(All)), All);
}
