/*
 * Checks how currency amounts, numbers and date-times are formatted for display from a
 * TFormatSettings value, and how those settings are read from a system locale. Most tests start
 * from commontest::Fixed() and change one field at a time, so each expectation shows the effect of
 * that field alone. The de_DE test compiles the locale with localedef into a per-process temporary
 * folder. It then reads the settings in a forked child, which sends them back through a pipe as
 * nine lines. Tests that change the process-wide settings use the CommonFormatGlobal fixture,
 * which saves the settings in SetUp and restores them in TearDown.
 */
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

// The millisecond field is always zero, and hour, minute and second default to zero, so a call
// with only a date gives midnight of that day.
TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0) {
    return EncodeDateTime({Y, Mo, D, H, Mi, S, 0});
}

// Restores the process-wide settings after a test changed them.
class CommonFormatGlobal : public ::testing::Test {
protected:
    void SetUp() override { FSaved = GetFormatSettings(); }
    void TearDown() override { SetFormatSettings(FSaved); }
    // Taken before the test body runs and written back in TearDown, which gtest runs even after a
    // failed assertion, so later tests never see a changed global.
    TFormatSettings FSaved;
};

// The settings of a locale from a private folder, read in a child process.
std::optional<TFormatSettings> ReadSettingsInChild(const std::string& Locale, const std::string& LocPath) {
    int Fds[2];
    // Fds[0] is the read end the parent keeps and Fds[1] the write end the child uses; if the pipe
    // cannot be made, the function gives no settings instead of forking.
    if (pipe(Fds) != 0) return std::nullopt;
    pid_t Pid = fork();
    // Only the child sets LOCPATH, so the parent's locale search is left as it was while
    // ReadLocaleFormatSettings looks in the private folder.
    if (Pid == 0) {
        close(Fds[0]);
        setenv("LOCPATH", LocPath.c_str(), 1);
        TFormatSettings S = ReadLocaleFormatSettings(Locale);
        // Each field is followed by its own newline, so an empty field such as a blank
        // ThousandSeparator still counts as one line; integers travel as decimal text.
        std::string Text = S.ShortDatePattern + "\n" + S.ShortTimePattern + "\n" + S.CurrencyString + "\n" +
                           std::to_string(S.CurrencyFormat) + "\n" + std::to_string(S.NegCurrFormat) + "\n" +
                           std::to_string(S.CurrencyDecimals) + "\n" + S.DecimalSeparator + "\n" +
                           S.ThousandSeparator + "\n" + S.ListSeparator + "\n";
        ssize_t Ignored = write(Fds[1], Text.data(), Text.size());
        (void)Ignored;
        // _exit ends the child without running atexit handlers or flushing the copied stdio
        // buffers, so only the parent goes on to report test results.
        _exit(0);
    }
    // The parent must close its copy of the write end, or read below would never see end of file
    // after the child exits.
    close(Fds[1]);
    std::string Text;
    char Buf[256];
    // Reads in 256-byte chunks until end of file or an error, because a pipe may deliver the text
    // in several pieces.
    for (ssize_t N; (N = read(Fds[0], Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<size_t>(N));
    close(Fds[0]);
    int Status = 0;
    // Reaps the child; its exit status is not looked at, and the line count below decides whether
    // the read worked.
    waitpid(Pid, &Status, 0);
    std::vector<std::string> F;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) F.push_back(Line);
    // Any count other than nine, for example an empty pipe when the child wrote nothing, gives
    // nullopt, and the caller's ASSERT then fails.
    if (F.size() != 9) return std::nullopt;
    TFormatSettings S;
    S.ShortDatePattern = F[0];
    S.ShortTimePattern = F[1];
    S.CurrencyString = F[2];
    S.CurrencyFormat = std::stoi(F[3]);
    S.NegCurrFormat = std::stoi(F[4]);
    S.CurrencyDecimals = std::stoi(F[5]);
    S.DecimalSeparator = F[6];
    S.ThousandSeparator = F[7];
    S.ListSeparator = F[8];
    return S;
}

}  // namespace

