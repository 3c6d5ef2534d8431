/*
 * Stores each tab's column widths and visibility under keys built from the tab caption and the
 * column index, and applies them to a header view. A layout starts from its design widths with
 * every column shown. Load replaces them from the settings, Save writes them back, and Attach
 * applies the layout to a header and then follows the user's resizing. Free helpers read and write
 * booleans and dates as text values.
 */
#include "ColumnLayout.h"

#include <QDate>
#include <QHeaderView>
#include <climits>

#include "ConsoleSettings.h"

bool ReadSettingBool(const QSettings& ASettings, const QString& AKey, bool ADefault) {
    // Read as an integer over the full int range, so any non-zero stored number counts as true;
    // the default goes in as 1 or 0.
    return ReadSettingInt(ASettings, AKey, ADefault ? 1 : 0, INT_MIN, INT_MAX) != 0;
}

void WriteSettingBool(QSettings& ASettings, const QString& AKey, bool AValue) {
    ASettings.setValue(AKey, AValue ? "1" : "0");
}

TDateTime ReadSettingDate(const QSettings& ASettings, const QString& AKey, TDateTime ADefault) {
    const QVariant Value = ASettings.value(AKey);
    if (!Value.isValid()) return ADefault;
    const QDate Date = QDate::fromString(Value.toString().trimmed(), Qt::ISODate);
    // An unparsable value, or a date before the lower bound checked here, gives the default.
    if (!Date.isValid() || Date < QDate(1899, 12, 30)) return ADefault;
    return EncodeDate(Date.year(), Date.month(), Date.day());
}

void WriteSettingDate(QSettings& ASettings, const QString& AKey, TDateTime AValue) {
    ASettings.setValue(AKey, QString::fromStdString(DateToISOText(AValue)));
}

// Relies on FDesign being initialised before FWidths, which moves from the same argument, and
// before FShown, which takes its size.
TColumnLayout::TColumnLayout(std::string ATabCaption, std::vector<int> ADesignWidths)
    : FTab(std::move(ATabCaption)),
      FDesign(ADesignWidths),
      FWidths(std::move(ADesignWidths)),
      FShown(FDesign.size(), true) {}

std::vector<int> TColumnLayout::ShownColumns() const {
    std::vector<int> Columns;
    for (int C = 0; C < Count(); ++C)
        if (Width(C) != 0) Columns.push_back(C);
    return Columns;
}

// AColumn must lie within Count(); the index is not checked.
void TColumnLayout::SetShown(int AColumn, bool AShown) { FShown[size_t(AColumn)] = AShown; }

void TColumnLayout::SetWidth(int AColumn, int AWidth) {
    // Hidden columns and non-positive sizes are ignored, so a hidden column keeps its last width.
    if (FShown[size_t(AColumn)] && AWidth > 0) FWidths[size_t(AColumn)] = AWidth;
}

void TColumnLayout::Load(const QSettings& ASettings) {
    const QString Tab = QString::fromStdString(FTab);
    FRemembered = false;
    for (int C = 0; C < Count(); ++C) {
        // FRemembered becomes true when any width key exists for this tab, even one whose stored
        // value is then replaced.
        if (ASettings.contains(QString("Columns/%1ColumnWidth-%2").arg(Tab).arg(C))) FRemembered = true;
        FWidths[size_t(C)] = ReadSettingInt(ASettings, QString("Columns/%1ColumnWidth-%2").arg(Tab).arg(C),
                                            FDesign[size_t(C)], 0, 100000);
        // A stored width 0 would leave nothing to show the column with.
        if (FWidths[size_t(C)] == 0) FWidths[size_t(C)] = FDesign[size_t(C)];
        FShown[size_t(C)] =
            ReadSettingBool(ASettings, QString("Columns/%1ColumnShown-%2").arg(Tab).arg(C), true);
    }
}

void TColumnLayout::Save(QSettings& ASettings) const {
    const QString Tab = QString::fromStdString(FTab);
    for (int C = 0; C < Count(); ++C) {
        ASettings.setValue(QString("Columns/%1ColumnWidth-%2").arg(Tab).arg(C), FWidths[size_t(C)]);
        WriteSettingBool(ASettings, QString("Columns/%1ColumnShown-%2").arg(Tab).arg(C), FShown[size_t(C)]);
    }
}

void TColumnLayout::ApplyTo(QHeaderView* AHeader) const {
    for (int C = 0; C < Count() && C < AHeader->count(); ++C) {
        // Showing a section reports its old size first: take ours before.
        const int Width = FWidths[size_t(C)];
        AHeader->setSectionHidden(C, !FShown[size_t(C)]);
        if (FShown[size_t(C)]) AHeader->resizeSection(C, Width);
    }
}

void TColumnLayout::Attach(QHeaderView* AHeader, QObject* AContext) {
    ApplyTo(AHeader);
    // AContext ends the connection when it is destroyed; the lambda also uses this and AHeader, so
    // both must live as long as it.
    QObject::connect(AHeader, &QHeaderView::sectionResized, AContext, [this, AHeader](int C, int, int Size) {
        if (C < Count() && !AHeader->isSectionHidden(C)) SetWidth(C, Size);
    });
}
