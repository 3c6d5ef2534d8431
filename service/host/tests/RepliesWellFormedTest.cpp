// Names and titles chosen by whoever prints (control characters, invalid
// UTF-8, characters beyond the BMP) through every reply that carries them:
// each reply must pass an independent XML parser (xmllint), carry valid text
// unchanged and the rest with U+FFFD in place of what XML cannot hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CommonXml.h"
#include "CupsShell.h"
#include "Database.h"
#include "ProcessFixture.h"
#include "TempFolder.h"

namespace {

using montest::RunShell;

struct TText {
    const char* Title;
    std::string Bytes;
};

const std::vector<TText>& Texts() {
    static const std::vector<TText> Cases = {
        {"control characters", "ctl \x01\x07\x1B[1m end"},
        {"invalid UTF-8 bytes", "bad \xFF\xFE \xC3( end"},
        {"a truncated sequence", "cut \xE2\x82 end"},
        {"an encoded surrogate", "sur \xED\xA0\x80 end"},
        {"non-characters", "nch \xEF\xBF\xBE\xEF\xBF\xBF end"},
        {"a character beyond the BMP", "printer \xF0\x9F\x96\xA8 ok"},
        {"DEL and a C1 control (allowed in XML)", "del \x7F \xC2\x85 ok"},
    };
    return Cases;
}

// Posts the command; the reply must be well-formed for xmllint and carry
// every text of the table the way XML can hold it.
void ExpectWellFormedWithTexts(const TServiceProgram& Program, const TTempFolder& Folder,
                               const std::string& Command, const std::string& Args,
                               const std::vector<TText>& Expected) {
    const THttpReply Reply = Program.Post(TServiceProgram::RequestDocument(Command, Args));
    ASSERT_EQ(Reply.Code, 200) << Command;
    EXPECT_NE(Reply.Body.find("<value>1</value>"), std::string::npos)
        << Command << ": " << Reply.Body.substr(0, 400);
    const std::string File = Folder.File("reply.xml");
    std::ofstream(File, std::ios::binary) << Reply.Body;
    EXPECT_EQ(RunShell("xmllint --noout '" + File + "'"), "") << Command;
    for (const TText& Text : Expected)
        EXPECT_NE(Reply.Body.find(XmlValidText(Text.Bytes)), std::string::npos)
            << Command << ", " << Text.Title;
}

}  // namespace

// Replies filled from the database: the history, the usage grouped by user,
// computer and printer, the printer list and the event log.
TEST(RepliesWellFormed, DatabaseTextsInEveryReply) {
    TTempFolder Folder;
    {
        TServiceDatabase DB(Folder.File("Quorvel.db"));
        TLockGuard<TSQLiteDBEx> Lock(DB);
        int Job = 0;
        for (const TText& Text : Texts()) {
            ++Job;
            DB.OpenQuery("INSERT INTO PRINTER (PRINTER_NAME) VALUES (?)");
            DB.SetParamAsString(1, Text.Bytes);
            DB.Exec();
            DB.FreeQuery();
            DB.OpenQuery(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
                "PAGE_COPIES, JOB_ID, PRINTER_ID) VALUES (?, ?, ?, '2025-03-01 10:00:00', 1, 1, ?, ?)");
            DB.SetParamAsString(1, Text.Bytes + " user");
            DB.SetParamAsString(2, Text.Bytes + " pc");
            DB.SetParamAsString(3, Text.Bytes + " title");
            DB.SetParamAsInt(4, Job);
            DB.SetParamAsInt(5, Job);
            DB.Exec();
            DB.FreeQuery();
            DB.OpenQuery(
                "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES (?, '2025-03-01 "
                "10:00:00', 1)");
            DB.SetParamAsString(1, Text.Bytes + " event");
            DB.Exec();
            DB.FreeQuery();
        }
    }
    TServiceProgram Program(Folder.Path().string());
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
    Program.Start();
    const std::string All = "<printer_id>-1</printer_id><rows>-1</rows>";
    ExpectWellFormedWithTexts(Program, Folder, "XmlSelHistory", All, Texts());
    for (int Type : {1, 2, 3})  // grouped by user, computer, printer
        ExpectWellFormedWithTexts(Program, Folder, "XmlSelGroupedUsage",
                                  All + "<sort>0</sort><type>" + std::to_string(Type) + "</type>", Texts());
    ExpectWellFormedWithTexts(Program, Folder, "XmlEnumMonPrinters", "", Texts());
    ExpectWellFormedWithTexts(Program, Folder, "XmlGetEventLog", "", Texts());
    EXPECT_TRUE(Program.Stop()) << Program.Output();
}

// The live queue of a private print server, with jobs whose titles are the
// table's texts; the same jobs then in the history.
TEST(RepliesWellFormed, SpoolerTitlesInQueueAndHistory) {
    if (!std::filesystem::exists("/usr/sbin/cupsd") || !std::filesystem::exists("/usr/sbin/ippeveprinter") ||
        !std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/lp"))
        GTEST_SKIP() << "no CUPS to run a private print server";
    TTempFolder Folder;
    const montest::TScriptSandbox Sandbox(QUORVEL_SOURCE_ROOT, Folder.File("cups"));
    const std::string& Server = Sandbox.Server;
    ASSERT_TRUE(std::filesystem::exists(Server)) << Sandbox.Output;

    std::filesystem::create_directories(Folder.File("data"));
    TServiceProgram Program(Folder.File("data"));
    Program.ExtraEnvironment = {"CUPS_SERVER=" + Server};
    Program.Start();
    ASSERT_EQ(Program.Post(TServiceProgram::RequestDocument("XmlAddPrinter", "<printer>Null</printer>")).Code,
              200);
    RunShell("CUPS_SERVER='" + Server + "' cupsdisable Null");

    std::vector<TText> Submitted;
    for (const TText& Text : Texts()) {
        setenv("QUORVEL_TEST_TITLE", Text.Bytes.c_str(), 1);
        const std::string Output =
            RunShell("CUPS_SERVER='" + Server + "' lp -d Null -t \"$QUORVEL_TEST_TITLE\" " +
                     std::string(QUORVEL_SOURCE_ROOT) + "/CMakeLists.txt");
        if (Output.find("request id is") != std::string::npos)
            Submitted.push_back(Text);
        else
            ADD_FAILURE() << "lp refused the title with " << Text.Title << ": " << Output;
    }
    unsetenv("QUORVEL_TEST_TITLE");
    ExpectWellFormedWithTexts(Program, Folder, "XmlGetQueue", "<printer_id>-1</printer_id>", Submitted);
    // The monitoring thread records the jobs with their titles; unfinished
    // jobs show in the history with this setting.
    ExpectWellFormedWithTexts(Program, Folder, "XmlSetSettings", "<displayunfinished>1</displayunfinished>",
                              {});
    for (int Try = 0; Try < 100; ++Try) {
        const THttpReply Reply = Program.Post(
            TServiceProgram::RequestDocument("XmlSelHistory", "<printer_id>-1</printer_id><rows>-1</rows>"));
        if (Reply.Body.find(XmlValidText(Submitted.back().Bytes)) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ExpectWellFormedWithTexts(Program, Folder, "XmlSelHistory", "<printer_id>-1</printer_id><rows>-1</rows>",
                              Submitted);
    RunShell("CUPS_SERVER='" + Server + "' cancel -a Null");
    EXPECT_TRUE(Program.Stop()) << Program.Output();
}
