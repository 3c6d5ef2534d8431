// The usage-series command over the intercom against the real program: one
// reply compared byte for byte, then the refusals a console can run into.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CommandsProgramSupport.h"
#include "CommonBase64.h"
#include "CommonTypes.h"
#include "Database.h"
#include "ProcessFixture.h"
#include "RowWriters.h"
#include "TempFolder.h"

namespace {

// Two printers and four jobs around the leap day; the third never finished.
void SeedDatabase(const std::string& FileName) {
    // The lock is held for the whole seeding, with the inserts, cost updates and repricing done
    // under it.
    TServiceDatabase DB(FileName);
    TLockGuard<TSQLiteDBEx> Lock(DB);
    // Front gets ID 1 and Back ID 2, the IDs used by the cost updates and the jobs below.
    InsertPrinterRow(DB, "Front");
    InsertPrinterRow(DB, "Back");
    // Front costs 0.1 a page. Back costs 0.05 a page, and the second field, 0.2, is added for
    // colour: bob's colour page comes to 0.05 + 0.2 = 0.25.
    UpdatePrinterCosts(DB, 1, {TCurrency::FromDouble(0.1), {}, {}, {}});
    UpdatePrinterCosts(DB, 2, {TCurrency::FromDouble(0.05), TCurrency::FromDouble(0.2), {}, {}});
    // Job 13 has zero pages. The expected series never count it: ann shows 0 jobs on 2024-03-01.
    DB.ExecSQL(
        "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
        "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES "
        "('ann', 'PC1', 'Report', '2024-02-28 09:00:00', 3, 2, 0, 1, 11, 210, 297, 1),"
        "('bob', 'PC2', 'Photo', '2024-02-29 23:59:59', 1, 1, 1, 0, 12, 210, 297, 2),"
        "('ann', 'PC2', 'Draft', '2024-03-01 00:00:00', 0, 1, 0, 0, 13, 210, 297, 1),"
        "('cid', 'PC1', 'Memo', '2024-03-01 10:00:00', 5, 1, 0, 1, 14, 210, 297, 2)");
    // The expected costs below, such as 0.6 for ann's 3 pages times 2 copies at 0.1, rely on this
    // pass.
    DB.ExecSQL("UPDATE JOB SET PAGE_COUNT = PAGE_COUNT");  // the cost trigger prices every row
}

// The fixture's seeding writes Quorvel.db in its folder.
class UsageSeriesProgram : public TCommandsProgramTest {
protected:
    void SeedFolder() override { SeedDatabase(Folder.File("Quorvel.db")); }
};

// Printer -1 takes every printer's jobs. The dates are given as days, and the time part is added
// here.
std::string Request(int Period, int Split, int Top, const std::string& From, const std::string& To,
                    const std::string& More = "") {
    return "<printer_id>-1</printer_id><period>" + std::to_string(Period) + "</period><split>" +
           std::to_string(Split) + "</split><top>" + std::to_string(Top) + "</top><date_from>" + From +
           "T00:00:00</date_from><date_to>" + To + "T00:00:00</date_to>" + More;
}

// Mono pages are derived as Pages - Color, and bucket is always 0. For example, Point(d, "Others",
// 1, 1, 1, 0, 1, 0, "0.25") gives mono_pages 0.
std::string Point(const std::string& Start, const std::string& Series, int Jobs, int Pages, int Sheets,
                  int Saved, int Color, int Duplex, const std::string& Cost) {
    return "<point><start>" + Start + "T00:00:00</start><bucket>0</bucket><series>" + Series +
           "</series><jobs>" + std::to_string(Jobs) + "</jobs><pages>" + std::to_string(Pages) +
           "</pages><sheets>" + std::to_string(Sheets) + "</sheets><saved>" + std::to_string(Saved) +
           "</saved><color_pages>" + std::to_string(Color) + "</color_pages><mono_pages>" +
           std::to_string(Pages - Color) + "</mono_pages><duplex_jobs>" + std::to_string(Duplex) +
           "</duplex_jobs><cost>" + Cost + "</cost></point>";
}

// Period 0 is a daily series, split 2 splits it by user, and top 1 keeps one named series. ann's 6
// pages beat bob's 1 and cid's 5.
TEST_F(UsageSeriesProgram, DailySeriesSplitByUserIsSentByteForByte) {
    // ann has the most pages; bob and cid go to "Others"; every day is there
    // for both series, zeros included.
    const THttpReply Reply = Program->Post(
        TServiceProgram::RequestDocument("XmlGetUsageSeries", Request(0, 2, 1, "2024-02-28", "2024-03-01")));
    ASSERT_EQ(Reply.Code, 200) << Reply.Body;
    // On 03-01, "Others" is cid alone: 5 duplex pages on 3 sheets, saving 2, at 5 times 0.05 =
    // 0.25. The last day, 2024-03-01, is included.
    const std::string Expected =
        "<root><data>" + Point("2024-02-28", "ann", 1, 6, 4, 2, 0, 1, "0.6") +
        Point("2024-02-28", "Others", 0, 0, 0, 0, 0, 0, "0") +
        Point("2024-02-29", "ann", 0, 0, 0, 0, 0, 0, "0") +
        Point("2024-02-29", "Others", 1, 1, 1, 0, 1, 0, "0.25") +
        Point("2024-03-01", "ann", 0, 0, 0, 0, 0, 0, "0") +
        Point("2024-03-01", "Others", 1, 5, 3, 2, 0, 1, "0.25") +
        "</data><command>XmlGetUsageSeries</command><status><value>1</value><message/></status></root>";
    // The comparison is exact, so any change in element order, number formatting or empty-element
    // form fails it.
    EXPECT_EQ(Reply.Body, Expected);
}

TEST_F(UsageSeriesProgram, RequestsTheSeriesCannotAnswerAreRefusedInPlainWords) {
    const std::string Range =
        "<date_from>2024-02-28T00:00:00</date_from><date_to>2024-03-01T00:00:00</date_to>";
    // The "too many points" case counts a daily series from 2000-01-01 to 2020-01-01: 20 years of
    // 365 days plus 5 leap days is 7305, and counting both ends gives 7306. The weekly case starts
    // on Monday 2024-02-26 and sums Back's jobs: bob's 1 colour page and cid's 5, cost 0.25 +
    // 0.25.
    const std::vector<TCommandCase> Cases = {
        {"the whole site", "XmlGetUsageSeries", Range + "<site>1</site>", false,
         "This service has no central store: set CentralStore in the Options to see the site's jobs", ""},
        {"no arguments: no range", "XmlGetUsageSeries", "", false, "A usage series needs a date range*", ""},
        {"a printer that does not exist", "XmlGetUsageSeries", Range + "<printer_id>9</printer_id>", false,
         "There is no printer with the ID 9", ""},
        {"an unknown period", "XmlGetUsageSeries", Range + "<period>7</period>", false,
         "Unknown series period 7*", ""},
        {"too many series", "XmlGetUsageSeries", Range + "<split>1</split><top>51</top>", false,
         "The number of series must be between 1 and 50, not 51", ""},
        {"too many points", "XmlGetUsageSeries",
         "<date_from>2000-01-01T00:00:00</date_from><date_to>2020-01-01T00:00:00</date_to>", false,
         "The series would have 7306 points; at most 5000 can be sent*", ""},
        {"one printer by week, unsplit", "XmlGetUsageSeries",
         Range + "<printer_id>2</printer_id><period>1</period>", true, "",
         "<point><start>2024-02-26T00:00:00</start><bucket>0</bucket><series/><jobs>2</jobs><pages>6</pages>"
         "<sheets>4</sheets><saved>2</saved><color_pages>1</color_pages><mono_pages>5</mono_pages>"
         "<duplex_jobs>1</duplex_jobs><cost>0.5</cost></point>"},
    };
    RunCommandCases(*Program, Cases);
}

// The texts of an HTML page's lines, one element or text a line, in order.
std::vector<std::string> LineTexts(const std::string& Page) {
    std::vector<std::string> Texts;
    std::istringstream Lines(Page);
    for (std::string Line; std::getline(Lines, Line);) {
        const size_t First = Line.find_first_not_of(" \r");
        if (First != std::string::npos)
            Texts.push_back(Line.substr(First, Line.find_last_not_of(" \r") - First + 1));
    }
    return Texts;
}

// A paper report with its chart, stored by a schedule the service runs: the
// figures come from the service's jobs and factors, the chart is in the page.
TEST_F(UsageSeriesProgram, PaperReportWithItsChartIsWrittenByTheService) {
    const std::string Target = Folder.File("paper.html");
    RunCommandCases(
        *Program,
        {
            {"a paper report over the leap day, with its chart", "XmlAddReport",
             "<name>Paper</name><type>5</type><period>7</period><date_from>2024-02-28T00:00:00</date_from>"
             "<date_to>2024-03-01T00:00:00</date_to><printer_id>-1</printer_id><chart>1</chart>",
             true, "", ""},
            {"stored into a file as HTML", "XmlAddSchedule",
             "<name>Paper</name><freq>0</freq><type>1</type><format>1</format><target>" + Target +
                 "</target><offset>0</offset><report_id>1</report_id>",
             true, "", ""},
            {"run it now", "XmlRunSchedule", "<id>1</id>", true, "", ""},
        });
    std::ifstream In(Target, std::ios::binary);
    const std::string Page((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::vector<std::string> Texts = LineTexts(Page);
    // Cells alternate with their closing tags: "<td>", text, "</td>".
    auto Cells = [](std::vector<std::string> Values) {
        std::vector<std::string> Line;
        for (std::string& V : Values) {
            Line.push_back(std::move(V));
            Line.push_back("</td>");
            Line.push_back("<td>");
        }
        Line.resize(Line.size() - 2);
        return Line;
    };
    auto HasRow = [&](const std::vector<std::string>& Values) {
        const std::vector<std::string> Want = Cells(Values);
        // The cells must appear as consecutive lines, so a row only matches if no other line falls
        // between its cells.
        return std::search(Texts.begin(), Texts.end(), Want.begin(), Want.end()) != Texts.end();
    };
    EXPECT_TRUE(HasRow({"Paper and environment (8333 sheets a tree, 12.7 g CO2 a sheet)"})) << Page;
    // Back: bob's page and cid's five in duplex (3 sheets); Front: ann's 3 pages twice in duplex.
    EXPECT_TRUE(HasRow({"Back", "2", "6", "4", "1", "2", "0.000", "0.05", "0.000", "0.03"})) << Page;
    EXPECT_TRUE(HasRow({"Front", "1", "6", "4", "1", "2", "0.000", "0.05", "0.000", "0.03"})) << Page;
    // The total counts are the sums of the Back and Front rows: 3 jobs, 12 pages and 8 sheets.
    EXPECT_TRUE(HasRow({"Total", "3", "12", "8", "2", "4", "0.001", "0.10", "0.000", "0.05"})) << Page;
    // The chart is inline in the page as base64 SVG. Its text runs from after this prefix to the
    // next double quote.
    const std::string Prefix = "<img src=\"data:image/svg+xml;base64,";
    const size_t Start = Page.find(Prefix);
    ASSERT_NE(Start, std::string::npos) << Page;
    std::string Svg;
    ASSERT_TRUE(Base64Decode(
        Page.substr(Start + Prefix.size(), Page.find('"', Start + Prefix.size()) - Start - Prefix.size()),
        Svg));
    // The chart's labels are the printer names, so both printers must have series in it.
    EXPECT_NE(Svg.find(">Back</text>"), std::string::npos) << Svg;
    EXPECT_NE(Svg.find(">Front</text>"), std::string::npos) << Svg;
}

}  // namespace
