#pragma once
// In-memory reordering of a list's rows by a comparison on row indexes.
#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "CommonTypes.h"

// The rows in sorted order (ACompare gives <0, 0, >0 for ascending; ASign is
// +1 or -1). Equal rows keep their order.
inline std::vector<int> SortedRowOrder(int ACount, const std::function<int(int, int)>& ACompare, int ASign) {
    std::vector<int> order(static_cast<size_t>(ACount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ACompare(a, b) * ASign < 0; });
    return order;
}

// Puts the items of AList in AOrder (old row of each new row); returns the
// new row of each old row.
inline std::vector<int> ApplyRowOrder(TBaseSummableList& AList, const std::vector<int>& AOrder) {
    const int count = AList.Count();
    std::vector<std::unique_ptr<TBaseSummableItem>> items(static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i) items[static_cast<size_t>(i)] = AList.Extract(i);
    std::vector<int> newRowOf(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int old = AOrder[static_cast<size_t>(i)];
        newRowOf[static_cast<size_t>(old)] = i;
        AList.Add(std::move(items[static_cast<size_t>(old)]));
    }
    return newRowOf;
}
