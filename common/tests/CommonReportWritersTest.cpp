/*
 * Tests the HTML and CSV report writers against exact expected bytes. The checks cover escaping,
 * byte order mark placement, elements closed on destruction, stream failures raised as
 * EStreamError, CSV quoting and formula defusing, single-byte text output, and a chart embedded as
 * a base64 SVG image. Most tests share one small report built by WriteSmallReport, so one call
 * sequence is compared across both formats. The fixture pins the global format settings and
 * restores them afterwards, so each test starts from known separators and leaves nothing behind
 * for the next test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "CommonBase64.h"
#include "CommonException.h"
#include "CommonReportWriters.h"
#include "CommonSvgChart.h"
#include "CommonTestSupport.h"

using commontest::Crlf;
using commontest::Fixed;

namespace {

const std::string KBom = "\xEF\xBB\xBF";

// Per the CSV tests, the first argument to Fixed acts as the CSV list separator and the second as
// the decimal separator. The global settings are saved in SetUp and restored in TearDown.
class CommonReportWriters : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = GetFormatSettings();
        SetFormatSettings(Fixed(",", "."));
    }
    void TearDown() override { SetFormatSettings(FSaved); }
    TFormatSettings FSaved;
};

// One small report: a group with headings, one data row and a totals row.
void WriteSmallReport(IReportWriter& W) {
    // The currency amounts are raw ten-thousandths. For example, 12345000 / 10000 prints as
    // $1,234.50 in HTML and 1234,5 in CSV, and -15000 prints as -$1.50. The empty strings test the
    // empty-cell output: &nbsp; in HTML and "" in CSV.
    W.WriteHeader();
    W.NewGroup("Laser \"A\" & <B>");
    W.AddHeadings({"User", "Pages", "Cost", "Date"});
    W.NewRow();
    W.AddString("");
    W.AddInteger(-5);
    W.AddCurrency(TCurrency::FromRaw(12345000));
    W.AddDateTime(EncodeDateTime({2024, 5, 15, 13, 45, 30, 0}));
    W.EndRow();
    W.NewTotal();
    W.AddString("Total");
    W.AddInteger(5);
    W.AddCurrency(TCurrency::FromRaw(-15000));
    W.AddString("");
    W.EndTotal();
    W.EndGroup();
    W.WriteFooter();
}

// A stream buffer that accepts a number of bytes and then fails every write.
class TFailingBuffer : public std::streambuf {
public:
    // Capacity is the total number of bytes accepted. Once that many are stored, every later write
    // fails.
    explicit TFailingBuffer(size_t Capacity) : FCapacity(Capacity) {}
    std::string Written;

protected:
    int_type overflow(int_type Ch) override {
        // An eof argument carries no character, such as on a flush. not_eof reports success
        // without storing anything.
        if (traits_type::eq_int_type(Ch, traits_type::eof())) return traits_type::not_eof(Ch);
        if (Written.size() >= FCapacity) return traits_type::eof();
        Written += traits_type::to_char_type(Ch);
        return Ch;
    }
    // Characters are written one at a time through overflow, so a partial write keeps exactly the
    // bytes that fit. Returning less than N makes the owning ostream set badbit.
    std::streamsize xsputn(const char* S, std::streamsize N) override {
        std::streamsize Done = 0;
        while (Done < N &&
               !traits_type::eq_int_type(overflow(traits_type::to_int_type(S[Done])), traits_type::eof()))
            ++Done;
        return Done;
    }
    // tellp on a stream over this buffer reports the number of bytes accepted so far instead of
    // failing.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(off_type(Written.size()));
    }

private:
    size_t FCapacity;
};

}  // namespace

// The writer lives in an inner scope, so anything it writes on destruction is included before Out
// is read.
TEST_F(CommonReportWriters, HtmlReportLinesByteForByte) {
    std::ostringstream Out;
    {
        THTMLReportWriter Writer(Out);
        WriteSmallReport(Writer);
        // Only the row opened by NewRow is counted; the totals row is not.
        EXPECT_EQ(Writer.RowCount(), 1);
    }
    const std::string Expected = KBom + Crlf(R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN"
"http://www.w3.org/TR/html4/strict.dtd">
<html>
 <head>
  <meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
  <title>
   Quorvel
  </title>
  <style type="text/css">
   th { background-color: gold }
td { background-color: lightyellow }
.sum {font-weight: bold }
  </style>
 </head>
 <body>
  <table border="0" cellpadding="4" cellspacing="2">
   <caption>
    Laser &quot;A&quot; &amp; &lt;B&gt;
   </caption>
   <tr>
    <th>
     User
    </th>
    <th>
     Pages
    </th>
    <th>
     Cost
    </th>
    <th>
     Date
    </th>
   </tr>
   <tr>
    <td>
     &nbsp;
    </td>
    <td>
     -5
    </td>
    <td>
     $1,234.50
    </td>
    <td>
     15.05.2024 13:45
    </td>
   </tr>
   <tr class="sum">
    <td>
     Total
    </td>
    <td>
     5
    </td>
    <td>
     -$1.50
    </td>
    <td>
     &nbsp;
    </td>
   </tr>
  </table>
 </body>
</html>
)");
    EXPECT_EQ(Out.str(), Expected);
}

// Only the double quote, ampersand and angle brackets are replaced. Whitespace, CR LF, apostrophes
// and UTF-8 text pass through unchanged. Empty text becomes &nbsp; so the cell stays visible. An
// existing entity is escaped again, because the input is treated as text, not markup.
TEST_F(CommonReportWriters, HtmlEscapesOnlyQuoteAmpersandAndAngles) {
    struct Case {
        const char* Text;
        const char* Escaped;
    } Cases[] = {{"", "&nbsp;"},
                 {" ", " "},
                 {"a\"b", "a&quot;b"},
                 {"<x & y>", "&lt;x &amp; y&gt;"},
                 {"it's\ttab", "it's\ttab"},
                 {"line1\r\nline2", "line1\r\nline2"},
                 {"caf\u00e9 \u20ac", "caf\u00e9 \u20ac"},
                 {"&nbsp;", "&amp;nbsp;"}};
    for (const auto& C : Cases) EXPECT_EQ(THTMLWriter::EscapeText(C.Text), C.Escaped) << C.Text;
}

// The byte order mark is written only when the stream is empty at construction. After "existing",
// the document type follows directly with no mark anywhere.
TEST_F(CommonReportWriters, HtmlByteOrderMarkOnlyAtTheStartOfTheOutput) {
    std::ostringstream Empty;
    { THTMLWriter W(Empty); }
    EXPECT_EQ(Empty.str().substr(0, 3), KBom);

    std::ostringstream Used;
    Used << "existing";
    { THTMLWriter W(Used); }
    EXPECT_EQ(Used.str().substr(0, 17), "existing<!DOCTYPE");
    EXPECT_EQ(Used.str().find(KBom), std::string::npos);
}

// The writer is destroyed in the middle of a cell. The tail shows td, tr, table, body and html
// closed in that order.
TEST_F(CommonReportWriters, ReleasingMidGroupClosesRowTableBodyAndHtml) {
    std::ostringstream Out;
    {
        auto Writer = std::make_unique<THTMLReportWriter>(Out);
        Writer->WriteHeader();
        Writer->NewGroup("g");
        Writer->NewRow();
        Writer->AddString("x");
    }
    const std::string Text = Out.str();
    const std::string Tail = Crlf("     x\n    </td>\n   </tr>\n  </table>\n </body>\n</html>\n");
    ASSERT_GE(Text.size(), Tail.size());
    EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
}

TEST_F(CommonReportWriters, HtmlWriteFailurePropagatesAndStillClosesTheElement) {
    std::ostringstream Probe;
    { THTMLWriter W(Probe); }
    // Room for the document type lines, "<html>", " <td>" and three bytes more.
    TFailingBuffer Buffer(Probe.str().size() + 8 + 7 + 3);
    std::ostream Out(&Buffer);
    THTMLWriter Writer(Out);
    Writer.AddTag("html");
    EXPECT_EQ(Writer.Depth(), 1);
    EXPECT_THROW(Writer.AddText("td", "a long text that does not fit"), EStreamError);
    // Depth counts open elements. It must return to 1, or later output would be nested under a td
    // that no longer exists.
    EXPECT_EQ(Writer.Depth(), 1) << "the td element is closed on the failure path";
    // The buffer is already full, so this call fails at once. The depth is still unchanged.
    EXPECT_THROW(Writer.AddHead("t", "s"), EStreamError);
    EXPECT_EQ(Writer.Depth(), 1);
}

// A path that cannot be created throws from the constructor. The temporary name includes the
// process id so that concurrent test runs do not share a file.
TEST_F(CommonReportWriters, HtmlWriterOnAFileThatCannotBeCreated) {
    EXPECT_THROW(THTMLWriter("/nonexistent-quorvel-dir/report.html"), EStreamError);
    const std::filesystem::path File = std::filesystem::temp_directory_path() /
                                       ("quorvel_common_writer_" + std::to_string(getpid()) + ".html");
    {
        THTMLWriter W(File.string());
        W.AddText("p", "x");
    }
    // The file is read in binary mode so the CR LF line ends reach the comparison unchanged.
    std::ifstream In(File, std::ios::binary);
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Text.substr(0, 3), KBom);
    EXPECT_NE(Text.find(Crlf("<p>\n x\n</p>\n")), std::string::npos);
    std::filesystem::remove(File);
}

// The group name is written raw on its own line, with no quoting or escaping. Every cell,
// including the last one in a row, is followed by the separator. Integers and currency are
// unquoted, while texts and dates are quoted.
TEST_F(CommonReportWriters, CsvWithSemicolonAndDecimalComma) {
    SetFormatSettings(Fixed(";", ","));
    std::ostringstream Out;
    {
        TCSVReportWriter Writer(Out);
        WriteSmallReport(Writer);
    }
    EXPECT_EQ(Out.str(), Crlf("Laser \"A\" & <B>\n"
                              "\"User\";\"Pages\";\"Cost\";\"Date\";\n"
                              "\"\";-5;1234,5;\"15.05.2024 13:45\";\n"
                              "\"Total\";5;-1,5;\"\";\n"));
    // Only one cell is written here and no row is ended, and no line end appears. Destroying the
    // writer does not complete an unfinished row.
    std::ostringstream Cost;
    {
        TCSVReportWriter Writer(Cost);
        Writer.AddCurrency(TCurrency::FromDouble(1.5));
    }
    EXPECT_EQ(Cost.str(), "1,5;");
}

// The value is raw / 10000, with no thousands separator and no trailing zeros. For example, 15000
// gives 1.5, 10000 gives 1 with no decimal point, and 1 gives 0.0001.
TEST_F(CommonReportWriters, CsvCurrencyIsAGeneralNumber) {
    struct Case {
        int64_t Raw;
        const char* Text;
    } Cases[] = {{0, "0"},
                 {15000, "1.5"},
                 {10000, "1"},
                 {1, "0.0001"},
                 {-12345, "-1.2345"},
                 {123456789012340000, "12345678901234"},
                 {9999999, "999.9999"}};
    for (const auto& C : Cases)
        EXPECT_EQ(TCSVReportWriter::CurrencyText(TCurrency::FromRaw(C.Raw), "."), C.Text);
}

// Each text cell is quoted, and inner quotes are doubled. A leading =, +, -, @, tab or CR gets an
// apostrophe inside the quotes, so a spreadsheet does not run it as a formula. Only the first
// character is checked, which is why "a=b" is left alone.
TEST_F(CommonReportWriters, CsvCellsQuoteAndDefuseFormulas) {
    struct Case {
        const char* Text;
        const char* Cell;
    } Cases[] = {{"", "\"\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"a;b,c", "\"a;b,c\""},
                 {"=SUM(A1:A9)", "\"'=SUM(A1:A9)\""},
                 {"+1", "\"'+1\""},
                 {"-2", "\"'-2\""},
                 {"@cmd", "\"'@cmd\""},
                 {"\tx", "\"'\tx\""},
                 {"\rx", "\"'\rx\""},
                 {"a=b", "\"a=b\""},
                 {"=\"x\"", "\"'=\"\"x\"\"\""}};
    for (const auto& C : Cases) EXPECT_EQ(TCSVReportWriter::QuoteCell(C.Text), C.Cell) << C.Text;
    // Numbers are written as numbers, negative ones included.
    std::ostringstream Out;
    {
        TCSVReportWriter Writer(Out);
        Writer.AddInteger(-3);
        Writer.AddCurrency(TCurrency::FromRaw(-5000));
        Writer.AddString("-3");
    }
    // Numbers added with AddInteger and AddCurrency keep their minus sign unquoted. The same "-3"
    // passed as a string is quoted and defused.
    EXPECT_EQ(Out.str(), "-3,-0.5,\"'-3\",");
}

// The output has no byte order mark. Each character is mapped to one byte, and a character with no
// mapping becomes "?". é becomes E9, Ä becomes C4, € becomes 80, and the combining diaeresis
// becomes "?" rather than merging with the u.
TEST_F(CommonReportWriters, CsvIsSingleByteCodePageWithoutByteOrderMark) {
    std::ostringstream Out;
    {
        TCSVReportWriter Writer(Out);
        Writer.NewGroup("Dru\u0308cker \u00c4");  // a combining mark has no code page character
        Writer.AddString("caf\u00e9 \u20ac \u4e2d");
        // EndRow after only a group line still ends the cell row with CR LF.
        Writer.EndRow();
    }
    EXPECT_EQ(Out.str(), "Dru?cker \xC4\r\n\"caf\xE9 \x80 ?\",\r\n");
}

TEST_F(CommonReportWriters, CsvWriteFailurePropagates) {
    // Four bytes cannot hold the quoted text, so AddString throws instead of truncating silently.
    TFailingBuffer Buffer(4);
    std::ostream Out(&Buffer);
    TCSVReportWriter Writer(Out);
    EXPECT_THROW(Writer.AddString("too long for the stream"), EStreamError);
}

// The HTML of a report is checked by a real SGML validator against the HTML
// 4.01 Strict DTD, offline. Any message is a fault.
TEST_F(CommonReportWriters, HtmlReportIsValidHtml401Strict) {
    const std::string DtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd";
    const std::string Html401 = DtdDir + "/REC-html401-19991224";
    // The test is skipped, not failed, when the validator or the DTD files are missing.
    if (std::system("command -v onsgmls >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(Html401 + "/strict.dtd"))
        GTEST_SKIP() << "onsgmls (opensp) or w3c-sgml-lib is not installed";

    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("quorvel_common_sgml_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    {
        std::ofstream Cat(Dir / "html4.cat");
        // The catalog maps the public identifiers to local DTD files so the validator needs no
        // network access. OVERRIDE YES lets these entries take precedence over the system
        // identifier URL in the document type.
        Cat << "OVERRIDE YES\n"
            << "SGMLDECL \"" << DtdDir << "/sgml.dcl\"\n"
            << "PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" << Html401 << "/strict.dtd\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Latin1//EN//HTML\" \"" << Html401 << "/HTMLlat1.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Special//EN//HTML\" \"" << Html401 << "/HTMLspecial.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Symbols//EN//HTML\" \"" << Html401 << "/HTMLsymbol.ent\"\n";
    }
    // onsgmls with -s prints only errors, and 2>&1 captures them through the pipe. An empty result
    // therefore means the page is valid.
    auto Validate = [&](const std::string& Page) {
        const std::filesystem::path File = Dir / "page.html";
        std::ofstream(File, std::ios::binary) << Page;
        const std::string Command =
            "cd '" + Dir.string() +
            "' && SP_CHARSET_FIXED=YES SP_ENCODING=utf-8 onsgmls -s -c html4.cat page.html 2>&1";
        std::string Output;
        FILE* Pipe = popen(Command.c_str(), "r");
        if (!Pipe) return std::string("cannot run onsgmls");
        std::array<char, 512> Buf{};
        while (fgets(Buf.data(), Buf.size(), Pipe)) Output += Buf.data();
        pclose(Pipe);
        return Output;
    };

    std::ostringstream Out;
    {
        THTMLReportWriter Writer(Out);
        WriteSmallReport(Writer);
        // A second table with no rows but the totals, and texts needing escapes.
        Writer.NewGroup("");
        Writer.AddHeadings({"User Name", "Jobs", "Colour", "Duplex", "Pages", "Cost"});
        Writer.NewRow();
        Writer.AddString("O'Brien <admin> & \"ops\"\r\nsecond line \u00e9\u20ac");
        Writer.AddInteger(0);
        Writer.EndRow();
        Writer.NewTotal();
        Writer.AddString("Total");
        Writer.EndTotal();
        Writer.EndGroup();
        // The largest chart a report draws, with names to escape, as an image.
        TBarChart Chart{"Pages by <user> & \"computer\"", "Pages", "Colour pages", {}};
        for (size_t I = 0; I < MaxChartBars + 5; ++I)
            Chart.Bars.push_back({std::string(MaxChartLabel + 10, 'W') + "<&>\"\x01", 1e9, 5e8});
        Writer.AddChart(BarChartSvg(Chart), Chart.Title);
        Writer.WriteFooter();
    }
    EXPECT_EQ(Validate(Out.str()), "");

    // The validator does find faults: an unknown entity and a misplaced element.
    std::string Broken = Out.str();
    Broken.replace(Broken.find("&nbsp"), 5, "&nbsx");
    Broken.replace(Broken.find("<caption>"), 9, "<p>");
    EXPECT_NE(Validate(Broken), "");
    std::filesystem::remove_all(Dir);
}

// The chart travels inside the page: an image whose data: URI decodes to the
// SVG given, with the caption escaped as its text; the CSV has no pictures.
TEST(CommonReportWritersChart, HtmlCarriesTheSvgItselfAndCsvLeavesItOut) {
    const std::string Svg = BarChartSvg({"Sheets", "Sheets", "", {{"Laser", 3, 0}}});
    std::ostringstream Html;
    {
        THTMLReportWriter Writer(Html);
        Writer.AddChart(Svg, "Sheets <by> printer");
    }
    const std::string Page = Html.str();
    const std::string Prefix = "<img src=\"data:image/svg+xml;base64,";
    const size_t Start = Page.find(Prefix);
    ASSERT_NE(Start, std::string::npos) << Page;
    // The base64 payload runs from the end of the prefix to the next double quote, which closes
    // the src attribute.
    const size_t End = Page.find('"', Start + Prefix.size());
    std::string Decoded;
    ASSERT_TRUE(Base64Decode(Page.substr(Start + Prefix.size(), End - Start - Prefix.size()), Decoded));
    EXPECT_EQ(Decoded, Svg);
    // The caption goes into the alt attribute escaped like any text, and the image line ends with
    // CR LF.
    const std::string Alt = "\" alt=\"Sheets &lt;by&gt; printer\">\r\n";
    EXPECT_EQ(Page.substr(End, Alt.size()), Alt);
    EXPECT_NE(Page.find("<div class=\"chart\">"), std::string::npos);

    std::ostringstream Csv;
    {
        TCSVReportWriter Writer(Csv);
        Writer.AddChart(Svg, "Sheets");
    }
    // The CSV writer writes nothing for a chart, not even a separator.
    EXPECT_EQ(Csv.str(), "");
}
