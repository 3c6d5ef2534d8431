/*
 * Declares the string table model a manager's view shows, with SetRows replacing all rows at once
 * and Text reading a cell back.
 */
#pragma once
#include <QAbstractTableModel>
#include <string>
#include <vector>

// The manager's rows: the item's name (or "Unnamed") and its further columns.
class TManagedItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TManagedItemsModel(std::vector<std::string> AHeaders, QObject* AParent);
    void SetRows(std::vector<std::vector<std::string>> ARows);
    // Column 0 is the name column; any position outside the table yields an empty string.
    std::string Text(int ARow, int AColumn = 0) const;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    std::vector<std::string> FHeaders;
    std::vector<std::vector<std::string>> FRows;
};
