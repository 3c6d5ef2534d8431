// The central store's settings: the identity made at the first start, the
// checks a change gets (a password in the connection string, a password file
// open to others, an offline limit that is no amount) from the intercom and
// from the command line, and the command-line switches that store them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include "CentralSettings.h"
#include "CommandLine.h"
#include "CommandsProgramSupport.h"
#include "CommonException.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"

using namespace spine_test;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Writes the text and then sets the mode with chmod, so each test gets exactly the permission bits
// it names whatever the umask. Returning the path lets a call initialise a const string.
std::string WriteFile(const std::string& Path, const std::string& Text, mode_t Mode) {
    std::ofstream(Path) << Text;
    ::chmod(Path.c_str(), Mode);
    return Path;
}

// Turns CheckCentralSettings into a string: empty when the values pass, the warning's text when it
// throws EWarningError. Any other exception escapes and fails the test.
std::string ErrorOf(const TServiceConfig& Values) {
    try {
        CheckCentralSettings(Values);
        return "";
    } catch (const EWarningError& E) {
        return E.what();
    }
}

}  // namespace

// Each of 200 IDs must be lower-case hex in the 8-4-4-4-12 form, with a 4 leading the third group
// and 8, 9, a or b leading the fourth. The set's size then shows that no two IDs repeat.
TEST(CentralSettings, ServerIDsAreVersion4UUIDs) {
    const std::regex Form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> Seen;
    for (int I = 0; I < 200; ++I) {
        const std::string ID = NewServerID();
        EXPECT_TRUE(std::regex_match(ID, Form)) << ID;
        Seen.insert(ID);
    }
    EXPECT_EQ(Seen.size(), 200u);
}

// A password counts when it is given as the password keyword in key=value form, as the
// user:password part of a URI, or as a password parameter in a URI's query. Text that only looks
// like the keyword inside another key's quoted value does not count, and an empty string has none.
TEST(CentralSettings, PasswordInConnectionString) {
    const struct {
        const char* ConnInfo;
        bool HasPassword;
    } Cases[] = {
        {"", false},
        {"host=db dbname=quorvel user=quorvel sslmode=verify-full", false},
        {"host=db password=x", true},
        {"host=db password = 'a b'", true},
        {"passfile=/etc/q host=db", false},
        {"application_name='password=x' host=db", false},  // a value, not the keyword
        {"host='it\\'s' sslrootcert='/a b/ca.crt'", false},
        {"postgresql://quorvel@db/quorvel?sslmode=require", false},
        {"postgresql://quorvel:secret@db/quorvel", true},
        {"postgres://db/quorvel?user=q&password=secret", true},
    };
    // Each failure prints its connection string.
    for (const auto& Case : Cases)
        EXPECT_EQ(ConnInfoHasPassword(Case.ConnInfo), Case.HasPassword) << Case.ConnInfo;
    // libpq knows the URI form by its scheme in lower case only.
    for (const char* Broken : {"host", "host=db dbname", "host='db", "POSTGRESQL://db:5432/quorvel"})
        EXPECT_THROW(ConnInfoHasPassword(Broken), EWarningError) << Broken;
}

// Raw is the amount in ten-thousandths: "5" gives 50000 and "0.1234" gives 1234. At most four
// decimals are accepted, and no sign, comma, exponent, space or bare point. The empty text gives
// 0.
TEST(CentralSettings, OfflineLimits) {
    const struct {
        const char* Text;
        int64_t Raw;  // -1: refused
    } Cases[] = {{"", 0},          {"0", 0},   {"5", 50000}, {"5.00", 50000}, {"0.1234", 1234},
                 {"12.5", 125000}, {"-1", -1}, {"5.", -1},   {".5", -1},      {"5.12345", -1},
                 {"1,50", -1},     {"5 ", -1}, {"abc", -1},  {"1e3", -1},     {"999999999999999", -1}};
    for (const auto& Case : Cases) {
        const std::optional<TCurrency> Amount = ParseOfflineLimit(Case.Text);
        // A missing amount is compared as -2, so an accepted case that parses to nothing can never
        // equal an expected raw value.
        if (Case.Raw < 0)
            EXPECT_FALSE(Amount) << Case.Text;
        else
            EXPECT_EQ(Amount ? Amount->Raw() : -2, Case.Raw) << Case.Text;
    }
}

