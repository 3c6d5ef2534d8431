// The site-wide usage series: three services ship their jobs to one central
// store with the real shipper; for every period and split the site's series
// is the sum of the servers' local series (printers named "server/printer",
// users and computers by name across servers), ranked again over the site.
// Then what the site's series refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CentralConnection.h"
#include "CentralSchema.h"
#include "CentralShipper.h"
#include "CentralTestSupport.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "Database.h"
#include "MonitoringTestSupport.h"
#include "ProgramSupport.h"
#include "RowWriters.h"
#include "SQLiteDB.h"
#include "SiteUsageSeries.h"
#include "TempFolder.h"
#include "UsageSeries.h"

using namespace centraltest;

namespace {

struct TPointSums {
    uint64_t Jobs = 0, Pages = 0, Sheets = 0, Saved = 0, Color = 0, Mono = 0, Duplex = 0;
    TCurrency Cost;
    void Add(const TUsagePointRecord& Point) {
        Jobs += Point.Jobs;
        Pages += Point.Pages;
        Sheets += Point.Sheets;
        Saved += Point.SavedSheets;
        Color += Point.ColorPages;
        Mono += Point.MonoPages;
        Duplex += Point.DuplexJobs;
        Cost += Point.Cost;
    }
    void Add(const TPointSums& Other) {
        Jobs += Other.Jobs;
        Pages += Other.Pages;
        Sheets += Other.Sheets;
        Saved += Other.Saved;
        Color += Other.Color;
        Mono += Other.Mono;
        Duplex += Other.Duplex;
        Cost += Other.Cost;
    }
};

std::string PeriodKey(const TUsagePointRecord& Point, int32_t Period) {
    return Period <= spMonth ? DateToSQL(Point.Start) : "bucket " + std::to_string(Point.Bucket);
}

// A point as one comparable line.
std::string PointText(const std::string& Key, const std::string& Series, const TPointSums& Sums) {
    return Key + " [" + Series + "] " + std::to_string(Sums.Jobs) + " jobs " + std::to_string(Sums.Pages) +
           " pages " + std::to_string(Sums.Sheets) + " sheets " + std::to_string(Sums.Saved) + " saved " +
           std::to_string(Sums.Color) + " colour " + std::to_string(Sums.Mono) + " mono " +
           std::to_string(Sums.Duplex) + " duplex " + std::to_string(Sums.Cost.Raw()) + " cost";
}

std::vector<std::string> Texts(const std::vector<TUsagePointRecord>& Points, int32_t Period) {
    std::vector<std::string> Lines;
    for (const TUsagePointRecord& Point : Points) {
        TPointSums Sums;
        Sums.Add(Point);
        Lines.push_back(PointText(PeriodKey(Point, Period), Point.Series, Sums));
    }
    return Lines;
}

// One print server: its own database and its place in the central store.
struct TServer {
    std::string Name;
    std::string ID;
    std::unique_ptr<TServiceDatabase> DB;
};

class CentralSiteUsageSeries : public TCentralPgTest {
protected:
    // Jobs from a fixed pseudo-random sequence per server from 2024-01-20 to
    // 2024-03-14 at every hour: users and computers shared by the servers,
    // null names, unfinished jobs, jobs without copies, odd duplex pages,
    // null colour and duplex flags. Printers: two "Beta" on north (one
    // series), an "Alpha" on every server (three series).
    void AddServer(const std::string& Name, const std::string& ID, uint32_t Seed,
                   const std::vector<std::string>& Printers) {
        TServer& Server = Servers.emplace_back();
        Server.Name = Name;
        Server.ID = ID;
        Server.DB = std::make_unique<TServiceDatabase>(Folder.File(Name + ".db"));
        TSQLiteDBEx& DB = *Server.DB;
        TLockGuard<TSQLiteDBEx> Lock(DB);
        // The outbox fills only while the database names a central store.
        DB.ExecSQL("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('CentralStore', 'set')");
        for (const std::string& Printer : Printers) InsertPrinterRow(DB, Printer);
        DB.ExecSQL("UPDATE PRINTER SET BASE_COST = 0.05, COLOR_COST = 0.1, DUPLEX_COST = 0.01");
        DB.BeginTrans();
        uint32_t State = Seed;
        auto Next = [&State](uint32_t Below) {
            State = State * 1103515245u + 12345u;
            return (State >> 8) % Below;
        };
        const char* Users[] = {"ann", "bob", "cid", "dan", "eve", "fay", "Gus", "zoë", ""};
        const char* Flags[] = {"0", "1", "NULL"};
        for (int I = 0; I < 400; ++I) {
            const TDateTime Day = EncodeDate(2024, 1, 20) + Next(55);
            const uint32_t Hour = Next(24);
            const std::string Date = DateToSQL(Day) + (Hour < 10 ? " 0" : " ") + std::to_string(Hour) + ":" +
                                     std::to_string(10 + Next(50)) + ":00";
            const uint32_t UserIndex = Next(10);
            const std::string User = UserIndex == 9 ? "NULL" : std::string("'") + Users[UserIndex] + "'";
            const std::string Computer = Next(10) == 0 ? "NULL" : "'PC" + std::to_string(Next(6)) + "'";
            const uint32_t Pages = Next(12);  // 0: unfinished
            const std::string Copies = Next(15) == 0 ? "NULL" : std::to_string(1 + Next(3));
            DB.ExecSQL(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
                "JOB_COLOR, "
                "JOB_DUPLEX, JOB_ID, PRINTER_ID) VALUES (" +
                User + ", " + Computer + ", '" + Date + "', " + std::to_string(Pages) + ", " + Copies + ", " +
                Flags[Next(3)] + ", " + Flags[Next(3)] + ", " + std::to_string(I + 1) + ", " +
                std::to_string(1 + Next(static_cast<uint32_t>(Printers.size()))) + ")");
        }
        DB.ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");  // the cost trigger prices every row
        DB.CommitTrans();
    }

