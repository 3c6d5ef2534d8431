#include "DocumentCounterText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CupsJobs.h"
#include "DocumentCounterOptions.h"

namespace {

constexpr double PointsPerInch = 72;
// Against a product like 59.999999 where the exact value is 60.
constexpr double RoundingSlack = 1e-9;

int64_t WholeUnits(double Points, double PerInch) {
    const double Units = std::floor(Points / PointsPerInch * PerInch + RoundingSlack);
    if (!(Units > 0)) return 0;
    return Units >= 1e12 ? static_cast<int64_t>(1e12) : static_cast<int64_t>(Units);
}

// The paper of the first part of a media option ("iso_a4_210x297mm,tray-1")
// that names a size, in points; false when none does.
bool PaperOf(const std::string& Media, double& Width, double& Length) {
    size_t Start = 0;
    while (Start <= Media.size()) {
        const size_t Comma = std::min(Media.find(',', Start), Media.size());
        const TPaperSize Size = MediaSize(Media.substr(Start, Comma - Start));
        if (Size.Width > 0 && Size.Height > 0) {
            // Tenths of a millimetre to points.
            Width = Size.Width * PointsPerInch / 254.0;
            Length = Size.Height * PointsPerInch / 254.0;
            return true;
        }
        Start = Comma + 1;
    }
    return false;
}

// Where the counter stands in the text: the line and character of the
// current text column, which text column of the page, and the pages done.
class TTextCursor {
public:
    explicit TTextCursor(const TTextLayout& Layout)
        : FLines(Layout.LinesPerColumn()),
          FChars(Layout.CharsPerLine()),
          FColumns(std::max<int32_t>(1, Layout.Columns)),
          FTab(std::max<int32_t>(1, Layout.TabWidth)),
          FWrap(Layout.Wrap) {}

    void Character() {
        if (FChar >= FChars) {
            if (!FWrap) return;
            LineFeed();
        }
        ++FChar;
    }
    void Tab() {
        // Spaces to the next stop; they wrap like any character.
        const int64_t Spaces = FTab - FChar % FTab;
        for (int64_t I = 0; I < Spaces; ++I) Character();
    }
    void LineFeed() {
        FChar = 0;
        if (++FLine >= FLines) NextColumn();
    }
    void FormFeed() { NextColumn(); }
    void CarriageReturn() { FChar = 0; }
    void Backspace() {
        if (FChar > 0) --FChar;
    }
    // Pages once the text has ended: a page that was begun counts.
    uint64_t Pages() const { return FPages + ((FLine > 0 || FChar > 0 || FColumn > 0) ? 1 : 0); }

private:
    void NextColumn() {
        FLine = 0;
        FChar = 0;
        if (++FColumn >= FColumns) {
            FColumn = 0;
            ++FPages;
        }
    }

    const int64_t FLines, FChars, FColumns, FTab;
    const bool FWrap;
    int64_t FLine = 0, FChar = 0, FColumn = 0;
    uint64_t FPages = 0;
};

void Feed(TTextCursor& Cursor, uint32_t Code) {
    switch (Code) {
        case '\n':
            Cursor.LineFeed();
            break;
        case '\f':
            Cursor.FormFeed();
            break;
        case '\r':
            Cursor.CarriageReturn();
            break;
        case '\t':
            Cursor.Tab();
            break;
        case '\b':
            Cursor.Backspace();
            break;
        default:
            // Other control characters print nothing.
            if (Code >= 0x20 && !(Code >= 0x7F && Code < 0xA0)) Cursor.Character();
    }
}

// Length of the UTF-8 sequence at Data[At], 0 when it is not a valid one
// (texttopdf skips such bytes).
size_t Utf8Length(std::string_view Data, size_t At, uint32_t& Code) {
    const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Data[I]); };
    const unsigned char Lead = Byte(At);
    size_t Length = 0;
    if (Lead < 0x80) {
        Code = Lead;
        return 1;
    }
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
        Code = Lead & 0x1Fu;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        Code = Lead & 0x0Fu;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        Code = Lead & 0x07u;
    } else {
        return 0;
    }
    if (At + Length > Data.size()) return 0;
    for (size_t I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0u) != 0x80u) return 0;
        Code = (Code << 6) | (Byte(At + I) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[Length] || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) return 0;
    return Length;
}

}  // namespace

