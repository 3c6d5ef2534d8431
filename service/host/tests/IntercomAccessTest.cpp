// Who may use the intercom of the running program. With the empty access
// password only consoles on this machine run by root, by the service's
// account or by a print administrator (CUPS's SystemGroup) get in; with a
// password, whoever presents it. Requests come from curl run under another
// account (setpriv), so this needs root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Database.h"
#include "HistoryQueries.h"
#include "Logger.h"
#include "ProcessFixture.h"

namespace {

// The HTTP code curl got for XmlGetRunTimeInfo, run as the account (empty:
// this process's) with that password.
std::string CodeFor(const TServiceProgram& Program, const std::string& Account, const std::string& Password) {
    const std::string Body = TServiceProgram::RequestDocument("XmlGetRunTimeInfo", "");
    const std::string As =
        Account.empty() ? "" : "setpriv --reuid=" + Account + " --regid=nogroup --clear-groups ";
    const std::string Command =
        As + "curl -s -0 --max-time 20 -u 'admin:" + Password +
        "' -H 'Content-Type: text/xml' --data-binary '" + Body +
        "' -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(Program.Port()) + "/";
    std::unique_ptr<FILE, decltype(&pclose)> Pipe(popen(Command.c_str(), "r"), pclose);
    if (!Pipe) return "cannot run curl";
    char Buffer[64] = "";
    const size_t N = fread(Buffer, 1, sizeof Buffer - 1, Pipe.get());
    return std::string(Buffer, N);
}

int WarningsAboutTheEmptyPassword(const std::string& DataFolder) {
    TServiceDatabase DB(DataFolder + "/Quorvel.db");
    int Count = 0;
    for (const TEventRecord& Event : SelectEventLog(DB))
        if (Event.Type == lmWarning && Event.Text.rfind("The access password is empty", 0) == 0) ++Count;
    return Count;
}

}  // namespace

TEST(IntercomAccess, EmptyPasswordOnlyForLocalPrintAdministrators) {
    if (geteuid() != 0) GTEST_SKIP() << "runs requests as nobody, which needs root";
    TTempFolder Folder;
    const std::string CupsRoot = Folder.File("cups");
    std::filesystem::create_directories(CupsRoot);
    std::ofstream(CupsRoot + "/cups-files.conf") << "# print administrators\nSystemGroup lpadmin nogroup\n";

    TServiceProgram Program(Folder.File("data"));
    std::filesystem::create_directories(Folder.File("data"));
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    EXPECT_EQ(CodeFor(Program, "", ""), "200") << "root, empty password";
    EXPECT_EQ(CodeFor(Program, "nobody", ""), "401") << "another account, empty password";
    EXPECT_EQ(CodeFor(Program, "nobody", "guess"), "401") << "another account, a password that is not set";
    EXPECT_EQ(WarningsAboutTheEmptyPassword(Folder.File("data")), 1);

    // A password set through the intercom: anyone who has it, no one without.
    const THttpReply Set = Program.Post(
        TServiceProgram::RequestDocument("XmlSetSettings", "<accesspassword>s3cret</accesspassword>"));
    ASSERT_EQ(Set.Code, 200);
    ASSERT_NE(Set.Body.find("<value>1</value>"), std::string::npos) << Set.Body;
    EXPECT_EQ(CodeFor(Program, "nobody", "s3cret"), "200") << "another account with the password";
    EXPECT_EQ(CodeFor(Program, "", "s3cret"), "200") << "root with the password";
    EXPECT_EQ(CodeFor(Program, "", ""), "401") << "root without it";
    Program.Stop();

    // Started again with the password set: no warning this time.
    Program.Start();
    EXPECT_EQ(WarningsAboutTheEmptyPassword(Folder.File("data")), 1);
    Program.Password = "s3cret";
    ASSERT_EQ(Program.Post(TServiceProgram::RequestDocument("XmlSetSettings", "<accesspassword/>")).Code,
              200);
    Program.Stop();

    // Empty again, with a SystemGroup that holds nobody's group: a print
    // administrator gets in without a password.
    Program.ExtraEnvironment.push_back("CUPS_SERVERROOT=" + CupsRoot);
    Program.Start();
    EXPECT_EQ(WarningsAboutTheEmptyPassword(Folder.File("data")), 2);
    EXPECT_EQ(CodeFor(Program, "nobody", ""), "200") << "a member of a SystemGroup group";
    Program.Stop();
}
