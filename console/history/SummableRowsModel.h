#pragma once
// What the History tab's model and the usage tabs' models share: a table of
// summable rows with a totals row drawn in bold, captions from the model, and
// sorting that keeps the view's selection on the same rows.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "CommonTypes.h"

class TSummableRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;
    // Design caption of a column.
    virtual std::string ColumnCaption(int AColumn) const = 0;

    // A click on a column header (nothing for an empty list); the new state.
    // The totals row stays last either way.
    int SortByColumn(int Column);
    // 0 unsorted, +n ascending / -n descending by column n-1.
    int SortState() const { return FSortState; }
    // Sorts the rows again as the sort state says (after a reload).
    void Resort();

protected:
    // Bold for a totals row, nothing for any other.
    static QVariant TotalsFont(const TBaseSummableItem& AItem);
    // Puts ARows in AOrder (the old row of each new row) and moves the view's
    // persistent indexes with their rows.
    void ReorderRows(TBaseSummableList& ARows, const std::vector<int>& AOrder);
    // Sorts the rows by Column, ascending for Direction 1, descending for -1.
    virtual void ApplySort(int Column, int Direction) = 0;

private:
    int FSortState = 0;
};
