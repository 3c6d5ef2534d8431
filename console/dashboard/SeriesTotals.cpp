/*
 * Sums usage points field by field, either per series name in the order the names first appear or
 * all of them into one record.
 */
#include "SeriesTotals.h"

#include <unordered_map>

void AddPoint(TUsagePointRecord& A, const TUsagePointRecord& B) {
    A.Jobs += B.Jobs;
    A.Pages += B.Pages;
    A.Sheets += B.Sheets;
    A.SavedSheets += B.SavedSheets;
    A.ColorPages += B.ColorPages;
    A.MonoPages += B.MonoPages;
    A.DuplexJobs += B.DuplexJobs;
    A.Cost += B.Cost;
}

std::vector<TUsagePointRecord> SeriesTotals(const std::vector<TUsagePointRecord>& Points) {
    std::vector<TUsagePointRecord> Totals;
    std::unordered_map<std::string, size_t> Index;
    for (const TUsagePointRecord& Point : Points) {
        // Index maps a name to its slot in Totals, and only a name's first point adds a slot:
        // points A, B, A give totals A then B, with A holding both of its points.
        const auto [Place, New] = Index.emplace(Point.Series, Totals.size());
        if (New) {
            TUsagePointRecord Total;
            Total.Series = Point.Series;
            Totals.push_back(std::move(Total));
        }
        AddPoint(Totals[Place->second], Point);
    }
    return Totals;
}

TUsagePointRecord GrandTotal(const std::vector<TUsagePointRecord>& Points) {
    TUsagePointRecord Total;
    for (const TUsagePointRecord& Point : Points) AddPoint(Total, Point);
    return Total;
}
