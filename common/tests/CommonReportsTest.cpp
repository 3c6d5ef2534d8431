#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CommonReports.h"
#include "CommonTestSupport.h"

using commontest::Fixed;

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// Writes every call as one text line, so a test can compare the sequence.
class TRecordingWriter : public IReportWriter {
public:
    std::vector<std::string> Calls;
    void WriteHeader() override { Calls.push_back("WriteHeader"); }
    void WriteFooter() override { Calls.push_back("WriteFooter"); }
    void NewGroup(const std::string& caption) override { Calls.push_back("NewGroup " + caption); }
    void EndGroup() override { Calls.push_back("EndGroup"); }
    void AddHeadings(const std::vector<std::string>& strings) override {
        std::string line = "AddHeadings";
        for (const auto& s : strings) line += " |" + s;
        Calls.push_back(line);
    }
    void NewRow() override { Calls.push_back("NewRow"); }
    void AddString(const std::string& s) override { Calls.push_back("S " + s); }
    void AddDateTime(TDateTime d) override { Calls.push_back("D " + DateTimeToISOText(d)); }
    void AddInteger(int32_t i) override { Calls.push_back("I " + std::to_string(i)); }
    void AddCurrency(TCurrency c) override { Calls.push_back("C " + std::to_string(c.Raw())); }
    void EndRow() override { Calls.push_back("EndRow"); }
    void NewTotal() override { Calls.push_back("NewTotal"); }
    void EndTotal() override { Calls.push_back("EndTotal"); }
};

struct TJobSpec {
    const char* user;
    int pages, copies;
    bool color, duplex;
    int64_t cost;
};

struct TGroupSpec {
    const char* group;
    int jobs, color, duplex, pages;
    int64_t cost;
};

// A data source with fixed printers and rows, keyed by printer ID (-1 = all).
class TFakeReportItem : public TCommonReportItem {
public:
    std::vector<TPrinterInfo> Printers;
    std::map<int, std::vector<TJobSpec>> Jobs;
    std::map<int, std::vector<TGroupSpec>> Groups;
    std::vector<std::string> Queries;
    int FailOnPrinter = -100;

    void GetPrinterList(TBasePrinterList& list) override {
        for (const auto& p : Printers) list.AddNew<TBasePrinter>(p);
    }
    void QueryDetailed(const TBasePrinter& printer, IReportWriter& writer) override {
        Queries.push_back("detailed " + std::to_string(printer.PrinterID()) + " " + printer.PrinterName() +
                          " " + DateToISOText(CustomDateFrom()) + ".." + DateToISOText(CustomDateTo()));
        if (printer.PrinterID() == FailOnPrinter) throw ESQLiteException("disk I/O error");
        TBaseHistoryList list;
        for (const auto& j : Jobs[printer.PrinterID()]) {
            auto& job = list.AddNew();
            job.SetUserName(j.user);
            job.SetCompName("PC");
            job.SetDocumentTitle("doc");
            job.SetPageCount(j.pages);
            job.SetCopies(j.copies);
            job.SetColor(j.color);
            job.SetDuplex(j.duplex);
            job.SetCost(TCurrency::FromRaw(j.cost));
            job.SetPrintDate(At(2024, 5, 14, 9, 30));
            job.SetPageWidth(210);
            job.SetPageHeight(297);
        }
        WriteDetailedSection(printer, writer, list);
    }
    void QueryGrouped(const TBasePrinter& printer, IReportWriter& writer) override {
        Queries.push_back("grouped " + std::to_string(printer.PrinterID()) + " " + printer.PrinterName() +
                          " rows " + std::to_string(GetRowsCount()));
        if (printer.PrinterID() == FailOnPrinter) throw ESQLiteException("disk I/O error");
        TGroupedUsageItemList list;
        for (const auto& g : Groups[printer.PrinterID()]) {
            auto& item = list.AddNew();
            item.SetGroupField(g.group);
            item.SetJobs(g.jobs);
            item.SetColor(g.color);
            item.SetDuplex(g.duplex);
            item.SetPages(g.pages);
            item.SetCost(TCurrency::FromRaw(g.cost));
        }
        WriteGroupedSection(printer, writer, list);
    }
};

