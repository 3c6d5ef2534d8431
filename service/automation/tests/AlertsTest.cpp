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

class TMockPrinter : public ISpoolerPrinter {
public:
    MOCK_METHOD(const std::string&, Name, (), (const, override));
    MOCK_METHOD(uint32_t, GetStatus, (), (override));
    MOCK_METHOD(void, SetPrinter, (uint32_t), (override));
    MOCK_METHOD(void, SetJob, (uint32_t, uint32_t), (override));
    MOCK_METHOD(std::vector<TSpoolerJobInfo>, EnumJobs, (), (override));
    MOCK_METHOD(std::unique_ptr<ISpoolerNotification>, OpenNotification, (), (override));
};

struct TMail {
    std::string Recipients, Subject, Body;
    std::vector<std::string> Attachments;
};

// An alert list whose actions and events are recorded instead of carried out.
class CoreAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        List.OnQueueMail = [this](const std::string& r, const std::string& s,
                                  const std::vector<std::string>& a, const std::string& b) {
            Mails.push_back({r, s, b, a});
        };
        List.OnLaunch = [this](const std::string& command, std::string& error) {
            Launched.push_back(command);
            error = LaunchError;
            return LaunchError.empty();
        };
        List.OnLog = [this](TLogMessageType type, const std::string& text) {
            Events.push_back({type, text});
        };
    }

    void AddAlert(const std::string& name, TAlertType type, const std::string& value, TAlertAction action,
                  const std::string& target = "ops@example.com", const std::string& printer = "NULL") {
        TTestDatabase::Exec("INSERT INTO ALERT (NAME, TYPE, VALUE, ACTION, TARGET, PRINTER_ID) VALUES ('" +
                            name + "', " + std::to_string(type) + ", '" + value + "', " +
                            std::to_string(action) + ", '" + target + "', " + printer + ")");
        LoadAlerts(List);
    }
    // Spooler job IDs count up from 42.
    int64_t AddJob(const std::string& columns, const std::string& values, int printer = 3) {
        return TTestDatabase::Insert("INSERT INTO JOB (PRINTER_ID, JOB_ID" + columns + ") VALUES (" +
                                     std::to_string(printer) + ", " + std::to_string(NextJobID++) + values +
                                     ")");
    }
    void Evaluate(int64_t row, int printer = 3) {
        TPrinterInfo record{printer, printer == 3 ? "Laser" : "Plotter", {}};
        EvaluateJobAlerts(List, Printer, record, row);
    }

    TTestDatabase DB;
    TCoreAlertItemList List;
    ::testing::NiceMock<TMockPrinter> Printer;
    std::vector<TMail> Mails;
    std::vector<std::string> Launched;
    std::string LaunchError;
    uint32_t NextJobID = 42;
    std::vector<std::pair<TLogMessageType, std::string>> Events;
};

TCoreAlertItem MakeAlert(TAlertType type, const std::string& value, TCoreAlertItemList* owner = nullptr) {
    TCoreAlertItem alert(owner);
    alert.SetItemName("A1");
    alert.SetAlertType(type);
    alert.SetAlertValue(value);
    return alert;
}

}  // namespace

