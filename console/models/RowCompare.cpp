/*
 * Three-way comparisons for column sorting, the sort state after a header click, and moving totals
 * rows last.
 */
#include "RowCompare.h"

#include <algorithm>

namespace {
template <typename T>
int Sign3(T A, T B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}
}  // namespace

int CompareCost(TCurrency A, TCurrency B) { return Sign3(A.Raw(), B.Raw()); }

int ComparePageSize(const TBaseHistoryItem& A, const TBaseHistoryItem& B, TViewSizeFormat Format) {
    if (Format >= sfAreaMm) {
        // Widened to 64 bits before multiplying, so large page dimensions cannot overflow.
        const int64_t AreaA = int64_t{A.PageWidth()} * A.PageHeight();
        const int64_t AreaB = int64_t{B.PageWidth()} * B.PageHeight();
        return Sign3(AreaA, AreaB);
    }
    const int ByWidth = Sign3(A.PageWidth(), B.PageWidth());
    return ByWidth != 0 ? ByWidth : Sign3(A.PageHeight(), B.PageHeight());
}

// E.g. state 3 (column 2 ascending): a click on column 2 gives -3, a click on column 0 gives 1.
int NextSortState(int AState, int AColumn) { return AState == AColumn + 1 ? -(AColumn + 1) : AColumn + 1; }

void TotalsLast(std::vector<int>& Order, const TBaseSummableList& Rows) {
    // Stable, so the rows keep their sorted order within each group.
    std::stable_partition(Order.begin(), Order.end(), [&](int Row) { return !Rows[Row].IsTotal(); });
}