class CommonReports : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = GetFormatSettings();
        SetFormatSettings(Fixed());
        ViewSizeFormatProvider = [] { return sfSizeCm; };
        FItem.Printers = {{1, "Laser", {}}, {2, "Inkjet", {}}, {3, "Plotter", {}}};
    }
    void TearDown() override {
        SetFormatSettings(FSaved);
        ViewSizeFormatProvider = nullptr;
    }
    TFormatSettings FSaved;
    TFakeReportItem FItem;
    const TDateTime FToday = At(2024, 5, 15, 10, 30);  // a Wednesday
};

}  // namespace

TEST_F(CommonReports, DatesOfEachPeriod) {
    struct Case {
        TReportPeriod period;
        TDateTime today;
        TDateTime from, to;
    } cases[] = {
        {rpAllTime, At(2024, 5, 15, 10, 30), 0, At(2024, 5, 15)},
        {rpToday, At(2024, 5, 15, 10, 30), At(2024, 5, 15), At(2024, 5, 15)},
        {rpYesterday, At(2024, 3, 1, 0, 5), At(2024, 2, 29), At(2024, 2, 29)},
        {rpLast7Days, At(2024, 5, 15, 23, 59), At(2024, 5, 8), At(2024, 5, 15)},
        {rpThisMonth, At(2024, 5, 15, 10, 30), At(2024, 5, 1), At(2024, 5, 15)},
        {rpLastMonth, At(2024, 3, 15, 12), At(2024, 2, 1), At(2024, 2, 29, 23, 59, 59, 999)},
        {rpLastMonth, At(2023, 3, 15, 12), At(2023, 2, 1), At(2023, 2, 28, 23, 59, 59, 999)},
        {rpLastMonth, At(2025, 1, 1, 8), At(2024, 12, 1), At(2024, 12, 31, 23, 59, 59, 999)},
        {rpThisYear, At(2024, 5, 15, 10, 30), At(2024, 1, 1), At(2024, 5, 15)},
    };
    for (const auto& c : cases) {
        FItem.SetReportPeriod(c.period);
        FItem.UpdateDates(c.today);
        EXPECT_EQ(FItem.CustomDateFrom(), c.from)
            << FItem.ReportPeriodString() << " " << DateTimeToISOText(c.today);
        EXPECT_EQ(FItem.CustomDateTo(), c.to)
            << FItem.ReportPeriodString() << " " << DateTimeToISOText(c.today);
    }
    FItem.SetReportPeriod(rpCustom);
    FItem.SetCustomDateFrom(At(2020, 1, 2));
    FItem.SetCustomDateTo(At(2020, 3, 4));
    FItem.UpdateDates(FToday);
    EXPECT_EQ(FItem.CustomDateFrom(), At(2020, 1, 2));
    EXPECT_EQ(FItem.CustomDateTo(), At(2020, 3, 4));
}

TEST_F(CommonReports, ExecuteChoosesTablesByTypeGroupingAndPrinter) {
    struct Case {
        const char* name;
        TReportType type;
        bool notGrouped;
        int printerID;
        std::vector<std::string> queries;
    } cases[] = {
        {"per printer, all",
         rtDetailed,
         false,
         AllPrinters,
         {"detailed 1 Laser 2024-05-15..2024-05-15", "detailed 2 Inkjet 2024-05-15..2024-05-15",
          "detailed 3 Plotter 2024-05-15..2024-05-15"}},
        {"per printer, one", rtGroupUsers, false, 2, {"grouped 2 Inkjet rows 10"}},
        {"printer gone", rtDetailed, false, 9, {}},
        {"one table", rtDetailed, true, 2, {"detailed -1 All printers 2024-05-15..2024-05-15"}},
        {"one table grouped", rtGroupComputers, true, 2, {"grouped -1 All printers rows 10"}},
        {"by printers ignores printer", rtGroupPrinters, false, 2, {"grouped -1 All printers rows 10"}},
        {"by printers ignores grouping",
         rtGroupPrinters,
         true,
         AllPrinters,
         {"grouped -1 All printers rows 10"}},
    };
    for (const auto& c : cases) {
        FItem.Queries.clear();
        FItem.SetReportType(c.type);
        FItem.SetNotGrouped(c.notGrouped);
        FItem.SetPrinterID(c.printerID);
        FItem.SetReportPeriod(rpToday);
        FItem.SetRowsLimit(rlTen);
        std::ostringstream out;
        FItem.Execute(rfCSV, out, FToday);
        EXPECT_EQ(FItem.Queries, c.queries) << c.name;
    }
}

