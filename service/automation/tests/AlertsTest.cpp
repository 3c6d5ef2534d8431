// Alert matching, the per-job and queue-time paths and the three actions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "Alerts.h"
#include "AutomationTestDB.h"
#include "Mailer.h"

using namespace automation_test;
using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

namespace {

// Gives the alert functions a spooler printer whose calls can be scripted or checked. As a
// NiceMock in the fixture, calls without an expectation pass silently and return defaults.
class TMockPrinter : public ISpoolerPrinter {
public:
    MOCK_METHOD(const std::string&, Name, (), (const, override));
    MOCK_METHOD(uint32_t, GetStatus, (), (override));
    MOCK_METHOD(void, SetPrinter, (uint32_t), (override));
    MOCK_METHOD(void, SetJob, (uint32_t, uint32_t), (override));
    MOCK_METHOD(std::vector<TSpoolerJobInfo>, EnumJobs, (), (override));
    MOCK_METHOD(std::unique_ptr<ISpoolerNotification>, OpenNotification, (), (override));
};

// One recorded outgoing mail. The field order matters because SetUp fills it by aggregate
// initialisation.
struct TMail {
    std::string Recipients, Subject, Body;
    std::vector<std::string> Attachments;
};

// An alert list whose actions and events are recorded instead of carried out.
class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        List.OnQueueMail = [this](const std::string& R, const std::string& S,
                                  const std::vector<std::string>& A, const std::string& B) {
            // The hook receives the attachments before the body, but TMail lists Body before
            // Attachments, hence the swapped order here.
            Mails.push_back({R, S, B, A});
        };
        // Reports failure whenever LaunchError is non-empty and hands that text back, so a test
        // sets LaunchError to simulate a program that cannot start.
        List.OnLaunch = [this](const std::string& Command, std::string& Error) {
            Launched.push_back(Command);
            Error = LaunchError;
            return LaunchError.empty();
        };
        // Events keep their type so tests can assert both the severity and the exact text.
        List.OnLog = [this](TLogMessageType Type, const std::string& Text) {
            Events.push_back({Type, Text});
        };
    }

    // Builds the row as SQL text and then reloads the list from the table, so the list mirrors
    // every row inserted so far. Printer is spliced in as raw SQL; the default NULL leaves the
    // alert unbound, which loads as AllPrinters.
    void AddAlert(const std::string& Name, TAlertType Type, const std::string& Value, TAlertAction Action,
                  const std::string& Target = "ops@example.com", const std::string& Printer = "NULL") {
        TTestDatabase::Exec("INSERT INTO ALERT (NAME, TYPE, VALUE, ACTION, TARGET, PRINTER_ID) VALUES ('" +
                            Name + "', " + std::to_string(Type) + ", '" + Value + "', " +
                            std::to_string(Action) + ", '" + Target + "', " + Printer + ")");
        LoadAlerts(List);
    }
    // Spooler job IDs count up from 42.
    int64_t AddJob(const std::string& Columns, const std::string& Values, int Printer = 3) {
        // Each call takes the next spooler job ID, so the first job in a test gets 42 and the
        // second 43, which the cancel test relies on. Columns and Values must each begin with a
        // comma.
        return TTestDatabase::Insert("INSERT INTO JOB (PRINTER_ID, JOB_ID" + Columns + ") VALUES (" +
                                     std::to_string(Printer) + ", " + std::to_string(NextJobID++) + Values +
                                     ")");
    }
    // ID 3 is named Laser to match the seeded printer; any other ID is called Plotter.
    void Evaluate(int64_t Row, int PrinterID = 3) {
        TPrinterInfo Record{PrinterID, PrinterID == 3 ? "Laser" : "Plotter", {}};
        EvaluateJobAlerts(List, Printer, Record, Row);
    }

    TTestDatabase DB;
    TServiceAlertItemList List;
    ::testing::NiceMock<TMockPrinter> Printer;
    std::vector<TMail> Mails;
    std::vector<std::string> Launched;
    std::string LaunchError;
    uint32_t NextJobID = 42;
    std::vector<std::pair<TLogMessageType, std::string>> Events;
};

