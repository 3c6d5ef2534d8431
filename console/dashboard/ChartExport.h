#pragma once
// Saving a chart of the dashboard as a picture: a PNG of the chart as it is
// drawn on the screen, or an SVG drawing of it (its texts stay text).
#include <string>

class QGraphicsView;

enum class TChartFormat { PNG, SVG };

// Writes the chart View shows to FileName. The file is replaced only once
// it is written whole; a file that cannot be written raises Exception with
// the reason, and an existing file stays as it was.
void SaveChartPicture(QGraphicsView& View, const std::string& FileName, TChartFormat Format,
                      const std::string& Title);

// The file a save dialog's answer names: a bare name gets the format's
// extension (".png", ".svg").
std::string ChartFileName(const std::string& FileName, TChartFormat Format);
