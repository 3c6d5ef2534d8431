/*
 * Renders reports as HTML tables or as CSV lines behind the IReportWriter calls. TReportTextWriter
 * owns a file or borrows a stream, writes an optional byte-order mark first and throws
 * EStreamError on any failed write. THTMLWriter keeps a stack of open element names, writes one
 * indented line per tag or text, and closes whatever is still open when destroyed;
 * THTMLReportWriter maps groups to tables, rows and totals to "tr" and cells to "td" on it.
 * TCSVReportWriter writes each cell followed by the list separator, converted from UTF-8 to the
 * code page. For HTML to nest, each NewGroup, NewRow and NewTotal must be matched by its EndGroup,
 * EndRow or EndTotal.
 */
#include "CommonReportWriters.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CommonBase64.h"
#include "CommonCodePage.h"
#include "CommonException.h"

namespace {
const char* const KUtf8Bom = "\xEF\xBB\xBF";
// Every line of both formats ends with CR LF.
const char* const KLineEnd = "\r\n";

// Writes Body inside an element opened here. The element is closed whether
// Body succeeds or throws; a failure to close after Body's failure is dropped
// so that Body's exception is the one that leaves.
template <class TBody>
void WriteInsideTag(THTMLWriter& Writer, const std::string& Tag, const std::string& Attrs, TBody Body) {
    // Opened before the try, so a failed open leaves nothing to close.
    Writer.AddTag(Tag, Attrs);
    try {
        Body();
    } catch (...) {
        try {
            Writer.CloseTag();
        } catch (...) {
        }
        throw;
    }
    Writer.CloseTag();
}
}  // namespace

// ---------------------------------------------------------------------------
// IReportWriter

void IReportWriter::AddDecimal(double Value, int Decimals) { AddString(FormatNumberN(Value, Decimals)); }

// Writers that do not override this drop charts silently; in this file only the HTML writer
// overrides it.
void IReportWriter::AddChart(const std::string&, const std::string&) {}

// ---------------------------------------------------------------------------
// TReportTextWriter

TReportTextWriter::TReportTextWriter(std::ostream& Output, const std::string& Bom) : FOutput(&Output) {
    // A borrowed stream gets the mark only at position zero, so appending to a stream that already
    // has content adds no mark mid-stream; a stream whose tellp fails returns -1 and gets none
    // either.
    if (!Bom.empty() && FOutput->tellp() == std::streampos(0)) Write(Bom);
}

TReportTextWriter::TReportTextWriter(const std::string& FileName, const std::string& Bom) {
    // Binary mode writes CR LF as given, with no text-mode translation; trunc replaces any
    // existing file.
    FFile = std::make_unique<std::ofstream>(FileName, std::ios::binary | std::ios::trunc);
    if (!*FFile) {
        // errno is saved at once, before building the message can change it.
        int Err = errno;
        throw EStreamError("Cannot create file \"" + FileName + "\". " + std::strerror(Err));
    }
    // From here on every write goes through FOutput, whether the stream is owned or borrowed.
    FOutput = FFile.get();
    if (!Bom.empty()) Write(Bom);
}

TReportTextWriter::~TReportTextWriter() {
    // A stream already in a failed state is not flushed, so the destructor adds no second failure.
    if (*FOutput) FOutput->flush();
}

void TReportTextWriter::Write(const std::string& Bytes) {
    FOutput->write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // The stream's failure state persists, so once one write fails every later Write throws too.
    if (!*FOutput) throw EStreamError("Cannot write the report to its output");
}

void TReportTextWriter::WriteLine(const std::string& Bytes) { Write(Bytes + KLineEnd); }

// ---------------------------------------------------------------------------
// THTMLWriter

THTMLWriter::THTMLWriter(std::ostream& Output) : FWriter(Output, KUtf8Bom) { AfterConstruction(); }

THTMLWriter::THTMLWriter(const std::string& FileName) : FWriter(FileName, KUtf8Bom) { AfterConstruction(); }

THTMLWriter::~THTMLWriter() { BeforeDestruction(); }

void THTMLWriter::AfterConstruction() {
    FWriter.WriteLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
    FWriter.WriteLine("\"http://www.w3.org/TR/html4/strict.dtd\">");
}

void THTMLWriter::BeforeDestruction() noexcept {
    // Everything still open is closed; a broken output cannot stop that.
    while (!FTags.empty()) {
        try {
            // CloseTag pops the name before writing, so even a throwing write shrinks FTags and
            // the loop ends.
            CloseTag();
        } catch (...) {
        }
    }
}

