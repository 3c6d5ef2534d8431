/*
 * Implements the flat string table behind a manager's view: headers fixed at construction, rows
 * replaced wholesale, and every cell answered only for display.
 */
#include "ManagedItemsModel.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "ReplyReaders.h"

namespace {

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

}  // namespace

TManagedItemsModel::TManagedItemsModel(std::vector<std::string> AHeaders, QObject* AParent)
    : QAbstractTableModel(AParent), FHeaders(std::move(AHeaders)) {}

// The reset brackets the swap, so attached views drop their indices and selection before the old
// rows go away.
void TManagedItemsModel::SetRows(std::vector<std::vector<std::string>> ARows) {
    beginResetModel();
    FRows = std::move(ARows);
    endResetModel();
}

std::string TManagedItemsModel::Text(int ARow, int AColumn) const {
    // Out-of-range rows, and columns beyond a row's own length, read as an empty string, so a
    // short row shows blank trailing cells.
    if (ARow < 0 || ARow >= rowCount()) return "";
    const auto& Row = FRows[static_cast<size_t>(ARow)];
    return AColumn >= 0 && AColumn < static_cast<int>(Row.size()) ? Row[static_cast<size_t>(AColumn)] : "";
}

int TManagedItemsModel::rowCount(const QModelIndex& AParent) const {
    // A valid parent means a child level, which a flat table does not have.
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TManagedItemsModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TManagedItemsModel::data(const QModelIndex& AIndex, int ARole) const {
    // Only the display role carries text; other roles get an empty QVariant.
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return {};
    return Q(Text(AIndex.row(), AIndex.column()));
}

QVariant TManagedItemsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 ||
        ASection >= static_cast<int>(FHeaders.size()))
        return {};
    return Q(FHeaders[static_cast<size_t>(ASection)]);
}