// Three password files differ only in mode: 0600 passes, while 0644 (readable by all) and 0640
// (readable by the group) are both refused.
TEST(CentralSettings, ChecksNameTheSettingAndTheRemedy) {
    TTempFolder Folder;
    const std::string Private = WriteFile(Folder / "private", "secret\n", 0600);
    const std::string Open = WriteFile(Folder / "open", "secret\n", 0644);
    const std::string GroupOnly = WriteFile(Folder / "group", "secret\n", 0640);

    // Good passes every check; each later case breaks one setting of it so that only one check can
    // fail.
    TServiceConfig Good;
    Good.CentralStore = "host=db dbname=quorvel user=quorvel";
    Good.CentralPasswordFile = Private;
    Good.OfflineLimit = "5.00";
    EXPECT_EQ(ErrorOf(Good), "");

    TServiceConfig Values = Good;
    Values.CentralStore = "host=db password=secret";
    EXPECT_EQ(ErrorOf(Values),
              "Put the central store's password in the password file, not in the connection string");
    // Reset to Good here. The cases down to the directory below then change only the password
    // file, leaving the other settings as in Good.
    Values = Good;
    Values.CentralPasswordFile = Open;
    EXPECT_EQ(ErrorOf(Values), "The central store's password file \"" + Open +
                                   "\" has mode 0644: other users may read it. Make it "
                                   "mode 0600 (chmod 600 \"" +
                                   Open + "\")");
    Values.CentralPasswordFile = GroupOnly;
    EXPECT_NE(ErrorOf(Values).find("has mode 0640"), std::string::npos);
    // A file that cannot be opened gives the system's error text after the path.
    Values.CentralPasswordFile = Folder / "missing";
    EXPECT_EQ(ErrorOf(Values), "The central store's password file \"" + Values.CentralPasswordFile +
                                   "\" cannot be read: No such file or directory");
    // A directory is readable but is refused as not a plain file.
    Values.CentralPasswordFile = Folder.Path().string();
    EXPECT_NE(ErrorOf(Values).find("is not a plain file"), std::string::npos);
    Values = Good;
    Values.OfflineLimit = "-5";
    // rfind at position 0 tests only the start of the message; the rest of it is not fixed by this
    // test.
    EXPECT_EQ(ErrorOf(Values).rfind("The offline limit \"-5\" is not an amount", 0), 0u) << ErrorOf(Values);
}

// Both forms are accepted: "--switch value" as two words and "--switch=value" as one.
TEST(CentralSettings, CommandLineSwitches) {
    const TCommandLine Line = ParseCommandLine(
        {"--central-store", "host=db dbname=quorvel", "--central-password-file=/etc/quorvel/pg",
         "--server-name", "print-2", "--offline-limit", "2.50", "--central-lag-warning=30"});
    EXPECT_TRUE(Line.HasCentralSettings());
    EXPECT_EQ(Line.CentralStore.value_or("-"), "host=db dbname=quorvel");
    EXPECT_EQ(Line.CentralPasswordFile.value_or("-"), "/etc/quorvel/pg");
    EXPECT_EQ(Line.ServerName.value_or("-"), "print-2");
    EXPECT_EQ(Line.OfflineLimit.value_or("-"), "2.50");
    EXPECT_EQ(Line.CentralLagWarning.value_or(0), 30);
    // An empty value clears a setting; it is still given.
    EXPECT_EQ(ParseCommandLine({"--central-store="}).CentralStore.value_or("-"), "");
    // The port alone is not a central setting.
    EXPECT_FALSE(ParseCommandLine({"--port", "9000"}).HasCentralSettings());
    // A switch with no value, a lag warning that is not a number, and one of 70000 all throw
    // EConvertError.
    for (const std::vector<std::string>& Bad : std::vector<std::vector<std::string>>{
             {"--central-store"}, {"--central-lag-warning", "x"}, {"--central-lag-warning", "70000"}})
        EXPECT_THROW(ParseCommandLine(Bad), EConvertError) << Bad[0];
}

