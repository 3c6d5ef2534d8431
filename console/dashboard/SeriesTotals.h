#pragma once
// A usage series added up per series name over all its periods, in the
// order the service ranked the names (largest first, "Others" last).
#include <vector>

#include "CommonSeriesRecords.h"

std::vector<TUsagePointRecord> SeriesTotals(const std::vector<TUsagePointRecord>& Points);
// Every point added up into one.
TUsagePointRecord GrandTotal(const std::vector<TUsagePointRecord>& Points);
// Adds B's counts and cost to A (the start, bucket and name stay A's).
void AddPoint(TUsagePointRecord& A, const TUsagePointRecord& B);
