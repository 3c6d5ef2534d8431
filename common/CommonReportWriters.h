#pragma once
// Report writers: the calls of the report generator (header, groups with
// headings, rows and a totals row, footer) turned into CSV or HTML bytes.
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonFormat.h"

class IReportWriter {
public:
    virtual ~IReportWriter() = default;
    virtual void WriteHeader() = 0;
    virtual void WriteFooter() = 0;
    virtual void NewGroup(const std::string& Caption) = 0;
    virtual void EndGroup() = 0;
    virtual void AddHeadings(const std::vector<std::string>& Strings) = 0;
    virtual void NewRow() = 0;
    virtual void AddString(const std::string& S) = 0;
    virtual void AddDateTime(TDateTime DateTime) = 0;
    virtual void AddInteger(int32_t I) = 0;
    virtual void AddCurrency(TCurrency C) = 0;
    // A number with a fixed count of decimals; by default as a string.
    virtual void AddDecimal(double Value, int Decimals);
    virtual void EndRow() = 0;
    virtual void NewTotal() = 0;
    virtual void EndTotal() = 0;
    // A chart after a table, as an SVG document; Caption names it for those
    // who cannot see it. Formats without pictures leave it out.
    virtual void AddChart(const std::string& Svg, const std::string& Caption);
};

// Text output on a byte stream (not owned) or on a file it creates. Lines end
// with CR LF. A failed write raises EStreamError.
class TReportTextWriter {
public:
    // bom: the bytes written first when the stream stands at position 0.
    TReportTextWriter(std::ostream& Output, const std::string& Bom);
    TReportTextWriter(const std::string& FileName, const std::string& Bom);
    ~TReportTextWriter();
    TReportTextWriter(const TReportTextWriter&) = delete;
    TReportTextWriter& operator=(const TReportTextWriter&) = delete;

    void Write(const std::string& Bytes);
    void WriteLine(const std::string& Bytes);

private:
    std::unique_ptr<std::ofstream> FFile;
    std::ostream* FOutput;
};

// A writer of indented HTML elements that closes what is still open when it
// is destroyed. UTF-8, with a byte-order mark at the start of an empty output.
class THTMLWriter {
public:
    explicit THTMLWriter(std::ostream& Output);
    explicit THTMLWriter(const std::string& FileName);
    ~THTMLWriter();
    THTMLWriter(const THTMLWriter&) = delete;
    THTMLWriter& operator=(const THTMLWriter&) = delete;

    void AddTag(const std::string& Tag, const std::string& Attrs = "");
    void AddClosedTag(const std::string& Tag, const std::string& Attrs = "");
    void AddText(const std::string& Tag, const std::string& Text, const std::string& Attrs = "");
    void AddHead(const std::string& Title, const std::string& Style);
    void CloseTag();
    // Number of open elements.
    int Depth() const { return static_cast<int>(FTags.size()); }

    // "&nbsp;" for empty text, otherwise the text with " & < > escaped.
    static std::string EscapeText(const std::string& Text);

private:
    void AfterConstruction();
    void BeforeDestruction() noexcept;
    void WriteIndented(int Depth, const std::string& Text);

    TReportTextWriter FWriter;
    std::vector<std::string> FTags;
};

class THTMLReportWriter : public IReportWriter {
public:
    explicit THTMLReportWriter(std::ostream& Output);
    void WriteHeader() override;
    void WriteFooter() override;
    void NewGroup(const std::string& Caption) override;
    void EndGroup() override;
    void AddHeadings(const std::vector<std::string>& Strings) override;
    void NewRow() override;
    void AddString(const std::string& S) override;
    void AddDateTime(TDateTime DateTime) override;
    void AddInteger(int32_t I) override;
    void AddCurrency(TCurrency C) override;
    void AddDecimal(double Value, int Decimals) override;
    void EndRow() override;
    void NewTotal() override;
    void EndTotal() override;
    // The chart as an image whose source is the SVG itself (a data: URI), so
    // the page stays one file.
    void AddChart(const std::string& Svg, const std::string& Caption) override;

    int RowCount() const { return FRowCount; }

private:
    int32_t FRowCount = 0;
    TFormatSettings FSettings;
    THTMLWriter FHTMLWriter;
};

// CSV in the shared single-byte code page, without a byte-order mark. The
// separator and decimal separator are those in force when the writer is made.
class TCSVReportWriter : public IReportWriter {
public:
    explicit TCSVReportWriter(std::ostream& Output);
    void WriteHeader() override;
    void WriteFooter() override;
    void NewGroup(const std::string& Caption) override;
    void EndGroup() override;
    void AddHeadings(const std::vector<std::string>& Strings) override;
    void NewRow() override;
    void AddString(const std::string& S) override;
    void AddDateTime(TDateTime DateTime) override;
    void AddInteger(int32_t I) override;
    void AddCurrency(TCurrency C) override;
    void AddDecimal(double Value, int Decimals) override;
    void EndRow() override;
    void NewTotal() override;
    void EndTotal() override;

    // The quoted cell: quotes doubled, and an apostrophe in front of text that
    // a spreadsheet would take for a formula (= + - @ tab CR).
    static std::string QuoteCell(const std::string& Text);
    // The amount as a general number: up to 15 significant digits, no
    // thousands separator, no trailing zeros.
    static std::string CurrencyText(TCurrency C, const std::string& DecimalSeparator);

private:
    void WriteText(const std::string& Utf8);

    TFormatSettings FSettings;
    TReportTextWriter FWriter;
};
