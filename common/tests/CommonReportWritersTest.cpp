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

#include "CommonException.h"
#include "CommonReportWriters.h"
#include "CommonTestSupport.h"

using commontest::Crlf;
using commontest::Fixed;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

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
void WriteSmallReport(IReportWriter& w) {
    w.WriteHeader();
    w.NewGroup("Laser \"A\" & <B>");
    w.AddHeadings({"User", "Pages", "Cost", "Date"});
    w.NewRow();
    w.AddString("");
    w.AddInteger(-5);
    w.AddCurrency(TCurrency::FromRaw(12345000));
    w.AddDateTime(EncodeDateTime({2024, 5, 15, 13, 45, 30, 0}));
    w.EndRow();
    w.NewTotal();
    w.AddString("Total");
    w.AddInteger(5);
    w.AddCurrency(TCurrency::FromRaw(-15000));
    w.AddString("");
    w.EndTotal();
    w.EndGroup();
    w.WriteFooter();
}

// A stream buffer that accepts a number of bytes and then fails every write.
class TFailingBuffer : public std::streambuf {
public:
    explicit TFailingBuffer(size_t capacity) : FCapacity(capacity) {}
    std::string Written;

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (Written.size() >= FCapacity) return traits_type::eof();
        Written += traits_type::to_char_type(ch);
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n &&
               !traits_type::eq_int_type(overflow(traits_type::to_int_type(s[done])), traits_type::eof()))
            ++done;
        return done;
    }
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(off_type(Written.size()));
    }

private:
    size_t FCapacity;
};

}  // namespace

TEST_F(CommonReportWriters, HtmlReportLinesByteForByte) {
    std::ostringstream out;
    {
        THTMLReportWriter writer(out);
        WriteSmallReport(writer);
        EXPECT_EQ(writer.RowCount(), 1);
    }
    const std::string expected = kBom + Crlf(R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN"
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
    EXPECT_EQ(out.str(), expected);
}

TEST_F(CommonReportWriters, HtmlEscapesOnlyQuoteAmpersandAndAngles) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {{"", "&nbsp;"},
                 {" ", " "},
                 {"a\"b", "a&quot;b"},
                 {"<x & y>", "&lt;x &amp; y&gt;"},
                 {"it's\ttab", "it's\ttab"},
                 {"line1\r\nline2", "line1\r\nline2"},
                 {"caf\u00e9 \u20ac", "caf\u00e9 \u20ac"},
                 {"&nbsp;", "&amp;nbsp;"}};
    for (const auto& c : cases) EXPECT_EQ(THTMLWriter::EscapeText(c.text), c.escaped) << c.text;
}

TEST_F(CommonReportWriters, HtmlByteOrderMarkOnlyAtTheStartOfTheOutput) {
    std::ostringstream empty;
    { THTMLWriter w(empty); }
    EXPECT_EQ(empty.str().substr(0, 3), kBom);

    std::ostringstream used;
    used << "existing";
    { THTMLWriter w(used); }
    EXPECT_EQ(used.str().substr(0, 17), "existing<!DOCTYPE");
    EXPECT_EQ(used.str().find(kBom), std::string::npos);
}

TEST_F(CommonReportWriters, ReleasingMidGroupClosesRowTableBodyAndHtml) {
    std::ostringstream out;
    {
        auto writer = std::make_unique<THTMLReportWriter>(out);
        writer->WriteHeader();
        writer->NewGroup("g");
        writer->NewRow();
        writer->AddString("x");
    }
    const std::string text = out.str();
    const std::string tail = Crlf("     x\n    </td>\n   </tr>\n  </table>\n </body>\n</html>\n");
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(CommonReportWriters, HtmlWriteFailurePropagatesAndStillClosesTheElement) {
    std::ostringstream probe;
    { THTMLWriter w(probe); }
    // Room for the document type lines, "<html>", " <td>" and three bytes more.
    TFailingBuffer buffer(probe.str().size() + 8 + 7 + 3);
    std::ostream out(&buffer);
    THTMLWriter writer(out);
    writer.AddTag("html");
    EXPECT_EQ(writer.Depth(), 1);
    EXPECT_THROW(writer.AddText("td", "a long text that does not fit"), EStreamError);
    EXPECT_EQ(writer.Depth(), 1) << "the td element is closed on the failure path";
    EXPECT_THROW(writer.AddHead("t", "s"), EStreamError);
    EXPECT_EQ(writer.Depth(), 1);
}

TEST_F(CommonReportWriters, HtmlWriterOnAFileThatCannotBeCreated) {
    EXPECT_THROW(THTMLWriter("/nonexistent-quorvel-dir/report.html"), EStreamError);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quorvel_common_writer_" + std::to_string(getpid()) + ".html");
    {
        THTMLWriter w(file.string());
        w.AddText("p", "x");
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 3), kBom);
    EXPECT_NE(text.find(Crlf("<p>\n x\n</p>\n")), std::string::npos);
    std::filesystem::remove(file);
}