    // Every server's rows shipped by its own shipper, as a service does it.
    void ShipAll() {
        std::vector<std::unique_ptr<TCentralShipper>> Shippers;
        for (const TServer& Server : Servers)
            Shippers.push_back(std::make_unique<TCentralShipper>(Folder.File(Server.Name + ".db"),
                                                                 Options(Server.ID, Server.Name)));
        for (const TServer& Server : Servers) {
            const bool Shipped = montest::WaitUntil(
                [&] {
                    spine_test::TRawDB Raw(Folder.File(Server.Name + ".db"), true);
                    return Raw.Query("SELECT COUNT(*) FROM OUTBOX") == TRows{{"0"}};
                },
                std::chrono::seconds(60));
            ASSERT_TRUE(Shipped) << Server.Name;
        }
    }

    // The reference: each server's local series with every series named,
    // printers qualified by the server, summed per period and series; then
    // ranked over the site by pages (ties by name), the top N and "Others".
    std::vector<std::string> SumOfLocalSeries(const TUsageSeriesRequest& Request,
                                              const THistoryOptions& Options) {
        TUsageSeriesRequest Local = Request;
        Local.Top = MaxSeriesTop;
        Local.Split = ssNone;
        std::vector<std::string> Periods;
        for (const TUsagePointRecord& Point : SelectUsageSeries(*Servers[0].DB, Options, Local))
            Periods.push_back(PeriodKey(Point, Request.Period));
        Local.Split = Request.Split;

        std::map<std::pair<std::string, std::string>, TPointSums> Cells;
        std::map<std::string, uint64_t> Totals;
        for (const TServer& Server : Servers)
            for (const TUsagePointRecord& Point : SelectUsageSeries(*Server.DB, Options, Local)) {
                EXPECT_NE(Point.Series, OthersSeries) << "a local series ran past the top";
                const std::string Name =
                    Request.Split == ssPrinter ? Server.Name + "/" + Point.Series : Point.Series;
                Cells[{PeriodKey(Point, Request.Period), Name}].Add(Point);
                Totals[Name] += Point.Pages;
            }
        std::vector<std::string> Ranked;
        for (const auto& [Name, Pages] : Totals) Ranked.push_back(Name);
        std::stable_sort(Ranked.begin(), Ranked.end(),
                         [&](const std::string& A, const std::string& B) { return Totals[A] > Totals[B]; });
        const size_t Named =
            Request.Split == ssNone ? Ranked.size() : std::min<size_t>(Ranked.size(), Request.Top);

        std::vector<std::string> Lines;
        for (const std::string& Key : Periods) {
            TPointSums Others;
            for (size_t I = 0; I < Ranked.size(); ++I) {
                const TPointSums& Cell = Cells[{Key, Ranked[I]}];
                if (I < Named)
                    Lines.push_back(PointText(Key, Ranked[I], Cell));
                else
                    Others.Add(Cell);
            }
            if (Ranked.size() > Named) Lines.push_back(PointText(Key, OthersSeries, Others));
        }
        return Lines;
    }

