#pragma once
// The pane's list settings in the console's QSettings: column widths and
// shown flags ("Columns"), the event-log choices ("EventLog"), "Display
// Totals" ("View") and the date filter ("Filter").
#include <QSettings>
#include <QString>
#include <string>
#include <vector>

#include "CommonDateTime.h"

class QHeaderView;

// A Boolean stored as "1"/"0": any non-zero number is true; junk gives the default.
bool ReadSettingBool(const QSettings& ASettings, const QString& AKey, bool ADefault);
void WriteSettingBool(QSettings& ASettings, const QString& AKey, bool AValue);
// A date stored as ISO date text; a value that does not read as a date
// counts as missing and gives the default.
TDateTime ReadSettingDate(const QSettings& ASettings, const QString& AKey, TDateTime ADefault);
void WriteSettingDate(QSettings& ASettings, const QString& AKey, TDateTime AValue);

// The columns of one list: a hidden column has width 0 and remembers the
// width it comes back with.
class TColumnLayout {
public:
    TColumnLayout(std::string ATabCaption, std::vector<int> ADesignWidths);

    int Count() const { return static_cast<int>(FWidths.size()); }
    bool Shown(int AColumn) const { return FShown[size_t(AColumn)]; }
    // The width as the list has it: 0 for a hidden column.
    int Width(int AColumn) const { return FShown[size_t(AColumn)] ? FWidths[size_t(AColumn)] : 0; }
    // The shown columns in column order.
    std::vector<int> ShownColumns() const;

    void SetShown(int AColumn, bool AShown);
    // A width the user dragged (ignored for a hidden column).
    void SetWidth(int AColumn, int AWidth);

    // "Columns/<tab>ColumnWidth-<n>" and "Columns/<tab>ColumnShown-<n>".
    void Load(const QSettings& ASettings);
    // Whether Load found widths saved by an earlier run.
    bool Remembered() const { return FRemembered; }
    void Save(QSettings& ASettings) const;

    // Puts the widths on a header and follows the user's resizing.
    // AContext ends the following when it is destroyed.
    void Attach(QHeaderView* AHeader, QObject* AContext);
    void ApplyTo(QHeaderView* AHeader) const;

private:
    std::string FTab;
    std::vector<int> FDesign;
    std::vector<int> FWidths;  // the remembered width of every column
    std::vector<bool> FShown;
    bool FRemembered = false;
};