TEST(CoreAlertValueTest, SplitsLikeACommaList) {
    struct Case {
        std::string Value;
        std::vector<std::string> Items;
    } cases[] = {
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
    for (auto& c : cases) EXPECT_EQ(SplitAlertValue(c.Value), c.Items) << c.Value;
}

TEST(CoreAlertMatchTest, TitlesNamesAndNumbers) {
    struct Case {
        TAlertType Type;
        std::string Value;
        std::string Text;  // title or name
        int64_t Number;    // for numeric types
        bool Expected;
    } cases[] = {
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
    for (auto& c : cases) {
        SCOPED_TRACE(c.Value + " / " + c.Text);
        TCoreAlertItemList list;
        std::vector<std::string> events;
        list.OnLog = [&](TLogMessageType, const std::string& t) { events.push_back(t); };
        TCoreAlertItem alert = MakeAlert(c.Type, c.Value, &list);
        bool result = c.Type == atTitleText                            ? alert.MatchesTitle(c.Text)
                      : (c.Type == atSpecUser || c.Type == atSpecComp) ? alert.MatchesName(c.Text)
                                                                       : alert.MatchesNumber(c.Number);
        EXPECT_EQ(result, c.Expected);
        EXPECT_TRUE(events.empty());
    }
}

TEST(CoreAlertMatchTest, BrokenNumericValueLogsAndNeverMatches) {
    for (std::string value : {"ten", "", "10 pages", "2147483648", "1.5", "0x10"}) {
        TCoreAlertItemList list;
        std::vector<std::pair<TLogMessageType, std::string>> events;
        list.OnLog = [&](TLogMessageType type, const std::string& t) { events.emplace_back(type, t); };
        TCoreAlertItem alert = MakeAlert(atPageCount, value, &list);
        alert.SetItemName("Big jobs");
        EXPECT_FALSE(alert.MatchesNumber(1000000)) << value;
        ASSERT_EQ(events.size(), 1u) << value;
        EXPECT_EQ(events[0].first, lmError);
        EXPECT_EQ(events[0].second, "Broken numeric alert encountered: Big jobs");
    }
}

TEST(CoreAlertMatchTest, AppliesToItsPrinterOrAll) {
    TCoreAlertItem alert;
    EXPECT_TRUE(alert.AppliesToPrinter(3));  // all printers by default
    alert.SetPrinterID(3);
    EXPECT_TRUE(alert.AppliesToPrinter(3));
    EXPECT_FALSE(alert.AppliesToPrinter(4));
}

TEST_F(CoreAlertsTest, LoadAlertsReadsRowsInNameOrder) {
    AddAlert("zeta", atPageCount, "100", aaExecApp, "/bin/true", "3");
    TTestDatabase::Exec(
        "INSERT INTO ALERT (NAME, TYPE, VALUE, ACTION, TARGET) VALUES ('alpha', 1, 250, 0, 'x@y')");
    LoadAlerts(List);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List[0].ItemName(), "alpha");
    EXPECT_EQ(List[0].AlertValue(), "250");  // a number is held as its text
    EXPECT_EQ(List[0].PrinterID(), AllPrinters);
    EXPECT_EQ(List[1].ItemName(), "zeta");
    EXPECT_EQ(List[1].PrinterID(), 3);
    EXPECT_EQ(List[1].AlertAction(), aaExecApp);
    EXPECT_EQ(List[1].AlertTarget(), "/bin/true");
    EXPECT_EQ(List[1].Owner(), &List);
}

TEST_F(CoreAlertsTest, PageAlertMailsOnceWithJobDetails) {
    AddAlert("Big", atPageCount, "10", aaEmail, "ops@example.com");
    int64_t row = AddJob(", USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES",
                         ", 'bob', 'WS-01', 'Budget.xlsx', 3, 5, 2");
    Evaluate(row);
    Evaluate(row);  // the next update of the same row
    ASSERT_EQ(Mails.size(), 1u);
    const TMail& m = Mails[0];
    EXPECT_EQ(m.Recipients, "ops@example.com");
    EXPECT_EQ(m.Subject, "Quorvel alert for Laser");
    EXPECT_TRUE(m.Attachments.empty());
    auto lines = SplitBodyLines(m.Body);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Alert name: Big");
    EXPECT_EQ(lines[1], "Alert type: Page count exceeds");
    EXPECT_EQ(lines[2], "Alert data: 10");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Job details are as follows");
    EXPECT_EQ(lines[6], "Printer name: Laser");
    EXPECT_EQ(lines[7], "Submitted by: bob\\WS-01");
    EXPECT_EQ(lines[8], "Document title: Budget.xlsx");
    EXPECT_EQ(lines[9], "Page count: 10");  // the larger count, 5, times 2 copies
    EXPECT_FALSE(lines[11].empty());
    EXPECT_EQ(List.AlertedCount(), 1u);
}

TEST_F(CoreAlertsTest, PageCountFromRowTable) {
    AddAlert("Big", atPageCount, "10", aaEmail);
    struct Case {
        std::string Values;  // PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES
        bool Fires;
    } cases[] = {
        {"3, 5, 2", true},     {"10, NULL, NULL", true}, {"NULL, 10, NULL", true},
        {"9, 4, NULL", false}, {"4, 4, 2", false},       {"NULL, NULL, 5", false},
    };
    for (auto& c : cases) {
        size_t before = Mails.size();
        int64_t row = AddJob(", PAGE_COUNT, PAGE_TOTAL, PAGE_COPIES, DOCUMENT_DATE",
                             ", " + c.Values + ", '2024-01-01 10:00:00'");
        Evaluate(row);
        EXPECT_EQ(Mails.size() - before, c.Fires ? 1u : 0u) << c.Values;
    }
}

TEST_F(CoreAlertsTest, JobFiresFirstMatchOnlyAndNeverAgain) {
    AddAlert("A title", atTitleText, "memo", aaEmail, "a@example.com");
    AddAlert("B user", atSpecUser, "bob", aaEmail, "b@example.com");
    int64_t row = AddJob(", USER_NAME, DOCUMENT_NAME", ", 'bob', 'memo to staff'");
    Evaluate(row);
    ASSERT_EQ(Mails.size(), 1u);
    EXPECT_EQ(Mails[0].Recipients, "a@example.com");

    // A new alert that also matches, loaded later, does not fire for the job either.
    AddAlert("0 new", atSpecUser, "BOB", aaEmail, "c@example.com");
    Evaluate(row);
    EXPECT_EQ(Mails.size(), 1u);
    EXPECT_EQ(List.AlertedCount(), 1u);
}

TEST_F(CoreAlertsTest, PrinterBoundAlertIgnoresOtherPrinters) {
    AddAlert("Laser only", atSpecUser, "bob", aaEmail, "ops@example.com", "3");
    int64_t other = AddJob(", USER_NAME", ", 'bob'", 4);
    Evaluate(other, 4);
    EXPECT_TRUE(Mails.empty());
    int64_t mine = AddJob(", USER_NAME", ", 'bob'", 3);
    Evaluate(mine, 3);
    EXPECT_EQ(Mails.size(), 1u);
}

TEST_F(CoreAlertsTest, NothingHappensWithoutRowOrMatchingType) {
    AddAlert("Queue", atQueueTime, "0", aaEmail);  // never on the per-job path
    int64_t row = AddJob(", USER_NAME", ", 'bob'");
    Evaluate(row);
    Evaluate(row + 100);  // no such row
    EXPECT_TRUE(Mails.empty());
    EXPECT_EQ(List.AlertedCount(), 0u);
}

TEST_F(CoreAlertsTest, LaunchActionAndItsFailure) {
    AddAlert("Run", atSpecComp, "WS-01", aaExecApp, "/opt/notify --loud");
    int64_t first = AddJob(", COMPUTER_NAME", ", 'ws-01'");
    Evaluate(first);
    EXPECT_EQ(Launched, std::vector<std::string>{"/opt/notify --loud"});
    EXPECT_TRUE(Events.empty());

    LaunchError = "No such file or directory";
    int64_t second = AddJob(", COMPUTER_NAME", ", 'WS-01'");
    Evaluate(second);
    Evaluate(second);
    ASSERT_EQ(Events.size(), 1u);  // the job still counts as alerted
    EXPECT_EQ(Events[0].first, lmWarning);
    EXPECT_EQ(Events[0].second, "Alert failed to launch \"/opt/notify --loud\": No such file or directory");
}

TEST_F(CoreAlertsTest, CancelActionDeletesJobThroughSpooler) {
    AddAlert("Stop", atTitleText, "secret", aaCancelJob);
    EXPECT_CALL(Printer, SetJob(42u, JOB_CONTROL_DELETE)).Times(1);
    Evaluate(AddJob(", DOCUMENT_NAME", ", 'Top SECRET plan'"));
    EXPECT_TRUE(Events.empty());
    ::testing::Mock::VerifyAndClearExpectations(&Printer);

    EXPECT_CALL(Printer, SetJob(43u, JOB_CONTROL_DELETE))
        .WillOnce(Throw(ESpoolerError(SPOOLER_ERROR_NOT_FOUND, "The job was not found")));
    Evaluate(AddJob(", DOCUMENT_NAME", ", 'secret'"));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].first, lmWarning);
    EXPECT_EQ(Events[0].second, "Alert failed to cancel job ID 43: The job was not found");
}

