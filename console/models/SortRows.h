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
    std::vector<int> Order(static_cast<size_t>(ACount));
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return ACompare(A, B) * ASign < 0; });
    return Order;
}

// Puts the items of AList in AOrder (old row of each new row); returns the
// new row of each old row.
inline std::vector<int> ApplyRowOrder(TBaseSummableList& AList, const std::vector<int>& AOrder) {
    const int Count = AList.Count();
    std::vector<std::unique_ptr<TBaseSummableItem>> Items(static_cast<size_t>(Count));
    for (int I = Count - 1; I >= 0; --I) Items[static_cast<size_t>(I)] = AList.Extract(I);
    std::vector<int> NewRowOf(static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I) {
        const int Old = AOrder[static_cast<size_t>(I)];
        NewRowOf[static_cast<size_t>(Old)] = I;
        AList.Add(std::move(Items[static_cast<size_t>(Old)]));
    }
    return NewRowOf;
}