// The raw unit is one ten-thousandth, so FromRaw(-12345000) is -1234.5 and shows as 1,234.50 with
// Fixed's two decimals. NegCurrFormat 0 to 15 picks the placement of sign, parentheses, symbol and
// space for negatives, and CurrencyFormat 0 to 3 places the symbol for positives.
TEST(CommonFormatCurrency, NegativeFormatsAndPlacements) {
    struct Case {
        int NegFormat;
        const char* Text;
    } Negatives[] = {{0, "($1,234.50)"},  {1, "-$1,234.50"},   {2, "$-1,234.50"},    {3, "$1,234.50-"},
                     {4, "(1,234.50$)"},  {5, "-1,234.50$"},   {6, "1,234.50-$"},    {7, "1,234.50$-"},
                     {8, "-1,234.50 $"},  {9, "-$ 1,234.50"},  {10, "1,234.50 $-"},  {11, "$ 1,234.50-"},
                     {12, "$ -1,234.50"}, {13, "1,234.50- $"}, {14, "($ 1,234.50)"}, {15, "(1,234.50 $)"}};
    TFormatSettings S = Fixed();
    for (const auto& C : Negatives) {
        S.NegCurrFormat = C.NegFormat;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(-12345000), S), C.Text) << C.NegFormat;
    }
    struct Placement {
        int Format;
        const char* Text;
    } Placements[] = {{0, "$1,234.50"}, {1, "1,234.50$"}, {2, "$ 1,234.50"}, {3, "1,234.50 $"}};
    for (const auto& C : Placements) {
        // NegCurrFormat keeps the last value from the loop above, but that does not matter here
        // because every amount in this loop is positive.
        S.CurrencyFormat = C.Format;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(12345000), S), C.Text) << C.Format;
    }
}

// Raw 12250 is 1.2250, exactly halfway at two decimals, and gives $1.23 where rounding half to
// even would give $1.22. In the same way, 25000 at zero decimals gives $3, and -49 rounds to zero
// and is shown without a minus sign.
TEST(CommonFormatCurrency, DecimalsRoundHalvesAwayFromZero) {
    struct Case {
        int Decimals;
        int64_t Raw;
        const char* Text;
    } Cases[] = {{2, 12345, "$1.23"},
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
    TFormatSettings S = Fixed();
    // The INT64_MIN and INT64_MAX cases check that the extreme amounts, about
    // ±922,337,203,685,477.58, are rounded and grouped without overflow. Raw 9999999999 is
    // 999,999.9999, which carries into a new thousands group at three decimals.
    for (const auto& C : Cases) {
        S.CurrencyDecimals = C.Decimals;
        EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(C.Raw), S), C.Text)
            << C.Raw << " / " << C.Decimals;
    }
}

// Each value is checked twice: with Fixed()'s dot decimal and comma grouping, and with the two
// separators swapped. 999.995 rounds up and gains a thousands separator, and -0.001 rounds to zero
// and loses its sign.
TEST(CommonFormatNumber, TwoDecimalsWithThousandsSeparator) {
    struct Case {
        double Value;
        const char* Dot;
        const char* Comma;
    } Cases[] = {{1247.4, "1,247.40", "1.247,40"},  {0.674, "0.67", "0,67"},
                 {999.995, "1,000.00", "1.000,00"}, {-1234567.891, "-1,234,567.89", "-1.234.567,89"},
                 {-0.001, "0.00", "0,00"},          {100, "100.00", "100,00"}};
    TFormatSettings Comma = Fixed();
    Comma.DecimalSeparator = ",";
    Comma.ThousandSeparator = ".";
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatNumberN(C.Value, 2, Fixed()), C.Dot) << C.Value;
        EXPECT_EQ(FormatNumberN(C.Value, 2, Comma), C.Comma) << C.Value;
    }
}

// The short date and short time patterns are joined by one space, and seconds are dropped because
// the time pattern has none. TDateTime 0 is midnight on 30 December 1899.
TEST(CommonFormatDateTime, ShortDateBlankShortTime) {
    TFormatSettings S = Fixed();
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), S), "15.05.2024 13:45");
    EXPECT_EQ(FormatDisplayDateTime(0, S), "30.12.1899 00:00");
    EXPECT_EQ(FormatDisplayDate(At(2024, 5, 15, 13, 45), S), "15.05.2024");
    S.ShortDatePattern = "%m/%d/%Y";
    S.ShortTimePattern = "%I:%M %p";
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 12, 1, 18, 5), S), "12/01/2024 06:05 PM");
}

