#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CommonException.h"
#include "CommonFormat.h"
#include "CommonTestSupport.h"

using commontest::Fixed;

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

// Restores the process-wide settings after a test changed them.
class CommonFormatGlobal : public ::testing::Test {
protected:
    void SetUp() override { FSaved = GetFormatSettings(); }
    void TearDown() override { SetFormatSettings(FSaved); }
    TFormatSettings FSaved;
};

// The settings of a locale from a private folder, read in a child process.
std::optional<TFormatSettings> ReadSettingsInChild(const std::string& locale, const std::string& locPath) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("LOCPATH", locPath.c_str(), 1);
        TFormatSettings s = ReadLocaleFormatSettings(locale);
        std::string text = s.ShortDatePattern + "\n" + s.ShortTimePattern + "\n" + s.CurrencyString + "\n" +
                           std::to_string(s.CurrencyFormat) + "\n" + std::to_string(s.NegCurrFormat) + "\n" +
                           std::to_string(s.CurrencyDecimals) + "\n" + s.DecimalSeparator + "\n" +
                           s.ThousandSeparator + "\n" + s.ListSeparator + "\n";
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> f;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) f.push_back(line);
    if (f.size() != 9) return std::nullopt;
    TFormatSettings s;
    s.ShortDatePattern = f[0];
    s.ShortTimePattern = f[1];
    s.CurrencyString = f[2];
    s.CurrencyFormat = std::stoi(f[3]);
    s.NegCurrFormat = std::stoi(f[4]);
    s.CurrencyDecimals = std::stoi(f[5]);
    s.DecimalSeparator = f[6];
    s.ThousandSeparator = f[7];
    s.ListSeparator = f[8];
    return s;
}

}  // namespace

TEST(CommonFormatCurrency, NegativeFormatsAndPlacements) {
    struct Case {
        int negFormat;
        const char* text;
    } negatives[] = {{0, "($1,234.50)"},  {1, "-$1,234.50"},   {2, "$-1,234.50"},    {3, "$1,234.50-"},
                     {4, "(1,234.50$)"},  {5, "-1,234.50$"},   {6, "1,234.50-$"},    {7, "1,234.50$-"},
                     {8, "-1,234.50 $"},  {9, "-$ 1,234.50"},  {10, "1,234.50 $-"},  {11, "$ 1,234.50-"},
                     {12, "$ -1,234.50"}, {13, "1,234.50- $"}, {14, "($ 1,234.50)"}, {15, "(1,234.50 $)"}};
    TFormatSettings s = Fixed();
    for (const auto& c : negatives) {
        s.NegCurrFormat = c.negFormat;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(-12345000), s), c.text) << c.negFormat;
    }
    struct Placement {
        int format;
        const char* text;
    } placements[] = {{0, "$1,234.50"}, {1, "1,234.50$"}, {2, "$ 1,234.50"}, {3, "1,234.50 $"}};
    for (const auto& c : placements) {
        s.CurrencyFormat = c.format;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(12345000), s), c.text) << c.format;
    }
}

TEST(CommonFormatCurrency, DecimalsRoundHalvesAwayFromZero) {
    struct Case {
        int decimals;
        int64_t raw;
        const char* text;
    } cases[] = {{2, 12345, "$1.23"},
                 {2, 12350, "$1.24"},
                 {2, 12250, "$1.23"},
                 {2, -12350, "-$1.24"},
                 {2, -49, "$0.00"},
                 {0, 15000, "$2"},
                 {0, 25000, "$3"},
                 {4, 12345, "$1.2345"},
                 {6, 12345, "$1.234500"},
                 {3, 9999999999, "$1,000,000.000"},
                 {2, INT64_MIN, "-$922,337,203,685,477.58"},
                 {2, INT64_MAX, "$922,337,203,685,477.58"}};
    TFormatSettings s = Fixed();
    for (const auto& c : cases) {
        s.CurrencyDecimals = c.decimals;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(c.raw), s), c.text)
            << c.raw << " / " << c.decimals;
    }
}