// Builds a standalone alert for the pure matching tests. Passing an owner list lets the alert log
// through that list's OnLog hook.
TServiceAlertItem MakeAlert(TAlertType Type, const std::string& Value,
                            TServiceAlertItemList* Owner = nullptr) {
    TServiceAlertItem Alert(Owner);
    Alert.SetItemName("A1");
    Alert.SetAlertType(Type);
    Alert.SetAlertValue(Value);
    return Alert;
}

}  // namespace

// Expected splitting: unquoted items break at commas and whitespace and are trimmed. Quotes group
// words, and a doubled quote inside them yields one quote. An unclosed quote runs to the end.
// Control characters separate like whitespace. Consecutive or trailing commas add empty items, and
// empty input gives none.
TEST(AlertValueTest, SplitsLikeACommaList) {
    struct Case {
        std::string Value;
        std::vector<std::string> Items;
    } Cases[] = {
        {"annual report, budget", {"annual", "report", "budget"}},
        {"\"annual report\", budget", {"annual report", "budget"}},
        {"  memo  ", {"memo"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"open, quote", {"open, quote"}},
        {"tab\tsep\x01", {"tab", "sep"}},
        {"", {}},
    };
    for (auto& C : Cases) EXPECT_EQ(SplitAlertValue(C.Value), C.Items) << C.Value;
}

// Title alerts match when any item appears case-insensitively inside the title. Name alerts need
// an item equal to the trimmed name. Numeric alerts fire at or above the value. A quoted phrase
// must appear whole and in order.
TEST(AlertMatchTest, TitlesNamesAndNumbers) {
    struct Case {
        TAlertType Type;
        std::string Value;
        std::string Text;  // title or name
        int64_t Number;    // for numeric types
        bool Expected;
    } Cases[] = {
        {atTitleText, "memo", "Weekly MEMO to staff", 0, true},
        {atTitleText, "annual report", "Budget report", 0, true},
        {atTitleText, "annual report", "annual", 0, true},
        {atTitleText, "annual report", "Summary", 0, false},
        {atTitleText, "\"annual report\"", "report annual", 0, false},
        {atTitleText, "\"annual report\"", "The Annual Report 2024", 0, true},
        {atTitleText, "a,,b", "xyz", 0, false},  // the empty item never matches a title
        {atTitleText, ",", "", 0, false},
        {atTitleText, "grüße", "GRÜSSE an alle", 0, true},  // locale-aware upper case
        {atSpecUser, "bob", "BOB", 0, true},
        {atSpecUser, "bob", "  bob  ", 0, true},
        {atSpecUser, "bob", "bobby", 0, false},
        {atSpecUser, "\"Mary Ann\", bob", "mary ann", 0, true},
        {atSpecUser, "Mary Ann", "mary ann", 0, false},  // unquoted: two names
        {atSpecUser, "a,,b", "", 0, true},               // the empty item matches an empty name
        {atSpecUser, "a,b", "", 0, false},
        {atSpecComp, "émile", "ÉMILE", 0, false},  // case ignored for A-Z only
        {atSpecComp, "WS-01, ws-02", "ws-01", 0, true},
        {atPageCount, "10", "", 9, false},
        {atPageCount, "10", "", 10, true},
        {atPageCount, "10", "", 11, true},
        {atPageCount, " +10 ", "", 10, true},
        {atQueueTime, "-5", "", 0, true},
        {atQueueTime, "2147483647", "", 2147483647, true},
    };
    // Each case gets its own list so one case's log events cannot leak into the next. A valid
    // value must never log.
    for (auto& C : Cases) {
        SCOPED_TRACE(C.Value + " / " + C.Text);
        TServiceAlertItemList List;
        std::vector<std::string> Events;
        List.OnLog = [&](TLogMessageType, const std::string& T) { Events.push_back(T); };
        TServiceAlertItem Alert = MakeAlert(C.Type, C.Value, &List);
        // The alert type picks the matcher; both numeric types go through MatchesNumber.
        bool Result = C.Type == atTitleText                            ? Alert.MatchesTitle(C.Text)
                      : (C.Type == atSpecUser || C.Type == atSpecComp) ? Alert.MatchesName(C.Text)
                                                                       : Alert.MatchesNumber(C.Number);
        EXPECT_EQ(Result, C.Expected);
        EXPECT_TRUE(Events.empty());
    }
}

// None of these values reads as a 32-bit integer: text, empty, trailing words, one past the
// maximum, a decimal and hex. The alert therefore logs one error naming itself and stays silent
// even for a huge count.
TEST(AlertMatchTest, BrokenNumericValueLogsAndNeverMatches) {
    for (std::string Value : {"ten", "", "10 pages", "2147483648", "1.5", "0x10"}) {
        TServiceAlertItemList List;
        std::vector<std::pair<TLogMessageType, std::string>> Events;
        List.OnLog = [&](TLogMessageType Type, const std::string& T) { Events.emplace_back(Type, T); };
        TServiceAlertItem Alert = MakeAlert(atPageCount, Value, &List);
        Alert.SetItemName("Big jobs");
        EXPECT_FALSE(Alert.MatchesNumber(1000000)) << Value;
        ASSERT_EQ(Events.size(), 1u) << Value;
        EXPECT_EQ(Events[0].first, lmError);
        EXPECT_EQ(Events[0].second, "Broken numeric alert encountered: Big jobs");
    }
}

// A default alert is bound to no printer. Binding it to 3 excludes 4.
TEST(AlertMatchTest, AppliesToItsPrinterOrAll) {
    TServiceAlertItem Alert;
    EXPECT_TRUE(Alert.AppliesToPrinter(3));  // all printers by default
    Alert.SetPrinterID(3);
    EXPECT_TRUE(Alert.AppliesToPrinter(3));
    EXPECT_FALSE(Alert.AppliesToPrinter(4));
}

// zeta is inserted first but read second, so the order comes from the name and not from the
// insert. alpha's VALUE is an SQL number, and its PRINTER_ID column is left out.
TEST_F(AlertsTest, LoadAlertsReadsRowsInNameOrder) {
    AddAlert("zeta", atPageCount, "100", aaExecApp, "/bin/true", "3");
    TTestDatabase::Exec(
        "INSERT INTO ALERT (NAME, TYPE, VALUE, ACTION, TARGET) VALUES ('alpha', 1, 250, 0, 'x@y')");
    LoadAlerts(List);
    // AddAlert already loaded once, so a count of 2 shows that reloading replaces the items rather
    // than appending.
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List[0].ItemName(), "alpha");
    EXPECT_EQ(List[0].AlertValue(), "250");  // a number is held as its text
    EXPECT_EQ(List[0].PrinterID(), AllPrinters);
    EXPECT_EQ(List[1].ItemName(), "zeta");
    EXPECT_EQ(List[1].PrinterID(), 3);
    EXPECT_EQ(List[1].AlertAction(), aaExecApp);
    EXPECT_EQ(List[1].AlertTarget(), "/bin/true");
    // Loaded items point back to their list, through which they reach its hooks.
    EXPECT_EQ(List[1].Owner(), &List);
}

