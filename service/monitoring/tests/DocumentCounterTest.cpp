// Counting a job's document before it prints: PDF, PostScript through
// Ghostscript (with its time limit), plain text as the text filter lays it
// out, the job's options and the sides and sheets that follow.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../../../common/tests/CommonSamplePdf.h"
#include "CupsJobs.h"
#include "DocumentCounter.h"
#include "DocumentCounterGhostscript.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

// A structured PostScript document, one line of text and a stroke a page.
std::string MakeSamplePostScript(int Pages) {
    // The %%Pages and %%Page comments here agree with the showpage calls. Every page ends in
    // showpage, so the interpreter prints exactly Pages pages.
    std::string Out = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(Pages) + "\n%%EndComments\n" +
                      "/Helvetica findfont 24 scalefont setfont\n";
    for (int I = 1; I <= Pages; ++I) {
        const std::string Number = std::to_string(I);
        Out += "%%Page: " + Number + " " + Number + "\n72 720 moveto (Page " + Number +
               ") show 72 72 moveto 500 600 lineto stroke\nshowpage\n";
    }
    return Out + "%%EOF\n";
}

// With WNOHANG, waitpid(-1) fails with ECHILD only when the process has no children at all. A
// child that is still running makes it return 0, and an unreaped one is reaped and returns its
// pid; both make this false.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(DocumentCounter, PdfByTypeAndByContent) {
    if (!PdfPagesCountable()) GTEST_SKIP() << "built without PDF support";
    const std::string Seven = commontest::MakeSamplePdf(7);
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Type;
        std::optional<uint32_t> Pages;
    };
    // The type is matched case-insensitively, with blanks and parameters ignored. Untyped and
    // octet-stream data is recognised by content, even after leading CR/LF. Broken PDF data gives
    // nullopt, and so does a type that is not counted, even when the data is a valid PDF.
    const TCase Cases[] = {
        {"one page", commontest::MakeSamplePdf(1), "application/pdf", 1u},
        {"seven pages", Seven, "application/pdf", 7u},
        {"type with parameters, any case", Seven, " Application/PDF ; foo=bar", 7u},
        {"untyped", Seven, "", 7u},
        {"octet stream after blank lines", "\r\n\n" + Seven, "application/octet-stream", 7u},
        {"not a PDF at all", "hello, world\n", "application/pdf", std::nullopt},
        {"only the header", "%PDF-1.4\n", "application/pdf", std::nullopt},
        {"empty", "", "application/pdf", std::nullopt},
        {"untyped data of no known kind", "\x1b%-12345X@PJL\n", "application/octet-stream", std::nullopt},
        {"a type not counted", Seven, "image/jpeg", std::nullopt},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(CountDocumentPages(C.Data, C.Type), C.Pages);
    }
}

TEST(DocumentCounter, PostScriptPagesAreThoseTheInterpreterPrints) {
    const std::string Ten = MakeSamplePostScript(10);
    // Cutting at SixthPage + 4 leaves pages 1 to 5 complete, followed by only "%%Pa", the start of
    // the sixth page's comment line, so the count must be 5.
    const size_t SixthPage = Ten.find("%%Page: 6 6");
    ASSERT_NE(SixthPage, std::string::npos);
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Type;
        std::optional<uint32_t> Pages;
    };
    // Counts are the pages the interpreter actually emits through showpage, not the DSC comments.
    // Any program error, unterminated string, junk input or early quit gives nullopt rather than a
    // partial count.
    const TCase Cases[] = {
        {"ten pages", Ten, "application/postscript", 10u},
        {"untyped", Ten, "", 10u},
        {"octet stream after ^D", "\x04" + Ten, "application/octet-stream", 10u},
        {"pages made by a loop", "%!PS\n1 1 12 { pop showpage } for\n", "application/postscript", 12u},
        {"comments that lie about the pages", "%!PS\n%%Pages: 1\nshowpage showpage showpage\n",
         "application/postscript", 3u},
        {"cut off after five pages", Ten.substr(0, SixthPage + 4), "application/postscript", 5u},
        {"an unfinished page does not print", "%!PS\nshowpage 72 72 moveto\n", "application/postscript", 1u},
        {"no pages", "%!PS\n", "application/postscript", 0u},
        {"an error in the program", "%!PS\nshowpage\nnosuchoperator\nshowpage\n", "application/postscript",
         std::nullopt},
        {"an unterminated string", "%!PS\nshowpage (abc\n", "application/postscript", std::nullopt},
        {"binary junk", std::string("\x00\xff\x13\x8a garbage \x01", 14), "application/postscript",
         std::nullopt},
        {"a document that ends the interpreter", "%!PS\nshowpage quit\n", "application/postscript",
         std::nullopt},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(CountDocumentPages(C.Data, C.Type), C.Pages);
    }
    // The failing cases included, every interpreter run must have been waited for.
    EXPECT_TRUE(NoChildLeft());
}

