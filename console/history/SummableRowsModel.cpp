/*
 * Shared behaviour of the summable tables. Header captions come from the subclass's ColumnCaption,
 * and the totals row gets a bold font. A header click advances the sort state and hands the column
 * and direction to the subclass's ApplySort, which builds an order and passes it to ReorderRows.
 */
#include "SummableRowsModel.h"

#include <QFont>
#include <QString>
#include <cstdlib>

#include "RowCompare.h"
#include "SortRows.h"

QVariant TSummableRowsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    // Only horizontal display captions come from the model; vertical headers and other roles go to
    // the base class.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    return QString::fromStdString(ColumnCaption(ASection));
}

QVariant TSummableRowsModel::TotalsFont(const TBaseSummableItem& AItem) {
    if (!AItem.IsTotal()) return {};
    QFont Bold;
    Bold.setBold(true);
    return Bold;
}

void TSummableRowsModel::ReorderRows(TBaseSummableList& ARows, const std::vector<int>& AOrder) {
    emit layoutAboutToBeChanged();
    const std::vector<int> NewRowOf = ApplyRowOrder(ARows, AOrder);
    const QModelIndexList Persistent = persistentIndexList();
    // ApplyRowOrder gives the new row of each old row, so each persistent index, such as the
    // view's selection, moves to where its row went.
    for (const QModelIndex& Old : Persistent)
        changePersistentIndex(Old, index(NewRowOf[size_t(Old.row())], Old.column()));
    emit layoutChanged();
}

int TSummableRowsModel::SortByColumn(int Column) {
    if (rowCount() == 0 || Column < 0 || Column >= columnCount()) return FSortState;
    FSortState = NextSortState(FSortState, Column);
    ApplySort(Column, FSortState > 0 ? 1 : -1);
    return FSortState;
}

void TSummableRowsModel::Resort() {
    // State n encodes column n-1, so abs minus one recovers the column: -3 re-sorts column 2
    // descending.
    if (FSortState != 0 && rowCount() > 0) ApplySort(std::abs(FSortState) - 1, FSortState > 0 ? 1 : -1);
}