TEST_F(AlertsTest, PageAlertMailsOnceWithJobDetails) {
    AddAlert("Big", atPageCount, "10", aaEmail, "ops@example.com");
    int64_t Row = AddJob(", USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES",
                         ", 'bob', 'WS-01', 'Budget.xlsx', 3, 5, 2");
    // The row has 3 pages counted, 5 in total and 2 copies.
    Evaluate(Row);
    Evaluate(Row);  // the next update of the same row
    ASSERT_EQ(Mails.size(), 1u);
    const TMail& M = Mails[0];
    EXPECT_EQ(M.Recipients, "ops@example.com");
    EXPECT_EQ(M.Subject, "Quorvel alert for Laser");
    EXPECT_TRUE(M.Attachments.empty());
    auto Lines = SplitBodyLines(M.Body);
    ASSERT_EQ(Lines.size(), 12u);
    EXPECT_EQ(Lines[0], "Alert name: Big");
    EXPECT_EQ(Lines[1], "Alert type: Page count exceeds");
    EXPECT_EQ(Lines[2], "Alert data: 10");
    EXPECT_EQ(Lines[3], "");
    EXPECT_EQ(Lines[4], "Job details are as follows");
    EXPECT_EQ(Lines[6], "Printer name: Laser");
    EXPECT_EQ(Lines[7], "Submitted by: bob\\WS-01");
    EXPECT_EQ(Lines[8], "Document title: Budget.xlsx");
    EXPECT_EQ(Lines[9], "Page count: 10");  // the larger count, 5, times 2 copies
    EXPECT_FALSE(Lines[11].empty());
    EXPECT_EQ(List.AlertedCount(), 1u);
}

