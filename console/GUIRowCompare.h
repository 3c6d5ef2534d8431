#pragma once
// The orders of the history and usage lists when a column header is clicked.
// Each comparison gives <0, 0 or >0 for ascending order.
#include <cstdint>

#include "CommonCurrency.h"

// Costs compared in whole money units: the difference rounded to the nearest
// unit (halves to even), so costs less than half a unit apart are equal.
int CompareCostUnits(TCurrency A, TCurrency B);

// The sort state after a click on column AColumn: descending when the same
// column was ascending, ascending otherwise (+n / -n = column n-1).
int NextSortState(int AState, int AColumn);
