// The event logger: where each level goes, what an error survives, whole file
// lines under concurrency, and no deadlock against threads that log while
// holding the database lock (with a statement of their own open).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "CommonFormat.h"
#include "Database.h"
#include "Logger.h"
#include "ProgramSupport.h"

using namespace spine_test;

namespace {

// Each test gets a new database and log file in its own temporary folder. The error hook collects
// messages under a mutex, because errors can come from several threads.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Folder is declared first, so it outlives DB and Log.
        DB = std::make_unique<TServiceDatabase>(Folder / "Quorvel.db");
        Log = std::make_unique<TLogger>(Folder / "Quorvel.log");
        Log->SetOnError([this](const std::string& Message) {
            std::lock_guard<std::mutex> Guard(HookMutex);
            Hooked.push_back(Message);
        });
    }
    // Reads through a separate raw connection and returns the type and text of each row, as
    // strings in ID order.
    std::vector<std::vector<std::string>> Events() {
        TRawDB Raw(Folder / "Quorvel.db");
        return Raw.Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT ORDER BY ID");
    }
    // Splits the file on CR LF.
    std::vector<std::string> FileLines() {
        std::vector<std::string> Lines;
        const std::string Text = ReadFile(Folder / "Quorvel.log");
        size_t Start = 0, End;
        while ((End = Text.find("\r\n", Start)) != std::string::npos) {
            Lines.push_back(Text.substr(Start, End - Start));
            Start = End + 2;
        }
        // Text after the last CR LF means a line without its ending, and the test fails.
        EXPECT_EQ(Start, Text.size()) << "a line without CR LF";
        return Lines;
    }
    // The date is any non-blank run because its format follows the regional settings. [\s\S]* lets
    // the message hold tabs or anything else.
    static std::string MessageOfLine(const std::string& Line) {
        // date, blank, time, blank, message
        static const std::regex Pattern(R"(^\S+ \d\d:\d\d:\d\d ([\s\S]*)$)");
        std::smatch Match;
        // A line that does not match comes back with a "(malformed)" prefix, so the comparison
        // fails and shows the line.
        return std::regex_match(Line, Match, Pattern) ? Match[1].str() : "(malformed) " + Line;
    }

    TTempFolder Folder;
    std::unique_ptr<TServiceDatabase> DB;
    std::unique_ptr<TLogger> Log;
    std::mutex HookMutex;
    std::vector<std::string> Hooked;
};

}  // namespace

// Information and warnings go only to the table; errors also go to the hook and to the file.
TEST_F(LoggerTest, EachLevelGoesWhereItShould) {
    Log->SetDatabase(DB.get());
    Log->LogInfo("information");
    Log->LogWarning("warning");
    Log->Log(lmInfo, "through Log");
    EXPECT_TRUE(Hooked.empty());
    // The file does not exist before the first error.
    EXPECT_FALSE(std::filesystem::exists(Folder / "Quorvel.log"));

    Log->LogError("error text");
    // Types 0, 1 and 2 mark information, warning and error.
    EXPECT_EQ(Events(),
              (std::vector<std::vector<std::string>>{
                  {"0", "information"}, {"1", "warning"}, {"0", "through Log"}, {"2", "error text"}}));
    EXPECT_EQ(Hooked, std::vector<std::string>{"error text"});
    const auto Lines = FileLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(MessageOfLine(Lines[0]), "error text");

    TRawDB Raw(Folder / "Quorvel.db");
    // Each date is stored in the canonical form that datetime() returns unchanged.
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM EVENT WHERE MESSAGE_DATE = datetime(MESSAGE_DATE)"), "4");
}

// Without a database the error still reaches the hook and the file, and the information message is
// dropped without an exception.
TEST_F(LoggerTest, ErrorWithoutDatabaseStillReachesHookAndFile) {
    Log->LogError("no table yet");
    Log->LogInfo("skipped");
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Hooked, std::vector<std::string>{"no table yet"});
    const auto Lines = FileLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(MessageOfLine(Lines[0]), "no table yet");
}

TEST_F(LoggerTest, ErrorSurvivesEveryBrokenTarget) {
    // The log file cannot be opened (a folder stands in its place), the table
    // is gone and the hook throws: LogError still returns quietly.
    std::filesystem::create_directory(Folder / "blocked.log");
    TLogger Broken(Folder / "blocked.log");
    Broken.SetDatabase(DB.get());
    int HookCalls = 0;
    Broken.SetOnError([&](const std::string&) {
        ++HookCalls;
        throw std::runtime_error("event log refuses");
    });
    EXPECT_NO_THROW(Broken.LogError("first"));
    // The event row is written even though the file and the hook both fail.
    EXPECT_EQ(Events(), (std::vector<std::vector<std::string>>{{"2", "first"}}));  // the row still comes

    {
        TLockGuard<TSQLiteDBEx> Guard(*DB);
        DB->ExecSQL("DROP TABLE EVENT");
    }
    EXPECT_NO_THROW(Broken.LogError("second"));
    // The hook is called for both errors even though it throws each time.
    EXPECT_EQ(HookCalls, 2);
    // Information and warnings report the failure to the caller.
    EXPECT_THROW(Broken.LogInfo("info"), ESQLiteException);
    EXPECT_THROW(Broken.LogWarning("warning"), ESQLiteException);
}