TEST_F(CommonReports, ReportForAPrinterNoLongerMonitoredHasNoTable) {
    FItem.SetPrinterID(9);
    std::ostringstream out;
    FItem.Execute(rfHTML, out, FToday);
    const std::string html = out.str();
    EXPECT_NE(html.find("<body>"), std::string::npos);
    EXPECT_EQ(html.find("<table"), std::string::npos);
    EXPECT_TRUE(html.ends_with("\r\n </body>\r\n</html>\r\n")) << html;
}

TEST_F(CommonReports, DetailedSectionRowsAndTotals) {
    FItem.Jobs[1] = {{"alice", 3, 2, true, true, 12345}, {"bob", 10, 1, false, false, 5000}};
    TRecordingWriter writer;
    TBasePrinter printer(TPrinterInfo{1, "Laser", {}});
    FItem.QueryDetailed(printer, writer);
    const std::vector<std::string> expected = {
        "NewGroup Laser",
        "AddHeadings |User |Computer |Document |Pages |Copies |Total |Cost |Type |Date |Size (cm)",
        "NewRow",
        "S alice",
        "S PC",
        "S doc",
        "I 3",
        "I 2",
        "I 6",
        "C 12345",
        "S CD",
        "D 2024-05-14 09:30:00",
        "S 21.00 x 29.70",
        "EndRow",
        "NewRow",
        "S bob",
        "S PC",
        "S doc",
        "I 10",
        "I 1",
        "I 10",
        "C 5000",
        "S ",
        "D 2024-05-14 09:30:00",
        "S 21.00 x 29.70",
        "EndRow",
        "NewTotal",
        "S Total",
        "S ",
        "S ",
        "S ",
        "S ",
        "I 16",
        "C 17345",
        "S C (6) D (6)",
        "S ",
        "S ",
        "EndTotal",
        "EndGroup"};
    EXPECT_EQ(writer.Calls, expected);
}

TEST_F(CommonReports, GroupedSectionCaptionCarriesTheRowLimit) {
    struct Case {
        TReportType type;
        TRowsLimit limit;
        const char* caption;
        const char* heading;
    } cases[] = {{rtGroupUsers, rlTen, "NewGroup Laser (Top 10)",
                  "AddHeadings |User Name |Jobs |Colour |Duplex |Pages |Cost"},
                 {rtGroupComputers, rlNoLimit, "NewGroup Laser",
                  "AddHeadings |Computer Name |Jobs |Colour |Duplex |Pages |Cost"},
                 {rtGroupPrinters, rlFiveHundred, "NewGroup Laser (Top 500)",
                  "AddHeadings |Printer Name |Jobs |Colour |Duplex |Pages |Cost"}};
    FItem.Groups[1] = {{"alice", 3, 1, 2, 30, 15000}, {"bob", 1, 0, 0, 2, 5}};
    for (const auto& c : cases) {
        FItem.SetReportType(c.type);
        FItem.SetRowsLimit(c.limit);
        TRecordingWriter writer;
        FItem.QueryGrouped(TBasePrinter(TPrinterInfo{1, "Laser", {}}), writer);
        const std::vector<std::string> expected = {
            c.caption,  c.heading, "NewRow", "S alice", "I 3", "I 1",  "I 2",     "I 30",     "C 15000",
            "EndRow",   "NewRow",  "S bob",  "I 1",     "I 0", "I 0",  "I 2",     "C 5",      "EndRow",
            "NewTotal", "S Total", "I 4",    "I 1",     "I 2", "I 32", "C 15005", "EndTotal", "EndGroup"};
        EXPECT_EQ(writer.Calls, expected) << c.caption;
    }
}

TEST_F(CommonReports, EmptySectionHasHeadingsAndAZeroTotal) {
    TRecordingWriter writer;
    FItem.SetReportType(rtGroupUsers);
    FItem.QueryGrouped(TBasePrinter(TPrinterInfo{3, "Plotter", {}}), writer);
    const std::vector<std::string> expected = {"NewGroup Plotter",
                                               "AddHeadings |User Name |Jobs |Colour |Duplex |Pages |Cost",
                                               "NewTotal",
                                               "S Total",
                                               "I 0",
                                               "I 0",
                                               "I 0",
                                               "I 0",
                                               "C 0",
                                               "EndTotal",
                                               "EndGroup"};
    EXPECT_EQ(writer.Calls, expected);
}