TEST_F(CommonReportWriters, CsvWithSemicolonAndDecimalComma) {
    SetFormatSettings(Fixed(";", ","));
    std::ostringstream out;
    {
        TCSVReportWriter writer(out);
        WriteSmallReport(writer);
    }
    EXPECT_EQ(out.str(), Crlf("Laser \"A\" & <B>\n"
                              "\"User\";\"Pages\";\"Cost\";\"Date\";\n"
                              "\"\";-5;1234,5;\"15.05.2024 13:45\";\n"
                              "\"Total\";5;-1,5;\"\";\n"));
    std::ostringstream cost;
    {
        TCSVReportWriter writer(cost);
        writer.AddCurrency(TCurrency::FromDouble(1.5));
    }
    EXPECT_EQ(cost.str(), "1,5;");
}

TEST_F(CommonReportWriters, CsvCurrencyIsAGeneralNumber) {
    struct Case {
        int64_t raw;
        const char* text;
    } cases[] = {{0, "0"},
                 {15000, "1.5"},
                 {10000, "1"},
                 {1, "0.0001"},
                 {-12345, "-1.2345"},
                 {123456789012340000, "12345678901234"},
                 {9999999, "999.9999"}};
    for (const auto& c : cases)
        EXPECT_EQ(TCSVReportWriter::CurrencyText(TCurrency::FromRaw(c.raw), "."), c.text);
}

TEST_F(CommonReportWriters, CsvCellsQuoteAndDefuseFormulas) {
    struct Case {
        const char* text;
        const char* cell;
    } cases[] = {{"", "\"\""},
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
    for (const auto& c : cases) EXPECT_EQ(TCSVReportWriter::QuoteCell(c.text), c.cell) << c.text;
    // Numbers are written as numbers, negative ones included.
    std::ostringstream out;
    {
        TCSVReportWriter writer(out);
        writer.AddInteger(-3);
        writer.AddCurrency(TCurrency::FromRaw(-5000));
        writer.AddString("-3");
    }
    EXPECT_EQ(out.str(), "-3,-0.5,\"'-3\",");
}

TEST_F(CommonReportWriters, CsvIsSingleByteCodePageWithoutByteOrderMark) {
    std::ostringstream out;
    {
        TCSVReportWriter writer(out);
        writer.NewGroup("Dru\u0308cker \u00c4");  // a combining mark has no code page character
        writer.AddString("caf\u00e9 \u20ac \u4e2d");
        writer.EndRow();
    }
    EXPECT_EQ(out.str(), "Dru?cker \xC4\r\n\"caf\xE9 \x80 ?\",\r\n");
}

TEST_F(CommonReportWriters, CsvWriteFailurePropagates) {
    TFailingBuffer buffer(4);
    std::ostream out(&buffer);
    TCSVReportWriter writer(out);
    EXPECT_THROW(writer.AddString("too long for the stream"), EStreamError);
}

// The HTML of a report is checked by a real SGML validator against the HTML
// 4.01 Strict DTD, offline. Any message is a fault.
TEST_F(CommonReportWriters, HtmlReportIsValidHtml401Strict) {
    const std::string dtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd";
    const std::string html401 = dtdDir + "/REC-html401-19991224";
    if (std::system("command -v onsgmls >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(html401 + "/strict.dtd"))
        GTEST_SKIP() << "onsgmls (opensp) or w3c-sgml-lib is not installed";

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvel_common_sgml_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream cat(dir / "html4.cat");
        cat << "OVERRIDE YES\n"
            << "SGMLDECL \"" << dtdDir << "/sgml.dcl\"\n"
            << "PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" << html401 << "/strict.dtd\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Latin1//EN//HTML\" \"" << html401 << "/HTMLlat1.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Special//EN//HTML\" \"" << html401 << "/HTMLspecial.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Symbols//EN//HTML\" \"" << html401 << "/HTMLsymbol.ent\"\n";
    }
    auto validate = [&](const std::string& page) {
        const std::filesystem::path file = dir / "page.html";
        std::ofstream(file, std::ios::binary) << page;
        const std::string command =
            "cd '" + dir.string() +
            "' && SP_CHARSET_FIXED=YES SP_ENCODING=utf-8 onsgmls -s -c html4.cat page.html 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return std::string("cannot run onsgmls");
        std::array<char, 512> buf{};
        while (fgets(buf.data(), buf.size(), pipe)) output += buf.data();
        pclose(pipe);
        return output;
    };

    std::ostringstream out;
    {
        THTMLReportWriter writer(out);
        WriteSmallReport(writer);
        // A second table with no rows but the totals, and texts needing escapes.
        writer.NewGroup("");
        writer.AddHeadings({"User Name", "Jobs", "Colour", "Duplex", "Pages", "Cost"});
        writer.NewRow();
        writer.AddString("O'Brien <admin> & \"ops\"\r\nsecond line \u00e9\u20ac");
        writer.AddInteger(0);
        writer.EndRow();
        writer.NewTotal();
        writer.AddString("Total");
        writer.EndTotal();
        writer.EndGroup();
        writer.WriteFooter();
    }
    EXPECT_EQ(validate(out.str()), "");

    // The validator does find faults: an unknown entity and a misplaced element.
    std::string broken = out.str();
    broken.replace(broken.find("&nbsp"), 5, "&nbsx");
    broken.replace(broken.find("<caption>"), 9, "<p>");
    EXPECT_NE(validate(broken), "");
    std::filesystem::remove_all(dir);
}
