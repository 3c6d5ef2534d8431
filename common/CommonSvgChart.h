#pragma once
// A horizontal bar chart as a self-contained SVG document, written as text so
// that a report can carry it without a drawing library: one bar per label,
// its value at its end, and an optional part of each bar drawn darker (what
// duplex saved, colour pages). Names are cleaned for XML: control characters
// and broken UTF-8 become "?", and long names are cut.
#include <cstddef>
#include <string>
#include <vector>

struct TChartBar {
    std::string Label;
    double Value = 0;
    double Part = 0;  // drawn inside the bar from its start; 0: none
};

struct TBarChart {
    std::string Title;
    std::string ValueName;  // the legend of the bars
    std::string PartName;   // the legend of the parts; empty: no parts drawn
    std::vector<TChartBar> Bars;
};

// The most bars one chart draws; the title says when there were more.
inline constexpr size_t MaxChartBars = 30;
// The most characters of a label.
inline constexpr size_t MaxChartLabel = 40;

std::string BarChartSvg(const TBarChart& Chart);

// Text fit for an SVG (XML 1.0) text node or attribute: valid UTF-8 without
// control characters, & < > " ' escaped, at most MaxLength characters (the
// last one "…" when cut; 0: no limit).
std::string SvgText(const std::string& Text, size_t MaxLength = 0);
