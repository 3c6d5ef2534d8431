#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "CommonVersion.h"

TEST(CommonVersionText, BuildNumberAppearsOnlyWhenNotZero) {
    struct Case {
        int major, minor, release, build;
        const char* text;
    } cases[] = {{3, 2, 1, 0, "3.2.1"},
                 {3, 2, 1, 57, "3.2.1 build 57"},
                 {0, 0, 0, 0, "0.0.0"},
                 {10, 0, 12, 1, "10.0.12 build 1"}};
    for (const auto& c : cases) EXPECT_EQ(FormatVersionText(c.major, c.minor, c.release, c.build), c.text);
}

TEST(CommonVersionText, ProgramVersionIsTheProjectVersion) {
    std::ifstream file(std::string(QUORVEL_SOURCE_ROOT) + "/CMakeLists.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch m;
    const std::string cmake = text.str();
    ASSERT_TRUE(std::regex_search(cmake, m,
                                  std::regex(R"(project\(Quorvel VERSION (\d+)\.(\d+)\.(\d+)(?:\.(\d+))?)")));
    EXPECT_EQ(GetFileVersionText(), FormatVersionText(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
                                                      m[4].matched ? std::stoi(m[4]) : 0));
}
