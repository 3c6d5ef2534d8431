// Saving the lists to CSV and HTML: the exact bytes of each tab's export on a
// small fixture, hidden columns left out, the formula-safe CSV form, the
// locale's charset, texts that need care, the HTML validated against HTML
// 4.01 Strict, and a file that cannot be written.
#include <unistd.h>

#include <QSettings>
#include <QtTest>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommonReportWriters.h"
#include "Export.h"
#include "ExportTestTexts.h"
#include "HistoryModel.h"
#include "ListFixtures.h"
#include "UsageModel.h"

using commontest::Crlf;
using namespace guitest;

namespace {

const TDateTime PinnedToday = EncodeDate(2026, 3, 15);

std::string ReadFile(const std::string& AName) {
    std::ifstream in(AName, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void FillHistory(THistoryModel& AModel) {
    AModel.SetTodayFunc([] { return PinnedToday; });
    AModel.SetPrinterNameFunc([](int32_t id) { return id == 1 ? std::string("Office") : std::string(); });
    {
        THistoryModel::TFill fill(AModel);
        fill.Append(MakeJob({1, "O\"Neil", "PC1", "=SUM(A1);x", PinnedToday + EncodeTime(14, 5, 0), 3, 2,
                             true, false, 210, 297, 15000, 1}));
        fill.Append(MakeJob({2, "bob", "PC2", "<b> & </b>", EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0), 1,
                             1, false, false, 210, 297, 1234, 9}));
    }
    AModel.InsertTotals();
}

void FillUsage(TUsageModel& AModel) {
    {
        TUsageModel::TFill fill(AModel);
        fill.Append(MakeUsage("alice", 2, 1, 0, 7, 15000));
        fill.Append(MakeUsage("Bob; \"B\"", 1, 0, 1, 4, 500));
    }
    AModel.InsertTotals();
}

// The shown columns of a history view whose Computer, Copies, Type and Size
// columns are hidden.
const std::vector<int> ShownHistoryColumns = {hcUserName, hcDocument, hcPages,  hcTotal,
                                              hcCost,     hcDate,     hcPrinter};

std::vector<int> AllColumns(int ACount) {
    std::vector<int> columns;
    for (int i = 0; i < ACount; ++i) columns.push_back(i);
    return columns;
}

// Messages of the SGML validator on the page, against the HTML 4.01 Strict
// DTD (empty when valid); nullopt when the validator is not installed.
std::optional<std::string> ValidateHtml401Strict(const std::string& APage) {
    const std::string dtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd";
    const std::string html401 = dtdDir + "/REC-html401-19991224";
    if (std::system("command -v onsgmls >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(html401 + "/strict.dtd"))
        return std::nullopt;
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    {
        std::ofstream cat(path + "/html4.cat");
        cat << "OVERRIDE YES\n"
            << "SGMLDECL \"" << dtdDir << "/sgml.dcl\"\n"
            << "PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" << html401 << "/strict.dtd\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Latin1//EN//HTML\" \"" << html401 << "/HTMLlat1.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Special//EN//HTML\" \"" << html401 << "/HTMLspecial.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Symbols//EN//HTML\" \"" << html401 << "/HTMLsymbol.ent\"\n";
    }
    std::ofstream(path + "/page.html", std::ios::binary) << APage;
    const std::string command =
        "cd '" + path + "' && SP_CHARSET_FIXED=YES SP_ENCODING=utf-8 onsgmls -s -c html4.cat page.html 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string("cannot run onsgmls");
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) output += buf.data();
    pclose(pipe);
    return output;
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ViewSizeFormatProvider = [] { return sfSizeMm; };
    }
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void CsvOfEachTabByteForByte() {
        TFormatScope format(FixedFormat(";", ","));
        THistoryModel history;
        FillHistory(history);
        QCOMPARE(ListToCSV(history, ShownHistoryColumns, GetFormatSettings()), Crlf(ExpectedHistoryCsv));
        struct Case {
            TUsageKind Kind;
            const char* Caption;
        } cases[] = {{ukUsers, "User Name"}, {ukComputers, "Computer Name"}, {ukCombined, "Printer Name"}};
        for (const Case& c : cases) {
            TUsageModel usage(c.Kind);
            FillUsage(usage);
            QCOMPARE(ListToCSV(usage, AllColumns(ucColumnCount), GetFormatSettings()),
                     Crlf("\"" + std::string(c.Caption) + ExpectedUsageCsvAfterCaption));
        }
    }

    void HtmlOfEachTabByteForByte() {
        TFormatScope format(FixedFormat());
        const std::string head = "\xEF\xBB\xBF" + Crlf(ExpectedHtmlHead);
        const std::string tail = Crlf(ExpectedHtmlTail);
        auto row = [](const std::string& ACell, const std::vector<std::string>& ATexts) {
            std::string out = "   <tr>\r\n";
            for (const std::string& t : ATexts)
                out += "    <" + ACell + ">\r\n     " + t + "\r\n    </" + ACell + ">\r\n";
            return out + "   </tr>\r\n";
        };
        THistoryModel history;
        FillHistory(history);
        QCOMPARE(ListToHTML(history, {hcUserName, hcDocument, hcCost, hcComputer}),
                 head + row("th", {"User Name", "Document", "Cost", "Computer"}) +
                     row("td", {"O&quot;Neil", "=SUM(A1);x", "$1.50", "PC1"}) +
                     row("td", {"bob", "&lt;b&gt; &amp; &lt;/b&gt;", "$0.12", "PC2"}) +
                     row("td", {"Total", "&nbsp;", "$1.62", "&nbsp;"}) + tail);
        struct Case {
            TUsageKind Kind;
            const char* Caption;
        } cases[] = {{ukUsers, "User Name"}, {ukComputers, "Computer Name"}, {ukCombined, "Printer Name"}};
        for (const Case& c : cases) {
            TUsageModel usage(c.Kind);
            FillUsage(usage);
            QCOMPARE(ListToHTML(usage, AllColumns(ucColumnCount)),
                     head + row("th", {c.Caption, "Jobs", "Colour", "Duplex", "Pages", "Cost"}) +
                         row("td", {"alice", "2", "1", "0", "7", "$1.50"}) +
                         row("td", {"Bob; &quot;B&quot;", "1", "0", "1", "4", "$0.05"}) +
                         row("td", {"Total", "3", "1", "1", "11", "$1.55"}) + tail);
        }
    }

    void HtmlIsValidHtml401Strict() {
        THistoryModel history;
        FillHistory(history);
        const auto messages = ValidateHtml401Strict(ListToHTML(history, AllColumns(hcColumnCount)));
        if (!messages) QSKIP("onsgmls (opensp) or w3c-sgml-lib is not installed");
        QCOMPARE(*messages, std::string());
        TUsageModel empty(ukUsers);  // a table of the header row only
        QCOMPARE(*ValidateHtml401Strict(ListToHTML(empty, AllColumns(ucColumnCount))), std::string());
        // The validator does complain about a broken page.
        std::string broken = ListToHTML(empty, AllColumns(ucColumnCount));
        broken.replace(broken.find("<tr>"), 4, "<p>");
        QVERIFY(!ValidateHtml401Strict(broken)->empty());
    }

    void TextsThatNeedCareExportIntact() {
        const std::vector<std::string> titles = {
            "say \"hi\", then; go",
            "a < b & c > d",
            "tab\there\r\nnext line\x01",
            "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627",  // right-to-left
            "emoji \U0001F600 and \U00020000",                          // outside the BMP
            std::string(4000, 'x') + "END",
        };
        THistoryModel history;
        {
            THistoryModel::TFill fill(history);
            for (size_t i = 0; i < titles.size(); ++i)
                fill.Append(MakeJob({int32_t(i + 1), "u", "c", titles[i]}));
        }
        const std::string csv = ListToCSV(history, {hcDocument}, FixedFormat());
        const std::string html = ListToHTML(history, {hcDocument});
        for (size_t i = 0; i < titles.size(); ++i) {
            QCOMPARE(history.data(history.index(int(i), hcDocument)).toString().toStdString(), titles[i]);
            QVERIFY(csv.find("\r\n" + TCSVReportWriter::QuoteCell(titles[i]) + "\r\n") != std::string::npos);
            QVERIFY(html.find("     " + THTMLWriter::EscapeText(titles[i]) + "\r\n") != std::string::npos);
        }
        // A cell a spreadsheet would run as a formula is defused.
        QCOMPARE(TCSVReportWriter::QuoteCell("=HYPERLINK(\"x\")"), std::string("\"'=HYPERLINK(\"\"x\"\")\""));
    }

    void CsvIsWrittenInTheLocaleCharset() {
        const std::string text = "caf\u00e9 \u20ac \U0001F600";
        QCOMPARE(EncodeText(text, "UTF-8"), text);
        QCOMPARE(EncodeText(text, "utf8"), text);
        QCOMPARE(EncodeText(text, "ISO-8859-1"), std::string("caf\xE9 ? ?"));
        QCOMPARE(EncodeText(text, "ISO-8859-15"), std::string("caf\xE9 \xA4 ?"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeText(text, "no-such-charset"));
    }

    void SavedFilesHoldTheExportsAndNothingOnFailure() {
        TFormatScope format(FixedFormat());
        THistoryModel history;
        FillHistory(history);
        QTemporaryDir dir;
        const std::string csvName = dir.path().toStdString() + "/jobs.csv";
        const std::string htmlName = dir.path().toStdString() + "/jobs.htm";
        SaveListToFile(history, ShownHistoryColumns, csvName, TExportFormat::CSV);
        SaveListToFile(history, ShownHistoryColumns, htmlName, TExportFormat::HTML);
        const std::string csv = ReadFile(csvName);
        QCOMPARE(csv,
                 EncodeText(ListToCSV(history, ShownHistoryColumns, GetFormatSettings()), LocaleCharset()));
        QVERIFY(csv.rfind("\xEF\xBB\xBF", 0) != 0);  // no byte-order mark
        QCOMPARE(ReadFile(htmlName), ListToHTML(history, ShownHistoryColumns));

        // Overwriting replaces the whole file.
        TUsageModel empty(ukUsers);
        SaveListToFile(empty, {ucGroup}, csvName, TExportFormat::CSV);
        QCOMPARE(ReadFile(csvName), std::string("\"User Name\"\r\n"));

        const std::string badName = dir.path().toStdString() + "/missing/folder/jobs.csv";
        std::string error;
        try {
            SaveListToFile(history, ShownHistoryColumns, badName, TExportFormat::CSV);
        } catch (const Exception& e) {
            error = e.what();
        }
        QVERIFY2(error.rfind("Cannot create file \"" + badName + "\". ", 0) == 0, error.c_str());
        QVERIFY(error.size() > badName.size() + 24);  // the system's reason follows
        QVERIFY(!std::filesystem::exists(dir.path().toStdString() + "/missing"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void AnExportedPageIsTitled() {
        THistoryModel history;
        FillHistory(history);
        const std::string html = ListToHTML(history, {hcUserName}, "Quorvel History: Office, all time");
        QVERIFY(html.find("<title>\r\n   Quorvel History: Office, all time\r\n  </title>") !=
                std::string::npos);
        QVERIFY(ListToHTML(history, {hcUserName}).find("<title>\r\n   Quorvel\r\n") != std::string::npos);
    }

    void TheNameTypedDecidesTheFormat() {
        const struct {
            const char* Typed;
            TExportFormat Filter;
            const char* Name;
            TExportFormat Format;
        } cases[] = {
            {"/d/history.html", TExportFormat::CSV, "/d/history.html", TExportFormat::HTML},
            {"/d/history.HTM", TExportFormat::CSV, "/d/history.HTM", TExportFormat::HTML},
            {"/d/report.csv", TExportFormat::HTML, "/d/report.csv", TExportFormat::CSV},
            {"/d/report", TExportFormat::HTML, "/d/report.htm", TExportFormat::HTML},
            {"/d/report", TExportFormat::CSV, "/d/report.csv", TExportFormat::CSV},
            {"/d/report.", TExportFormat::CSV, "/d/report.csv", TExportFormat::CSV},
            {"/d.x/report", TExportFormat::CSV, "/d.x/report.csv", TExportFormat::CSV},
            {"/d/jobs.txt", TExportFormat::HTML, "/d/jobs.txt", TExportFormat::HTML},
        };
        for (const auto& c : cases) {
            const auto [name, format] = ExportTarget(c.Typed, c.Filter);
            QCOMPARE(name, std::string(c.Name));
            QVERIFY2(format == c.Format, c.Typed);
        }
    }

    void SaveDialogsOpenInTheLastFolderUsed() {
        QTemporaryDir settings;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        QCOMPARE(LastSaveFolder(), QDir::homePath().toStdString());
        QTemporaryDir dir;
        RememberSaveFolder(dir.path().toStdString() + "/jobs.csv");
        QCOMPARE(LastSaveFolder(), dir.path().toStdString());
        // A folder that is gone is not offered.
        RememberSaveFolder(dir.path().toStdString() + "/gone/jobs.csv");
        QCOMPARE(LastSaveFolder(), QDir::homePath().toStdString());
    }
};

QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