int64_t TTextLayout::LinesPerColumn() const {
    const int64_t Lines =
        WholeUnits(PageLength - Top - Bottom, LinesPerInch) - std::max<int32_t>(0, HeaderLines);
    return std::max<int64_t>(1, Lines);
}

int64_t TTextLayout::CharsPerLine() const {
    int64_t Chars = WholeUnits(PageWidth - Left - Right, CharsPerInch);
    if (Columns > 1) {
        // Half an inch between text columns, in whole characters.
        const int64_t Gutter = WholeUnits(PointsPerInch / 2, CharsPerInch);
        Chars = (Chars - Gutter * (Columns - 1)) / Columns;
    }
    return std::max<int64_t>(1, Chars);
}

TTextLayout TextLayoutFromOptions(const std::string& CupsOptions, const std::string& DefaultMedia) {
    const TCupsOptionMap Options = ParseCupsOptionString(CupsOptions);
    TTextLayout Layout;
    bool Sized = false;
    for (const char* Name : {"media", "pagesize", "page-size"})
        if (const auto Media = OptionValue(Options, Name); !Sized && Media)
            Sized = PaperOf(*Media, Layout.PageWidth, Layout.PageLength);
    if (!Sized) PaperOf(DefaultMedia, Layout.PageWidth, Layout.PageLength);

    // Landscape (and reverse landscape) turns the page and its margins.
    const auto Orientation = OptionInteger(Options, "orientation-requested", 3, 6);
    if (OptionFlag(Options, "landscape").value_or(false) || Orientation == 4 || Orientation == 5) {
        TTextLayout Turned = Layout;
        Turned.PageWidth = Layout.PageLength;
        Turned.PageLength = Layout.PageWidth;
        Turned.Left = Layout.Bottom;
        Turned.Right = Layout.Top;
        Turned.Top = Layout.Left;
        Turned.Bottom = Layout.Right;
        Layout = Turned;
    }
    if (OptionFlag(Options, "prettyprint").value_or(false)) {
        // A header line, a rule and a blank line above the text, smaller type.
        Layout.Left = 72;
        Layout.Right = 36;
        Layout.Top = 36;
        Layout.Bottom = std::max(Layout.Bottom, 36.0);
        Layout.CharsPerInch = 12;
        Layout.LinesPerInch = 8;
        Layout.HeaderLines = 3;
    }
    Layout.CharsPerInch = OptionNumber(Options, "cpi", 0.1, 1000).value_or(Layout.CharsPerInch);
    Layout.LinesPerInch = OptionNumber(Options, "lpi", 0.1, 1000).value_or(Layout.LinesPerInch);
    constexpr double MostPoints = 100000;
    Layout.Left = OptionNumber(Options, "page-left", 0, MostPoints).value_or(Layout.Left);
    Layout.Right = OptionNumber(Options, "page-right", 0, MostPoints).value_or(Layout.Right);
    Layout.Top = OptionNumber(Options, "page-top", 0, MostPoints).value_or(Layout.Top);
    Layout.Bottom = OptionNumber(Options, "page-bottom", 0, MostPoints).value_or(Layout.Bottom);
    Layout.Columns = static_cast<int32_t>(OptionInteger(Options, "columns", 1, 100).value_or(Layout.Columns));
    Layout.Wrap = OptionFlag(Options, "wrap").value_or(Layout.Wrap);
    return Layout;
}

uint32_t CountTextPages(std::string_view Data, const TTextLayout& Layout) {
    TTextCursor Cursor(Layout);
    size_t At = 0;
    while (At < Data.size()) {
        uint32_t Code = static_cast<unsigned char>(Data[At]);
        size_t Length = 1;
        if (Layout.Utf8 && Code >= 0x80) {
            Length = Utf8Length(Data, At, Code);
            if (Length == 0) {
                ++At;
                continue;
            }
        }
        Feed(Cursor, Code);
        At += Length;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(Cursor.Pages(), std::numeric_limits<uint32_t>::max()));
}
