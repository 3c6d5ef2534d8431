/*
 * Checks that the version text names a build only when it is not zero, and that the program's
 * version matches the project version declared in the top-level CMakeLists.txt.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "CommonVersion.h"

TEST(CommonVersionText, BuildNumberAppearsOnlyWhenNotZero) {
    struct Case {
        int Major, Minor, Release, Build;
        const char* Text;
    } Cases[] = {{3, 2, 1, 0, "3.2.1"},
                 {3, 2, 1, 57, "3.2.1 build 57"},
                 {0, 0, 0, 0, "0.0.0"},
                 {10, 0, 12, 1, "10.0.12 build 1"}};
    for (const auto& C : Cases) EXPECT_EQ(FormatVersionText(C.Major, C.Minor, C.Release, C.Build), C.Text);
}

TEST(CommonVersionText, ProgramVersionIsTheProjectVersion) {
    std::ifstream File(std::string(QUORVEL_SOURCE_ROOT) + "/CMakeLists.txt");
    std::stringstream Text;
    Text << File.rdbuf();
    std::smatch M;
    const std::string Cmake = Text.str();
    ASSERT_TRUE(std::regex_search(Cmake, M,
                                  std::regex(R"(project\(Quorvel VERSION (\d+)\.(\d+)\.(\d+)(?:\.(\d+))?)")));
    // The fourth, build number in the CMake version is optional; when it is absent it counts as 0,
    // so the expected text then has no build part.
    EXPECT_EQ(GetFileVersionText(), FormatVersionText(std::stoi(M[1]), std::stoi(M[2]), std::stoi(M[3]),
                                                      M[4].matched ? std::stoi(M[4]) : 0));
}