TEST_F(LoggerTest, FormattedMessages) {
    Log->SetDatabase(DB.get());
    // A std::string argument works for %s like a C string.
    Log->LogInfoFmt("%s monitoring service v%s started", "Quorvel", std::string("7.0.10"));
    Log->LogWarningFmt("Printer with ID = %d was not found", 12);
    Log->LogErrorFmt("%s: %u %s", "OpenPrinter", 5u, "Access denied");
    Log->LogErrorFmt("missing %s %s", "one");  // too few arguments: the format text itself
    EXPECT_EQ(Events(),
              (std::vector<std::vector<std::string>>{{"0", "Quorvel monitoring service v7.0.10 started"},
                                                     {"1", "Printer with ID = 12 was not found"},
                                                     {"2", "OpenPrinter: 5 Access denied"},
                                                     {"2", "missing %s %s"}}));
}

// The file line uses the short date pattern, a 24-hour time with seconds, the message unchanged
// (including non-ASCII text and tabs) and a CR LF ending.
TEST(LoggerFileLine, RegionalDateAndLongTime) {
    // The global settings are saved and restored, because a failing EXPECT does not stop the test.
    const TFormatSettings Saved = GetFormatSettings();
    TFormatSettings Settings = Saved;
    Settings.ShortDatePattern = "%d.%m.%Y";
    SetFormatSettings(Settings);
    const TDateTime When = EncodeDate(2026, 12, 13) + EncodeTime(8, 30, 5);
    EXPECT_EQ(TLogger::FormatFileLine(When, "Grüße\tand more"), "13.12.2026 08:30:05 Grüße\tand more\r\n");
    SetFormatSettings(Saved);
}

// Two threads write 100 errors each, every one over 3000 characters long, to the same file.
TEST_F(LoggerTest, ConcurrentErrorsWriteWholeLines) {
    const std::string Long(3000, 'x');
    auto Writer = [&](char Tag) {
        for (int I = 0; I < 100; ++I) Log->LogError(std::string(1, Tag) + std::to_string(I) + Long);
    };
    std::thread A(Writer, 'A'), B(Writer, 'B');
    A.join();
    B.join();
    const auto Lines = FileLines();
    ASSERT_EQ(Lines.size(), 200u);
    std::set<std::string> Seen;
    for (const std::string& Line : Lines) {
        const std::string Message = MessageOfLine(Line);
        // Each line must end with the full tail, so no line was cut or mixed with another.
        ASSERT_EQ(Message.substr(Message.size() - Long.size()), Long) << Line.substr(0, 80);
        Seen.insert(Message.substr(0, Message.size() - Long.size()));
    }
    // 200 distinct prefixes such as "A17" mean no message was lost or written twice.
    EXPECT_EQ(Seen.size(), 200u);
    // Each error reached the hook exactly once.
    EXPECT_EQ(Hooked.size(), 200u);
}

// One thread reads a query and logs a warning after every row while holding
// the database lock; another logs errors and information all the time. Neither
// may wait for the other for ever, and the reader's statement stays intact.
TEST_F(LoggerTest, NoDeadlockAgainstLoggingUnderTheDatabaseLock) {
    Log->SetDatabase(DB.get());
    {
        TLockGuard<TSQLiteDBEx> Guard(*DB);
        // Three printers, so each read returns three rows and logs three warnings.
        DB->ExecSQL("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('a'), ('b'), ('c')");
    }
    constexpr int Rounds = 150;
    std::atomic<int> BadReads{0};
    // Runs both threads in an async task, so the main thread can stop waiting after the timeout.
    auto Work = std::async(std::launch::async, [&] {
        std::thread Reader([&] {
            for (int Round = 0; Round < Rounds; ++Round) {
                // The reader holds the database lock for the whole read, and its own statement is
                // open while the logger writes warnings into the table.
                TLockGuard<TSQLiteDBEx> Guard(*DB);
                DB->OpenQuery("SELECT PRINTER_NAME FROM PRINTER ORDER BY ID");
                std::string Names;
                while (DB->Next()) {
                    Names += DB->GetFieldAsString(0);
                    Log->LogWarning("read " + Names);
                }
                DB->FreeQuery();
                // "abc" comes out only if logging between rows left the reader's statement intact.
                if (Names != "abc") ++BadReads;
            }
        });
        std::thread Other([&] {
            for (int Round = 0; Round < Rounds; ++Round) {
                Log->LogError("error " + std::to_string(Round));
                Log->LogInfo("info " + std::to_string(Round));
            }
        });
        Reader.join();
        Other.join();
    });
    if (Work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the logger and the reader block each other";
        std::fflush(nullptr);
        // _Exit leaves without running destructors, so nothing waits on the blocked threads.
        std::_Exit(1);  // the blocked threads cannot be joined
    }
    EXPECT_EQ(BadReads.load(), 0);
    TRawDB Raw(Folder / "Quorvel.db");
    // Each round adds 3 warnings from the reader plus one error and one information message from
    // the other thread: 150 times 5 = 750 rows.
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM EVENT"), std::to_string(Rounds * 3 + Rounds * 2));
    // Only the errors reach the file, one line per round.
    EXPECT_EQ(FileLines().size(), static_cast<size_t>(Rounds));
}
