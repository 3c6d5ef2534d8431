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

// Opens in binary mode so the CRLF line ends and any byte-order mark come back exactly as written.
std::string ReadFile(const std::string& AName) {
    std::ifstream In(AName, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

// Pins "today" and the printer-name lookup so the output cannot drift: id 1 names "Office" and
// every other id gets an empty name. The rows hold texts that need care: a quote in a user name, a
// formula-like title with a semicolon, and HTML markup. The braces end Fill's lifetime before the
// totals row is inserted. Costs read as ten-thousandths of a dollar in the expected outputs: 15000
// shows as $1.50 and 1234 as $0.12, totalling $1.62.
void FillHistory(THistoryModel& AModel) {
    AModel.SetTodayFunc([] { return PinnedToday; });
    AModel.SetPrinterNameFunc([](int32_t Id) { return Id == 1 ? std::string("Office") : std::string(); });
    {
        THistoryModel::TFill Fill(AModel);
        Fill.Append(MakeJob({1, "O\"Neil", "PC1", "=SUM(A1);x", PinnedToday + EncodeTime(14, 5, 0), 3, 2,
                             true, false, 210, 297, 15000, 1}));
        Fill.Append(MakeJob({2, "bob", "PC2", "<b> & </b>", EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0), 1,
                             1, false, false, 210, 297, 1234, 9}));
    }
    AModel.InsertTotals();
}

// Expected totals are 2+1=3 jobs, 1 colour, 1 duplex and 7+4=11 pages. Costs 15000+500 give
// $1.50+$0.05=$1.55. The second name holds both the semicolon and quotes.
void FillUsage(TUsageModel& AModel) {
    {
        TUsageModel::TFill Fill(AModel);
        Fill.Append(MakeUsage("alice", 2, 1, 0, 7, 15000));
        Fill.Append(MakeUsage("Bob; \"B\"", 1, 0, 1, 4, 500));
    }
    AModel.InsertTotals();
}

// The shown columns of a history view whose Computer, Copies, Type and Size
// columns are hidden.
const std::vector<int> ShownHistoryColumns = {hcUserName, hcDocument, hcPages,  hcTotal,
                                              hcCost,     hcDate,     hcPrinter};

// Gives the indices 0 to ACount-1 in order; a count of zero gives no columns.
std::vector<int> AllColumns(int ACount) {
    std::vector<int> Columns;
    for (int I = 0; I < ACount; ++I) Columns.push_back(I);
    return Columns;
}

// Messages of the SGML validator on the page, against the HTML 4.01 Strict
// DTD (empty when valid); nullopt when the validator is not installed.
std::optional<std::string> ValidateHtml401Strict(const std::string& APage) {
    // The validator and the DTD are looked for only in these fixed places; if either is missing
    // the caller skips rather than fails.
    const std::string DtdDir = "/usr/share/xml/w3c-sgml-lib/schema/dtd";
    const std::string Html401 = DtdDir + "/REC-html401-19991224";
    if (std::system("command -v onsgmls >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists(Html401 + "/strict.dtd"))
        return std::nullopt;
    QTemporaryDir Dir;
    const std::string Path = Dir.path().toStdString();
    {
        // The catalog maps the page's public identifiers to local DTD files. OVERRIDE YES lets
        // these entries win over any system identifier in the doctype.
        std::ofstream Cat(Path + "/html4.cat");
        Cat << "OVERRIDE YES\n"
            << "SGMLDECL \"" << DtdDir << "/sgml.dcl\"\n"
            << "PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" << Html401 << "/strict.dtd\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Latin1//EN//HTML\" \"" << Html401 << "/HTMLlat1.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Special//EN//HTML\" \"" << Html401 << "/HTMLspecial.ent\"\n"
            << "PUBLIC \"-//W3C//ENTITIES Symbols//EN//HTML\" \"" << Html401 << "/HTMLsymbol.ent\"\n";
    }
    // Written in binary so the validator sees the same bytes the export produced.
    std::ofstream(Path + "/page.html", std::ios::binary) << APage;
    // -s silences the parsed output, so only error messages reach the pipe, and stderr is merged
    // in. The SP_ variables make the page read as UTF-8.
    const std::string Command =
        "cd '" + Path + "' && SP_CHARSET_FIXED=YES SP_ENCODING=utf-8 onsgmls -s -c html4.cat page.html 2>&1";
    std::string Output;
    FILE* Pipe = popen(Command.c_str(), "r");
    // A non-empty text here makes the caller fail instead of skipping.
    if (!Pipe) return std::string("cannot run onsgmls");
    std::array<char, 512> Buf{};
    while (fgets(Buf.data(), Buf.size(), Pipe)) Output += Buf.data();
    pclose(Pipe);
    return Output;
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private slots:
    // Each test sees sizes in millimetres. cleanup clears the provider so later tests start
    // without it.
    void init() {
        ViewSizeFormatProvider = [] { return sfSizeMm; };
    }
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void CsvOfEachTabByteForByte() {
        // The format scope holds fixed settings for the whole test so the expected bytes cannot
        // depend on the machine's locale.
        TFormatScope Format(FixedFormat(";", ","));
        THistoryModel History;
        FillHistory(History);
        QCOMPARE(ListToCSV(History, ShownHistoryColumns, GetFormatSettings()), Crlf(ExpectedHistoryCsv));
        struct Case {
            TUsageKind Kind;
            const char* Caption;
        } Cases[] = {{ukUsers, "User Name"}, {ukComputers, "Computer Name"}, {ukCombined, "Printer Name"}};
        for (const Case& C : Cases) {
            TUsageModel Usage(C.Kind);
            FillUsage(Usage);
            QCOMPARE(ListToCSV(Usage, AllColumns(ucColumnCount), GetFormatSettings()),
                     Crlf("\"" + std::string(C.Caption) + ExpectedUsageCsvAfterCaption));
        }
    }

    void HtmlOfEachTabByteForByte() {
        TFormatScope Format(FixedFormat());
        // The HTML starts with the UTF-8 byte-order mark ahead of the head.
        const std::string Head = "\xEF\xBB\xBF" + Crlf(ExpectedHtmlHead);
        const std::string Tail = Crlf(ExpectedHtmlTail);
        // Builds one row in the export's layout: each cell's tags and text sit on their own
        // indented CRLF lines.
        auto Row = [](const std::string& ACell, const std::vector<std::string>& ATexts) {
            std::string Out = "   <tr>\r\n";
            for (const std::string& T : ATexts)
                Out += "    <" + ACell + ">\r\n     " + T + "\r\n    </" + ACell + ">\r\n";
            return Out + "   </tr>\r\n";
        };
        THistoryModel History;
        FillHistory(History);
        // Columns come out in the order asked for, so Computer comes last. In the Total row, cells
        // that are not summed hold &nbsp;. The formula text is left as is in HTML.
        QCOMPARE(ListToHTML(History, {hcUserName, hcDocument, hcCost, hcComputer}),
                 Head + Row("th", {"User Name", "Document", "Cost", "Computer"}) +
                     Row("td", {"O&quot;Neil", "=SUM(A1);x", "$1.50", "PC1"}) +
                     Row("td", {"bob", "&lt;b&gt; &amp; &lt;/b&gt;", "$0.12", "PC2"}) +
                     Row("td", {"Total", "&nbsp;", "$1.62", "&nbsp;"}) + Tail);
        struct Case {
            TUsageKind Kind;
            const char* Caption;
        } Cases[] = {{ukUsers, "User Name"}, {ukComputers, "Computer Name"}, {ukCombined, "Printer Name"}};
        for (const Case& C : Cases) {
            TUsageModel Usage(C.Kind);
            FillUsage(Usage);
            QCOMPARE(ListToHTML(Usage, AllColumns(ucColumnCount)),
                     Head + Row("th", {C.Caption, "Jobs", "Colour", "Duplex", "Pages", "Cost"}) +
                         Row("td", {"alice", "2", "1", "0", "7", "$1.50"}) +
                         Row("td", {"Bob; &quot;B&quot;", "1", "0", "1", "4", "$0.05"}) +
                         Row("td", {"Total", "3", "1", "1", "11", "$1.55"}) + Tail);
        }
    }

    void HtmlIsValidHtml401Strict() {
        THistoryModel History;
        FillHistory(History);
        // Every history column is included so every kind of cell passes through the validator.
        const auto Messages = ValidateHtml401Strict(ListToHTML(History, AllColumns(hcColumnCount)));
        if (!Messages) QSKIP("onsgmls (opensp) or w3c-sgml-lib is not installed");
        QCOMPARE(*Messages, std::string());
        TUsageModel Empty(ukUsers);  // a table of the header row only
        // The validator is known to be present after the check above, so the optional is
        // dereferenced directly.
        QCOMPARE(*ValidateHtml401Strict(ListToHTML(Empty, AllColumns(ucColumnCount))), std::string());
        // The validator does complain about a broken page.
        std::string Broken = ListToHTML(Empty, AllColumns(ucColumnCount));
        // Swapping the first row tag for a paragraph proves an empty result means valid, not a
        // silent validator.
        Broken.replace(Broken.find("<tr>"), 4, "<p>");
        QVERIFY(!ValidateHtml401Strict(Broken)->empty());
    }

    void TextsThatNeedCareExportIntact() {
        // The titles cover CSV separators and quotes, HTML specials, a tab, CRLF and a control
        // byte inside a cell, right-to-left text, characters outside the BMP, and a title of 4003
        // characters.
        const std::vector<std::string> Titles = {
            "say \"hi\", then; go",
            "a < b & c > d",
            "tab\there\r\nnext line\x01",
            "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627",  // right-to-left
            "emoji \U0001F600 and \U00020000",                          // outside the BMP
            std::string(4000, 'x') + "END",
        };
        THistoryModel History;
        {
            THistoryModel::TFill Fill(History);
            for (size_t I = 0; I < Titles.size(); ++I)
                Fill.Append(MakeJob({int32_t(I + 1), "u", "c", Titles[I]}));
        }
        const std::string Csv = ListToCSV(History, {hcDocument}, FixedFormat());
        const std::string Html = ListToHTML(History, {hcDocument});
        for (size_t I = 0; I < Titles.size(); ++I) {
            // The model must hold each title unchanged before its export is checked.
            QCOMPARE(History.data(History.index(int(I), hcDocument)).toString().toStdString(), Titles[I]);
            // Each quoted cell must fill a whole line between CRLFs, embedded line breaks
            // included. This history has no totals row.
            QVERIFY(Csv.find("\r\n" + TCSVReportWriter::QuoteCell(Titles[I]) + "\r\n") != std::string::npos);
            QVERIFY(Html.find("     " + THTMLWriter::EscapeText(Titles[I]) + "\r\n") != std::string::npos);
        }
        // A cell a spreadsheet would run as a formula is defused.
        QCOMPARE(TCSVReportWriter::QuoteCell("=HYPERLINK(\"x\")"), std::string("\"'=HYPERLINK(\"\"x\"\")\""));
    }

    void CsvIsWrittenInTheLocaleCharset() {
        const std::string Text = "caf\u00e9 \u20ac \U0001F600";
        QCOMPARE(EncodeText(Text, "UTF-8"), Text);
        QCOMPARE(EncodeText(Text, "utf8"), Text);
        // Latin-1 has é at 0xE9 but neither the euro sign nor the emoji, so each of those becomes
        // '?'. ISO-8859-15 puts the euro at 0xA4.
        QCOMPARE(EncodeText(Text, "ISO-8859-1"), std::string("caf\xE9 ? ?"));
        QCOMPARE(EncodeText(Text, "ISO-8859-15"), std::string("caf\xE9 \xA4 ?"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeText(Text, "no-such-charset"));
    }

    void SavedFilesHoldTheExportsAndNothingOnFailure() {
        TFormatScope Format(FixedFormat());
        THistoryModel History;
        FillHistory(History);
        QTemporaryDir Dir;
        const std::string CsvName = Dir.path().toStdString() + "/jobs.csv";
        const std::string HtmlName = Dir.path().toStdString() + "/jobs.htm";
        // The CSV file is the CSV text converted to the locale's charset without a byte-order
        // mark. The HTML file is the exact ListToHTML output, mark included.
        SaveListToFile(History, ShownHistoryColumns, CsvName, TExportFormat::CSV);
        SaveListToFile(History, ShownHistoryColumns, HtmlName, TExportFormat::HTML);
        const std::string Csv = ReadFile(CsvName);
        QCOMPARE(Csv,
                 EncodeText(ListToCSV(History, ShownHistoryColumns, GetFormatSettings()), LocaleCharset()));
        QVERIFY(Csv.rfind("\xEF\xBB\xBF", 0) != 0);  // no byte-order mark
        QCOMPARE(ReadFile(HtmlName), ListToHTML(History, ShownHistoryColumns));

        // Overwriting replaces the whole file.
        TUsageModel Empty(ukUsers);
        // A header-only export of one column checks that the earlier, longer content is fully
        // replaced.
        SaveListToFile(Empty, {ucGroup}, CsvName, TExportFormat::CSV);
        QCOMPARE(ReadFile(CsvName), std::string("\"User Name\"\r\n"));

        const std::string BadName = Dir.path().toStdString() + "/missing/folder/jobs.csv";
        std::string Error;
        try {
            SaveListToFile(History, ShownHistoryColumns, BadName, TExportFormat::CSV);
        } catch (const Exception& E) {
            Error = E.what();
        }
        QVERIFY2(Error.rfind("Cannot create file \"" + BadName + "\". ", 0) == 0, Error.c_str());
        // The fixed prefix and suffix around the name take 23 characters, so a size over name+24
        // needs at least two characters of the system's reason.
        QVERIFY(Error.size() > BadName.size() + 24);  // the system's reason follows
        // A failed save creates no folders and leaves only the two files written earlier.
        QVERIFY(!std::filesystem::exists(Dir.path().toStdString() + "/missing"));
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files).size(), 2);
    }

    void AnExportedPageIsTitled() {
        THistoryModel History;
        FillHistory(History);
        // A given title goes into the page's title element; without one a fixed default title is
        // used.
        const std::string Html = ListToHTML(History, {hcUserName}, "Quorvel History: Office, all time");
        QVERIFY(Html.find("<title>\r\n   Quorvel History: Office, all time\r\n  </title>") !=
                std::string::npos);
        QVERIFY(ListToHTML(History, {hcUserName}).find("<title>\r\n   Quorvel\r\n") != std::string::npos);
    }

    void TheNameTypedDecidesTheFormat() {
        const struct {
            const char* Typed;
            TExportFormat Filter;
            const char* Name;
            TExportFormat Format;
        } Cases[] = {
            {"/d/history.html", TExportFormat::CSV, "/d/history.html", TExportFormat::HTML},
            {"/d/history.HTM", TExportFormat::CSV, "/d/history.HTM", TExportFormat::HTML},
            {"/d/report.csv", TExportFormat::HTML, "/d/report.csv", TExportFormat::CSV},
            {"/d/report", TExportFormat::HTML, "/d/report.htm", TExportFormat::HTML},
            {"/d/report", TExportFormat::CSV, "/d/report.csv", TExportFormat::CSV},
            {"/d/report.", TExportFormat::CSV, "/d/report.csv", TExportFormat::CSV},
            {"/d.x/report", TExportFormat::CSV, "/d.x/report.csv", TExportFormat::CSV},
            {"/d/jobs.txt", TExportFormat::HTML, "/d/jobs.txt", TExportFormat::HTML},
        };
        // The typed extension wins over the chosen filter, and .htm or .html match in any case.
        // With no extension, or only a trailing dot, the filter's extension is added. A dot in a
        // folder name does not count. An unknown extension such as .txt is kept and the filter's
        // format is used.
        for (const auto& C : Cases) {
            const auto [name, format] = ExportTarget(C.Typed, C.Filter);
            QCOMPARE(name, std::string(C.Name));
            QVERIFY2(format == C.Format, C.Typed);
        }
    }

    void SaveDialogsOpenInTheLastFolderUsed() {
        QTemporaryDir Settings;
        // Settings go to a temporary folder so the real user settings are neither read nor
        // changed.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Settings.path());
        QCOMPARE(LastSaveFolder(), QDir::homePath().toStdString());
        QTemporaryDir Dir;
        // Remembering a file stores its folder. A folder that no longer exists makes the dialog
        // fall back to the home folder.
        RememberSaveFolder(Dir.path().toStdString() + "/jobs.csv");
        QCOMPARE(LastSaveFolder(), Dir.path().toStdString());
        // A folder that is gone is not offered.
        RememberSaveFolder(Dir.path().toStdString() + "/gone/jobs.csv");
        QCOMPARE(LastSaveFolder(), QDir::homePath().toStdString());
    }
};

// Creates the application and runs each private slot above as a test, with init before and cleanup
// after each one.
QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