TEST_F(CoreAlertsTest, QueueTimeAlertFiresOncePerQueuedJob) {
    AddAlert("Stuck", atQueueTime, "600", aaEmail, "ops@example.com", "3");
    std::time_t now = std::time(nullptr);
    List.NowFunc = [now] { return UnixToDateTime(now); };
    auto job = [&](uint32_t id, std::time_t age) {
        TSpoolerJobInfo j;
        j.JobId = id;
        j.UserName = "bob";
        j.MachineName = "\\\\WS-01";
        j.Document = "doc " + std::to_string(id);
        j.TotalPages = 7;
        j.Submitted = now - age;
        return j;
    };
    EXPECT_CALL(Printer, EnumJobs())
        .WillRepeatedly(Return(std::vector<TSpoolerJobInfo>{job(1, 700), job(2, 600), job(3, 599)}));
    TPrinterInfo laser{3, "Laser", {}};
    EvaluateQueueAlerts(List, Printer, laser);
    ASSERT_EQ(Mails.size(), 2u);
    auto lines = SplitBodyLines(Mails[0].Body);
    EXPECT_EQ(lines[1], "Alert type: Queue time exceeds");
    EXPECT_EQ(lines[7], "Submitted by: bob\\WS-01");
    EXPECT_EQ(lines[8], "Document title: doc 1");
    EXPECT_EQ(lines[9], "Page count: 7");
    EXPECT_TRUE(List.IsAlerted(QueueAlertKey(3, 1)));
    EXPECT_TRUE(List.IsAlerted(QueueAlertKey(3, 2)));

    EvaluateQueueAlerts(List, Printer, laser);  // the next pass: nothing new
    EXPECT_EQ(Mails.size(), 2u);
    List.NowFunc = [now] { return UnixToDateTime(now + 1); };
    EvaluateQueueAlerts(List, Printer, laser);  // job 3 has now waited 600 seconds
    EXPECT_EQ(Mails.size(), 3u);
}

