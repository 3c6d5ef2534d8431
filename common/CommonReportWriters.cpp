#include "CommonReportWriters.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CommonCodePage.h"
#include "CommonException.h"

namespace {
const char* const kUtf8Bom = "\xEF\xBB\xBF";
const char* const kLineEnd = "\r\n";

// Writes Body inside an element opened here. The element is closed whether
// Body succeeds or throws; a failure to close after Body's failure is dropped
// so that Body's exception is the one that leaves.
template <class TBody>
void WriteInsideTag(THTMLWriter& writer, const std::string& tag, const std::string& attrs, TBody body) {
    writer.AddTag(tag, attrs);
    try {
        body();
    } catch (...) {
        try {
            writer.CloseTag();
        } catch (...) {
        }
        throw;
    }
    writer.CloseTag();
}
}  // namespace

// ---------------------------------------------------------------------------
// TReportTextWriter

TReportTextWriter::TReportTextWriter(std::ostream& output, const std::string& bom) : FOutput(&output) {
    if (!bom.empty() && FOutput->tellp() == std::streampos(0)) Write(bom);
}

TReportTextWriter::TReportTextWriter(const std::string& fileName, const std::string& bom) {
    FFile = std::make_unique<std::ofstream>(fileName, std::ios::binary | std::ios::trunc);
    if (!*FFile) {
        int err = errno;
        throw EStreamError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
    }
    FOutput = FFile.get();
    if (!bom.empty()) Write(bom);
}

TReportTextWriter::~TReportTextWriter() {
    if (*FOutput) FOutput->flush();
}

void TReportTextWriter::Write(const std::string& bytes) {
    FOutput->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*FOutput) throw EStreamError("Cannot write the report to its output");
}

void TReportTextWriter::WriteLine(const std::string& bytes) { Write(bytes + kLineEnd); }

// ---------------------------------------------------------------------------
// THTMLWriter

THTMLWriter::THTMLWriter(std::ostream& output) : FWriter(output, kUtf8Bom) { AfterConstruction(); }

THTMLWriter::THTMLWriter(const std::string& fileName) : FWriter(fileName, kUtf8Bom) { AfterConstruction(); }

THTMLWriter::~THTMLWriter() { BeforeDestruction(); }

void THTMLWriter::AfterConstruction() {
    FWriter.WriteLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
    FWriter.WriteLine("\"http://www.w3.org/TR/html4/strict.dtd\">");
}

void THTMLWriter::BeforeDestruction() noexcept {
    // Everything still open is closed; a broken output cannot stop that.
    while (!FTags.empty()) {
        try {
            CloseTag();
        } catch (...) {
        }
    }
}

void THTMLWriter::WriteIndented(int depth, const std::string& text) {
    FWriter.WriteLine(std::string(static_cast<size_t>(depth < 0 ? 0 : depth), ' ') + text);
}

void THTMLWriter::AddTag(const std::string& tag, const std::string& attrs) {
    AddClosedTag(tag, attrs);
    FTags.push_back(tag);
}

void THTMLWriter::AddClosedTag(const std::string& tag, const std::string& attrs) {
    WriteIndented(Depth(), "<" + tag + (attrs.empty() ? "" : " " + attrs) + ">");
}

void THTMLWriter::CloseTag() {
    if (FTags.empty()) throw EStreamError("There is no open HTML element to close");
    std::string tag = std::move(FTags.back());
    FTags.pop_back();
    WriteIndented(Depth(), "</" + tag + ">");
}

std::string THTMLWriter::EscapeText(const std::string& text) {
    if (text.empty()) return "&nbsp;";
    std::string result;
    result.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '"':
                result += "&quot;";
                break;
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            default:
                result += ch;
        }
    }
    return result;
}

void THTMLWriter::AddText(const std::string& tag, const std::string& text, const std::string& attrs) {
    WriteInsideTag(*this, tag, attrs, [&] { WriteIndented(Depth(), EscapeText(text)); });
}

