/*
 * Tests the common report item: the date range each report period gives, which data-source queries
 * Execute makes for each report type, grouping and printer, and the exact writer calls that the
 * detailed, grouped, quota and paper sections produce. TRecordingWriter turns each IReportWriter
 * call into one text line, so a test can compare a whole section's sequence at once.
 * TFakeReportItem overrides the query methods so that each one logs what it was asked for and
 * builds rows from per-printer maps. It then hands those rows to the base class's section writers.
 * The fixture installs Fixed() format settings and a cm size format for each test and restores
 * them in TearDown, so expected texts such as "21.00 x 29.70" rest on those settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommonReports.h"
#include "CommonTestSupport.h"

using commontest::Fixed;

namespace {

// Builds a TDateTime from its parts; the omitted parts default to zero, so At(2024, 5, 15) is
// midnight.
TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0, int Ms = 0) {
    return EncodeDateTime({Y, Mo, D, H, Mi, S, Ms});
}

// Writes every call as one text line, so a test can compare the sequence.
class TRecordingWriter : public IReportWriter {
public:
    std::vector<std::string> Calls;
    void WriteHeader() override { Calls.push_back("WriteHeader"); }
    void WriteFooter() override { Calls.push_back("WriteFooter"); }
    void NewGroup(const std::string& Caption) override { Calls.push_back("NewGroup " + Caption); }
    void EndGroup() override { Calls.push_back("EndGroup"); }
    void AddHeadings(const std::vector<std::string>& Strings) override {
        std::string Line = "AddHeadings";
        for (const auto& S : Strings) Line += " |" + S;
        Calls.push_back(Line);
    }
    void NewRow() override { Calls.push_back("NewRow"); }
    void AddString(const std::string& S) override { Calls.push_back("S " + S); }
    void AddDateTime(TDateTime D) override { Calls.push_back("D " + DateTimeToISOText(D)); }
    void AddInteger(int32_t I) override { Calls.push_back("I " + std::to_string(I)); }
    // Records the raw currency value, so "C 12345" matches TCurrency::FromRaw(12345) whatever the
    // display format is.
    void AddCurrency(TCurrency C) override { Calls.push_back("C " + std::to_string(C.Raw())); }
    void AddDecimal(double Value, int Decimals) override {
        Calls.push_back("N " + FormatNumberN(Value, Decimals));
    }
    void AddChart(const std::string& Svg, const std::string& Caption) override {
        // Keeps only the caption and whether the text begins with an XML declaration, so the
        // drawing itself never has to match.
        Calls.push_back("Chart " + Caption + (Svg.starts_with("<?xml") ? " (svg)" : " (not svg)"));
    }
    void EndRow() override { Calls.push_back("EndRow"); }
    void NewTotal() override { Calls.push_back("NewTotal"); }
    void EndTotal() override { Calls.push_back("EndTotal"); }
};

// One detailed job row; Cost is a raw TCurrency value.
struct TJobSpec {
    const char* User;
    int Pages, Copies;
    bool Color, Duplex;
    int64_t Cost;
};

// One grouped row: the group's name, its job, colour, duplex and page counts, and its raw cost.
struct TGroupSpec {
    const char* Group;
    int Jobs, Color, Duplex, Pages;
    int64_t Cost;
};

// A data source with fixed printers and rows, keyed by printer ID (-1 = all).
class TFakeReportItem : public TCommonReportItem {
public:
    std::vector<TPrinterInfo> Printers;
    // Keyed by printer ID. A one-table report reads the AllPrinters entry.
    std::map<int, std::vector<TJobSpec>> Jobs;
    std::map<int, std::vector<TGroupSpec>> Groups;
    std::vector<TQuotaStatusRecord> Status;
    TPaperUsage Paper;
    bool WithoutPaperSource = false;
    // A text line per query in call order, with the printer and the date range or row count, so a
    // test can check exactly what Execute asked for.
    std::vector<std::string> Queries;
    // -100 matches none of the printer IDs used here, so by default no query fails.
    int FailOnPrinter = -100;

    // Execute walks this list when it makes one section per printer.
    void GetPrinterList(TBasePrinterList& List) override {
        for (const auto& P : Printers) List.AddNew<TBasePrinter>(P);
    }
    void QueryDetailed(const TBasePrinter& Printer, IReportWriter& Writer) override {
        // The query is logged before the failure check, so a failing printer still shows in
        // Queries.
        Queries.push_back("detailed " + std::to_string(Printer.PrinterID()) + " " + Printer.PrinterName() +
                          " " + DateToISOText(CustomDateFrom()) + ".." + DateToISOText(CustomDateTo()));
        if (Printer.PrinterID() == FailOnPrinter) throw ESQLiteException("disk I/O error");
        TBaseHistoryList List;
        // operator[] adds an empty vector for a printer with no jobs, which gives a section with
        // no rows rather than an error.
        for (const auto& J : Jobs[Printer.PrinterID()]) {
            auto& Job = List.AddNew();
            Job.SetUserName(J.User);
            Job.SetCompName("PC");
            Job.SetDocumentTitle("doc");
            Job.SetPageCount(J.Pages);
            Job.SetCopies(J.Copies);
            Job.SetColor(J.Color);
            Job.SetDuplex(J.Duplex);
            Job.SetCost(TCurrency::FromRaw(J.Cost));
            // Every job gets the same date and a 210 x 297 page, which the cm size format shows as
            // "21.00 x 29.70".
            Job.SetPrintDate(At(2024, 5, 14, 9, 30));
            Job.SetPageWidth(210);
            Job.SetPageHeight(297);
        }
        WriteDetailedSection(Printer, Writer, List);
    }
    void QueryGrouped(const TBasePrinter& Printer, IReportWriter& Writer) override {
        // GetRowsCount reflects the row limit; rlTen logs "rows 10".
        Queries.push_back("grouped " + std::to_string(Printer.PrinterID()) + " " + Printer.PrinterName() +
                          " rows " + std::to_string(GetRowsCount()));
        if (Printer.PrinterID() == FailOnPrinter) throw ESQLiteException("disk I/O error");
        TGroupedUsageItemList List;
        for (const auto& G : Groups[Printer.PrinterID()]) {
            auto& Item = List.AddNew();
            Item.SetGroupField(G.Group);
            Item.SetJobs(G.Jobs);
            Item.SetColor(G.Color);
            Item.SetDuplex(G.Duplex);
            Item.SetPages(G.Pages);
            Item.SetCost(TCurrency::FromRaw(G.Cost));
        }
        WriteGroupedSection(Printer, Writer, List);
    }
    std::vector<TQuotaStatusRecord> QueryQuotaStatus() override {
        Queries.push_back("quota status");
        return Status;
    }
    TPaperUsage QueryPaperUsage() override {
        // With no paper source the base class's version runs instead; it logs nothing and, through
        // Execute, raises EWarningError.
        if (WithoutPaperSource) return TCommonReportItem::QueryPaperUsage();
        Queries.push_back("paper " + std::to_string(PrinterID()) + " " + DateToISOText(CustomDateFrom()) +
                          ".." + DateToISOText(CustomDateTo()));
        return Paper;
    }
};

TUsagePointRecord PaperLine(const char* Printer, uint32_t Jobs, uint32_t Pages, uint32_t Sheets,
                            uint32_t Duplex) {
    TUsagePointRecord Line;
    Line.Series = Printer;
    Line.Jobs = Jobs;
    Line.Pages = Pages;
    Line.Sheets = Sheets;
    // Sheets saved by duplex is pages minus sheets: 2000 pages on 1500 sheets saves 500.
    Line.SavedSheets = Pages - Sheets;
    Line.DuplexJobs = Duplex;
    return Line;
}

// A line of the quota status; Money values in whole cents.
TQuotaStatusRecord StatusLine(const char* User, int32_t QuotaID, const char* Scope, const char* Target,
                              int32_t PrinterID, const char* Period, bool Hard, int PageLimit, int PagesUsed,
                              int64_t MoneyLimit, int64_t MoneyUsed, bool HasAccount, int64_t Balance) {
    TQuotaStatusRecord Row;
    Row.User = User;
    Row.QuotaID = QuotaID;
    Row.Scope = Scope;
    Row.Target = Target;
    Row.PrinterID = PrinterID;
    Row.Period = Period;
    Row.Hard = Hard;
    // A negative limit means there is no limit. The flag is then false and the limit and
    // pages-left values stay at 0.
    Row.HasPageLimit = PageLimit >= 0;
    Row.PageLimit = std::max(PageLimit, 0);
    Row.PagesUsed = PagesUsed;
    // Pages left can go negative: dave's limit of 20 with 26 used gives -6.
    Row.PagesLeft = Row.HasPageLimit ? PageLimit - PagesUsed : 0;
    Row.HasMoneyLimit = MoneyLimit >= 0;
    // Each money argument is multiplied by 100 into the raw value. A limit of 2000 therefore shows
    // as 20 in CSV, and 550 used leaves 14.5.
    Row.MoneyLimit = TCurrency::FromRaw(std::max<int64_t>(MoneyLimit, 0) * 100);
    Row.MoneyUsed = TCurrency::FromRaw(MoneyUsed * 100);
    Row.MoneyLeft = Row.HasMoneyLimit ? Row.MoneyLimit - Row.MoneyUsed : TCurrency();
    Row.HasAccount = HasAccount;
    Row.Balance = TCurrency::FromRaw(Balance * 100);
    return Row;
}

// Users with a quota only, an account only, both (a page and a money quota
// on one printer), and one past a soft limit whose left is negative.
std::vector<TQuotaStatusRecord> StatusFixture() {
    // bob has QuotaID 0 and an empty scope: an account with no quota, so every quota cell in his
    // row is empty. carol's two lines share one balance of -300.
    return {StatusLine("alice", 1, "user", "alice", AllPrinters, "month", true, 100, 40, -1, 0, false, 0),
            StatusLine("bob", 0, "", "", AllPrinters, "", true, -1, 0, -1, 0, true, 1250),
            StatusLine("carol", 2, "group", "staff", 1, "week", true, 50, 10, -1, 0, true, -300),
            StatusLine("carol", 3, "everyone", "", 7, "year", true, -1, 0, 2000, 550, true, -300),
            StatusLine("dave", 4, "user", "dave", AllPrinters, "day", false, 20, 26, -1, 0, false, 0)};
}

class CommonReports : public ::testing::Test {
protected:
    // Saves the caller's format settings before installing Fixed(). Every test then starts with
    // three printers, IDs 1 to 3.
    void SetUp() override {
        FSaved = GetFormatSettings();
        SetFormatSettings(Fixed());
        ViewSizeFormatProvider = [] { return sfSizeCm; };
        FItem.Printers = {{1, "Laser", {}}, {2, "Inkjet", {}}, {3, "Plotter", {}}};
    }
    // Restores the settings and clears the size provider, so that later tests do not inherit them.
    void TearDown() override {
        SetFormatSettings(FSaved);
        ViewSizeFormatProvider = nullptr;
    }
    TFormatSettings FSaved;
    TFakeReportItem FItem;
    const TDateTime FToday = At(2024, 5, 15, 10, 30);  // a Wednesday
};

}  // namespace

// Each period works out From and To from the given today. Most periods end on today's midnight,
// and rpAllTime starts at 0.
TEST_F(CommonReports, DatesOfEachPeriod) {
    struct Case {
        TReportPeriod Period;
        TDateTime Today;
        TDateTime From, To;
    } Cases[] = {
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
    for (const auto& C : Cases) {
        FItem.SetReportPeriod(C.Period);
        FItem.UpdateDates(C.Today);
        EXPECT_EQ(FItem.CustomDateFrom(), C.From)
            << FItem.ReportPeriodString() << " " << DateTimeToISOText(C.Today);
        EXPECT_EQ(FItem.CustomDateTo(), C.To)
            << FItem.ReportPeriodString() << " " << DateTimeToISOText(C.Today);
    }
    // A custom period keeps the dates it was given, whatever today is.
    FItem.SetReportPeriod(rpCustom);
    FItem.SetCustomDateFrom(At(2020, 1, 2));
    FItem.SetCustomDateTo(At(2020, 3, 4));
    FItem.UpdateDates(FToday);
    EXPECT_EQ(FItem.CustomDateFrom(), At(2020, 1, 2));
    EXPECT_EQ(FItem.CustomDateTo(), At(2020, 3, 4));
}

// Reading the cases: NotGrouped makes one query for printer -1, "All printers". Printer 9 is not
// in the list, so it makes no query. Grouping by printers always makes one table, and quota status
// makes one query. The paper report keeps the printer filter but not the grouping. rpToday with
// FToday gives the 2024-05-15 range, and rlTen gives rows 10.
TEST_F(CommonReports, ExecuteChoosesTablesByTypeGroupingAndPrinter) {
    struct Case {
        const char* Name;
        TReportType Type;
        bool NotGrouped;
        int PrinterID;
        std::vector<std::string> Queries;
    } Cases[] = {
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
        {"quota status ignores printer", rtQuotaStatus, false, 2, {"quota status"}},
        {"quota status ignores grouping", rtQuotaStatus, true, AllPrinters, {"quota status"}},
        {"paper keeps the printer filter", rtPaper, false, 2, {"paper 2 2024-05-15..2024-05-15"}},
        {"paper ignores grouping", rtPaper, true, AllPrinters, {"paper -1 2024-05-15..2024-05-15"}},
    };
    for (const auto& C : Cases) {
        // FItem is reused across cases, so the log is cleared before each run.
        FItem.Queries.clear();
        FItem.SetReportType(C.Type);
        FItem.SetNotGrouped(C.NotGrouped);
        FItem.SetPrinterID(C.PrinterID);
        FItem.SetReportPeriod(rpToday);
        FItem.SetRowsLimit(rlTen);
        std::ostringstream Out;
        // CSV output is thrown away; only the query log is compared.
        FItem.Execute(rfCSV, Out, FToday);
        EXPECT_EQ(FItem.Queries, C.Queries) << C.Name;
    }
}

TEST_F(CommonReports, ReportForAPrinterNoLongerMonitoredHasNoTable) {
    // Printer 9 has no entry in the list, so no section is written. The HTML page is still opened
    // and closed around an empty body.
    FItem.SetPrinterID(9);
    std::ostringstream Out;
    FItem.Execute(rfHTML, Out, FToday);
    const std::string Html = Out.str();
    EXPECT_NE(Html.find("<body>"), std::string::npos);
    EXPECT_EQ(Html.find("<table"), std::string::npos);
    EXPECT_TRUE(Html.ends_with("\r\n </body>\r\n</html>\r\n")) << Html;
}

TEST_F(CommonReports, DetailedSectionRowsAndTotals) {
    FItem.Jobs[1] = {{"alice", 3, 2, true, true, 12345}, {"bob", 10, 1, false, false, 5000}};
    TRecordingWriter Writer;
    // QueryDetailed is called directly, so the section is written without Execute around it.
    TBasePrinter Printer(TPrinterInfo{1, "Laser", {}});
    FItem.QueryDetailed(Printer, Writer);
    // Total is pages times copies: 3 x 2 = 6 and 10 x 1 = 10. Type shows "CD" for a colour duplex
    // job and nothing for neither. The totals row sums Total to 16 and cost to 17345, and its type
    // cell "C (6) D (6)" counts alice's 6 colour and duplex pages. Date and size stay empty in
    // that row.
    const std::vector<std::string> Expected = {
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
    EXPECT_EQ(Writer.Calls, Expected);
}

TEST_F(CommonReports, GroupedSectionCaptionCarriesTheRowLimit) {
    struct Case {
        TReportType Type;
        TRowsLimit Limit;
        const char* Caption;
        const char* Heading;
    } Cases[] = {{rtGroupUsers, rlTen, "NewGroup Laser (Top 10)",
                  "AddHeadings |User Name |Jobs |Colour |Duplex |Pages |Cost"},
                 {rtGroupComputers, rlNoLimit, "NewGroup Laser",
                  "AddHeadings |Computer Name |Jobs |Colour |Duplex |Pages |Cost"},
                 {rtGroupPrinters, rlFiveHundred, "NewGroup Laser (Top 500)",
                  "AddHeadings |Printer Name |Jobs |Colour |Duplex |Pages |Cost"}};
    FItem.Groups[1] = {{"alice", 3, 1, 2, 30, 15000}, {"bob", 1, 0, 0, 2, 5}};
    for (const auto& C : Cases) {
        FItem.SetReportType(C.Type);
        FItem.SetRowsLimit(C.Limit);
        TRecordingWriter Writer;
        FItem.QueryGrouped(TBasePrinter(TPrinterInfo{1, "Laser", {}}), Writer);
        // Totals: jobs 3 + 1 = 4, colour 1, duplex 2, pages 30 + 2 = 32 and cost 15000 + 5 =
        // 15005.
        const std::vector<std::string> Expected = {
            C.Caption,  C.Heading, "NewRow", "S alice", "I 3", "I 1",  "I 2",     "I 30",     "C 15000",
            "EndRow",   "NewRow",  "S bob",  "I 1",     "I 0", "I 0",  "I 2",     "C 5",      "EndRow",
            "NewTotal", "S Total", "I 4",    "I 1",     "I 2", "I 32", "C 15005", "EndTotal", "EndGroup"};
        EXPECT_EQ(Writer.Calls, Expected) << C.Caption;
    }
}

TEST_F(CommonReports, EmptySectionHasHeadingsAndAZeroTotal) {
    TRecordingWriter Writer;
    FItem.SetReportType(rtGroupUsers);
    // Printer 3 has no Groups entry, so no rows are written. The headings and an all-zero total
    // are still written.
    FItem.QueryGrouped(TBasePrinter(TPrinterInfo{3, "Plotter", {}}), Writer);
    const std::vector<std::string> Expected = {"NewGroup Plotter",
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
    EXPECT_EQ(Writer.Calls, Expected);
}

TEST_F(CommonReports, CsvReportOverAllPrinters) {
    // The separators come from the format settings. The list separator ";" and the decimal comma
    // show in the output; no value here reaches a thousand.
    TFormatSettings S = GetFormatSettings();
    S.ListSeparator = ";";
    S.DecimalSeparator = ",";
    S.ThousandSeparator = ".";
    SetFormatSettings(S);
    FItem.SetReportType(rtGroupUsers);
    FItem.SetNotGrouped(true);
    FItem.SetRowsLimit(rlNoLimit);
    FItem.Groups[AllPrinters] = {{"alice", 2, 1, 0, 7, 15000}, {"=HYPERLINK(\"x\")", 1, 0, 1, 1, 2500}};
    std::ostringstream Out;
    FItem.Execute(rfCSV, Out, FToday);
    // Strings are quoted and numbers are not, and each line ends with the separator before CRLF.
    // Cost 15000 raw shows as "1,5" and 2500 as "0,25". A cell starting with "=" gets a leading
    // apostrophe, and its inner quotes are doubled.
    EXPECT_EQ(Out.str(),
              "All printers\r\n"
              "\"User Name\";\"Jobs\";\"Colour\";\"Duplex\";\"Pages\";\"Cost\";\r\n"
              "\"alice\";2;1;0;7;1,5;\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\";1;0;1;1;0,25;\r\n"
              "\"Total\";3;1;1;8;1,75;\r\n");
}

TEST_F(CommonReports, QuotaStatusCsv) {
    FItem.SetReportType(rtQuotaStatus);
    FItem.Status = StatusFixture();
    std::ostringstream Out;
    FItem.Execute(rfCSV, Out, FToday);
    // Printer AllPrinters shows as "All printers", ID 1 as its name "Laser", and ID 7, which is
    // not in the list, as "Printer 7". A missing limit, account or quota gives an empty quoted
    // cell.
    EXPECT_EQ(Out.str(),
              "Quota status\r\n"
              "\"User\",\"Quota\",\"Printer\",\"Period\",\"Limit\",\"Page limit\",\"Pages used\",\"Pages "
              "left\",\"Money limit\",\"Money used\",\"Money left\",\"Balance\",\r\n"
              "\"alice\",\"user\",\"All printers\",\"month\",\"hard\",100,40,60,\"\",\"\",\"\",\"\",\r\n"
              "\"bob\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",12.5,\r\n"
              "\"carol\",\"group staff\",\"Laser\",\"week\",\"hard\",50,10,40,\"\",\"\",\"\",-3,\r\n"
              "\"carol\",\"everyone\",\"Printer 7\",\"year\",\"hard\",\"\",\"\",\"\",20,5.5,14.5,-3,\r\n"
              "\"dave\",\"user\",\"All printers\",\"day\",\"soft\",20,26,-6,\"\",\"\",\"\",\"\",\r\n");
}

TEST_F(CommonReports, QuotaStatusHtml) {
    FItem.SetReportType(rtQuotaStatus);
    FItem.Status = StatusFixture();
    std::ostringstream Out;
    FItem.Execute(rfHTML, Out, FToday);
    const std::string Html = Out.str();
    // One table with a heading row and a row per line; no totals row.
    size_t Rows = 0;
    // Counts table rows by their opening tag: one heading row plus the five status lines gives 6.
    for (size_t At = Html.find("<tr"); At != std::string::npos; At = Html.find("<tr", At + 1)) ++Rows;
    EXPECT_EQ(Rows, 6u) << Html;
    // Each cell's text stands on a line of its own.
    std::set<std::string> Texts;
    std::istringstream Lines(Html);
    // Collects every line with the surrounding spaces and CR removed, so a cell's text can be
    // looked up whole.
    for (std::string Line; std::getline(Lines, Line);) {
        const size_t First = Line.find_first_not_of(" \r");
        if (First != std::string::npos)
            Texts.insert(Line.substr(First, Line.find_last_not_of(" \r") - First + 1));
    }
    // In HTML, money uses a currency sign and two decimals ($12.50), where CSV wrote 12.5.
    for (const char* Cell :
         {"Quota status", "group staff", "Laser", "Printer 7", "-6", "$12.50", "$14.50", "soft"})
        EXPECT_TRUE(Texts.count(Cell)) << Cell << "\n" << Html;
    EXPECT_EQ(Html.find("Total"), std::string::npos);
    EXPECT_TRUE(Html.ends_with("\r\n </body>\r\n</html>\r\n")) << Html;
}

// Trees and CO2 from the factors: 1000 sheets a tree, 5 g a sheet; a total row.
TEST_F(CommonReports, PaperCsvWorksOutTreesAndCo2PerPrinter) {
    FItem.SetReportType(rtPaper);
    // A TPaperUsage holds the lines, then sheets per tree, then the CO2 factor. 50 shows as "5.0
    // g", so the factor is in tenths of a gram. For Laser: 1500 sheets / 1000 = 1.500 trees, 1500
    // x 5 g = 7.50 kg, and 500 saved sheets give 0.500 trees and 2.50 kg.
    FItem.Paper = {{PaperLine("Laser", 3, 2000, 1500, 1), PaperLine("=Inkjet", 1, 10, 10, 0)}, 1000, 50};
    std::ostringstream Out;
    FItem.Execute(rfCSV, Out, FToday);
    EXPECT_EQ(Out.str(),
              "Paper and environment (1000 sheets a tree, 5.0 g CO2 a sheet)\r\n"
              "\"Printer Name\",\"Jobs\",\"Pages\",\"Sheets\",\"Duplex jobs\",\"Sheets saved by duplex\","
              "\"Trees\",\"CO2 (kg)\",\"Trees saved\",\"CO2 saved (kg)\",\r\n"
              "\"Laser\",3,2000,1500,1,500,1.500,7.50,0.500,2.50,\r\n"
              "\"'=Inkjet\",1,10,10,0,0,0.010,0.05,0.000,0.00,\r\n"
              "\"Total\",4,2010,1510,1,500,1.510,7.55,0.500,2.50,\r\n");
}

TEST_F(CommonReports, PaperWithoutFactorsOrPrintersStillHasItsTable) {
    struct TCase {
        const char* Name;
        TPaperUsage Paper;
        std::vector<std::string> Total;
    } Cases[] = {
        {"no printers",
         {{}, 8333, 127},
         {"S Total", "I 0", "I 0", "I 0", "I 0", "I 0", "N 0.000", "N 0.00", "N 0.000", "N 0.00"}},
        {"a factor of 0 gives no trees",
         {{PaperLine("Laser", 1, 8, 4, 1)}, 0, 0},
         {"S Total", "I 1", "I 8", "I 4", "I 1", "I 4", "N 0.000", "N 0.00", "N 0.000", "N 0.00"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRecordingWriter Writer;
        // Called on the class with the chart off, so only the table is written.
        TCommonReportItem::WritePaperSection(C.Paper, Writer, false);
        const auto Total = std::find(Writer.Calls.begin(), Writer.Calls.end(), "NewTotal");
        ASSERT_NE(Total, Writer.Calls.end());
        // The ten cells after NewTotal. With no printers they are all zero, and a sheets-per-tree
        // factor of 0 gives 0 trees instead of a division by zero.
        EXPECT_EQ(std::vector<std::string>(Total + 1, Total + 11), C.Total);
        EXPECT_EQ(Writer.Calls.back(), "EndGroup");
    }
}

TEST_F(CommonReports, ASourceWithoutPaperFiguresRefusesThePaperReport) {
    FItem.SetReportType(rtPaper);
    FItem.WithoutPaperSource = true;
    std::ostringstream Out;
    // The base QueryPaperUsage is used here, and the expected EWarningError shows that it refuses
    // the report.
    EXPECT_THROW(FItem.Execute(rfCSV, Out, FToday), EWarningError);
}

// The chart follows the table it draws, in every format's calls; the CSV
// writer leaves it out, so the option does not change a CSV byte.
TEST_F(CommonReports, TheChartOptionAddsAChartAfterGroupedAndPaperTables) {
    // NotGrouped below makes the grouped report read the AllPrinters entry, under the caption "All
    // printers".
    FItem.Groups[AllPrinters] = {{"alice", 2, 1, 0, 7, 15000}};
    FItem.Paper = {{PaperLine("Laser", 3, 20, 15, 1)}, 8333, 127};
    struct TCase {
        TReportType Type;
        const char* Chart;
    } Cases[] = {{rtGroupUsers, "Chart Pages by User Name: All printers (svg)"},
                 {rtPaper, "Chart Sheets by printer (svg)"},
                 {rtDetailed, nullptr},
                 {rtQuotaStatus, nullptr}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(ReportTypeToString(C.Type));
        FItem.SetReportType(C.Type);
        FItem.SetNotGrouped(true);
        for (bool Chart : {false, true}) {
            FItem.SetChart(Chart);
            TRecordingWriter Writer;
            // Only the grouped and paper types are driven directly here. The detailed and quota
            // types skip to the CSV and HTML checks.
            if (C.Type == rtPaper)
                TCommonReportItem::WritePaperSection(FItem.Paper, Writer, Chart);
            else if (C.Type == rtGroupUsers)
                FItem.QueryGrouped(TBasePrinter(TPrinterInfo{AllPrinters, "All printers", {}}), Writer);
            else
                continue;
            // A chart call closes the calls only when the option is on and the type draws one;
            // otherwise EndGroup is last.
            const bool Drawn = Chart && C.Chart;
            EXPECT_EQ(Writer.Calls.back(), Drawn ? std::string(C.Chart) : "EndGroup");
        }
        std::ostringstream Without, With;
        FItem.SetChart(false);
        FItem.Execute(rfCSV, Without, FToday);
        FItem.SetChart(true);
        FItem.Execute(rfCSV, With, FToday);
        EXPECT_EQ(With.str(), Without.str());
        // The chart option is still on here, so the embedded SVG image appears exactly for the
        // types that draw a chart.
        std::ostringstream Html;
        FItem.Execute(rfHTML, Html, FToday);
        EXPECT_EQ(Html.str().find("<img src=\"data:image/svg+xml;base64,") != std::string::npos,
                  C.Chart != nullptr);
    }
}

TEST_F(CommonReports, DataSourceFailurePropagatesAndTheHtmlIsClosed) {
    // Printer 1 is queried first and succeeds, printer 2 throws, and printer 3 is never reached.
    FItem.FailOnPrinter = 2;
    FItem.SetReportType(rtDetailed);
    std::ostringstream Out;
    EXPECT_THROW(FItem.Execute(rfHTML, Out, FToday), ESQLiteException);
    const std::string Html = Out.str();
    EXPECT_NE(Html.find("Laser"), std::string::npos) << "the first printer's table was written";
    EXPECT_EQ(Html.find("Plotter"), std::string::npos);
    // The page still ends with its closing tags even though the exception leaves Execute.
    EXPECT_TRUE(Html.ends_with("\r\n </body>\r\n</html>\r\n")) << Html;
}

TEST_F(CommonReports, UnknownFormatIsRefusedBeforeAnyOutput) {
    std::ostringstream Out;
    // Format 2 is past the last format, which has no name. It is refused before anything is
    // written or queried.
    EXPECT_THROW(FItem.Execute(static_cast<TReportFormat>(2), Out, FToday), EWarningError);
    EXPECT_EQ(Out.str(), "");
    EXPECT_TRUE(FItem.Queries.empty());
}

TEST(CommonReportsTexts, DisplayTextsAndRowLimits) {
    const char* Periods[] = {"All time",  "Today",  "Yesterday", "Last 7 days", "This month", "Last month",
                             "This year", "Custom", ""};
    // The value one past the last period, like the one past the last type below, maps to an empty
    // string.
    for (int I = 0; I < 9; ++I) EXPECT_EQ(ReportPeriodToString(static_cast<TReportPeriod>(I)), Periods[I]);
    const char* Types[] = {"Detailed",
                           "Grouped by users",
                           "Grouped by computers",
                           "Grouped by printers",
                           "Quota status",
                           "Paper and environment",
                           ""};
    for (int I = 0; I < 7; ++I) EXPECT_EQ(ReportTypeToString(static_cast<TReportType>(I)), Types[I]);
    struct Limit {
        TRowsLimit Limit;
        int Count;
        const char* Text;
    } Limits[] = {{rlNoLimit, -1, "All records"}, {rlTen, 10, "Top 10"},
                  {rlTwentyFive, 25, "Top 25"},   {rlFifty, 50, "Top 50"},
                  {rlOneHundred, 100, "Top 100"}, {rlFiveHundred, 500, "Top 500"}};
    for (const auto& L : Limits) {
        EXPECT_EQ(RowsLimitToCount(L.Limit), L.Count);
        EXPECT_EQ(RowsLimitToString(L.Limit), L.Text);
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
    FItem.SetChart(true);
    // A fresh item with none of FItem's definition set, so each expectation shows a copied value.
    TFakeReportItem Copy;
    Copy.AssignDefinition(FItem);
    EXPECT_TRUE(Copy.Chart());
    EXPECT_TRUE(Copy.Record().Chart);
    EXPECT_EQ(Copy.ItemID(), 4);
    EXPECT_EQ(Copy.ItemName(), "Monthly usage");
    EXPECT_EQ(Copy.PrinterID(), 2);
    EXPECT_EQ(Copy.ReportPeriod(), rpCustom);
    EXPECT_EQ(Copy.ReportType(), rtGroupComputers);
    EXPECT_EQ(Copy.CustomDateFrom(), At(2024, 1, 1));
    EXPECT_EQ(Copy.CustomDateTo(), At(2024, 1, 31));
    EXPECT_TRUE(Copy.NotGrouped());
    EXPECT_EQ(Copy.SortType(), stCost);
    EXPECT_EQ(Copy.RowsLimit(), rlFifty);
    // The group field caption follows the copied report type.
    EXPECT_EQ(Copy.GetGroupFieldCaption(), "Computer Name");
}
