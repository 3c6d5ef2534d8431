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
    virtual void NewGroup(const std::string& caption) = 0;
    virtual void EndGroup() = 0;
    virtual void AddHeadings(const std::vector<std::string>& strings) = 0;
    virtual void NewRow() = 0;
    virtual void AddString(const std::string& s) = 0;
    virtual void AddDateTime(TDateTime dateTime) = 0;
    virtual void AddInteger(int32_t i) = 0;
    virtual void AddCurrency(TCurrency c) = 0;
    virtual void EndRow() = 0;
    virtual void NewTotal() = 0;
    virtual void EndTotal() = 0;
};

// Text output on a byte stream (not owned) or on a file it creates. Lines end
// with CR LF. A failed write raises EStreamError.
class TReportTextWriter {
public:
    // bom: the bytes written first when the stream stands at position 0.
    TReportTextWriter(std::ostream& output, const std::string& bom);
    TReportTextWriter(const std::string& fileName, const std::string& bom);
    ~TReportTextWriter();
    TReportTextWriter(const TReportTextWriter&) = delete;
    TReportTextWriter& operator=(const TReportTextWriter&) = delete;

    void Write(const std::string& bytes);
    void WriteLine(const std::string& bytes);

private:
    std::unique_ptr<std::ofstream> FFile;
    std::ostream* FOutput;
};

// A writer of indented HTML elements that closes what is still open when it
// is destroyed. UTF-8, with a byte-order mark at the start of an empty output.
class THTMLWriter {
public:
    explicit THTMLWriter(std::ostream& output);
    explicit THTMLWriter(const std::string& fileName);
    ~THTMLWriter();
    THTMLWriter(const THTMLWriter&) = delete;
    THTMLWriter& operator=(const THTMLWriter&) = delete;

    void AddTag(const std::string& tag, const std::string& attrs = "");
    void AddClosedTag(const std::string& tag, const std::string& attrs = "");
    void AddText(const std::string& tag, const std::string& text, const std::string& attrs = "");
    void AddHead(const std::string& title, const std::string& style);
    void CloseTag();
    // Number of open elements.
    int Depth() const { return static_cast<int>(FTags.size()); }

    // "&nbsp;" for empty text, otherwise the text with " & < > escaped.
    static std::string EscapeText(const std::string& text);

private:
    void AfterConstruction();
    void BeforeDestruction() noexcept;
    void WriteIndented(int depth, const std::string& text);

    TReportTextWriter FWriter;
    std::vector<std::string> FTags;
};

class THTMLReportWriter : public IReportWriter {
public:
    explicit THTMLReportWriter(std::ostream& output);
    void WriteHeader() override;
    void WriteFooter() override;
    void NewGroup(const std::string& caption) override;
    void EndGroup() override;
    void AddHeadings(const std::vector<std::string>& strings) override;
    void NewRow() override;
    void AddString(const std::string& s) override;
    void AddDateTime(TDateTime dateTime) override;
    void AddInteger(int32_t i) override;
    void AddCurrency(TCurrency c) override;
    void EndRow() override;
    void NewTotal() override;
    void EndTotal() override;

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
    explicit TCSVReportWriter(std::ostream& output);
    void WriteHeader() override;
    void WriteFooter() override;
    void NewGroup(const std::string& caption) override;
    void EndGroup() override;
    void AddHeadings(const std::vector<std::string>& strings) override;
    void NewRow() override;
    void AddString(const std::string& s) override;
    void AddDateTime(TDateTime dateTime) override;
    void AddInteger(int32_t i) override;
    void AddCurrency(TCurrency c) override;
    void EndRow() override;
    void NewTotal() override;
    void EndTotal() override;

    // The quoted cell: quotes doubled, and an apostrophe in front of text that
    // a spreadsheet would take for a formula (= + - @ tab CR).
    static std::string QuoteCell(const std::string& text);
    // The amount as a general number: up to 15 significant digits, no
    // thousands separator, no trailing zeros.
    static std::string CurrencyText(TCurrency c, const std::string& decimalSeparator);

private:
    void WriteText(const std::string& utf8);

    TFormatSettings FSettings;
    TReportTextWriter FWriter;
};