TEST(CommonFormatLocale, TheCLocaleGivesPlainNumbers) {
    TFormatSettings S = ReadLocaleFormatSettings("C");
    EXPECT_EQ(S.DecimalSeparator, ".");
    EXPECT_EQ(S.ThousandSeparator, "");
    EXPECT_EQ(S.ListSeparator, ",");
    EXPECT_EQ(S.CurrencyString, "");
    EXPECT_EQ(S.CurrencyDecimals, 2);
    EXPECT_EQ(S.ShortDatePattern, "%m/%d/%Y");
    EXPECT_EQ(S.ShortTimePattern, "%H:%M");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), S), "05/15/2024 13:45");
    // An empty ThousandSeparator gives no grouping: 1247.4 becomes 1247.40, not 1,247.40.
    EXPECT_EQ(FormatNumberN(1247.4, 2, S), "1247.40");
    // An unknown locale name falls back to the C locale.
    TFormatSettings Unknown = ReadLocaleFormatSettings("xx_NOWHERE.UTF-8");
    EXPECT_EQ(Unknown.DecimalSeparator, ".");
    EXPECT_EQ(Unknown.ShortDatePattern, S.ShortDatePattern);
}

TEST(CommonFormatLocale, AGermanLocaleGivesCommaDecimalsAndEuroAfterTheAmount) {
    // The locale is compiled into a private folder so the test does not depend
    // on which locales the machine has generated.
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("quorvel_common_locales_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    // The destructor removes the folder on every way out of the test, including GTEST_SKIP and the
    // early return of a failed ASSERT.
    struct TRemove {
        std::filesystem::path Dir;
        ~TRemove() { std::filesystem::remove_all(Dir); }
    } Remove{Dir};
    const std::string Target = (Dir / "de_DE.UTF-8").string();
    const std::string Command = "localedef -i de_DE -f UTF-8 '" + Target + "' >/dev/null 2>&1";
    // A nonzero exit code alone does not skip the test: it goes on when the LC_NUMERIC file was
    // still written.
    if (std::system(Command.c_str()) != 0 &&
        !std::filesystem::exists(Target / std::filesystem::path("LC_NUMERIC")))
        GTEST_SKIP() << "localedef cannot build de_DE here (package locales missing)";
    // Read in a child process: the C library keeps the LOCPATH search list
    // allocated for good, which the leak checker would report.
    std::optional<TFormatSettings> Read = ReadSettingsInChild("de_DE.UTF-8", Dir.string());
    ASSERT_TRUE(Read.has_value());
    const TFormatSettings& S = *Read;
    EXPECT_EQ(S.DecimalSeparator, ",");
    EXPECT_EQ(S.ThousandSeparator, ".");
    EXPECT_EQ(S.ListSeparator, ";");
    EXPECT_EQ(S.CurrencyString, "\u20AC");
    EXPECT_EQ(S.CurrencyDecimals, 2);
    // With these settings, positive and negative amounts both put the euro sign after the number
    // with a space, and the minus goes in front.
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(12345000), S), "1.234,50 \u20AC");
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(-12345000), S), "-1.234,50 \u20AC");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 13, 45, 30), S), "15.05.2024 13:45");
}

// Each setter changes one field of the process-wide settings and leaves the rest as Fixed() set
// them. The calls below that take no settings argument use those global settings.
TEST_F(CommonFormatGlobal, ConsoleOverridesChangeOnlyTheirSetting) {
    SetFormatSettings(Fixed());
    SetCurrencyString("EUR");
    SetDecimalSeparator(",");
    SetCurrencyDecimals(3);
    TFormatSettings S = GetFormatSettings();
    EXPECT_EQ(S.CurrencyString, "EUR");
    EXPECT_EQ(S.DecimalSeparator, ",");
    EXPECT_EQ(S.CurrencyDecimals, 3);
    EXPECT_EQ(S.ThousandSeparator, ",");
    EXPECT_EQ(S.ShortDatePattern, "%d.%m.%Y");
    // Raw 15000 is 1.5; with three decimals and a comma as the decimal separator it shows as
    // 1,500, the same text a thousands group would give.
    EXPECT_EQ(FormatDisplayCurrency(TCurrency::FromRaw(15000)), "EUR1,500");
    EXPECT_EQ(FormatNumberN(2.5), "2,50");
    EXPECT_EQ(FormatDisplayDateTime(At(2024, 5, 15, 8, 0)), "15.05.2024 08:00");
    // Refused values throw EConvertError before anything is stored, which the next line confirms
    // for the decimal count.
    EXPECT_THROW(SetDecimalSeparator(""), EConvertError);
    EXPECT_THROW(SetCurrencyDecimals(-1), EConvertError);
    EXPECT_EQ(GetFormatSettings().CurrencyDecimals, 3) << "a refused value changes nothing";
}