namespace {

// Each test gets a new temporary folder with an empty data folder. Config returns the CONFIG rows
// for a comma-separated list of quoted keys, sorted by PARAM.
class CentralSettingsProgram : public ::testing::Test {
protected:
    std::string Data() { return Folder / "data"; }
    std::string DB() { return Data() + "/Quorvel.db"; }
    TRows Config(const std::string& Keys) {
        TRawDB Raw(DB(), true);
        return Raw.Query("SELECT PARAM, VALUE FROM CONFIG WHERE PARAM IN (" + Keys + ") ORDER BY PARAM");
    }
    void SetUp() override { std::filesystem::create_directories(Data()); }
    TTempFolder Folder;
};

}  // namespace

// The identity is written at the first start and is not changed by a stop, a second start or the
// end of the program's scope. It is also never sent over the intercom.
TEST_F(CentralSettingsProgram, IdentityIsMadeOnceAndKept) {
    std::string First;
    {
        TServiceProgram Program(Data());
        Program.Start();
        // Stored at the start, before any stop writes the settings.
        const TRows Rows = Config("'ServerID'");
        ASSERT_EQ(Rows.size(), 1u);
        First = Rows[0][1];
        EXPECT_EQ(First.size(), 36u);
        // A failed stop shows the program's output.
        ASSERT_TRUE(Program.Stop()) << Program.Output();
        Program.Start();
        EXPECT_EQ(Config("'ServerID'"), (TRows{{"ServerID", First}}));
        // Never carried by the intercom.
        const THttpReply Reply = Program.Post(TServiceProgram::RequestDocument("XmlGetSettings", ""));
        // The settings reply must not contain the ID anywhere.
        EXPECT_EQ(Reply.Body.find(First), std::string::npos);
    }
    // The block has ended and the program is gone, yet its last stop left the ID as it was.
    EXPECT_EQ(Config("'ServerID'"), (TRows{{"ServerID", First}}));
}

// Each refused command line must make the program exit with code 1, print the check's message, and
// leave none of the central settings in CONFIG.
TEST_F(CentralSettingsProgram, SwitchesAreStoredAfterTheirChecks) {
    const std::string Password = WriteFile(Folder / "pg-password", "secret\n", 0600);
    const std::string Open = WriteFile(Folder / "open-password", "secret\n", 0644);
    const struct {
        std::vector<std::string> Switches;
        std::string Error;  // refused with this message (a trailing "*": any rest)
    } Refused[] = {
        {{"--central-store", "host=db password=secret"},
         "Put the central store's password in the password file, not in the connection string"},
        {{"--server-name", "x", "--central-password-file", Open},
         "The central store's password file \"" + Open + "\" has mode 0644: other users may read it*"},
        {{"--offline-limit", "-1"}, "The offline limit \"-1\" is not an amount*"},
    };
    // The data folder and port 9 go first; the switches under test follow.
    for (const auto& Case : Refused) {
        std::vector<std::string> Args{"--data-dir", Data(), "--port", "9"};
        Args.insert(Args.end(), Case.Switches.begin(), Case.Switches.end());
        const TProgramResult Result = RunProgramToEnd(Args);
        EXPECT_EQ(Result.ExitCode, 1) << Case.Switches[0];
        // A message ending in "*" is matched as a prefix with any rest. Any other message gets a
        // newline added, so that it must match the output line in full.
        EXPECT_TRUE(TextMatches(Case.Error.back() == '*' ? Case.Error : Case.Error + "\n", Result.Output))
            << Result.Output;
        // Nothing of a refused command line is stored.
        EXPECT_TRUE(Config("'CentralStore','CentralPasswordFile','ServerName','OfflineLimit'").empty());
    }

    // Stored before the start; the port switch stores the port alone, not
    // the other settings kept as words.
    TProgram Program({"--data-dir", Data(), "--port", "9", "--central-store",
                      "host=db dbname=quorvel user=quorvel", "--central-password-file", Password,
                      "--server-name", "print-2", "--offline-limit", "2.50", "--central-lag-warning", "30"});
    // Waits until the switches' rows appear or the program has ended. They are stored before the
    // start, so no stop is needed to see them.
    EXPECT_TRUE(WaitUntil([&] { return !Program.Running() || Config("'ServerName'").size() == 1; }));
    // Besides the switches given, the SheetsPerTree row is expected to hold 8333 even though no
    // switch sets it.
    EXPECT_EQ(Config("'CentralLagWarning','CentralPasswordFile','CentralStore','IntercomPort','OfflineLimit',"
                     "'ServerName','SheetsPerTree'"),
              (TRows{{"CentralLagWarning", "30"},
                     {"CentralPasswordFile", Password},
                     {"CentralStore", "host=db dbname=quorvel user=quorvel"},
                     {"IntercomPort", "9"},
                     {"OfflineLimit", "2.50"},
                     {"ServerName", "print-2"},
                     {"SheetsPerTree", "8333"}}));
}

