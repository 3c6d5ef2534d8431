/*
 * Presents the owned printers to Qt views as a flat list, with a bold "All printers" row first
 * when there is more than one printer. SetPrinters takes ownership, sorts the printers and
 * rebuilds the row pointers. Printer, IndexOfName and FindByID read those rows back, and
 * PrinterChanged repaints one row after its flags change.
 */
#include "PrinterModel.h"

#include <QFont>
#include <algorithm>

#include "CommonHttpHeaders.h"
#include "Icons.h"
#include "RowTexts.h"

TPrinterModel::TPrinterModel(QObject* AParent)
    : QAbstractListModel(AParent),
      FCross(ConsoleIcon("mark-cross")),
      FHourglass(ConsoleIcon("mark-hourglass")) {}

int TPrinterModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

QVariant TPrinterModel::data(const QModelIndex& AIndex, int ARole) const {
    const TPrinterEntry* Entry = Printer(AIndex.row());
    if (!Entry) return {};
    // The shared entry is told apart by its address, so it gets bold text but no state icon or
    // tooltip.
    const bool All = Entry == &AllPrintersItem();
    switch (ARole) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(CutForDisplay(Entry->PrinterName()));
        case Qt::FontRole:
            if (All) {
                QFont Bold;
                Bold.setBold(true);
                return Bold;
            }
            return {};
        case Qt::DecorationRole:
            if (All) return {};
            // Inactive is checked first, so a paused printer that is not active shows the cross,
            // not the hourglass.
            if (!Entry->Active()) return FCross;
            if (Entry->Paused()) return FHourglass;
            return {};
        case Qt::ToolTipRole:
            if (All) return {};
            if (!Entry->Active()) return QString("Not available");
            if (Entry->Paused()) return QString("Paused");
            return {};
        default:
            return {};
    }
}

void TPrinterModel::SetPrinters(std::vector<std::unique_ptr<TPrinterEntry>> APrinters) {
    // FRows points into FOwned, so views are told of the reset before the old entries are freed.
    beginResetModel();
    FOwned = std::move(APrinters);
    // Sorted as the user reads them: letter case ignored, then exact.
    std::stable_sort(FOwned.begin(), FOwned.end(), [](const auto& A, const auto& B) {
        const int C = QString::compare(QString::fromStdString(A->PrinterName()),
                                       QString::fromStdString(B->PrinterName()), Qt::CaseInsensitive);
        // The exact comparison orders names that differ only in case: "HP" sorts before "hp".
        return C != 0 ? C < 0 : A->PrinterName() < B->PrinterName();
    });
    FRows.clear();
    // With one printer or none, the list has no "All printers" row.
    if (FOwned.size() > 1) FRows.push_back(&AllPrintersItem());
    for (const auto& P : FOwned) FRows.push_back(P.get());
    endResetModel();
}

void TPrinterModel::Clear() { SetPrinters({}); }

TPrinterEntry* TPrinterModel::Printer(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FRows.size())) return nullptr;
    return FRows[static_cast<size_t>(ARow)];
}

int TPrinterModel::IndexOfName(const std::string& AName) const {
    // The rows include the shared entry, so its name matches row 0 when that row is present.
    for (size_t I = 0; I < FRows.size(); ++I)
        if (SameTextAscii(FRows[I]->PrinterName(), AName)) return static_cast<int>(I);
    return -1;
}

TPrinterEntry* TPrinterModel::FindByID(int32_t AID) const {
    for (const auto& P : FOwned)
        if (P->PrinterID() == AID) return P.get();
    return nullptr;
}

void TPrinterModel::PrinterChanged(int ARow) {
    const QModelIndex I = index(ARow);
    if (I.isValid()) emit dataChanged(I, I);
}
