// Schedules: loading, due checks across midnight, file and mail targets, date
// placeholders, failures retried once a minute, runs on request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <regex>

#include "AutomationTestDB.h"
#include "Mailer.h"
#include "MonitoredPrinters.h"
#include "Schedules.h"
#include "TimerService.h"

using namespace automation_test;

namespace {

struct TMail {
    std::string Recipients, Subject, Body;
    std::vector<std::string> Attachments;
};

// Sets an environment variable for the scope and restores it.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old, FHadOld = true;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (FHadOld)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    bool FHadOld = false;
};

// A database with one report ("Usage", grouped by users) and data sources
// that answer from memory: one printer with one job.
class CoreSchedulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sources.GetPrinters = [](TBasePrinterList& list) {
            list.Add(std::make_unique<TBasePrinter>(TPrinterInfo{3, "Laser", {}}));
        };
        Sources.GetHistory = [this](int32_t printerID, int32_t rows, TBaseHistoryList& list, TDateTime from,
                                    TDateTime to) {
            Queries.push_back({printerID, rows, from, to});
            auto& item = list.AddNew();
            item.SetUserName("bob");
            item.SetPageCount(2);
            item.SetCopies(1);
        };
        Sources.GetGroupedUsage = [this](int32_t printerID, int32_t rows, TGroupedUsageItemList& list,
                                         TSortType, TReportType, TDateTime from, TDateTime to) {
            Queries.push_back({printerID, rows, from, to});
            auto& item = list.AddNew();
            item.SetGroupField("bob");
            item.SetJobs(1);
            item.SetPages(2);
        };
        ViewSizeFormatProvider = [] { return sfSizeMm; };
        ReportID = TTestDatabase::Insert(
            "INSERT INTO REPORT (NAME, TYPE, PERIOD, PRINTER_ID, ROWS, SORT) VALUES ('Usage', 1, 4, NULL, 1, "
            "2)");
    }
    void TearDown() override { ViewSizeFormatProvider = nullptr; }

    int64_t AddSchedule(const std::string& name, TScheduleTargetType type, const std::string& target,
                        const std::string& due, TReportFormat format = rfCSV, int64_t report = 0) {
        return TTestDatabase::Insert(
            "INSERT INTO SCHEDULE (NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID, OFFSET) VALUES ('" +
            name + "', 0, " + std::to_string(type) + ", " + std::to_string(format) + ", '" + target + "', '" +
            due + "', " + std::to_string(report ? report : ReportID) + ", 0)");
    }
    void Load() {
        LoadReports(Reports, Sources);
        LoadSchedules(Schedules,
                      [this](int32_t id, TCoreReportItem& item) { FindReport(Reports, Sources, id, item); });
        for (int i = 0; i < Schedules.Count(); ++i)
            Schedules[i].OnQueueMail = [this](const std::string& r, const std::string& s,
                                              const std::vector<std::string>& a, const std::string& b) {
                Mails.push_back({r, s, b, a});
            };
    }
    std::string DueOf(int64_t id) {
        return TTestDatabase::Scalar("SELECT DUE FROM SCHEDULE WHERE ID = " + std::to_string(id));
    }

    struct TQuery {
        int32_t PrinterID, Rows;
        TDateTime From, To;
    };
    TTestDatabase DB;
    TReportDataSources Sources;
    TCoreReportItemList Reports;
    TCoreScheduleItemList Schedules{false};
    std::vector<TMail> Mails;
    std::vector<TQuery> Queries;
    int64_t ReportID = 0;
};

}  // namespace

TEST(CoreScheduleTargetTest, DatePlaceholdersInAnyCase) {
    TScopedEnv lcAll("LC_ALL", "C");
    TDateTime sunday = EncodeDate(2024, 1, 7) + EncodeTime(13, 45, 0);
    struct Case {
        std::string Target, Expected;
    } cases[] = {
        {"/r/usage-%yyyy%-%mm%.html", "/r/usage-2024-01.html"},
        {"%YYYY%|%yyyy%|%Yyyy%", "2024|2024|2024"},
        {"%y%%yy%", "2424"},
        {"%m%.%mm%.%mmm%.%mmmm%", "1.01.Jan.January"},
        {"%d%.%dd%.%ddd%.%dddd%", "7.07.Sun.Sunday"},
        {"%DDDD% %MMMM%", "Sunday January"},
        {"%hh%:%nn% %x% %% 100%", "%hh%:%nn% %x% %% 100%"},  // other words stay
        {"plain.csv", "plain.csv"},
    };
    for (auto& c : cases) EXPECT_EQ(ExpandDatePlaceholders(c.Target, sunday), c.Expected) << c.Target;
    EXPECT_EQ(ExpandDatePlaceholders("%d%/%m%", EncodeDate(2024, 12, 25)), "25/12");
}

