#include "PrinterModel.h"

#include <QFont>
#include <algorithm>

#include "CommonHttpHeaders.h"
#include "Icons.h"
#include "RowTexts.h"

TGUIPrinterModel::TGUIPrinterModel(QObject* AParent)
    : QAbstractListModel(AParent),
      FCross(ConsoleIcon("mark-cross")),
      FHourglass(ConsoleIcon("mark-hourglass")) {}

int TGUIPrinterModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

QVariant TGUIPrinterModel::data(const QModelIndex& AIndex, int ARole) const {
    const TGUIPrinter* printer = Printer(AIndex.row());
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

void TGUIPrinterModel::SetPrinters(std::vector<std::unique_ptr<TGUIPrinter>> APrinters) {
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

void TGUIPrinterModel::Clear() { SetPrinters({}); }

TGUIPrinter* TGUIPrinterModel::Printer(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FRows.size())) return nullptr;
    return FRows[static_cast<size_t>(ARow)];
}

int TGUIPrinterModel::IndexOfName(const std::string& AName) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (SameTextAscii(FRows[i]->PrinterName(), AName)) return static_cast<int>(i);
    return -1;
}

TGUIPrinter* TGUIPrinterModel::FindByID(int32_t AID) const {
    for (const auto& p : FOwned)
        if (p->PrinterID() == AID) return p.get();
    return nullptr;
}

void TGUIPrinterModel::PrinterChanged(int ARow) {
    const QModelIndex i = index(ARow);
    if (i.isValid()) emit dataChanged(i, i);
}
