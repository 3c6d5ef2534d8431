#pragma once
// Pages of a plain text job as CUPS's text filter (texttopdf of cups-filters)
// lays it out: fixed lines per page and characters per line from the page
// size, the margins and the lines and characters per inch.
//
// The defaults are what texttopdf on Debian 12 (cups-filters 1.28) does when
// no option says otherwise, measured by running it: US Letter (612 x 792
// points) when the queue gives no paper, margins of 18 points left and right
// and 36 points top and bottom (also the imageable area of the generic PDF
// queue's A4 and Letter), 10 characters and 6 lines per inch, tab stops every
// 8 columns and long lines wrapped. That gives 60 lines of 80 characters on
// Letter and 64 lines of 77 characters on A4.
#include <cstdint>
#include <string>
#include <string_view>

struct TTextLayout {
    // Page and margins in points (1/72 inch), in the orientation printed.
    double PageWidth = 612, PageLength = 792;
    double Left = 18, Right = 18, Top = 36, Bottom = 36;
    double CharsPerInch = 10, LinesPerInch = 6;
    int32_t Columns = 1;      // text columns on a page ("columns")
    int32_t HeaderLines = 0;  // lines a pretty-printed page's header takes
    int32_t TabWidth = 8;
    bool Wrap = true;  // false: the rest of a long line is cut off
    bool Utf8 = true;  // false: one byte is one character

    // Lines of one text column, at least 1.
    int64_t LinesPerColumn() const;
    // Characters of one line of one text column, at least 1.
    int64_t CharsPerLine() const;
};

// The layout of a text job from its options (the backend's option string):
// media / PageSize / media-size, landscape / orientation-requested, cpi, lpi,
// page-left, page-right, page-top, page-bottom (points), columns,
// prettyprint, wrap. DefaultMedia (a media name, e.g. the queue's
// media-default) is used when no option names a paper; without either the
// page is US Letter, as texttopdf without a PPD prints it. Values that do not
// read as a number in a sane range are ignored.
TTextLayout TextLayoutFromOptions(const std::string& CupsOptions, const std::string& DefaultMedia = {});

// The pages the text takes: line feeds, form feeds (the next text column or
// page), carriage returns and backspaces, tab stops and long lines wrapped
// at the characters per line. An empty document takes no page.
uint32_t CountTextPages(std::string_view Data, const TTextLayout& Layout);