namespace {

// No members of its own; the running program comes from TCommandsProgramTest.
class CentralSettingsCommands : public TCommandsProgramTest {};

}  // namespace

// Over the intercom, each of four bad settings is refused with its message, and a read shows none
// of them was stored. Good settings are then accepted and read back, and an empty central store is
// accepted again.
TEST_F(CentralSettingsCommands, SetSettingsChecksTheCentralSettings) {
    TTempFolder Files;
    const std::string Password = WriteFile(Files / "password", "secret\n", 0600);
    // Mode 0604 is readable by others but not by the group, and it is still refused with its mode
    // named.
    const std::string Open = WriteFile(Files / "open", "secret\n", 0604);
    RunCommandCases(
        *Program,
        {
            {"a password in the connection string", "XmlSetSettings",
             "<centralstore>host=db user=q password=secret</centralstore>", false,
             "Put the central store's password in the password file, not in the connection string", ""},
            {"a password in the address", "XmlSetSettings",
             "<centralstore>postgresql://q:secret@db/quorvel</centralstore>", false,
             "Put the central store's password in the password file, not in the connection string", ""},
            {"a password file others may read", "XmlSetSettings",
             "<centralpasswordfile>" + Open + "</centralpasswordfile>", false,
             "The central store's password file \"" + Open +
                 "\" has mode 0604: other users may read it. Make it "
                 "mode 0600 (chmod 600 \"" +
                 Open + "\")",
             ""},
            {"a negative offline limit", "XmlSetSettings", "<offlinelimit>-2</offlinelimit>", false,
             "The offline limit \"-2\" is not an amount*", ""},
            {"nothing of it was stored", "XmlGetSettings", "", true, "", "?", "", false,
             [](const pugi::xml_node& Data) {
                 // After the four refusals the central settings are still empty.
                 EXPECT_STREQ(Data.child("centralstore").text().get(), "");
                 EXPECT_STREQ(Data.child("centralpasswordfile").text().get(), "");
                 EXPECT_STREQ(Data.child("offlinelimit").text().get(), "");
             }},
            {"good central settings", "XmlSetSettings",
             "<centralstore>host=127.0.0.1 port=1 dbname=quorvel user=quorvel "
             "connect_timeout=1</centralstore>"
             "<centralpasswordfile>" +
                 Password +
                 "</centralpasswordfile><servername>print-1</servername><offlinelimit>5.00</offlinelimit>",
             true, "", ""},
            {"read back", "XmlGetSettings", "", true, "", "?", "", false,
             [&](const pugi::xml_node& Data) {
                 // The values of the accepted set read back as sent. The connection string itself
                 // is not compared here.
                 EXPECT_STREQ(Data.child("centralpasswordfile").text().get(), Password.c_str());
                 EXPECT_STREQ(Data.child("servername").text().get(), "print-1");
                 EXPECT_STREQ(Data.child("offlinelimit").text().get(), "5.00");
             }},
            {"the central store off again", "XmlSetSettings", "<centralstore/>", true, "", ""},
        });
}
