/*
 * Renders a horizontal bar chart as a standalone SVG document. BarChartSvg lays out a fixed-width
 * canvas: a band with the title and legend, then one row per bar, with the label right-aligned
 * left of the bar and the value printed after it. Every text passes through SvgText, which walks
 * it one UTF-8 sequence at a time using SequenceLength. Cutting therefore never splits a
 * character, and invalid bytes become question marks.
 */
#include "CommonSvgChart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int LabelWidth = 230;  // room for the names, right-aligned
constexpr int BarArea = 360;
constexpr int ValueWidth = 90;
constexpr int RowHeight = 22;
constexpr int TopHeight = 52;  // the title and the legend
// The width is 230 + 360 + 90 + 20 = 700 pixels whatever the data; only the height grows with the
// rows.
constexpr int Width = LabelWidth + BarArea + ValueWidth + 20;

// The length of the UTF-8 sequence starting at Text[At], or 0 when it is not
// a valid one (overlong forms, surrogates and values above U+10FFFF included).
size_t SequenceLength(const std::string& Text, size_t At) {
    const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char First = Byte(At);
    if (First < 0x80) return 1;
    size_t Length = 0;
    uint32_t Code = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above can only start overlong or out-of-range forms, so
    // they are rejected before any continuation byte is read.
    if (First >= 0xC2 && First <= 0xDF)
        Length = 2, Code = First & 0x1F;
    else if (First >= 0xE0 && First <= 0xEF)
        Length = 3, Code = First & 0x0F;
    else if (First >= 0xF0 && First <= 0xF4)
        Length = 4, Code = First & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid, so no byte past the end is
    // read.
    if (At + Length > Text.size()) return 0;
    for (size_t I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80) return 0;
        // For the bytes C3 A9 this gives 0x03 << 6 | 0x29 = 0xE9, with a length of 2.
        Code = Code << 6 | (Byte(At + I) & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates, and U+FFFE and U+FFFF.
    if ((Length == 3 && Code < 0x800) || (Length == 4 && (Code < 0x10000 || Code > 0x10FFFF)) ||
        (Code >= 0xD800 && Code <= 0xDFFF) || Code == 0xFFFE || Code == 0xFFFF)
        return 0;
    return Length;
}

std::string Number(double Value) {
    // Whole values print without decimals (12.0 gives "12"); others print with two (12.5 gives
    // "12.50").
    if (std::fabs(Value - std::round(Value)) < 1e-9) return fmt::format("{:.0f}", Value);
    return fmt::format("{:.2f}", Value);
}

}  // namespace

std::string SvgText(const std::string& Text, size_t MaxLength) {
    // Each character as it will be written.
    std::vector<std::string> Characters;
    for (size_t At = 0; At < Text.size();) {
        const size_t Length = SequenceLength(Text, At);
        const unsigned char Ch = static_cast<unsigned char>(Text[At]);
        // An invalid byte advances the position by one, so the rest of the text is still decoded.
        At += Length == 0 ? 1 : Length;
        // C0 control characters and DEL also become "?", so they never reach the XML.
        if (Length == 0 || (Length == 1 && (Ch < 0x20 || Ch == 0x7F))) {
            Characters.emplace_back("?");
            continue;
        }
        switch (Ch) {
            case '&':
                Characters.emplace_back("&amp;");
                break;
            case '<':
                Characters.emplace_back("&lt;");
                break;
            case '>':
                Characters.emplace_back("&gt;");
                break;
            case '"':
                Characters.emplace_back("&quot;");
                break;
            case '\'':
                Characters.emplace_back("&#39;");
                break;
            default:
                Characters.emplace_back(Text, At - Length, Length);
        }
    }
    // Cutting counts written characters, not bytes. With MaxLength 5, "abcdefg" keeps "abcd" and
    // adds an ellipsis, five characters in all. A MaxLength of 0 means no limit.
    const bool Cut = MaxLength != 0 && Characters.size() > MaxLength;
    if (Cut) Characters.resize(MaxLength - 1);
    std::string Result;
    for (const std::string& Character : Characters) Result += Character;
    if (Cut) Result += "\u2026";
    return Result;
}

std::string BarChartSvg(const TBarChart& Chart) {
    // Only the first MaxChartBars bars are drawn, and the title then says how many of how many.
    const size_t Shown = std::min(Chart.Bars.size(), MaxChartBars);
    double Largest = 0;
    // Largest also covers Part, so a part bar never runs past the bar area.
    for (size_t I = 0; I < Shown; ++I) Largest = std::max({Largest, Chart.Bars[I].Value, Chart.Bars[I].Part});
    // With no bars, one row is still reserved for the "No data" line: 52 + 22 + 10 = 84 pixels.
    const int Height = TopHeight + static_cast<int>(std::max<size_t>(Shown, 1)) * RowHeight + 10;
    std::string Title = Chart.Title;
    if (Chart.Bars.size() > Shown) Title += fmt::format(" (the first {} of {})", Shown, Chart.Bars.size());

    std::string Svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<rect width=\"{0}\" height=\"{1}\" fill=\"white\"/>\n"
        "<text x=\"10\" y=\"18\" font-size=\"14\" font-weight=\"bold\">{2}</text>\n"
        "<rect x=\"10\" y=\"30\" width=\"12\" height=\"12\" fill=\"#7fa7d9\"/>"
        "<text x=\"28\" y=\"40\">{3}</text>\n",
        Width, Height, SvgText(Title), SvgText(Chart.ValueName));
    if (!Chart.PartName.empty())
        Svg += fmt::format(
            "<rect x=\"200\" y=\"30\" width=\"12\" height=\"12\" fill=\"#2e5f99\"/>"
            "<text x=\"218\" y=\"40\">{}</text>\n",
            SvgText(Chart.PartName));
    for (size_t I = 0; I < Shown; ++I) {
        const TChartBar& Bar = Chart.Bars[I];
        const int Y = TopHeight + static_cast<int>(I) * RowHeight;
        const auto Length = [&](double Value) {
            // Negative values draw with zero length. With Value 50 and Largest 200, the bar is 50
            // / 200 * 360 = 90 pixels long.
            return Largest > 0 ? std::max(0.0, Value) / Largest * BarArea : 0.0;
        };
        const double BarLength = Length(Bar.Value);
        Svg += fmt::format("<text x=\"{}\" y=\"{}\" text-anchor=\"end\">{}</text>", LabelWidth - 6, Y + 15,
                           SvgText(Bar.Label, MaxChartLabel));
        Svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{:.1f}\" height=\"{}\" fill=\"#7fa7d9\"/>",
                           LabelWidth, Y + 3, BarLength, RowHeight - 6);
        // The part bar starts at the same x as the value bar and is drawn after it, so it covers
        // the left part of the value bar.
        if (!Chart.PartName.empty() && Bar.Part > 0)
            Svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{:.1f}\" height=\"{}\" fill=\"#2e5f99\"/>",
                               LabelWidth, Y + 3, Length(Bar.Part), RowHeight - 6);
        Svg += fmt::format("<text x=\"{:.1f}\" y=\"{}\">{}</text>\n", LabelWidth + BarLength + 4, Y + 15,
                           Number(Bar.Value));
    }
    if (Shown == 0)
        Svg += fmt::format("<text x=\"{}\" y=\"{}\">No data</text>\n", LabelWidth, TopHeight + 15);
    Svg += "</svg>\n";
    return Svg;
}