// Trace: 3, 5, 2 gives the larger of 3 and 5, which is 5, times 2 = 10 and fires. 10, NULL, NULL
// fires, so a NULL copy count acts as one. 9, 4, NULL gives 9 and 4, 4, 2 gives 8; neither fires.
// NULL, NULL, 5 has no page count, so copies alone never fire.
TEST_F(AlertsTest, PageCountFromRowTable) {
    AddAlert("Big", atPageCount, "10", aaEmail);
    struct Case {
        std::string Values;  // PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES
        bool Fires;
    } Cases[] = {
        {"3, 5, 2", true},     {"10, NULL, NULL", true}, {"NULL, 10, NULL", true},
        {"9, 4, NULL", false}, {"4, 4, 2", false},       {"NULL, NULL, 5", false},
    };
    for (auto& C : Cases) {
        // Mails are counted per case, since every case adds a new row against the same alert.
        size_t Before = Mails.size();
        int64_t Row = AddJob(", PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES, DOCUMENT_DATE",
                             ", " + C.Values + ", '2024-01-01 10:00:00'");
        Evaluate(Row);
        EXPECT_EQ(Mails.size() - Before, C.Fires ? 1u : 0u) << C.Values;
    }
}

// The first matching alert in list order wins. The row stays marked after the reload even though
// '0 new' sorts ahead of both alerts by name.
TEST_F(AlertsTest, JobFiresFirstMatchOnlyAndNeverAgain) {
    AddAlert("A title", atTitleText, "memo", aaEmail, "a@example.com");
    AddAlert("B user", atSpecUser, "bob", aaEmail, "b@example.com");
    int64_t Row = AddJob(", USER_NAME, DOCUMENT_NAME", ", 'bob', 'memo to staff'");
    Evaluate(Row);
    ASSERT_EQ(Mails.size(), 1u);
    EXPECT_EQ(Mails[0].Recipients, "a@example.com");

    // A new alert that also matches, loaded later, does not fire for the job either.
    AddAlert("0 new", atSpecUser, "BOB", aaEmail, "c@example.com");
    Evaluate(Row);
    EXPECT_EQ(Mails.size(), 1u);
    EXPECT_EQ(List.AlertedCount(), 1u);
}

// The bound alert is checked against the record's printer ID: job 42 on printer 4 gets no mail,
// while job 43 on printer 3 does.
TEST_F(AlertsTest, PrinterBoundAlertIgnoresOtherPrinters) {
    AddAlert("Laser only", atSpecUser, "bob", aaEmail, "ops@example.com", "3");
    int64_t Other = AddJob(", USER_NAME", ", 'bob'", 4);
    Evaluate(Other, 4);
    EXPECT_TRUE(Mails.empty());
    int64_t Mine = AddJob(", USER_NAME", ", 'bob'", 3);
    Evaluate(Mine, 3);
    EXPECT_EQ(Mails.size(), 1u);
}

// Queue-time alerts belong only to EvaluateQueueAlerts. A row ID with no row must produce neither
// a mail nor an alerted mark.
TEST_F(AlertsTest, NothingHappensWithoutRowOrMatchingType) {
    AddAlert("Queue", atQueueTime, "0", aaEmail);  // never on the per-job path
    int64_t Row = AddJob(", USER_NAME", ", 'bob'");
    Evaluate(Row);
    Evaluate(Row + 100);  // no such row
    EXPECT_TRUE(Mails.empty());
    EXPECT_EQ(List.AlertedCount(), 0u);
}

// The command line reaches the launch hook whole. The second row differs only in case and still
// matches the computer name.
TEST_F(AlertsTest, LaunchActionAndItsFailure) {
    AddAlert("Run", atSpecComp, "WS-01", aaExecApp, "/opt/notify --loud");
    int64_t First = AddJob(", COMPUTER_NAME", ", 'ws-01'");
    Evaluate(First);
    EXPECT_EQ(Launched, std::vector<std::string>{"/opt/notify --loud"});
    EXPECT_TRUE(Events.empty());

    LaunchError = "No such file or directory";
    int64_t Second = AddJob(", COMPUTER_NAME", ", 'WS-01'");
    Evaluate(Second);
    // A failed launch is warned about once. The second evaluation finds the job already alerted
    // and does not retry.
    Evaluate(Second);
    ASSERT_EQ(Events.size(), 1u);  // the job still counts as alerted
    EXPECT_EQ(Events[0].first, lmWarning);
    EXPECT_EQ(Events[0].second, "Alert failed to launch \"/opt/notify --loud\": No such file or directory");
}

