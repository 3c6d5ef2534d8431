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

// One recorded OnQueueMail call. Load fills it as {R, S, B, A}, matching this field order rather
// than the callback's parameter order.
struct TMail {
    std::string Recipients, Subject, Body;
    std::vector<std::string> Attachments;
};

// Sets an environment variable for the scope and restores it.
class TScopedEnv {
public:
    // Remembers whether the variable was set and its old value, so the destructor can either
    // restore it or unset it. An empty Value is set, not unset; the TMPDIR test relies on this.
    TScopedEnv(const char* Name, const std::string& Value) : FName(Name) {
        if (const char* Old = std::getenv(Name)) FOld = Old, FHadOld = true;
        setenv(Name, Value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (FHadOld)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    // The caller's pointer is kept, not a copy; every use here passes a string literal.
    const char* FName;
    std::string FOld;
    bool FHadOld = false;
};

// A database with one report ("Usage", grouped by users) and data sources
// that answer from memory: one printer with one job.
class SchedulesTest : public ::testing::Test {
protected:
    // Data sources answer from memory. The only printer is ID 3 "Laser", and each history or
    // grouped-usage query returns one row for "bob". Every query's printer, row count and date
    // range is recorded in Queries, so tests can check what was asked.
    void SetUp() override {
        Sources.GetPrinters = [](TBasePrinterList& List) {
            List.Add(std::make_unique<TBasePrinter>(TPrinterInfo{3, "Laser", {}}));
        };
        Sources.GetHistory = [this](int32_t PrinterID, int32_t Rows, TBaseHistoryList& List, TDateTime From,
                                    TDateTime To) {
            Queries.push_back({PrinterID, Rows, From, To});
            auto& Item = List.AddNew();
            Item.SetUserName("bob");
            Item.SetPageCount(2);
            Item.SetCopies(1);
        };
        Sources.GetGroupedUsage = [this](int32_t PrinterID, int32_t Rows, TGroupedUsageItemList& List,
                                         TSortType, TReportType, TDateTime From, TDateTime To) {
            Queries.push_back({PrinterID, Rows, From, To});
            auto& Item = List.AddNew();
            Item.SetGroupField("bob");
            Item.SetJobs(1);
            Item.SetPages(2);
        };
        // The size format provider is global; TearDown clears it so it does not outlive this
        // fixture.
        ViewSizeFormatProvider = [] { return sfSizeMm; };
        // Later tests read this row back as "Usage", grouped by users, for this month, for the
        // first ten rows, sorted by pages.
        ReportID = TTestDatabase::Insert(
            "INSERT INTO REPORT (NAME, TYPE, PERIOD, PRINTER_ID, ROWS, SORT) VALUES ('Usage', 1, 4, NULL, 1, "
            "2)");
    }
    void TearDown() override { ViewSizeFormatProvider = nullptr; }

    // Report 0 stands for the fixture's report. FREQUENCY and OFFSET are always 0 here, and the
    // due date is stored as the given text.
    int64_t AddSchedule(const std::string& Name, TScheduleTargetType Type, const std::string& Target,
                        const std::string& Due, TReportFormat Format = rfCSV, int64_t Report = 0) {
        return TTestDatabase::Insert(
            "INSERT INTO SCHEDULE (NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID, OFFSET) VALUES ('" +
            Name + "', 0, " + std::to_string(Type) + ", " + std::to_string(Format) + ", '" + Target + "', '" +
            Due + "', " + std::to_string(Report ? Report : ReportID) + ", 0)");
    }
    // The report lookup lambda reads Reports when a schedule runs, not when it is loaded, so
    // reloading Reports later changes what a run finds. Each schedule's OnQueueMail is then
    // pointed at Mails.
    void Load() {
        LoadReports(Reports, Sources);
        LoadSchedules(Schedules, [this](int32_t Id, TServiceReportItem& Item) {
            FindReport(Reports, Sources, Id, Item);
        });
        for (int I = 0; I < Schedules.Count(); ++I)
            Schedules[I].OnQueueMail = [this](const std::string& R, const std::string& S,
                                              const std::vector<std::string>& A, const std::string& B) {
                Mails.push_back({R, S, B, A});
            };
    }
    // Reads the stored DUE text directly, which shows whether a run moved the due date in the
    // database and not just in memory.
    std::string DueOf(int64_t Id) {
        return TTestDatabase::Scalar("SELECT DUE FROM SCHEDULE WHERE ID = " + std::to_string(Id));
    }

    struct TQuery {
        int32_t PrinterID, Rows;
        TDateTime From, To;
    };
    TTestDatabase DB;
    TReportDataSources Sources;
    TServiceReportItemList Reports;
    // Built with false, unlike the default-constructed list in the timer test that registers with
    // the timer. The tests here drive this list through CheckDue and RunSchedule themselves.
    TServiceScheduleItemList Schedules{false};
    std::vector<TMail> Mails;
    std::vector<TQuery> Queries;
    int64_t ReportID = 0;
};

}  // namespace

// Placeholder names match in any case. y and yy give the two-digit year and yyyy the full year. m,
// mm, mmm and mmmm give the month number, padded number, short name and full name; d to dddd do
// the same for the day and weekday. Unknown words and stray % signs stay as they are. LC_ALL=C
// fixes the names to English.
TEST(ScheduleTargetTest, DatePlaceholdersInAnyCase) {
    TScopedEnv LcAll("LC_ALL", "C");
    TDateTime Sunday = EncodeDate(2024, 1, 7) + EncodeTime(13, 45, 0);
    struct Case {
        std::string Target, Expected;
    } Cases[] = {
        {"/r/usage-%yyyy%-%mm%.html", "/r/usage-2024-01.html"},
        {"%YYYY%|%yyyy%|%Yyyy%", "2024|2024|2024"},
        {"%y%%yy%", "2424"},
        {"%m%.%mm%.%mmm%.%mmmm%", "1.01.Jan.January"},
        {"%d%.%dd%.%ddd%.%dddd%", "7.07.Sun.Sunday"},
        {"%DDDD% %MMMM%", "Sunday January"},
        {"%hh%:%nn% %x% %% 100%", "%hh%:%nn% %x% %% 100%"},  // other words stay
        {"plain.csv", "plain.csv"},
    };
    for (auto& C : Cases) EXPECT_EQ(ExpandDatePlaceholders(C.Target, Sunday), C.Expected) << C.Target;
    // Numbers that already have two digits stay whole: the 25th of December gives "25/12" from the
    // short forms.
    EXPECT_EQ(ExpandDatePlaceholders("%d%/%m%", EncodeDate(2024, 12, 25)), "25/12");
}

// TMPDIR is used with a slash appended; when it is empty the folder falls back to "/tmp/".
TEST(ScheduleTargetTest, MailTempFolderFollowsTmpdir) {
    {
        TScopedEnv Tmp("TMPDIR", "/var/tmp/q");
        EXPECT_EQ(MailTempFolder(), "/var/tmp/q/");
    }
    TScopedEnv Tmp("TMPDIR", "");
    EXPECT_EQ(MailTempFolder(), "/tmp/");
}

// Custom comes first in the list although it was inserted after Usage. Its NULL-free columns map
// as ROWS 5 to rlFiveHundred and SORT 3 to stCost, and Usage's NULL printer maps to AllPrinters.
TEST_F(SchedulesTest, LoadsDefinitionsAndFindsReportCopies) {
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

    // FindReport fills a copy. A custom period keeps its stored range, while the monthly report
    // gets a range computed at lookup time, from the 1st of this month to today.
    TServiceReportItem Copy;
    FindReport(Reports, Sources, Reports[0].ItemID(), Copy);
    EXPECT_EQ(Copy.ItemName(), "Custom");
    EXPECT_EQ(Copy.SortType(), stCost);
    EXPECT_EQ(Copy.CustomDateTo(), EncodeDate(2024, 2, 10));  // a custom period keeps its range
    TServiceReportItem Monthly;
    FindReport(Reports, Sources, static_cast<int32_t>(ReportID), Monthly);
    EXPECT_EQ(Monthly.CustomDateTo(), Today());  // this month: up to today
    EXPECT_EQ(DecodeDateTime(Monthly.CustomDateFrom()).Day, 1);
    try {
        FindReport(Reports, Sources, 999, Copy);
        FAIL() << "no error";
    } catch (const EWarningError& E) {
        EXPECT_STREQ(E.what(), "Report ID = 999 was not found");
    }
}

// ComputeNextDue on 15 May yields 16 May 00:00. The schedule is not due at 10:01 on the 15th. At
// 00:00:40 on the 16th it runs and moves to 17 May, in memory and in the database. At 23:59 on the
// 16th it is idle, and at 00:00:30 on the 17th it runs again and moves to the 18th.
TEST_F(SchedulesTest, DailyScheduleRunsAfterMidnightThenNextMidnight) {
    auto File = DB.Dir() / "daily.csv";
    TDateTime Today = EncodeDate(2024, 5, 15);
    TCommonScheduleItem Created;
    Created.ComputeNextDue(Today);  // created at 10:00 on 15 May
    int64_t Id = AddSchedule("Daily", ttFile, File.string(), DateTimeToISOText(Created.Due()));
    Load();

    TDateTime Now = Today + EncodeTime(10, 1, 0);
    // The lambda captures Now by reference, so each later assignment to Now moves the list's
    // clock.
    Schedules.NowFunc = [&] { return Now; };
    Schedules.CheckDue();
    EXPECT_FALSE(std::filesystem::exists(File));

    Now = Today + 1 + EncodeTime(0, 0, 40);  // the first pass after midnight
    Schedules.CheckDue();
    ASSERT_TRUE(std::filesystem::exists(File));
    EXPECT_NE(ReadFile(File).find("bob"), std::string::npos);
    EXPECT_EQ(Schedules[0].Due(), Today + 2);
    EXPECT_EQ(DueOf(Id), "2024-05-17 00:00:00");

    std::filesystem::remove(File);
    Now = Today + 1 + EncodeTime(23, 59, 0);
    Schedules.CheckDue();
    EXPECT_FALSE(std::filesystem::exists(File));
    Now = Today + 2 + EncodeTime(0, 0, 30);
    Schedules.CheckDue();
    EXPECT_TRUE(std::filesystem::exists(File));
    EXPECT_EQ(DueOf(Id), "2024-05-18 00:00:00");
}

// Without placeholders every run writes the same path, and the second run replaces the first file
// with the same content.
TEST_F(SchedulesTest, FileTargetWithoutPlaceholdersIsOverwritten) {
    auto File = DB.Dir() / "same.csv";
    AddSchedule("Same", ttFile, File.string(), "2000-01-01 00:00:00");
    Load();
    Schedules[0].Run();
    std::string First = ReadFile(File);
    Schedules[0].Run();
    EXPECT_EQ(ReadFile(File), First);
    EXPECT_FALSE(First.empty());
}

// A target folder that does not exist makes the run throw. The timer reports the exception through
// its error sink, and the schedule stays due. The timer retries every 60 passes, so 180 passes
// give 3 errors. Once the folder exists, the next 60 passes write the file and move the due date.
TEST_F(SchedulesTest, MissingTargetFolderIsRetriedEveryMinute) {
    auto Folder = DB.Dir() / "missing";
    auto Target = Folder / "usage-%yyyy%.csv";
    int64_t Id = AddSchedule("To folder", ttFile, Target.string(), "2000-01-01 00:00:00");
    std::vector<std::string> Errors;
    // The global timer is replaced by one driven pass by pass with RunPass.
    TimerService = std::make_unique<TTimerService>(std::chrono::milliseconds(1), false);
    TimerService->SetErrorSink([&](const std::string& Message) { Errors.push_back(Message); });
    {
        TServiceScheduleItemList Timed;  // registers with the timer: every 60 ticks
        LoadSchedules(Timed, [this](int32_t Rid, TServiceReportItem& Item) {
            FindReport(Reports, Sources, Rid, Item);
        });
        // Loading reports after the schedules is enough, because the lookup lambda reads Reports
        // only when a run happens.
        LoadReports(Reports, Sources);
        for (int Tick = 0; Tick < 180; ++Tick) TimerService->RunPass();
        ASSERT_EQ(Errors.size(), 3u);  // one per minute
        for (auto& E : Errors) {
            EXPECT_NE(E.find("Unexpected exception in event handler in TTimerEntry: Cannot create file"),
                      std::string::npos)
                << E;
        }
        EXPECT_EQ(DueOf(Id), "2000-01-01 00:00:00");  // still due

        std::filesystem::create_directory(Folder);
        for (int Tick = 0; Tick < 60; ++Tick) TimerService->RunPass();
        EXPECT_EQ(Errors.size(), 3u);
        EXPECT_TRUE(std::filesystem::exists(ExpandDatePlaceholders(Target.string(), Now())));
        EXPECT_NE(DueOf(Id), "2000-01-01 00:00:00");
    }
    // Destroying the list removed its timer entry. The global is reset so later tests do not
    // inherit it.
    EXPECT_EQ(TimerService->EntryCount(), 0);  // the list removed its entry
    TimerService.reset();
}

// Two mail schedules due in the same minute each get a separate attachment file in TMPDIR. Each
// name is four hex digits with the format's extension, and each file has mode 0600. The unnamed
// schedule gets the subject "Quorvel". The body lists the report name, the grouping and the
// period.
TEST_F(SchedulesTest, MailSchedulesInSameMinuteGetTheirOwnPrivateFiles) {
    auto Tmp = DB.Dir() / "tmp";
    std::filesystem::create_directory(Tmp);
    TScopedEnv Env("TMPDIR", Tmp.string());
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
    // The temp path is regex-escaped so that dots and similar characters in it match literally
    // before the file-name pattern.
    std::regex Name(std::regex_replace(Tmp.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                    "/[0-9A-F]{4}\\.(CSV|HTML)");
    for (auto& M : Mails) {
        const std::string& Path = M.Attachments[0];
        EXPECT_TRUE(std::regex_match(Path, Name)) << Path;
        struct stat St {};
        ASSERT_EQ(stat(Path.c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u);
        EXPECT_NE(ReadFile(Path).find("bob"), std::string::npos);
    }
    EXPECT_NE(Mails[1].Attachments[0].find(".HTML"), std::string::npos);
}

// After the report is deleted, the stale schedule list still holds the schedule. Each CheckDue
// throws the lookup's EWarningError and leaves the due date and the target file untouched; two
// passes show it stays due. The database cascade removed the schedule row, so reloading yields no
// schedules.
TEST_F(SchedulesTest, DeletedReportFailsTheRunAndKeepsScheduleDue) {
    int64_t Id = AddSchedule("Orphan", ttFile, (DB.Dir() / "o.csv").string(), "2000-01-01 00:00:00");
    Load();
    TTestDatabase::Exec("DELETE FROM REPORT WHERE ID = " + std::to_string(ReportID));
    LoadReports(Reports, Sources);  // the report list no longer has it; the schedule list is not reloaded yet
    std::string Expected = "Report ID = " + std::to_string(ReportID) + " was not found";
    for (int Pass = 0; Pass < 2; ++Pass) {
        try {
            Schedules.CheckDue();
            FAIL() << "no error";
        } catch (const EWarningError& E) {
            EXPECT_EQ(E.what(), Expected);
        }
    }
    EXPECT_EQ(Schedules[0].Due(), EncodeDate(2000, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(DB.Dir() / "o.csv"));
    EXPECT_EQ(DueOf(Id), "<no row>");  // the database cascaded the deletion
    // A null lookup is enough here because the reloaded list is empty and nothing runs.
    LoadSchedules(Schedules, nullptr);
    EXPECT_EQ(Schedules.Count(), 0);
}

// Running by ID ignores the 2099 due date and leaves it unchanged in memory and in the database.
// The report's ROWS 1 becomes a 10-row query, and its all-printers setting queries the only listed
// printer, 3.
TEST_F(SchedulesTest, RunOnRequestLeavesDueAlone) {
    auto File = DB.Dir() / "now.html";
    int64_t Id = AddSchedule("Now", ttFile, File.string(), "2099-01-01 00:00:00", rfHTML);
    Load();
    Schedules.RunSchedule(static_cast<int32_t>(Id));
    EXPECT_NE(ReadFile(File).find("<html>"), std::string::npos);
    EXPECT_EQ(Schedules[0].Due(), EncodeDate(2099, 1, 1));
    EXPECT_EQ(DueOf(Id), "2099-01-01 00:00:00");
    // the grouped query asks for the report's row count (Top 10) over this month
    ASSERT_FALSE(Queries.empty());
    EXPECT_EQ(Queries.back().Rows, 10);
    EXPECT_EQ(Queries.back().PrinterID, 3);
    try {
        Schedules.RunSchedule(99);
        FAIL() << "no error";
    } catch (const EWarningError& E) {
        EXPECT_STREQ(E.what(), "Schedule ID = 99 was not found");
    }
}

// The mail path: a run leaves exactly one attachment in TMPDIR, one Tick delivers it to the
// server, and the mailer then deletes the file.
TEST_F(SchedulesTest, MailedReportReachesSmtpServerAndFileIsDeleted) {
    TSmtpTestServer Server("plain");
    auto Tmp = DB.Dir() / "tmp";
    std::filesystem::create_directory(Tmp);
    TScopedEnv Env("TMPDIR", Tmp.string());
    TMailer Mailer;
    TSmtpParams Params;
    Params.SmtpServer = "127.0.0.1:" + std::to_string(Server.Port());
    Params.SmtpFromAddr = "quorvel@example.com";
    Mailer.SetSettingsProvider([Params] { return Params; });
    Mailer.SetLogSink([](TLogMessageType, const std::string&) {});
    AddSchedule("Monthly usage", ttEMail, "boss@example.com", "2000-01-01 00:00:00");
    Load();
    Schedules[0].OnQueueMail = [&Mailer](const std::string& R, const std::string& S,
                                         const std::vector<std::string>& A,
                                         const std::string& B) { Mailer.QueueMessage(R, S, A, B); };
    Schedules.RunSchedule(Schedules[0].ItemID());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Tmp), {}), 1);
    Mailer.Tick();
    auto Mails = Server.Mails();
    ASSERT_EQ(Mails.size(), 1u);
    EXPECT_NE(Mails[0].find("Subject: Monthly usage"), std::string::npos);
    EXPECT_NE(Mails[0].find(".CSV\""), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Tmp), {}), 0);  // attachment deleted
}

