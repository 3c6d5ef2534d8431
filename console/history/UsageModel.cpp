#include "UsageModel.h"

#include <QBrush>
#include <QCollator>
#include <QColor>
#include <QString>
#include <cstdlib>

#include "RowCompare.h"
#include "RowTexts.h"
#include "SortRows.h"

namespace {
const char* const UsageCaptions[ucColumnCount] = {"", "Jobs", "Colour", "Duplex", "Pages", "Cost"};

int Sign(int64_t AValue) { return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0); }
}  // namespace

TUsageModel::TUsageModel(TUsageKind AKind, QObject* AParent) : TSummableRowsModel(AParent), FKind(AKind) {}

int TUsageModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : FRows.Count(); }

int TUsageModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : ucColumnCount;
}

std::string TUsageModel::TabCaption() const {
    switch (FKind) {
        case ukUsers:
            return "Users";
        case ukComputers:
            return "Computers";
        case ukCombined:
            return "Combined";
    }
    return "";
}

std::string TUsageModel::ColumnCaption(int AColumn) const {
    if (AColumn == ucGroup) {
        switch (FKind) {
            case ukUsers:
                return "User Name";
            case ukComputers:
                return "Computer Name";
            case ukCombined:
                return "Printer Name";
        }
    }
    return AColumn > 0 && AColumn < ucColumnCount ? UsageCaptions[AColumn] : "";
}

std::string TUsageModel::CellText(int ARow, int AColumn) const {
    const TGroupedUsageItem& item = FRows[ARow];
    switch (AColumn) {
        case ucGroup:
            return item.GroupField();
        case ucJobs:
            return std::to_string(item.Jobs());
        case ucColor:
            return std::to_string(item.Color());
        case ucDuplex:
            return std::to_string(item.Duplex());
        case ucPages:
            return std::to_string(item.Pages());
        case ucCost:
            return FormatDisplayCurrency(item.Cost());
        default:
            return "";
    }
}

bool TUsageModel::IsHighlighted(int ARow) const {
    return FKind == ukCombined && !FHighlightName.empty() && !FRows[ARow].IsTotal() &&
           FRows[ARow].GroupField() == FHighlightName;
}

QVariant TUsageModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid() || AIndex.row() >= FRows.Count()) return {};
    const TGroupedUsageItem& item = FRows[AIndex.row()];
    switch (ARole) {
        case Qt::DisplayRole:
            return QString::fromStdString(CutForDisplay(CellText(AIndex.row(), AIndex.column())));
        case Qt::DecorationRole:
            if (AIndex.column() != 0) return {};
            if (item.IsTotal()) return RowIcon(TRowImage::Totals);
            return RowIcon(FKind == ukUsers
                               ? TRowImage::User
                               : (FKind == ukComputers ? TRowImage::Workstation : TRowImage::Printer));
        case Qt::FontRole:
            return TotalsFont(item);
        case Qt::BackgroundRole:
            if (IsHighlighted(AIndex.row())) return QBrush(QColor(0xFF, 0xFB, 0xF0));  // cream
            return {};
        case Qt::TextAlignmentRole:
            if (AIndex.column() > 0) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

void TUsageModel::Clear() {
    beginResetModel();
    FRows.Clear();
    endResetModel();
}

TUsageModel::TFill::TFill(TUsageModel& AModel) : FModel(AModel) {
    FModel.beginResetModel();
    FModel.FRows.Clear();
}

TUsageModel::TFill::~TFill() { FModel.endResetModel(); }

void TUsageModel::TFill::Append(std::unique_ptr<TGroupedUsageItem> AItem) {
    FModel.FRows.Add(std::move(AItem));
}

void TUsageModel::InsertTotals() {
    beginResetModel();
    FRows.InsertTotals();
    endResetModel();
}

void TUsageModel::SetHighlightName(const std::string& AName) {
    if (AName == FHighlightName) return;
    FHighlightName = AName;
    if (FRows.Count() > 0)
        emit dataChanged(index(0, 0), index(FRows.Count() - 1, ucColumnCount - 1), {Qt::BackgroundRole});
}

void TUsageModel::ApplySort(int Column, int Direction) {
    std::vector<int> order;
    if (Column == ucGroup) {
        // The user's locale, without regard to case.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QString> names;
        for (int i = 0; i < FRows.Count(); ++i)
            names.push_back(QString::fromStdString(FRows[i].GroupField()));
        order = SortedRowOrder(
            FRows.Count(),
            [&](int a, int b) {
                const int c = collator.compare(names[size_t(a)], names[size_t(b)]);
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            },
            Direction);
    } else {
        order = SortedRowOrder(
            FRows.Count(),
            [&](int a, int b) {
                const TGroupedUsageItem& x = FRows[a];
                const TGroupedUsageItem& y = FRows[b];
                switch (Column) {
                    case ucJobs:
                        return Sign(int64_t(x.Jobs()) - y.Jobs());
                    case ucColor:
                        return Sign(int64_t(x.Color()) - y.Color());
                    case ucDuplex:
                        return Sign(int64_t(x.Duplex()) - y.Duplex());
                    case ucPages:
                        return Sign(int64_t(x.Pages()) - y.Pages());
                    default:
                        return CompareCost(x.Cost(), y.Cost());
                }
            },
            Direction);
    }
    TotalsLast(order, FRows);
    ReorderRows(FRows, order);
}