TEST_F(AlertsTest, CancelActionDeletesJobThroughSpooler) {
    AddAlert("Stop", atTitleText, "secret", aaCancelJob);
    // Cancel addresses the job by its spooler ID, 42, not by the database row ID.
    EXPECT_CALL(Printer, SetJob(42u, JOB_CONTROL_DELETE)).Times(1);
    Evaluate(AddJob(", DOCUMENT_NAME", ", 'Top SECRET plan'"));
    EXPECT_TRUE(Events.empty());
    ::testing::Mock::VerifyAndClearExpectations(&Printer);

    // A spooler error thrown by SetJob becomes a warning that names the job ID, not a failure of
    // the evaluation.
    EXPECT_CALL(Printer, SetJob(43u, JOB_CONTROL_DELETE))
        .WillOnce(Throw(ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The job was not found")));
    Evaluate(AddJob(", DOCUMENT_NAME", ", 'secret'"));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].first, lmWarning);
    EXPECT_EQ(Events[0].second, "Alert failed to cancel job ID 43: The job was not found");
}

// Job ages are measured against an injected clock: 700 and 600 seconds reach the 600 threshold,
// while 599 does not. Each alerted job is remembered by its printer-and-job key, so later passes
// stay quiet.
TEST_F(AlertsTest, QueueTimeAlertFiresOncePerQueuedJob) {
    AddAlert("Stuck", atQueueTime, "600", aaEmail, "ops@example.com", "3");
    std::time_t Now = std::time(nullptr);
    // A fixed clock keeps the ages exact however long the test takes.
    List.NowFunc = [Now] { return UnixToDateTime(Now); };
    auto Job = [&](uint32_t Id, std::time_t Age) {
        TSpoolerJobInfo J;
        J.JobId = Id;
        J.UserName = "bob";
        // The value holds two leading backslashes, and the mail drops them, so the sender reads
        // bob\WS-01.
        J.MachineName = "\\\\WS-01";
        J.Document = "doc " + std::to_string(Id);
        J.TotalPages = 7;
        J.Submitted = Now - Age;
        return J;
    };
    EXPECT_CALL(Printer, EnumJobs())
        .WillRepeatedly(Return(std::vector<TSpoolerJobInfo>{Job(1, 700), Job(2, 600), Job(3, 599)}));
    TPrinterInfo Laser{3, "Laser", {}};
    EvaluateQueueAlerts(List, Printer, Laser);
    ASSERT_EQ(Mails.size(), 2u);
    auto Lines = SplitBodyLines(Mails[0].Body);
    EXPECT_EQ(Lines[1], "Alert type: Queue time exceeds");
    EXPECT_EQ(Lines[7], "Submitted by: bob\\WS-01");
    EXPECT_EQ(Lines[8], "Document title: doc 1");
    EXPECT_EQ(Lines[9], "Page count: 7");
    EXPECT_TRUE(List.IsAlerted(QueueAlertKey(3, 1)));
    EXPECT_TRUE(List.IsAlerted(QueueAlertKey(3, 2)));

    EvaluateQueueAlerts(List, Printer, Laser);  // the next pass: nothing new
    EXPECT_EQ(Mails.size(), 2u);
    // Moving the clock on by one second brings job 3 to 600 seconds, so exactly one more mail
    // follows.
    List.NowFunc = [Now] { return UnixToDateTime(Now + 1); };
    EvaluateQueueAlerts(List, Printer, Laser);  // job 3 has now waited 600 seconds
    EXPECT_EQ(Mails.size(), 3u);
}

// The queue alert is bound to printer 3 and the user alert is not a queue alert, so for printer 4
// the queue is never read.
TEST_F(AlertsTest, QueueTimeAlertOfOtherPrinterReadsNoQueue) {
    AddAlert("Stuck", atQueueTime, "1", aaEmail, "ops@example.com", "3");
    AddAlert("Users", atSpecUser, "bob", aaEmail);
    EXPECT_CALL(Printer, EnumJobs()).Times(0);
    TPrinterInfo Plotter{4, "Plotter", {}};
    EvaluateQueueAlerts(List, Printer, Plotter);
    EXPECT_TRUE(Mails.empty());
}