// The service sources read the JOB table. A detailed report over all printers finds carol's job
// even though no printer is monitored and GetPrinters lists none.
TEST_F(SchedulesTest, ServiceSourcesReadTheJobTable) {
    TTestDatabase::Exec(
        "INSERT INTO JOB (PRINTER_ID, JOB_ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, PAGE_COUNT, "
        "PAGE_COPIES) "
        "VALUES (3, 1, 'carol', 'WS-07', 'Minutes.docx', 3, 2)");
    // one table over all printers: the detailed rows come from the history query
    int64_t Detailed = TTestDatabase::Insert(
        "INSERT INTO REPORT (NAME, TYPE, PERIOD, UNGROUPED) VALUES ('All jobs', 0, 0, 1)");
    auto File = DB.Dir() / "jobs.csv";
    int64_t Id = AddSchedule("Jobs", ttFile, File.string(), "2099-01-01 00:00:00", rfCSV, Detailed);
    TMonitoredPrinterList Printers;  // no printer is monitored
    TReportDataSources Service = ServiceReportSources(Printers);
    LoadReports(Reports, Service);
    LoadSchedules(Schedules,
                  [&](int32_t Rid, TServiceReportItem& Item) { FindReport(Reports, Service, Rid, Item); });
    Schedules.RunSchedule(static_cast<int32_t>(Id));
    std::string Csv = ReadFile(File);
    EXPECT_NE(Csv.find("carol"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("Minutes.docx"), std::string::npos) << Csv;

    TBasePrinterList Listed;
    Service.GetPrinters(Listed);
    EXPECT_EQ(Listed.Count(), 0);
}

// A site-wide report asks only the site's views, with its own dates, type,
// order and limit; the detailed one has a section per "server/printer".
// Without a central store (or with it away) the run fails, logs why and
// leaves the last file as it was: it never falls back to the local jobs.
TEST_F(SchedulesTest, SiteWideReportsUseOnlyTheSiteViews) {
    std::vector<TSiteRequest> SiteQueries;
    // Installs both site callbacks, which record every request. Without a store they return
    // nullopt. The history has North twice, so the detailed report must still show one north/Hall
    // section.
    auto SiteSources = [&](bool HasStore) {
        Sources.GetSiteHistory =
            [&, HasStore](const TSiteRequest& Request) -> std::optional<std::vector<TSiteHistoryRecord>> {
            SiteQueries.push_back(Request);
            if (!HasStore) return std::nullopt;
            TSiteHistoryRecord North;
            North.UserName = "ann";
            North.PageCount = 2;
            North.Copies = 1;
            North.ServerName = "north";
            North.PrinterName = "north/Hall";
            TSiteHistoryRecord South = North;
            South.UserName = "cid";
            South.ServerName = "south";
            South.PrinterName = "south/Hall";
            return std::vector{North, South, North};
        };
        Sources.GetSiteGroupedUsage =
            [&, HasStore](const TSiteRequest& Request) -> std::optional<std::vector<TUsageRecord>> {
            SiteQueries.push_back(Request);
            if (!HasStore) return std::nullopt;
            TUsageRecord Ann, Cid;
            Ann.GroupField = "ann";
            Ann.Pages = 7;
            Cid.GroupField = "cid";
            Cid.Pages = 1;
            return std::vector{Ann, Cid};
        };
    };
    const std::filesystem::path File = DB.Dir() / "site.csv";
    TTestDatabase::Exec("UPDATE REPORT SET SITE = 1 WHERE ID = " + std::to_string(ReportID));
    AddSchedule("Site", ttFile, File.string(), "2000-01-01 00:00:00");

    SiteSources(true);
    Load();
    EXPECT_TRUE(Reports[0].Site());
    Schedules.RunSchedule(Schedules[0].ItemID());
    std::string Csv = ReadFile(File);
    EXPECT_NE(Csv.find("Whole site"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("ann"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("cid"), std::string::npos) << Csv;
    EXPECT_EQ(Csv.find("bob"), std::string::npos) << Csv;
    // The local sources were never asked; only the site views supplied data.
    EXPECT_TRUE(Queries.empty());
    ASSERT_EQ(SiteQueries.size(), 1u);
    EXPECT_EQ(SiteQueries[0].Type, rtGroupUsers);
    EXPECT_EQ(SiteQueries[0].Sort, stPages);
    EXPECT_EQ(SiteQueries[0].Rows, 10);  // ROWS = 1: the first ten
    // The empty ServerID and AllPrinters together ask for the whole site.
    EXPECT_EQ(SiteQueries[0].ServerID, "");
    EXPECT_EQ(SiteQueries[0].PrinterID, AllPrinters);

    // Detailed: one section per printer of the site, in the order met.
    TTestDatabase::Exec("UPDATE REPORT SET TYPE = 0 WHERE ID = " + std::to_string(ReportID));
    Load();
    Schedules.RunSchedule(Schedules[0].ItemID());
    Csv = ReadFile(File);
    const size_t NorthAt = Csv.find("north/Hall"), SouthAt = Csv.find("south/Hall");
    ASSERT_NE(NorthAt, std::string::npos) << Csv;
    ASSERT_NE(SouthAt, std::string::npos) << Csv;
    EXPECT_LT(NorthAt, SouthAt);
    // north/Hall appears once although two records carry it: there is one section per printer, in
    // first-seen order.
    EXPECT_EQ(Csv.find("north/Hall", NorthAt + 1), std::string::npos) << Csv;
    // The detailed report asks for every row: -1.
    EXPECT_EQ(SiteQueries.back().Rows, -1);
    EXPECT_TRUE(Queries.empty());

    // No central store: a clear failure, the last file kept.
    const std::string Kept = ReadFile(File);
    // Detailed, grouped and type 3 reports all fail the same way without a store. The file from
    // the last successful run stays as it was.
    for (int Type : {0, 1, 3}) {
        SCOPED_TRACE(Type);
        TTestDatabase::Exec("UPDATE REPORT SET TYPE = " + std::to_string(Type) +
                            " WHERE ID = " + std::to_string(ReportID));
        SiteSources(false);
        Load();
        try {
            Schedules.RunSchedule(Schedules[0].ItemID());
            FAIL() << "no error";
        } catch (const EWarningError& E) {
            EXPECT_STREQ(E.what(), "The report Usage is site-wide but this service has no central store");
        }
        EXPECT_EQ(ReadFile(File), Kept);
    }
    // Sources without the site's views at all are refused the same way.
    Sources.GetSiteHistory = nullptr;
    Sources.GetSiteGroupedUsage = nullptr;
    Load();
    EXPECT_THROW(Schedules.RunSchedule(Schedules[0].ItemID()), EWarningError);
    EXPECT_TRUE(Queries.empty());
}
