/*
 * Counts a job's document pages by its MIME type and turns the job's copies, duplex and
 * pages-per-sheet options into the printed sides and sheets charged for it. CountDocumentPages
 * parses the type string and falls back to sniffing the leading bytes when the type is missing or
 * application/octet-stream. It then hands the data to the PDF, PostScript or plain-text counter.
 * LayoutFromOptions reads the backend option string through ParseCupsOptionString into a
 * TPrintLayout, which AmountFor combines with a page count from CountDocumentPages.
 */
#include "DocumentCounter.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "CupsJobs.h"
#include "DocumentCounterGhostscript.h"
#include "DocumentCounterOptions.h"

namespace {

std::string Trimmed(const std::string& Text) {
    const size_t Begin = Text.find_first_not_of(" \t");
    if (Begin == std::string::npos) return {};
    const size_t End = Text.find_last_not_of(" \t");
    return Text.substr(Begin, End - Begin + 1);
}

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

struct TMimeType {
    std::string Type;     // "text/plain"
    std::string Charset;  // "utf-8"; empty when not given
};

// Splits on ';' and lower-cases each trimmed part, so the charset value is lower-cased too:
// "Text/Plain; charset=\"UTF-8\"" gives Type "text/plain" and Charset "utf-8". Parts other than
// the first and charset are ignored.
TMimeType ParseMimeType(const std::string& MimeType) {
    TMimeType Result;
    size_t Start = 0;
    bool First = true;
    // The test is <= so the part after the last ';' is still read, even when empty; after it Start
    // becomes size + 1 and the loop ends.
    while (Start <= MimeType.size()) {
        const size_t End = std::min(MimeType.find(';', Start), MimeType.size());
        const std::string Part = Lower(Trimmed(MimeType.substr(Start, End - Start)));
        if (First) {
            Result.Type = Part;
            First = false;
        } else if (Part.compare(0, 8, "charset=") == 0) {
            Result.Charset = Part.substr(8);
            if (Result.Charset.size() >= 2 && Result.Charset.front() == '"' && Result.Charset.back() == '"')
                Result.Charset = Result.Charset.substr(1, Result.Charset.size() - 2);
        }
        Start = End + 1;
    }
    return Result;
}

// The type CUPS would give untyped data by its first bytes, for the two
// page description languages counted here.
std::string SniffedType(const std::string& Data) {
    // A PDF header may follow leading CR/LF bytes, while PostScript must start at byte 0 or right
    // after a single 0x04 byte.
    const size_t Begin = Data.find_first_not_of("\r\n");
    if (Begin != std::string::npos && Data.compare(Begin, 4, "%PDF") == 0) return "application/pdf";
    if (Data.compare(0, 2, "%!") == 0 || Data.compare(0, 3, "\x04%!") == 0) return "application/postscript";
    return {};
}

int64_t SaturatedProduct(int64_t A, int64_t B) {
    int64_t Product = 0;
    // Saturates at the int64 maximum instead of wrapping.
    if (__builtin_mul_overflow(A, B, &Product)) return std::numeric_limits<int64_t>::max();
    return Product;
}

}  // namespace

std::optional<uint32_t> CountDocumentPages(const std::string& Data, const std::string& MimeType,
                                           const TTextLayout& Text) {
    const TMimeType Mime = ParseMimeType(MimeType);
    std::string Type = Mime.Type;
    // Only a missing or octet-stream type is sniffed; any other unlisted type gives nullopt even
    // when the bytes are PDF.
    if (Type.empty() || Type == "application/octet-stream") Type = SniffedType(Data);
    if (Type == "application/pdf") return CountPdfPages(Data);
    if (Type == "application/postscript") return CountPostScriptPages(Data);
    if (Type == "text/plain") {
        // A copy, so the caller's layout keeps its own Utf8 setting.
        TTextLayout Layout = Text;
        // texttopdf reads UTF-8 unless the job names another character set.
        Layout.Utf8 = Mime.Charset.empty() || Mime.Charset == "utf-8" || Mime.Charset == "utf8" ||
                      Mime.Charset == "us-ascii";
        return CountTextPages(Data, Layout);
    }
    return std::nullopt;
}

TPrintLayout LayoutFromOptions(int32_t Copies, const std::string& CupsOptions) {
    const TCupsOptionMap Options = ParseCupsOptionString(CupsOptions);
    TPrintLayout Layout;
    // Copies below 1 count as 1, and only then is the "copies" option consulted; an unreadable or
    // out-of-range option also leaves 1.
    Layout.Copies = std::max<int32_t>(1, Copies);
    if (Layout.Copies == 1)
        Layout.Copies = static_cast<int32_t>(
            OptionInteger(Options, "copies", 1, std::numeric_limits<int32_t>::max()).value_or(1));
    // "sides" wins over "duplex" when both are given; any other sides value, such as one-sided,
    // turns duplex off.
    if (const auto Sides = OptionValue(Options, "sides")) {
        Layout.Duplex = *Sides == "two-sided-long-edge" || *Sides == "two-sided-short-edge";
    } else if (const auto Duplex = OptionValue(Options, "duplex")) {
        // The PPD form: DuplexNoTumble, DuplexTumble or None.
        Layout.Duplex = Lower(*Duplex).compare(0, 6, "duplex") == 0;
    }
    // A value outside the allowed set, such as 3, leaves NumberUp at 1.
    const auto NumberUp = OptionInteger(Options, "number-up", 1, 16).value_or(1);
    for (int32_t Allowed : {1, 2, 4, 6, 9, 16})
        if (NumberUp == Allowed) Layout.NumberUp = Allowed;
    return Layout;
}

TJobAmount AmountFor(uint32_t DocumentPages, const TPrintLayout& Layout) {
    const int64_t Copies = std::max<int64_t>(1, Layout.Copies);
    const int64_t NumberUp = std::max<int64_t>(1, Layout.NumberUp);
    const int64_t Pages = DocumentPages;
    // Ceiling division: 7 pages, number-up 2, duplex, 3 copies gives 4 sides and 2 sheets per
    // copy, so 12 pages and 6 sheets. Zero pages gives 0 and 0.
    const int64_t SidesPerCopy = (Pages + NumberUp - 1) / NumberUp;
    const int64_t SheetsPerCopy = Layout.Duplex ? (SidesPerCopy + 1) / 2 : SidesPerCopy;
    return {SaturatedProduct(SidesPerCopy, Copies), SaturatedProduct(SheetsPerCopy, Copies)};
}
