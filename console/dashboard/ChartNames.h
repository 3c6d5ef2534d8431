#pragma once
// Names as the dashboard's charts show them. A printer, user or computer
// name comes from the print server and may hold anything: control
// characters are replaced so that a label stays on one line, and a long
// name is elided on the chart (its tooltip carries the whole name).
#include <string>

// The most characters a label or legend entry shows before it is elided.
constexpr int ChartLabelLimit = 24;

// The name with every control character (C0, DEL, C1, line and paragraph
// separators) replaced by U+FFFD and broken UTF-8 repaired the same way,
// cut for display; "(no name)" for an empty one.
std::string ChartFullName(const std::string& Name);
// ChartFullName, elided to ChartLabelLimit characters with an ellipsis.
std::string ChartLabel(const std::string& Name);
