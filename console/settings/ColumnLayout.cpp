#include "ColumnLayout.h"

#include <QDate>
#include <QHeaderView>
#include <climits>

#include "ConsoleSettings.h"

bool ReadSettingBool(const QSettings& ASettings, const QString& AKey, bool ADefault) {
    return ReadSettingInt(ASettings, AKey, ADefault ? 1 : 0, INT_MIN, INT_MAX) != 0;
}

void WriteSettingBool(QSettings& ASettings, const QString& AKey, bool AValue) {
    ASettings.setValue(AKey, AValue ? "1" : "0");
}

TDateTime ReadSettingDate(const QSettings& ASettings, const QString& AKey, TDateTime ADefault) {
    const QVariant value = ASettings.value(AKey);
    if (!value.isValid()) return ADefault;
    const QDate date = QDate::fromString(value.toString().trimmed(), Qt::ISODate);
    if (!date.isValid() || date < QDate(1899, 12, 30)) return ADefault;
    return EncodeDate(date.year(), date.month(), date.day());
}

void WriteSettingDate(QSettings& ASettings, const QString& AKey, TDateTime AValue) {
    ASettings.setValue(AKey, QString::fromStdString(DateToISOText(AValue)));
}

TColumnLayout::TColumnLayout(std::string ATabCaption, std::vector<int> ADesignWidths)
    : FTab(std::move(ATabCaption)),
      FDesign(ADesignWidths),
      FWidths(std::move(ADesignWidths)),
      FShown(FDesign.size(), true) {}

std::vector<int> TColumnLayout::ShownColumns() const {
    std::vector<int> columns;
    for (int c = 0; c < Count(); ++c)
        if (Width(c) != 0) columns.push_back(c);
    return columns;
}

void TColumnLayout::SetShown(int AColumn, bool AShown) { FShown[size_t(AColumn)] = AShown; }

void TColumnLayout::SetWidth(int AColumn, int AWidth) {
    if (FShown[size_t(AColumn)] && AWidth > 0) FWidths[size_t(AColumn)] = AWidth;
}

void TColumnLayout::Load(const QSettings& ASettings) {
    const QString tab = QString::fromStdString(FTab);
    FRemembered = false;
    for (int c = 0; c < Count(); ++c) {
        if (ASettings.contains(QString("Columns/%1ColumnWidth-%2").arg(tab).arg(c))) FRemembered = true;
        FWidths[size_t(c)] = ReadSettingInt(ASettings, QString("Columns/%1ColumnWidth-%2").arg(tab).arg(c),
                                            FDesign[size_t(c)], 0, 100000);
        // A stored width 0 would leave nothing to show the column with.
        if (FWidths[size_t(c)] == 0) FWidths[size_t(c)] = FDesign[size_t(c)];
        FShown[size_t(c)] =
            ReadSettingBool(ASettings, QString("Columns/%1ColumnShown-%2").arg(tab).arg(c), true);
    }
}

void TColumnLayout::Save(QSettings& ASettings) const {
    const QString tab = QString::fromStdString(FTab);
    for (int c = 0; c < Count(); ++c) {
        ASettings.setValue(QString("Columns/%1ColumnWidth-%2").arg(tab).arg(c), FWidths[size_t(c)]);
        WriteSettingBool(ASettings, QString("Columns/%1ColumnShown-%2").arg(tab).arg(c), FShown[size_t(c)]);
    }
}

void TColumnLayout::ApplyTo(QHeaderView* AHeader) const {
    for (int c = 0; c < Count() && c < AHeader->count(); ++c) {
        // Showing a section reports its old size first: take ours before.
        const int width = FWidths[size_t(c)];
        AHeader->setSectionHidden(c, !FShown[size_t(c)]);
        if (FShown[size_t(c)]) AHeader->resizeSection(c, width);
    }
}

void TColumnLayout::Attach(QHeaderView* AHeader, QObject* AContext) {
    ApplyTo(AHeader);
    QObject::connect(AHeader, &QHeaderView::sectionResized, AContext, [this, AHeader](int c, int, int size) {
        if (c < Count() && !AHeader->isSectionHidden(c)) SetWidth(c, size);
    });
}