void THTMLWriter::WriteIndented(int Depth, const std::string& Text) {
    // A negative depth is written with no indent; a depth of 2 gives two leading spaces.
    FWriter.WriteLine(std::string(static_cast<size_t>(Depth < 0 ? 0 : Depth), ' ') + Text);
}

void THTMLWriter::AddTag(const std::string& Tag, const std::string& Attrs) {
    AddClosedTag(Tag, Attrs);
    // The name is pushed only after the opening tag was written, so a failed write leaves no
    // element to close.
    FTags.push_back(Tag);
}

void THTMLWriter::AddClosedTag(const std::string& Tag, const std::string& Attrs) {
    WriteIndented(Depth(), "<" + Tag + (Attrs.empty() ? "" : " " + Attrs) + ">");
}

void THTMLWriter::CloseTag() {
    if (FTags.empty()) throw EStreamError("There is no open HTML element to close");
    // Popped before the write, so a failing write still leaves the element closed in the stack.
    std::string Tag = std::move(FTags.back());
    FTags.pop_back();
    WriteIndented(Depth(), "</" + Tag + ">");
}

std::string THTMLWriter::EscapeText(const std::string& Text) {
    // An empty text becomes a non-breaking space, so an empty cell still renders; "a<b" becomes
    // "a&lt;b".
    if (Text.empty()) return "&nbsp;";
    std::string Result;
    Result.reserve(Text.size());
    for (char Ch : Text) {
        switch (Ch) {
            case '"':
                Result += "&quot;";
                break;
            case '&':
                Result += "&amp;";
                break;
            case '<':
                Result += "&lt;";
                break;
            case '>':
                Result += "&gt;";
                break;
            default:
                Result += Ch;
        }
    }
    return Result;
}

void THTMLWriter::AddText(const std::string& Tag, const std::string& Text, const std::string& Attrs) {
    // The element is closed even if the text's write throws.
    WriteInsideTag(*this, Tag, Attrs, [&] { WriteIndented(Depth(), EscapeText(Text)); });
}

