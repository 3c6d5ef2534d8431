#pragma once
// What one chart of the dashboard shows, as its model works it out: the
// categories along one axis (periods, names, hours), one or more sets of
// values over them, and the text each bar shows on hover. The chart widget
// draws it and holds no figures of its own.
#include <cstdint>
#include <string>
#include <vector>

// How the values read: a count, money or a share in per cent.
enum class TChartValue { Count, Money, Percent };

struct TChartSet {
    std::string Name;            // the legend's text
    uint32_t Color;              // 0xRRGGBB
    std::vector<double> Values;  // one per category
};

struct TChartData {
    std::string Title;
    std::string ValueAxis;              // what the values count ("Pages")
    std::string EmptyNote = "no jobs";  // added to the title when every value is zero
    TChartValue Kind = TChartValue::Count;
    bool Stacked = false;
    bool Horizontal = false;
    // Many categories in order (periods): the axis labels only some of them.
    bool Sparse = false;
    std::vector<std::string> Labels;     // the categories as the axis shows them
    std::vector<std::string> FullNames;  // the categories whole, for the tooltips
    std::vector<TChartSet> Sets;
};

class TChartModel {
public:
    virtual ~TChartModel() = default;
    const TChartData& Data() const { return FData; }
    // No category, or every value zero: the chart says there is nothing to show.
    bool Empty() const;
    // The hover text of a bar: the category's whole name, then the set's
    // value (and the other sets' when stacked, with their sum).
    virtual std::string Tooltip(size_t Set, size_t Category) const;
    // A value as the tooltips and figures write it.
    std::string ValueText(double Value) const;
    void Clear();

protected:
    explicit TChartModel(std::string Title, std::string ValueAxis, TChartValue Kind = TChartValue::Count);
    TChartData FData;
};