TEST(CoreScheduleTargetTest, MailTempFolderFollowsTmpdir) {
    {
        TScopedEnv tmp("TMPDIR", "/var/tmp/q");
        EXPECT_EQ(MailTempFolder(), "/var/tmp/q/");
    }
    TScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(MailTempFolder(), "/tmp/");
}

TEST_F(CoreSchedulesTest, LoadsDefinitionsAndFindsReportCopies) {
    TTestDatabase::Exec(
        "INSERT INTO REPORT (NAME, CUSTOM_DATE_FROM, CUSTOM_DATE_TO, TYPE, PERIOD, UNGROUPED, SORT, ROWS, "
        "PRINTER_ID) "
        "VALUES ('Custom', '2024-02-01', '2024-02-10', 0, 7, 1, 3, 5, 4)");
    AddSchedule("Weekly", ttFile, "/x.csv", "2024-05-20 00:00:00", rfHTML);
    Load();
    ASSERT_EQ(Reports.Count(), 2);
    EXPECT_EQ(Reports[0].ItemName(), "Custom");
    EXPECT_EQ(Reports[0].PrinterID(), 4);
    EXPECT_TRUE(Reports[0].NotGrouped());
    EXPECT_EQ(Reports[0].RowsLimit(), rlFiveHundred);
    EXPECT_EQ(Reports[0].CustomDateFrom(), EncodeDate(2024, 2, 1));
    EXPECT_EQ(Reports[1].PrinterID(), AllPrinters);
    ASSERT_EQ(Schedules.Count(), 1);
    EXPECT_EQ(Schedules[0].Due(), EncodeDate(2024, 5, 20));
    EXPECT_EQ(Schedules[0].ReportFormat(), rfHTML);
    EXPECT_EQ(Schedules[0].TargetData(), "/x.csv");

    TCoreReportItem copy;
    FindReport(Reports, Sources, Reports[0].ItemID(), copy);
    EXPECT_EQ(copy.ItemName(), "Custom");
    EXPECT_EQ(copy.SortType(), stCost);
    EXPECT_EQ(copy.CustomDateTo(), EncodeDate(2024, 2, 10));  // a custom period keeps its range
    TCoreReportItem monthly;
    FindReport(Reports, Sources, static_cast<int32_t>(ReportID), monthly);
    EXPECT_EQ(monthly.CustomDateTo(), Today());  // this month: up to today
    EXPECT_EQ(DecodeDateTime(monthly.CustomDateFrom()).Day, 1);
    try {
        FindReport(Reports, Sources, 999, copy);
        FAIL() << "no error";
    } catch (const EWarningError& e) {
        EXPECT_STREQ(e.what(), "Report ID = 999 was not found");
    }
}

TEST_F(CoreSchedulesTest, DailyScheduleRunsAfterMidnightThenNextMidnight) {
    auto file = DB.Dir() / "daily.csv";
    TDateTime today = EncodeDate(2024, 5, 15);
    TCommonScheduleItem created;
    created.ComputeNextDue(today);  // created at 10:00 on 15 May
    int64_t id = AddSchedule("Daily", ttFile, file.string(), DateTimeToISOText(created.Due()));
    Load();

    TDateTime now = today + EncodeTime(10, 1, 0);
    Schedules.NowFunc = [&] { return now; };
    Schedules.CheckDue();
    EXPECT_FALSE(std::filesystem::exists(file));

    now = today + 1 + EncodeTime(0, 0, 40);  // the first pass after midnight
    Schedules.CheckDue();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(ReadFile(file).find("bob"), std::string::npos);
    EXPECT_EQ(Schedules[0].Due(), today + 2);
    EXPECT_EQ(DueOf(id), "2024-05-17 00:00:00");

    std::filesystem::remove(file);
    now = today + 1 + EncodeTime(23, 59, 0);
    Schedules.CheckDue();
    EXPECT_FALSE(std::filesystem::exists(file));
    now = today + 2 + EncodeTime(0, 0, 30);
    Schedules.CheckDue();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(DueOf(id), "2024-05-18 00:00:00");
}