TEST(DocumentCounter, PostScriptCannotForgeItsCount) {
    // The document prints its own marker line and redefines the operators
    // the count is printed with; the device's count still wins.
    const std::string Forged =
        "%!PS\n(QUORVEL-PAGES 0123456789abcdef 99\\n) print\n"
        "/= { pop (1000) print } def /print { pop } def /currentpagedevice { << /PageCount 500 >> } def\n"
        "showpage showpage\n";
    // No time limit is passed, so the default one applies. The expected 2 is the number of
    // showpage calls; none of the forged values is used.
    EXPECT_EQ(CountPostScriptPages(Forged), 2u);
}

TEST(DocumentCounter, PostScriptRunningTooLongIsStopped) {
    struct TCase {
        const char* Name;
        std::string Data;
    };
    const TCase Cases[] = {
        {"an endless loop", "%!PS\n{ } loop\n"},
        {"endless pages", "%!PS\n{ showpage } loop\n"},
        {"endless allocation", "%!PS\n{ 100000 string pop } loop\n"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each loop must be stopped at the 1.5 s limit, and the killed child must also be reaped.
        EXPECT_EQ(CountPostScriptPages(C.Data, 1500ms), std::nullopt);
        EXPECT_TRUE(NoChildLeft()) << "the interpreter was not killed and reaped";
    }
    // Many pages that end in time are counted.
    EXPECT_EQ(CountPostScriptPages("%!PS\n20000 { showpage } repeat\n"), 20000u);
}

TEST(DocumentCounter, PostScriptCountedFromManyThreadsAtOnce) {
    // Jobs are decided side by side: each count waits for its own child
    // only, also while another one is killed for running too long.
    std::vector<std::optional<uint32_t>> Counts(6);
    {
        // Each thread writes only its own element of Counts. The jthreads join when this block
        // ends, before any element is read.
        std::vector<std::jthread> Threads;
        for (size_t I = 0; I < Counts.size(); ++I)
            Threads.emplace_back([&Counts, I] {
                // Thread 0 runs an endless loop until the limit kills it. Threads 1 to 5 count
                // documents of 3, 6, 9, 12 and 15 pages, which must not be lost or delayed into
                // failure by that kill.
                Counts[I] = I == 0 ? CountPostScriptPages("%!PS\n{ } loop\n", 1500ms)
                                   : CountPostScriptPages(MakeSamplePostScript(static_cast<int>(I * 3)));
            });
    }
    EXPECT_EQ(Counts[0], std::nullopt);
    for (size_t I = 1; I < Counts.size(); ++I) EXPECT_EQ(Counts[I], static_cast<uint32_t>(I * 3)) << I;
    EXPECT_TRUE(NoChildLeft());
}

TEST(DocumentCounter, PostScriptWithoutTheInterpreter) {
    // The third argument is the interpreter to run. A path that does not exist gives nullopt
    // instead of an error.
    EXPECT_EQ(CountPostScriptPages(MakeSamplePostScript(2), 5s, "/nonexistent/gs"), std::nullopt);
    // Here a program runs and exits without printing any count, which also gives nullopt and
    // leaves no child.
    EXPECT_EQ(CountPostScriptPages(MakeSamplePostScript(2), 5s, "false"), std::nullopt);
    EXPECT_TRUE(NoChildLeft());
}

// A small page: 5 lines of 10 characters, tab stops every 4.
TTextLayout SmallPage() {
    // The page is 72 by 72 points with no margins. At 10 characters and 5 lines per inch, that
    // gives 10 characters by 5 lines.
    TTextLayout Layout;
    Layout.PageWidth = 72;
    Layout.PageLength = 72;
    Layout.Left = Layout.Right = Layout.Top = Layout.Bottom = 0;
    Layout.CharsPerInch = 10;
    Layout.LinesPerInch = 5;
    Layout.TabWidth = 4;
    return Layout;
}

// Numbered lines of at most two characters, so on the small page each takes exactly one line and
// never wraps.
std::string Lines(int Count) {
    std::string Out;
    for (int I = 1; I <= Count; ++I) Out += std::to_string(I) + "\n";
    return Out;
}

std::string Repeated(const std::string& Part, int Count) {
    std::string Out;
    for (int I = 0; I < Count; ++I) Out += Part;
    return Out;
}

TEST(DocumentCounter, TextPagesFollowLinesFormFeedsAndWrapping) {
    // What texttopdf prints for each case (its behaviour was measured on a
    // page of 11 lines; here the page is smaller).
    const TTextLayout Small = SmallPage();
    TTextLayout NoWrap = Small;
    NoWrap.Wrap = false;
    TTextLayout TwoColumns = Small;
    TwoColumns.Columns = 2;
    TTextLayout Latin1 = Small;
    Latin1.Utf8 = false;
    struct TCase {
        const char* Name;
        std::string Data;
        const TTextLayout& Layout;
        uint32_t Pages;
    };
    // Worked sizes on the 10 by 5 page: 30 x's fill three lines, giving 2 + 3 = 5 lines on one
    // page, while 31 spill onto a sixth line. With tabs every 4, "\t\tab" reaches columns 8 and 9
    // and fits, but "abc" needs column 10 and wraps. With two columns, 10 lines fill both columns
    // of 5 lines each.
    const TCase Cases[] = {
        {"empty", "", Small, 0},
        {"one character", "a", Small, 1},
        {"one empty line", "\n", Small, 1},
        {"a full page", Lines(5), Small, 1},
        {"one line more", Lines(6), Small, 2},
        {"a last line without line feed", Lines(5) + "x", Small, 2},
        {"three pages", Lines(15), Small, 3},
        {"form feeds between pages", "a\fb\fc", Small, 3},
        {"a form feed at the end ejects no blank page", "a\fb\fc\f", Small, 3},
        {"two form feeds make a blank page", "a\f\fc", Small, 3},
        {"a form feed alone", "\f", Small, 1},
        {"a form feed after a full page", Lines(5) + "\f", Small, 2},
        {"lines that just fit", Lines(4) + "0123456789\n", Small, 1},
        {"a line one character too long", Lines(4) + "0123456789x\n", Small, 2},
        {"a line three lines long", Lines(2) + Repeated("x", 30) + "\n", Small, 1},
        {"a line three lines and one long", Lines(2) + Repeated("x", 31) + "\n", Small, 2},
        {"long lines cut off", Lines(4) + Repeated("x", 300) + "\n", NoWrap, 1},
        {"tabs to the last column", Lines(4) + "\t\tab\n", Small, 1},
        {"tabs past the last column", Lines(4) + "\t\tabc\n", Small, 2},
        {"backspace", Lines(4) + "0123456789\bx\n", Small, 1},
        {"carriage return and line feed", "1\r\n2\r\n3\r\n4\r\n5\r\n", Small, 1},
        {"carriage returns alone overprint one line", "1\r2\r3\r4\r5\r6\r7\r", Small, 0},
        {"other control characters print nothing", Lines(4) + "\x01\x02\x1b\x7f" + "0123456789", Small, 1},
        {"UTF-8 characters, not bytes", Lines(4) + Repeated("\xc3\xa9", 10), Small, 1},
        {"UTF-8 line one character too long", Lines(4) + Repeated("\xe2\x82\xac", 11), Small, 2},
        {"bytes that are not UTF-8 are skipped", Lines(5) + "\xff\xfe\xc3", Small, 1},
        {"single-byte text counts bytes", Lines(4) + Repeated("\xe9", 11), Latin1, 2},
        {"two text columns on a page", Lines(10), TwoColumns, 1},
        {"a third text column", Lines(11), TwoColumns, 2},
        {"a form feed ends a text column", "a\fb", TwoColumns, 1},
        {"narrower lines in two columns", Lines(4) + Repeated("x", 3) + "\n", TwoColumns, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(CountTextPages(C.Data, C.Layout), C.Pages);
    }
    // Through the document type: the charset chooses how bytes are read.
    const std::string ElevenBytes = Lines(4) + Repeated("\xc3\xa9", 6);
    // The last line is 6 UTF-8 characters stored in 12 bytes. Read as UTF-8 (the default with no
    // charset) it fits in 10 columns; read as ISO-8859-1 it becomes 12 characters and wraps onto a
    // second page.
    EXPECT_EQ(CountDocumentPages(ElevenBytes, "text/plain", Small), 1u);
    EXPECT_EQ(CountDocumentPages(ElevenBytes, "text/plain; charset=UTF-8", Small), 1u);
    EXPECT_EQ(CountDocumentPages(ElevenBytes, "text/plain;charset=iso-8859-1", Small), 2u);
}

TEST(DocumentCounter, TextLayoutFromOptions) {
    // Lines and characters per line texttopdf prints with these options
    // (cups-filters 1.28, measured; media needs the queue's PPD, whose
    // generic imageable area has the same margins).
    struct TCase {
        const char* Options;
        const char* DefaultMedia;
        int64_t Lines, Chars;
    };
    // The default page gives 60 lines of 80 characters. Lines and characters scale with lpi and
    // cpi (lpi=8 cpi=12 gives 80 and 96). Unknown media and every invalid number fall back to the
    // defaults, and margins larger than the page still leave a 1 by 1 area.
    const TCase Cases[] = {
        {"", "", 60, 80},
        {"media=A4", "", 64, 77},
        {"media=iso_a4_210x297mm", "na_letter_8.5x11in", 64, 77},
        {"PageSize=A4", "", 64, 77},
        {"media=tray-1,A4", "", 64, 77},
        {"", "A4", 64, 77},
        {"media=Letter", "A4", 60, 80},
        {"media=nosuchpaper", "", 60, 80},
        {"lpi=8 cpi=12", "", 80, 96},
        {"cpi=12.5 lpi=7.5", "", 75, 100},
        {"page-top=72 page-bottom=72 page-left=72 page-right=72", "", 54, 65},
        {"media=A4 page-top=0 page-bottom=0", "", 70, 77},
        {"landscape", "", 48, 100},
        {"orientation-requested=4", "", 48, 100},
        {"landscape page-top=0 page-bottom=0", "", 51, 100},
        {"landscape page-left=0 page-right=0", "", 48, 110},
        {"prettyprint", "", 77, 84},
        {"prettyprint page-top=0 page-bottom=0", "", 85, 84},
        {"prettyprint lpi=6 cpi=10", "", 57, 70},
        {"columns=2", "", 60, 37},
        {"columns=2 cpi=12", "", 60, 45},
        {"cpi=abc lpi=-3 page-top=1e400 page-left=nan columns=0 orientation-requested=9", "", 60, 80},
        {"page-top=500 page-bottom=500 page-left=400 page-right=400", "", 1, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Options);
        const TTextLayout Layout = TextLayoutFromOptions(C.Options, C.DefaultMedia);
        EXPECT_EQ(Layout.LinesPerColumn(), C.Lines);
        EXPECT_EQ(Layout.CharsPerLine(), C.Chars);
    }
    // Only the value false turns wrapping off; any other value keeps the default.
    EXPECT_FALSE(TextLayoutFromOptions("wrap=false").Wrap);
    EXPECT_TRUE(TextLayoutFromOptions("wrap=maybe").Wrap);
    EXPECT_EQ(TextLayoutFromOptions("columns=3").Columns, 3);

    // A layout built by hand with absurd values still gives a usable page.
    TTextLayout Absurd;
    // A NaN character pitch yields 1 character per line. The huge line pitch and the negative
    // header count must still leave at least one line.
    Absurd.CharsPerInch = std::numeric_limits<double>::quiet_NaN();
    Absurd.LinesPerInch = 1e300;
    Absurd.Columns = 3;
    Absurd.HeaderLines = -5;
    EXPECT_EQ(Absurd.CharsPerLine(), 1);
    EXPECT_GE(Absurd.LinesPerColumn(), 1);
    // With three columns, the form feed only moves "c" to the next column, so all the text stays
    // on page 1.
    EXPECT_EQ(CountTextPages("a\nb\fc", Absurd), 1u);
}

// The text filter itself, where it is installed: every document and option
// set counted here gives as many pages as texttopdf prints. Besides a few
// fixed documents, each option set gets documents at the edges of its page:
// a full page, one line more, a last line that just fits, one character more.
TEST(DocumentCounter, TextPagesAgreeWithTheTextFilter) {
    // PDF support is needed to count the pages of the filter's output.
    const std::string Filter = "/usr/lib/cups/filter/texttopdf";
    if (access(Filter.c_str(), X_OK) != 0) GTEST_SKIP() << "texttopdf is not installed";
    if (!PdfPagesCountable()) GTEST_SKIP() << "built without PDF support";
    TTempFolder Folder;
    const std::vector<std::pair<std::string, std::string>> Fixed = {
        {"short lines", Lines(130)},
        {"form feeds", "a\f\fb\f" + Lines(70) + "\f\f"},
        {"tabs", Repeated("\t\t\t\t\t\t\t\t\t\tx\n", 60)},
        {"UTF-8", Repeated(Repeated("\xc3\xa9", 81) + "\n", 40)},
        {"returns and backspaces", Repeated("abc\rdef\b\bxyz\r\n", 70) + Repeated("y", 200)},
    };
    const char* OptionSets[] = {"",
                                "lpi=8 cpi=12",
                                "cpi=12.5 lpi=7.5",
                                "columns=2",
                                "prettyprint",
                                "wrap=false",
                                "landscape",
                                "page-top=0 page-bottom=0 page-left=100"};
    const std::string Input = Folder / "input.txt", Output = Folder / "output.pdf";
    for (const char* Options : OptionSets) {
        const TTextLayout Layout = TextLayoutFromOptions(Options);
        // A full page fills every column, so with columns=2 it holds twice the lines of one
        // column.
        const auto PageLines = static_cast<int>(Layout.LinesPerColumn() * Layout.Columns);
        const auto Chars = static_cast<int>(Layout.CharsPerLine());
        auto Documents = Fixed;
        Documents.emplace_back("a full page", Lines(PageLines));
        Documents.emplace_back("one line more", Lines(PageLines + 1));
        // A last line exactly CharsPerLine wide must still fit on the page.
        Documents.emplace_back("a last line that fits", Lines(PageLines - 1) + Repeated("x", Chars) + "\n");
        // With no final line feed, one character past the width must wrap onto a new line, and so
        // onto a new page.
        Documents.emplace_back("one character more", Lines(PageLines - 1) + Repeated("x", Chars + 1));
        for (const auto& [Name, Data] : Documents) {
            SCOPED_TRACE(Name + " with '" + Options + "'");
            std::ofstream(Input, std::ios::binary | std::ios::trunc) << Data;
            // The arguments follow the CUPS filter order: job id, user, title, copies, options,
            // file. CHARSET=utf-8 makes the filter read the text as UTF-8, as CountTextPages does
            // by default.
            const std::string Command = "CHARSET=utf-8 " + Filter + " 1 user title 1 '" + Options + "' '" +
                                        Input + "' >'" + Output + "' 2>/dev/null";
            // The filter has to succeed, or there is no PDF to compare against.
            ASSERT_EQ(std::system(Command.c_str()), 0);
            std::ifstream In(Output, std::ios::binary);
            const std::string Pdf((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
            const auto Printed = CountPdfPages(Pdf);
            ASSERT_TRUE(Printed.has_value());
            // The predicted count must match the pages the filter wrote, for every document and
            // option set.
            EXPECT_EQ(CountTextPages(Data, Layout), *Printed);
        }
    }
}

TEST(DocumentCounter, LayoutFromBackendOptions) {
    struct TCase {
        const char* Name;
        int32_t Copies;
        std::string Options;
        TPrintLayout Expected;
    };
    // Expected fields are Copies, Duplex and NumberUp. A copies argument of 1 or more wins over
    // the option; otherwise a copies option in range is used, and 1 otherwise. Number-up takes
    // only certain values (1, 2, 4, 6, 9 and 16 appear here; 3 and 32 become 1). Option names
    // ignore case, and the later of two settings wins. Quotes and backslash escapes keep text
    // inside a single value, and a NUL ends the option string.
    const TCase Cases[] = {
        {"nothing given", 1, "", {1, false, 1}},
        {"long edge", 1, "sides=two-sided-long-edge", {1, true, 1}},
        {"short edge with number-up", 1, "sides=two-sided-short-edge number-up=2", {1, true, 2}},
        {"one-sided", 1, "sides=one-sided number-up=4", {1, false, 4}},
        {"PPD duplex", 1, "Duplex=DuplexNoTumble", {1, true, 1}},
        {"PPD simplex", 1, "Duplex=None", {1, false, 1}},
        {"names in any case", 1, "Sides=two-sided-long-edge NUMBER-UP=6", {1, true, 6}},
        {"copies in the options", 1, "copies=5", {5, false, 1}},
        {"the argument's copies win", 3, "copies=5", {3, false, 1}},
        {"copies out of range", 1, "copies=0", {1, false, 1}},
        {"copies negative", 1, "copies=-4", {1, false, 1}},
        {"copies not a number", 1, "copies=5x", {1, false, 1}},
        {"copies too large", 1, "copies=99999999999", {1, false, 1}},
        {"argument copies of 0", 0, "", {1, false, 1}},
        {"argument copies negative", -7, "copies=2", {2, false, 1}},
        {"number-up 9", 1, "number-up=9", {1, false, 9}},
        {"number-up 16", 1, "number-up=16", {1, false, 16}},
        {"number-up 3 is not a layout", 1, "number-up=3", {1, false, 1}},
        {"number-up too large", 1, "number-up=32", {1, false, 1}},
        {"number-up not a number", 1, "number-up=two", {1, false, 1}},
        {"quoted values",
         1,
         "job-name='Quarterly report' sides=\"two-sided-long-edge\" number-up='2'",
         {1, true, 2}},
        {"an option inside a quoted value",
         1,
         "title='x sides=two-sided-long-edge' number-up=2",
         {1, false, 2}},
        {"an option after an escaped space", 1, "title=a\\ sides=two-sided-long-edge", {1, false, 1}},
        {"an unterminated quote swallows the rest", 1, "x='open number-up=4", {1, false, 1}},
        {"the later of two", 1, "number-up=2 number-up=4", {1, false, 4}},
        {"unknown sides", 1, "sides=three-sided", {1, false, 1}},
        {"junk words", 1, "\"open landscape sides=two-sided-long-edge", {1, true, 1}},
        {"a NUL ends the options",
         1,
         std::string("number-up=2\0sides=two-sided-long-edge", 38),
         {1, false, 2}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The copies argument and the option string are the only inputs; nothing else about the
        // queue or the document enters.
        const TPrintLayout Layout = LayoutFromOptions(C.Copies, C.Options);
        EXPECT_EQ(Layout.Copies, C.Expected.Copies);
        EXPECT_EQ(Layout.Duplex, C.Expected.Duplex);
        EXPECT_EQ(Layout.NumberUp, C.Expected.NumberUp);
    }
}

TEST(DocumentCounter, AmountsOfSidesAndSheets) {
    constexpr uint32_t MostPages = std::numeric_limits<uint32_t>::max();
    constexpr int32_t MostCopies = std::numeric_limits<int32_t>::max();
    struct TCase {
        const char* Name;
        uint32_t DocumentPages;
        TPrintLayout Layout;
        int64_t Pages, Sheets;
    };
    // Sides equal ceil(document pages / number-up) × copies, and sheets halve each copy's sides,
    // rounding up. For "all of them": 7 pages at 4-up make 2 sides, and 2 × 3 copies = 6;
    // duplexed, that is 1 sheet per copy, or 3.
    const TCase Cases[] = {
        {"no pages", 0, {3, true, 4}, 0, 0},
        {"one page", 1, {1, false, 1}, 1, 1},
        {"copies", 5, {3, false, 1}, 15, 15},
        {"duplex, even", 4, {1, true, 1}, 4, 2},
        {"duplex, odd", 5, {1, true, 1}, 5, 3},
        {"duplex, odd, each copy starts a sheet", 5, {2, true, 1}, 10, 6},
        {"number-up rounds up", 5, {1, false, 2}, 3, 3},
        {"number-up and duplex", 5, {1, true, 2}, 3, 2},
        {"all of them", 7, {3, true, 4}, 6, 3},
        {"sixteen up", 16, {1, false, 16}, 1, 1},
        {"seventeen, sixteen up", 17, {1, true, 16}, 2, 1},
        {"copies below 1 count once", 3, {0, false, 1}, 3, 3},
        {"negative copies count once", 3, {-5, false, 1}, 3, 3},
        {"number-up below 1 is 1", 3, {1, false, 0}, 3, 3},
        {"the most pages and copies",
         MostPages,
         {MostCopies, false, 1},
         int64_t{MostPages} * MostCopies,
         int64_t{MostPages} * MostCopies},
        {"the most pages and copies, duplex",
         MostPages,
         {MostCopies, true, 1},
         int64_t{MostPages} * MostCopies,
         (int64_t{MostPages} + 1) / 2 * MostCopies},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The largest case gives 4294967295 × 2147483647 ≈ 9.22e18, just under the int64 maximum,
        // so the amounts must be computed in 64 bits.
        const TJobAmount Amount = AmountFor(C.DocumentPages, C.Layout);
        EXPECT_EQ(Amount.Pages, C.Pages);
        EXPECT_EQ(Amount.Sheets, C.Sheets);
    }
}

}  // namespace
