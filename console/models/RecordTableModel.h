#pragma once
// A list of wire records as a table: the records in, a text per cell out.
// Each list derives its own model and says what its cells read.
#include <QAbstractTableModel>
#include <string>
#include <utility>
#include <vector>

template <class TRecord>
class TRecordTableModel : public QAbstractTableModel {
public:
    TRecordTableModel(std::vector<std::string> Headers, QObject* Parent)
        : QAbstractTableModel(Parent), FHeaders(std::move(Headers)) {}

    void SetRecords(std::vector<TRecord> Records) {
        beginResetModel();
        FRecords = std::move(Records);
        endResetModel();
    }
    const std::vector<TRecord>& Records() const { return FRecords; }
    // The record of a row, or none.
    const TRecord* Record(int Row) const {
        return Row >= 0 && Row < rowCount() ? &FRecords[static_cast<size_t>(Row)] : nullptr;
    }
    std::string Text(int Row, int Column) const {
        const TRecord* R = Record(Row);
        return R && Column >= 0 && Column < columnCount() ? CellText(*R, Column) : "";
    }

    int rowCount(const QModelIndex& Parent = {}) const override {
        return Parent.isValid() ? 0 : static_cast<int>(FRecords.size());
    }
    int columnCount(const QModelIndex& Parent = {}) const override {
        return Parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid()) return {};
        if (Role == Qt::DisplayRole) return QString::fromStdString(Text(Index.row(), Index.column()));
        if (Role == Qt::TextAlignmentRole && Numeric(Index.column()))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
            Section >= columnCount())
            return {};
        return QString::fromStdString(FHeaders[static_cast<size_t>(Section)]);
    }

protected:
    virtual std::string CellText(const TRecord& Record, int Column) const = 0;
    // Numbers and amounts stand to the right.
    virtual bool Numeric(int) const { return false; }

private:
    std::vector<std::string> FHeaders;
    std::vector<TRecord> FRecords;
};