    std::unique_ptr<TCentralConnection> Connect() {
        auto Connection = std::make_unique<TCentralConnection>(Options());
        EnsureCentralSchema(*Connection);
        return Connection;
    }

    TTempFolder Folder;
    std::vector<TServer> Servers;
};

const char* const EastID = "3c3c3c3c-3c3c-4c3c-8c3c-3c3c3c3c3c3c";

TUsageSeriesRequest SiteRequest(int32_t Period, int32_t Split, TDateTime From, TDateTime To,
                                int32_t Top = 3) {
    TUsageSeriesRequest Request;
    Request.Period = Period;
    Request.Split = Split;
    Request.Top = Top;
    Request.DateFrom = From;
    Request.DateTo = To;
    Request.Site = true;
    return Request;
}

}  // namespace

TEST_F(CentralSiteUsageSeries, EveryPeriodAndSplitIsTheSumOfTheServersSeries) {
    AddServer("north", TestServerID, 11, {"Alpha", "Beta", "Beta"});
    AddServer("south", OtherServerID, 22, {"Alpha", "Gamma"});
    AddServer("east", EastID, 33, {"Alpha"});
    ShipAll();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CentralValue("SELECT count(*) FROM job"), "1200");
    const auto Connection = Connect();

    // From a Wednesday to a Tuesday: the first week starts before the range
    // and jobs on both sides of the range are left out.
    const TDateTime From = EncodeDate(2024, 1, 24), To = EncodeDate(2024, 3, 5);
    const char* PeriodNames[] = {"day", "week", "month", "hour of day", "day of week"};
    const char* SplitNames[] = {"none", "printer", "user", "computer"};
    for (int32_t Period = spDay; Period <= spDayOfWeek; ++Period)
        for (int32_t Split = ssNone; Split <= ssComputer; ++Split)
            for (const bool Unfinished : {false, true}) {
                SCOPED_TRACE(std::string(PeriodNames[Period]) + " split by " + SplitNames[Split] +
                             (Unfinished ? ", unfinished jobs shown" : ""));
                const THistoryOptions Options{Unfinished, false};
                const TUsageSeriesRequest Request = SiteRequest(Period, Split, From, To);
                const std::vector<std::string> Expected = SumOfLocalSeries(Request, Options);
                ASSERT_FALSE(Expected.empty());
                EXPECT_EQ(Texts(SelectSiteUsageSeries(*Connection, Options, Request), Period), Expected);
                // Enough series that the ranking leaves some to "Others".
                if (Split != ssNone) {
                    EXPECT_NE(Expected.back().find("[Others]"), std::string::npos) << Expected.back();
                }
            }

    // Printers are told apart by server; the two "Beta" of north are one.
    std::vector<std::string> Names;
    for (const TUsagePointRecord& Point :
         SelectSiteUsageSeries(*Connection, {}, SiteRequest(spMonth, ssPrinter, From, To, MaxSeriesTop)))
        if (std::find(Names.begin(), Names.end(), Point.Series) == Names.end()) Names.push_back(Point.Series);
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"east/Alpha", "north/Alpha", "north/Beta", "south/Alpha",
                                               "south/Gamma"}));
}