TEST(CommonFormatNumber, TwoDecimalsWithThousandsSeparator) {
    struct Case {
        double value;
        const char* dot;
        const char* comma;
    } cases[] = {{1247.4, "1,247.40", "1.247,40"},  {0.674, "0.67", "0,67"},
                 {999.995, "1,000.00", "1.000,00"}, {-1234567.891, "-1,234,567.89", "-1.234.567,89"},
                 {-0.001, "0.00", "0,00"},          {100, "100.00", "100,00"}};
    TFormatSettings comma = Fixed();
    comma.DecimalSeparator = ",";
    comma.ThousandSeparator = ".";
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNumberN(c.value, 2, Fixed()), c.dot) << c.value;
        EXPECT_EQ(FormatNumberN(c.value, 2, comma), c.comma) << c.value;
    }
}

TEST(CommonFormatDateTime, ShortDateBlankShortTime) {
    TFormatSettings s = Fixed();
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), s), "15.05.2024 13:45");
    EXPECT_EQ(FormatDisplayDateTime(0, s), "30.12.1899 00:00");
    EXPECT_EQ(FormatDisplayDate(At(2024, 5, 15, 13, 45), s), "15.05.2024");
    s.ShortDatePattern = "%m/%d/%Y";
    s.ShortTimePattern = "%I:%M %p";
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 12, 1, 18, 5), s), "12/01/2024 06:05 PM");
}

TEST(CommonFormatLocale, TheCLocaleGivesPlainNumbers) {
    TFormatSettings s = ReadLocaleFormatSettings("C");
    EXPECT_EQ(s.DecimalSeparator, ".");
    EXPECT_EQ(s.ThousandSeparator, "");
    EXPECT_EQ(s.ListSeparator, ",");
    EXPECT_EQ(s.CurrencyString, "");
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.ShortDatePattern, "%m/%d/%Y");
    EXPECT_EQ(s.ShortTimePattern, "%H:%M");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), s), "05/15/2024 13:45");
    EXPECT_EQ(FormatNumberN(1247.4, 2, s), "1247.40");
    // An unknown locale name falls back to the C locale.
    TFormatSettings unknown = ReadLocaleFormatSettings("xx_NOWHERE.UTF-8");
    EXPECT_EQ(unknown.DecimalSeparator, ".");
    EXPECT_EQ(unknown.ShortDatePattern, s.ShortDatePattern);
}

TEST(CommonFormatLocale, AGermanLocaleGivesCommaDecimalsAndEuroAfterTheAmount) {
    // The locale is compiled into a private folder so the test does not depend
    // on which locales the machine has generated.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvel_common_locales_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct TRemove {
        std::filesystem::path Dir;
        ~TRemove() { std::filesystem::remove_all(Dir); }
    } remove{dir};
    const std::string target = (dir / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 &&
        !std::filesystem::exists(target / std::filesystem::path("LC_NUMERIC")))
        GTEST_SKIP() << "localedef cannot build de_DE here (package locales missing)";
    // Read in a child process: the C library keeps the LOCPATH search list
    // allocated for good, which the leak checker would report.
    std::optional<TFormatSettings> read = ReadSettingsInChild("de_DE.UTF-8", dir.string());
    ASSERT_TRUE(read.has_value());
    const TFormatSettings& s = *read;
    EXPECT_EQ(s.DecimalSeparator, ",");
    EXPECT_EQ(s.ThousandSeparator, ".");
    EXPECT_EQ(s.ListSeparator, ";");
    EXPECT_EQ(s.CurrencyString, "\u20AC");
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(12345000), s), "1.234,50 \u20AC");
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(-12345000), s), "-1.234,50 \u20AC");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), s), "15.05.2024 13:45");
}

TEST_F(CommonFormatGlobal, ConsoleOverridesChangeOnlyTheirSetting) {
    SetFormatSettings(Fixed());
    SetCurrencyString("EUR");
    SetDecimalSeparator(",");
    SetCurrencyDecimals(3);
    TFormatSettings s = GetFormatSettings();
    EXPECT_EQ(s.CurrencyString, "EUR");
    EXPECT_EQ(s.DecimalSeparator, ",");
    EXPECT_EQ(s.CurrencyDecimals, 3);
    EXPECT_EQ(s.ThousandSeparator, ",");
    EXPECT_EQ(s.ShortDatePattern, "%d.%m.%Y");
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(15000)), "EUR1,500");
    EXPECT_EQ(FormatNumberN(2.5), "2,50");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 8, 0)), "15.05.2024 08:00");
    EXPECT_THROW(SetDecimalSeparator(""), EConvertError);
    EXPECT_THROW(SetCurrencyDecimals(-1), EConvertError);
    EXPECT_EQ(GetFormatSettings().CurrencyDecimals, 3) << "a refused value changes nothing";
}
