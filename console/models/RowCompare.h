#pragma once
// The orders of the history and usage lists when a column header is clicked.
// Each comparison gives <0, 0 or >0 for ascending order.
#include <cstdint>
#include <vector>

#include "CommonCurrency.h"
#include "CommonTypes.h"

// Costs compared exactly: jobs a cent apart are ordered.
int CompareCost(TCurrency A, TCurrency B);

// Page sizes in the order their texts read: width, then height, for the size
// formats; the area for the area formats.
int ComparePageSize(const TBaseHistoryItem& A, const TBaseHistoryItem& B, TViewSizeFormat Format);

// The sort state after a click on column AColumn: descending when the same
// column was ascending, ascending otherwise (+n / -n = column n-1).
int NextSortState(int AState, int AColumn);

// Moves the totals rows of a sorted order to its end (in either direction).
void TotalsLast(std::vector<int>& Order, const TBaseSummableList& Rows);