// The row ID and the spooler job ID share a number. Because the per-job and queue paths keep
// separate keys, both still alert, giving two mails.
TEST_F(AlertsTest, JobAndQueuePathsUseSeparateKeys) {
    AddAlert("A user", atSpecUser, "bob", aaEmail);
    AddAlert("B stuck", atQueueTime, "0", aaEmail);
    int64_t Row = AddJob(", USER_NAME", ", 'bob'");
    Evaluate(Row);
    TSpoolerJobInfo J;
    J.JobId = static_cast<uint32_t>(Row);  // same number as the row ID
    J.Submitted = std::time(nullptr);
    EXPECT_CALL(Printer, EnumJobs()).WillRepeatedly(Return(std::vector<TSpoolerJobInfo>{J}));
    EvaluateQueueAlerts(List, Printer, TPrinterInfo{3, "Laser", {}});
    EXPECT_EQ(Mails.size(), 2u);
    // The key puts the printer ID in the high 32 bits and the job ID in the low 32: printer 3 and
    // job 7 give 3 × 2^32 + 7.
    EXPECT_EQ(QueueAlertKey(3, 7), (uint64_t{3} << 32) | 7u);
}

// LaunchProgram must run the command through /bin/sh and return at once. It must leave no child of
// this process. The program must start with an empty blocked-signal mask and SIGPIPE not ignored.
TEST(LaunchProgramTest, StartsThroughShellWithoutWaitingAndLeavesNoZombie) {
    auto Dir = MakeTempDir("quorvel-launch-");
    auto Marker = Dir / "started";
    std::string Error;
    // The service blocks its stop signals on every thread and ignores SIGPIPE;
    // the program must inherit neither.
    sigset_t Stop, Previous;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGTERM);
    // SIGTERM is blocked in this thread so the test can see whether the launched shell inherits
    // the mask.
    pthread_sigmask(SIG_BLOCK, &Stop, &Previous);
    struct sigaction Ignore {
    }, PreviousPipe{};
    Ignore.sa_handler = SIG_IGN;
    // SIGPIPE is set to be ignored, and the old action is saved for restoring.
    sigaction(SIGPIPE, &Ignore, &PreviousPipe);
    // The script sleeps, writes $0 to show which shell ran it, then copies its SigBlk and SigIgn
    // lines from its own /proc status. It renames the file only once complete, so the test never
    // reads a half-written marker.
    bool Started =
        // The shell reads its own status with builtins: a shell blocks every
        // signal for a moment while it forks, which a forked grep could see.
        LaunchProgram("sleep 1; echo \"$0\" > '" + Marker.string() +
                          ".part'; while IFS= read -r L; do case \"$L\" in Sig[BI]*) echo \"$L\";; esac; "
                          "done < /proc/$$/status >> '" +
                          Marker.string() + ".part'; mv '" + Marker.string() + ".part' '" + Marker.string() +
                          "'",
                      Error);
    // Both the mask and the SIGPIPE action are restored right after the launch, so the rest of the
    // test and later tests run normally.
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    sigaction(SIGPIPE, &PreviousPipe, nullptr);
    ASSERT_TRUE(Started) << Error;
    EXPECT_FALSE(std::filesystem::exists(Marker));  // returned without waiting for the program
    // The program is nobody's zombie child of this process.
    int Status = 0;
    // With no child at all, waitpid fails with ECHILD instead of returning a PID or zero.
    EXPECT_EQ(waitpid(-1, &Status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Allows up to ten seconds for the one-second sleep to end and the marker to appear.
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(Marker) && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string Report = ReadFile(Marker);
    EXPECT_EQ(Report.substr(0, 8), "/bin/sh\n");
    // A SigBlk mask of all zeros means the shell blocks no signal.
    EXPECT_NE(Report.find("SigBlk:\t0000000000000000"), std::string::npos) << Report;
    auto Ignored = Report.find("SigIgn:\t");
    ASSERT_NE(Ignored, std::string::npos) << Report;
    // SigIgn is a 16-digit hex mask with signal n at bit n-1; the SIGPIPE bit must be clear.
    EXPECT_EQ(std::stoull(Report.substr(Ignored + 8, 16), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u)
        << Report;
    std::filesystem::remove_all(Dir);
}