TEST_F(CentralSiteUsageSeries, ARangeWithoutJobsHasZerosForEveryPeriod) {
    AddServer("north", TestServerID, 11, {"Alpha"});
    ShipAll();
    if (HasFatalFailure()) return;
    const auto Connection = Connect();
    const TDateTime From = EncodeDate(2025, 2, 1), To = EncodeDate(2025, 4, 30);
    const std::vector<TUsagePointRecord> Months =
        SelectSiteUsageSeries(*Connection, {}, SiteRequest(spMonth, ssNone, From, To));
    EXPECT_EQ(Texts(Months, spMonth), (std::vector<std::string>{
                                          PointText("2025-02-01", "", {}),
                                          PointText("2025-03-01", "", {}),
                                          PointText("2025-04-01", "", {}),
                                      }));
    // Split, there is no series at all, as locally.
    EXPECT_TRUE(SelectSiteUsageSeries(*Connection, {}, SiteRequest(spMonth, ssUser, From, To)).empty());
}

TEST_F(CentralSiteUsageSeries, RequestsItCannotAnswerAreRefusedInPlainWords) {
    const auto Connection = Connect();
    // Six users over a thousand days: by user, more points than a reply may carry.
    Pg->Psql(std::string("INSERT INTO server (server_id, name) VALUES ('") + TestServerID +
             "', 'north');\n"
             "INSERT INTO job (server_id, local_id, user_name, document_date, page_count, page_copies) "
             "SELECT '" +
             TestServerID +
             "', n, 'user' || (n % 6), timestamp '2024-01-01 10:00' + n * interval '1 day', 1, 1 "
             "FROM generate_series(0, 999) AS n;");
    const TDateTime From = EncodeDate(2024, 1, 1), To = EncodeDate(2026, 9, 26);

    TUsageSeriesRequest OnePrinter = SiteRequest(spMonth, ssNone, From, To);
    OnePrinter.PrinterID = 2;
    TUsageSeriesRequest BadSplit = SiteRequest(spMonth, 9, From, To);
    const struct {
        const char* Name;
        TUsageSeriesRequest Request;
        const char* Message;
    } Cases[] = {
        {"a printer of one server", OnePrinter,
         "The site's usage series covers every printer, not printer 2: a printer's ID is its own server's "
         "(split the series by printer to see each one)"},
        {"an unknown split", BadSplit,
         "Unknown series split 9: 0 (none), 1 (printer), 2 (user) or 3 (computer)"},
        {"too many periods", SiteRequest(spDay, ssNone, EncodeDate(2000, 1, 1), EncodeDate(2020, 1, 1)),
         "The series would have 7306 points; at most 5000 can be sent: choose a shorter range or a longer "
         "period"},
        {"too many series times periods", SiteRequest(spDay, ssUser, From, To, 5),
         "The series would have 6000 points; at most 5000 can be sent: choose a shorter range, a longer "
         "period or fewer series"},
    };
    for (const auto& Case : Cases) {
        try {
            SelectSiteUsageSeries(*Connection, {}, Case.Request);
            ADD_FAILURE() << Case.Name << ": accepted";
        } catch (const EWarningError& E) {
            EXPECT_STREQ(E.what(), Case.Message) << Case.Name;
        }
    }
    // Five series fit: the same range is answered.
    EXPECT_EQ(SelectSiteUsageSeries(*Connection, {}, SiteRequest(spDay, ssUser, From, To, 4)).size(), 5000u);

    // The central store away: its own error, with the reason.
    Pg->Stop();
    EXPECT_THROW(SelectSiteUsageSeries(*Connection, {}, SiteRequest(spMonth, ssNone, From, To)),
                 ECentralError);
}