TEST_F(CoreAlertsTest, QueueTimeAlertOfOtherPrinterReadsNoQueue) {
    AddAlert("Stuck", atQueueTime, "1", aaEmail, "ops@example.com", "3");
    AddAlert("Users", atSpecUser, "bob", aaEmail);
    EXPECT_CALL(Printer, EnumJobs()).Times(0);
    TPrinterInfo plotter{4, "Plotter", {}};
    EvaluateQueueAlerts(List, Printer, plotter);
    EXPECT_TRUE(Mails.empty());
}

TEST_F(CoreAlertsTest, JobAndQueuePathsUseSeparateKeys) {
    AddAlert("A user", atSpecUser, "bob", aaEmail);
    AddAlert("B stuck", atQueueTime, "0", aaEmail);
    int64_t row = AddJob(", USER_NAME", ", 'bob'");
    Evaluate(row);
    TSpoolerJobInfo j;
    j.JobId = static_cast<uint32_t>(row);  // same number as the row ID
    j.Submitted = std::time(nullptr);
    EXPECT_CALL(Printer, EnumJobs()).WillRepeatedly(Return(std::vector<TSpoolerJobInfo>{j}));
    EvaluateQueueAlerts(List, Printer, TPrinterInfo{3, "Laser", {}});
    EXPECT_EQ(Mails.size(), 2u);
    EXPECT_EQ(QueueAlertKey(3, 7), (uint64_t{3} << 32) | 7u);
}

TEST(CoreLaunchProgramTest, StartsThroughShellWithoutWaitingAndLeavesNoZombie) {
    auto dir = MakeTempDir("quorvel-launch-");
    auto marker = dir / "started";
    std::string error;
    // The service blocks its stop signals on every thread and ignores SIGPIPE;
    // the program must inherit neither.
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);
    bool started =
        LaunchProgram("sleep 1; echo \"$0\" > '" + marker.string() +
                          ".part'; grep -E '^Sig(Blk|Ign)' /proc/$$/status >> '" + marker.string() +
                          ".part'; mv '" + marker.string() + ".part' '" + marker.string() + "'",
                      error);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    ASSERT_TRUE(started) << error;
    EXPECT_FALSE(std::filesystem::exists(marker));  // returned without waiting for the program
    // The program is nobody's zombie child of this process.
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string report = ReadFile(marker);
    EXPECT_EQ(report.substr(0, 8), "/bin/sh\n");
    EXPECT_NE(report.find("SigBlk:\t0000000000000000"), std::string::npos) << report;
    auto ignored = report.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << report;
    EXPECT_EQ(std::stoull(report.substr(ignored + 8, 16), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u)
        << report;
    std::filesystem::remove_all(dir);
}