void THTMLWriter::AddHead(const std::string& title, const std::string& style) {
    WriteInsideTag(*this, "head", "", [&] {
        AddClosedTag("meta", "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"");
        AddText("title", title);
        AddText("style", style, "type=\"text/css\"");
    });
}

// ---------------------------------------------------------------------------
// THTMLReportWriter

THTMLReportWriter::THTMLReportWriter(std::ostream& output)
    : FSettings(GetFormatSettings()), FHTMLWriter(output) {}

void THTMLReportWriter::WriteHeader() {
    FHTMLWriter.AddTag("html");
    FHTMLWriter.AddHead("Quorvel",
                        "th { background-color: gold }\r\ntd { background-color: lightyellow }\r\n"
                        ".sum {font-weight: bold }");
    FHTMLWriter.AddTag("body");
}

void THTMLReportWriter::WriteFooter() {}

void THTMLReportWriter::NewGroup(const std::string& caption) {
    FHTMLWriter.AddTag("table", "border=\"0\" cellpadding=\"4\" cellspacing=\"2\"");
    FHTMLWriter.AddText("caption", caption);
}

void THTMLReportWriter::EndGroup() { FHTMLWriter.CloseTag(); }

void THTMLReportWriter::AddHeadings(const std::vector<std::string>& strings) {
    WriteInsideTag(FHTMLWriter, "tr", "", [&] {
        for (const std::string& heading : strings) FHTMLWriter.AddText("th", heading);
    });
}

void THTMLReportWriter::NewRow() {
    FHTMLWriter.AddTag("tr");
    ++FRowCount;
}

void THTMLReportWriter::AddString(const std::string& s) { FHTMLWriter.AddText("td", s); }
void THTMLReportWriter::AddDateTime(TDateTime dateTime) {
    AddString(FormatDisplayDateTime(dateTime, FSettings));
}
void THTMLReportWriter::AddInteger(int32_t i) { AddString(std::to_string(i)); }
void THTMLReportWriter::AddCurrency(TCurrency c) { AddString(FormatDisplayCurrency(c, FSettings)); }
void THTMLReportWriter::EndRow() { FHTMLWriter.CloseTag(); }
void THTMLReportWriter::NewTotal() { FHTMLWriter.AddTag("tr", "class=\"sum\""); }
void THTMLReportWriter::EndTotal() { FHTMLWriter.CloseTag(); }

// ---------------------------------------------------------------------------
// TCSVReportWriter

TCSVReportWriter::TCSVReportWriter(std::ostream& output)
    : FSettings(GetFormatSettings()), FWriter(output, "") {}

std::string TCSVReportWriter::QuoteCell(const std::string& text) {
    std::string result = "\"";
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        result += '\'';
    for (char ch : text) {
        if (ch == '"') result += '"';
        result += ch;
    }
    result += '"';
    return result;
}

std::string TCSVReportWriter::CurrencyText(TCurrency c, const std::string& decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", c.ToDouble());
    std::string text = buf;
    size_t dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, decimalSeparator);
    return text;
}

void TCSVReportWriter::WriteText(const std::string& utf8) { FWriter.Write(Utf8ToCodePage(utf8)); }

void TCSVReportWriter::WriteHeader() {}
void TCSVReportWriter::WriteFooter() {}
void TCSVReportWriter::NewRow() {}
void TCSVReportWriter::NewTotal() {}
void TCSVReportWriter::EndGroup() {}

void TCSVReportWriter::NewGroup(const std::string& caption) { WriteText(caption + kLineEnd); }

void TCSVReportWriter::AddHeadings(const std::vector<std::string>& strings) {
    std::string line;
    for (const std::string& heading : strings) line += QuoteCell(heading) + FSettings.ListSeparator;
    WriteText(line + kLineEnd);
}

void TCSVReportWriter::AddString(const std::string& s) { WriteText(QuoteCell(s) + FSettings.ListSeparator); }
void TCSVReportWriter::AddDateTime(TDateTime dateTime) {
    AddString(FormatDisplayDateTime(dateTime, FSettings));
}
void TCSVReportWriter::AddInteger(int32_t i) { WriteText(std::to_string(i) + FSettings.ListSeparator); }
void TCSVReportWriter::AddCurrency(TCurrency c) {
    WriteText(CurrencyText(c, FSettings.DecimalSeparator) + FSettings.ListSeparator);
}
void TCSVReportWriter::EndRow() { WriteText(kLineEnd); }
void TCSVReportWriter::EndTotal() { WriteText(kLineEnd); }