TEST_F(CoreSchedulesTest, FileTargetWithoutPlaceholdersIsOverwritten) {
    auto file = DB.Dir() / "same.csv";
    AddSchedule("Same", ttFile, file.string(), "2000-01-01 00:00:00");
    Load();
    Schedules[0].Run();
    std::string first = ReadFile(file);
    Schedules[0].Run();
    EXPECT_EQ(ReadFile(file), first);
    EXPECT_FALSE(first.empty());
}

TEST_F(CoreSchedulesTest, MissingTargetFolderIsRetriedEveryMinute) {
    auto folder = DB.Dir() / "missing";
    auto target = folder / "usage-%yyyy%.csv";
    int64_t id = AddSchedule("To folder", ttFile, target.string(), "2000-01-01 00:00:00");
    std::vector<std::string> errors;
    TimerService = std::make_unique<TTimerService>(std::chrono::milliseconds(1), false);
    TimerService->SetErrorSink([&](const std::string& message) { errors.push_back(message); });
    {
        TCoreScheduleItemList timed;  // registers with the timer: every 60 ticks
        LoadSchedules(
            timed, [this](int32_t rid, TCoreReportItem& item) { FindReport(Reports, Sources, rid, item); });
        LoadReports(Reports, Sources);
        for (int tick = 0; tick < 180; ++tick) TimerService->RunPass();
        ASSERT_EQ(errors.size(), 3u);  // one per minute
        for (auto& e : errors) {
            EXPECT_NE(e.find("Unexpected exception in event handler in TTimerEntry: Cannot create file"),
                      std::string::npos)
                << e;
        }
        EXPECT_EQ(DueOf(id), "2000-01-01 00:00:00");  // still due

        std::filesystem::create_directory(folder);
        for (int tick = 0; tick < 60; ++tick) TimerService->RunPass();
        EXPECT_EQ(errors.size(), 3u);
        EXPECT_TRUE(std::filesystem::exists(ExpandDatePlaceholders(target.string(), Now())));
        EXPECT_NE(DueOf(id), "2000-01-01 00:00:00");
    }
    EXPECT_EQ(TimerService->EntryCount(), 0);  // the list removed its entry
    TimerService.reset();
}

