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
    const TPrinterEntry* printer = Printer(AIndex.row());
    if (!printer) return {};
    const bool all = printer == &AllPrintersItem();
    switch (ARole) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(CutForDisplay(printer->PrinterName()));
        case Qt::FontRole:
            if (all) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::DecorationRole:
            if (all) return {};
            if (!printer->Active()) return FCross;
            if (printer->Paused()) return FHourglass;
            return {};
        case Qt::ToolTipRole:
            if (all) return {};
            if (!printer->Active()) return QString("Not available");
            if (printer->Paused()) return QString("Paused");
            return {};
        default:
            return {};
    }
}

void TPrinterModel::SetPrinters(std::vector<std::unique_ptr<TPrinterEntry>> APrinters) {
    beginResetModel();
    FOwned = std::move(APrinters);
    // Sorted as the user reads them: letter case ignored, then exact.
    std::stable_sort(FOwned.begin(), FOwned.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(QString::fromStdString(a->PrinterName()),
                                       QString::fromStdString(b->PrinterName()), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->PrinterName() < b->PrinterName();
    });
    FRows.clear();
    if (FOwned.size() > 1) FRows.push_back(&AllPrintersItem());
    for (const auto& p : FOwned) FRows.push_back(p.get());
    endResetModel();
}

void TPrinterModel::Clear() { SetPrinters({}); }

TPrinterEntry* TPrinterModel::Printer(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FRows.size())) return nullptr;
    return FRows[static_cast<size_t>(ARow)];
}

int TPrinterModel::IndexOfName(const std::string& AName) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (SameTextAscii(FRows[i]->PrinterName(), AName)) return static_cast<int>(i);
    return -1;
}

TPrinterEntry* TPrinterModel::FindByID(int32_t AID) const {
    for (const auto& p : FOwned)
        if (p->PrinterID() == AID) return p.get();
    return nullptr;
}

void TPrinterModel::PrinterChanged(int ARow) {
    const QModelIndex i = index(ARow);
    if (i.isValid()) emit dataChanged(i, i);
}
