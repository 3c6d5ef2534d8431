/*
 * Costs compare by their raw difference in ten-thousandths rounded to whole units; a repeated
 * column click flips the sort state's sign.
 */
#include "GUIRowCompare.h"

#include <cmath>

int CompareCostUnits(TCurrency A, TCurrency B) {
    const double units = std::nearbyint(static_cast<double>(A.Raw() - B.Raw()) / 10000.0);
    return units < 0 ? -1 : (units > 0 ? 1 : 0);
}

int NextSortState(int AState, int AColumn) { return AState == AColumn + 1 ? -(AColumn + 1) : AColumn + 1; }