void THTMLWriter::AddHead(const std::string& Title, const std::string& Style) {
    WriteInsideTag(*this, "head", "", [&] {
        // Declares UTF-8, matching the mark written at the start of the file.
        AddClosedTag("meta", "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"");
        AddText("title", Title);
        AddText("style", Style, "type=\"text/css\"");
    });
}

// ---------------------------------------------------------------------------
// THTMLReportWriter

THTMLReportWriter::THTMLReportWriter(std::ostream& Output)
    : FSettings(GetFormatSettings()), FHTMLWriter(Output) {}

void THTMLReportWriter::WriteHeader() {
    // "html" and "body" stay open: WriteFooter writes nothing, and THTMLWriter's destructor closes
    // them.
    FHTMLWriter.AddTag("html");
    FHTMLWriter.AddHead("Quorvel",
                        "th { background-color: gold }\r\ntd { background-color: lightyellow }\r\n"
                        ".sum {font-weight: bold }");
    FHTMLWriter.AddTag("body");
}

void THTMLReportWriter::WriteFooter() {}

void THTMLReportWriter::NewGroup(const std::string& Caption) {
    // The table stays open until EndGroup, so the rows and totals that follow land inside it.
    FHTMLWriter.AddTag("table", "border=\"0\" cellpadding=\"4\" cellspacing=\"2\"");
    FHTMLWriter.AddText("caption", Caption);
}

void THTMLReportWriter::EndGroup() { FHTMLWriter.CloseTag(); }

void THTMLReportWriter::AddHeadings(const std::vector<std::string>& Strings) {
    WriteInsideTag(FHTMLWriter, "tr", "", [&] {
        for (const std::string& Heading : Strings) FHTMLWriter.AddText("th", Heading);
    });
}

void THTMLReportWriter::NewRow() {
    FHTMLWriter.AddTag("tr");
    // Counts data rows only; NewTotal does not add to it.
    ++FRowCount;
}

void THTMLReportWriter::AddString(const std::string& S) { FHTMLWriter.AddText("td", S); }
void THTMLReportWriter::AddDateTime(TDateTime DateTime) {
    AddString(FormatDisplayDateTime(DateTime, FSettings));
}
void THTMLReportWriter::AddInteger(int32_t I) { AddString(std::to_string(I)); }
void THTMLReportWriter::AddCurrency(TCurrency C) { AddString(FormatDisplayCurrency(C, FSettings)); }
void THTMLReportWriter::AddDecimal(double Value, int Decimals) {
    AddString(FormatNumberN(Value, Decimals, FSettings));
}
void THTMLReportWriter::EndRow() { FHTMLWriter.CloseTag(); }

void THTMLReportWriter::AddChart(const std::string& Svg, const std::string& Caption) {
    WriteInsideTag(FHTMLWriter, "div", "class=\"chart\"", [&] {
        // The SVG is embedded as a base64 data URI, so the report stays one file; the caption is
        // escaped for the alt attribute, and an empty caption gives "&nbsp;".
        FHTMLWriter.AddClosedTag("img", "src=\"data:image/svg+xml;base64," + Base64Encode(Svg) + "\" alt=\"" +
                                            THTMLWriter::EscapeText(Caption) + "\"");
    });
}
void THTMLReportWriter::NewTotal() { FHTMLWriter.AddTag("tr", "class=\"sum\""); }
void THTMLReportWriter::EndTotal() { FHTMLWriter.CloseTag(); }

// ---------------------------------------------------------------------------
// TCSVReportWriter

TCSVReportWriter::TCSVReportWriter(std::ostream& Output)
    : FSettings(GetFormatSettings()), FWriter(Output, "") {}

std::string TCSVReportWriter::QuoteCell(const std::string& Text) {
    std::string Result = "\"";
    // A cell starting with one of these characters gets a leading apostrophe so a spreadsheet
    // reads it as text rather than a formula; "-5" is written as "'-5" inside quotes.
    if (!Text.empty() && (Text[0] == '=' || Text[0] == '+' || Text[0] == '-' || Text[0] == '@' ||
                          Text[0] == '\t' || Text[0] == '\r'))
        Result += '\'';
    for (char Ch : Text) {
        // Inner quotes are doubled: a"b becomes "a""b".
        if (Ch == '"') Result += '"';
        Result += Ch;
    }
    Result += '"';
    return Result;
}

std::string TCSVReportWriter::CurrencyText(TCurrency C, const std::string& DecimalSeparator) {
    char Buf[64];
    // Up to 15 significant digits without trailing zeros: 12.50 gives "12.5", and with a comma as
    // separator "12,5".
    std::snprintf(Buf, sizeof Buf, "%.15G", C.ToDouble());
    std::string Text = Buf;
    size_t Dot = Text.find('.');
    if (Dot != std::string::npos) Text.replace(Dot, 1, DecimalSeparator);
    return Text;
}

// Every CSV write goes through the code-page conversion; the CSV output gets no byte-order mark.
void TCSVReportWriter::WriteText(const std::string& Utf8) { FWriter.Write(Utf8ToCodePage(Utf8)); }

void TCSVReportWriter::WriteHeader() {}
void TCSVReportWriter::WriteFooter() {}
void TCSVReportWriter::NewRow() {}
void TCSVReportWriter::NewTotal() {}
void TCSVReportWriter::EndGroup() {}

void TCSVReportWriter::NewGroup(const std::string& Caption) { WriteText(Caption + KLineEnd); }

void TCSVReportWriter::AddHeadings(const std::vector<std::string>& Strings) {
    std::string Line;
    // Each heading, the last one too, is followed by the separator, so each line ends with a
    // separator before CR LF.
    for (const std::string& Heading : Strings) Line += QuoteCell(Heading) + FSettings.ListSeparator;
    WriteText(Line + KLineEnd);
}

void TCSVReportWriter::AddString(const std::string& S) { WriteText(QuoteCell(S) + FSettings.ListSeparator); }
void TCSVReportWriter::AddDateTime(TDateTime DateTime) {
    AddString(FormatDisplayDateTime(DateTime, FSettings));
}
// Integers are written unquoted, so a spreadsheet reads them as numbers.
void TCSVReportWriter::AddInteger(int32_t I) { WriteText(std::to_string(I) + FSettings.ListSeparator); }
void TCSVReportWriter::AddCurrency(TCurrency C) {
    WriteText(CurrencyText(C, FSettings.DecimalSeparator) + FSettings.ListSeparator);
}
void TCSVReportWriter::AddDecimal(double Value, int Decimals) {
    // A plain number for a spreadsheet: no thousands separator.
    char Buf[64];
    // Fixed decimals: 3.14159 with Decimals 2 gives "3.14", then "3,14" with a comma separator.
    std::snprintf(Buf, sizeof Buf, "%.*f", Decimals, Value);
    std::string Text = Buf;
    const size_t Dot = Text.find('.');
    if (Dot != std::string::npos) Text.replace(Dot, 1, FSettings.DecimalSeparator);
    WriteText(Text + FSettings.ListSeparator);
}
// Only the line end: NewRow writes nothing, since each cell carries its own separator.
void TCSVReportWriter::EndRow() { WriteText(KLineEnd); }
void TCSVReportWriter::EndTotal() { WriteText(KLineEnd); }
