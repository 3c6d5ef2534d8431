/*
 * Base of the dashboard's chart models: subclasses fill FData, and this code answers whether there
 * is anything to show, clears the figures and writes values and hover texts according to the value
 * kind.
 */
#include "ChartModel.h"

#include <algorithm>
#include <cmath>

#include "CommonCurrency.h"
#include "CommonFormat.h"

TChartModel::TChartModel(std::string Title, std::string ValueAxis, TChartValue Kind) {
    FData.Title = std::move(Title);
    FData.ValueAxis = std::move(ValueAxis);
    FData.Kind = Kind;
}

// Having no sets, or sets with no values, counts as empty too; otherwise any single nonzero value
// makes the chart non-empty.
bool TChartModel::Empty() const {
    for (const TChartSet& Set : FData.Sets)
        if (std::any_of(Set.Values.begin(), Set.Values.end(), [](double V) { return V != 0; })) return false;
    return true;
}

// Titles, set names and colours stay; only the categories and the values go.
void TChartModel::Clear() {
    FData.Labels.clear();
    FData.FullNames.clear();
    for (TChartSet& Set : FData.Sets) Set.Values.clear();
}

std::string TChartModel::ValueText(double Value) const {
    switch (FData.Kind) {
        case TChartValue::Money:
            return FormatDisplayCurrency(TCurrency::FromDouble(Value));
        case TChartValue::Percent:
            // Per cent values get one decimal and a trailing " %".
            return FormatNumberN(Value, 1) + " %";
        default:
            // Counts are rounded to whole numbers.
            return FormatNumberN(std::round(Value), 0);
    }
}

std::string TChartModel::Tooltip(size_t Set, size_t Category) const {
    // Out-of-range indices give an empty text.
    if (Set >= FData.Sets.size() || Category >= FData.FullNames.size()) return "";
    std::string Text = FData.FullNames[Category];
    // For a single set or an unstacked chart, only that set's value is shown, named after the
    // value axis when the set has no name.
    if (FData.Sets.size() == 1 || !FData.Stacked) {
        const TChartSet& S = FData.Sets[Set];
        const std::string Name = S.Name.empty() ? FData.ValueAxis : S.Name;
        return Text + "\n" + Name + ": " + ValueText(S.Values[Category]);
    }
    // When stacked, the text lists every set's value in the category and then their sum under the
    // value axis name, e.g. 3 and 5 give "Pages: 8"; the Set argument plays no part here.
    double Sum = 0;
    for (const TChartSet& S : FData.Sets) {
        Text += "\n" + S.Name + ": " + ValueText(S.Values[Category]);
        Sum += S.Values[Category];
    }
    return Text + "\n" + FData.ValueAxis + ": " + ValueText(Sum);
}