TEST_F(CommonReports, CsvReportOverAllPrinters) {
    TFormatSettings s = GetFormatSettings();
    s.ListSeparator = ";";
    s.DecimalSeparator = ",";
    s.ThousandSeparator = ".";
    SetFormatSettings(s);
    FItem.SetReportType(rtGroupUsers);
    FItem.SetNotGrouped(true);
    FItem.SetRowsLimit(rlNoLimit);
    FItem.Groups[AllPrinters] = {{"alice", 2, 1, 0, 7, 15000}, {"=HYPERLINK(\"x\")", 1, 0, 1, 1, 2500}};
    std::ostringstream out;
    FItem.Execute(rfCSV, out, FToday);
    EXPECT_EQ(out.str(),
              "All printers\r\n"
              "\"User Name\";\"Jobs\";\"Colour\";\"Duplex\";\"Pages\";\"Cost\";\r\n"
              "\"alice\";2;1;0;7;1,5;\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\";1;0;1;1;0,25;\r\n"
              "\"Total\";3;1;1;8;1,75;\r\n");
}

TEST_F(CommonReports, DataSourceFailurePropagatesAndTheHtmlIsClosed) {
    FItem.FailOnPrinter = 2;
    FItem.SetReportType(rtDetailed);
    std::ostringstream out;
    EXPECT_THROW(FItem.Execute(rfHTML, out, FToday), ESQLiteException);
    const std::string html = out.str();
    EXPECT_NE(html.find("Laser"), std::string::npos) << "the first printer's table was written";
    EXPECT_EQ(html.find("Plotter"), std::string::npos);
    EXPECT_TRUE(html.ends_with("\r\n </body>\r\n</html>\r\n")) << html;
}

TEST_F(CommonReports, UnknownFormatIsRefusedBeforeAnyOutput) {
    std::ostringstream out;
    EXPECT_THROW(FItem.Execute(static_cast<TReportFormat>(2), out, FToday), EWarningError);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(FItem.Queries.empty());
}

TEST(CommonReportsTexts, DisplayTextsAndRowLimits) {
    const char* periods[] = {"All time",  "Today",  "Yesterday", "Last 7 days", "This month", "Last month",
                             "This year", "Custom", ""};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ReportPeriodToString(static_cast<TReportPeriod>(i)), periods[i]);
    const char* types[] = {"Detailed", "Grouped by users", "Grouped by computers", "Grouped by printers", ""};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReportTypeToString(static_cast<TReportType>(i)), types[i]);
    struct Limit {
        TRowsLimit limit;
        int count;
        const char* text;
    } limits[] = {{rlNoLimit, -1, "All records"}, {rlTen, 10, "Top 10"},
                  {rlTwentyFive, 25, "Top 25"},   {rlFifty, 50, "Top 50"},
                  {rlOneHundred, 100, "Top 100"}, {rlFiveHundred, 500, "Top 500"}};
    for (const auto& l : limits) {
        EXPECT_EQ(RowsLimitToCount(l.limit), l.count);
        EXPECT_EQ(RowsLimitToString(l.limit), l.text);
    }
}

TEST_F(CommonReports, AssignDefinitionCopiesEveryField) {
    FItem.SetItemID(4);
    FItem.SetItemName("Monthly usage");
    FItem.SetPrinterID(2);
    FItem.SetReportPeriod(rpCustom);
    FItem.SetReportType(rtGroupComputers);
    FItem.SetCustomDateFrom(At(2024, 1, 1));
    FItem.SetCustomDateTo(At(2024, 1, 31));
    FItem.SetNotGrouped(true);
    FItem.SetSortType(stCost);
    FItem.SetRowsLimit(rlFifty);
    TFakeReportItem copy;
    copy.AssignDefinition(FItem);
    EXPECT_EQ(copy.ItemID(), 4);
    EXPECT_EQ(copy.ItemName(), "Monthly usage");
    EXPECT_EQ(copy.PrinterID(), 2);
    EXPECT_EQ(copy.ReportPeriod(), rpCustom);
    EXPECT_EQ(copy.ReportType(), rtGroupComputers);
    EXPECT_EQ(copy.CustomDateFrom(), At(2024, 1, 1));
    EXPECT_EQ(copy.CustomDateTo(), At(2024, 1, 31));
    EXPECT_TRUE(copy.NotGrouped());
    EXPECT_EQ(copy.SortType(), stCost);
    EXPECT_EQ(copy.RowsLimit(), rlFifty);
    EXPECT_EQ(copy.GetGroupFieldCaption(), "Computer Name");
}