TEST_F(CoreSchedulesTest, MailSchedulesInSameMinuteGetTheirOwnPrivateFiles) {
    auto tmp = DB.Dir() / "tmp";
    std::filesystem::create_directory(tmp);
    TScopedEnv env("TMPDIR", tmp.string());
    AddSchedule("", ttEMail, "a@example.com", "2000-01-01 00:00:00");
    AddSchedule("Second", ttEMail, "b@example.com", "2000-01-01 00:00:00", rfHTML);
    Load();
    Schedules.NowFunc = [] { return Now(); };
    Schedules.CheckDue();
    ASSERT_EQ(Mails.size(), 2u);
    EXPECT_EQ(Mails[0].Subject, "Quorvel");  // the unnamed schedule
    EXPECT_EQ(Mails[0].Recipients, "a@example.com");
    EXPECT_EQ(Mails[1].Subject, "Second");
    EXPECT_EQ(SplitBodyLines(Mails[0].Body),
              (std::vector<std::string>{"Usage", "Grouped by users", "This month"}));
    ASSERT_EQ(Mails[0].Attachments.size(), 1u);
    ASSERT_EQ(Mails[1].Attachments.size(), 1u);
    EXPECT_NE(Mails[0].Attachments[0], Mails[1].Attachments[0]);
    std::regex name(std::regex_replace(tmp.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                    "/[0-9A-F]{4}\\.(CSV|HTML)");
    for (auto& m : Mails) {
        const std::string& path = m.Attachments[0];
        EXPECT_TRUE(std::regex_match(path, name)) << path;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NE(ReadFile(path).find("bob"), std::string::npos);
    }
    EXPECT_NE(Mails[1].Attachments[0].find(".HTML"), std::string::npos);
}

TEST_F(CoreSchedulesTest, DeletedReportFailsTheRunAndKeepsScheduleDue) {
    int64_t id = AddSchedule("Orphan", ttFile, (DB.Dir() / "o.csv").string(), "2000-01-01 00:00:00");
    Load();
    TTestDatabase::Exec("DELETE FROM REPORT WHERE ID = " + std::to_string(ReportID));
    LoadReports(Reports, Sources);  // the report list no longer has it; the schedule list is not reloaded yet
    std::string expected = "Report ID = " + std::to_string(ReportID) + " was not found";
    for (int pass = 0; pass < 2; ++pass) {
        try {
            Schedules.CheckDue();
            FAIL() << "no error";
        } catch (const EWarningError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    EXPECT_EQ(Schedules[0].Due(), EncodeDate(2000, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(DB.Dir() / "o.csv"));
    EXPECT_EQ(DueOf(id), "<no row>");  // the database cascaded the deletion
    LoadSchedules(Schedules, nullptr);
    EXPECT_EQ(Schedules.Count(), 0);
}

TEST_F(CoreSchedulesTest, RunOnRequestLeavesDueAlone) {
    auto file = DB.Dir() / "now.html";
    int64_t id = AddSchedule("Now", ttFile, file.string(), "2099-01-01 00:00:00", rfHTML);
    Load();
    Schedules.RunSchedule(static_cast<int32_t>(id));
    EXPECT_NE(ReadFile(file).find("<html>"), std::string::npos);
    EXPECT_EQ(Schedules[0].Due(), EncodeDate(2099, 1, 1));
    EXPECT_EQ(DueOf(id), "2099-01-01 00:00:00");
    // the grouped query asks for the report's row count (Top 10) over this month
    ASSERT_FALSE(Queries.empty());
    EXPECT_EQ(Queries.back().Rows, 10);
    EXPECT_EQ(Queries.back().PrinterID, 3);
    try {
        Schedules.RunSchedule(99);
        FAIL() << "no error";
    } catch (const EWarningError& e) {
        EXPECT_STREQ(e.what(), "Schedule ID = 99 was not found");
    }
}

TEST_F(CoreSchedulesTest, MailedReportReachesSmtpServerAndFileIsDeleted) {
    TSmtpTestServer server("plain");
    auto tmp = DB.Dir() / "tmp";
    std::filesystem::create_directory(tmp);
    TScopedEnv env("TMPDIR", tmp.string());
    TCoreMailer mailer;
    TSmtpParams params;
    params.SmtpServer = "127.0.0.1:" + std::to_string(server.Port());
    params.SmtpFromAddr = "quorvel@example.com";
    mailer.SetSettingsProvider([params] { return params; });
    mailer.SetLogSink([](TLogMessageType, const std::string&) {});
    AddSchedule("Monthly usage", ttEMail, "boss@example.com", "2000-01-01 00:00:00");
    Load();
    Schedules[0].OnQueueMail = [&mailer](const std::string& r, const std::string& s,
                                         const std::vector<std::string>& a,
                                         const std::string& b) { mailer.QueueMessage(r, s, a, b); };
    Schedules.RunSchedule(Schedules[0].ItemID());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 1);
    mailer.Tick();
    auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("Subject: Monthly usage"), std::string::npos);
    EXPECT_NE(mails[0].find(".CSV\""), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 0);  // attachment deleted
}

TEST_F(CoreSchedulesTest, ServiceSourcesReadTheJobTable) {
    TTestDatabase::Exec(
        "INSERT INTO JOB (PRINTER_ID, JOB_ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, "
        "PAGE_COPIES) "
        "VALUES (3, 1, 'carol', 'WS-07', 'Minutes.docx', 3, 2)");
    // one table over all printers: the detailed rows come from the history query
    int64_t detailed = TTestDatabase::Insert(
        "INSERT INTO REPORT (NAME, TYPE, PERIOD, UNGROUPED) VALUES ('All jobs', 0, 0, 1)");
    auto file = DB.Dir() / "jobs.csv";
    int64_t id = AddSchedule("Jobs", ttFile, file.string(), "2099-01-01 00:00:00", rfCSV, detailed);
    TCorePrinterList printers;  // no printer is monitored
    TReportDataSources service = ServiceReportSources(printers);
    LoadReports(Reports, service);
    LoadSchedules(Schedules,
                  [&](int32_t rid, TCoreReportItem& item) { FindReport(Reports, service, rid, item); });
    Schedules.RunSchedule(static_cast<int32_t>(id));
    std::string csv = ReadFile(file);
    EXPECT_NE(csv.find("carol"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Minutes.docx"), std::string::npos) << csv;

    TBasePrinterList listed;
    service.GetPrinters(listed);
    EXPECT_EQ(listed.Count(), 0);
}
