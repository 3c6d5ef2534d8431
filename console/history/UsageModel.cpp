/*
 * Grouped usage rows as a six-column table model, the kind choosing the first column's caption,
 * its icon and whether rows can be highlighted. A TFill brackets a load in one model reset: its
 * constructor clears the rows and its destructor ends the reset, so the view redraws once with
 * whatever was appended. InsertTotals then adds the totals row under another reset. Sorting builds
 * a row order from a collator or a numeric comparison, keeps the totals row last and hands the
 * order to the base's ReorderRows.
 */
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
// Indexed by TUsageColumn; the first entry is empty because the group column's caption depends on
// the kind and comes from the switch in ColumnCaption.
const char* const UsageCaptions[ucColumnCount] = {"", "Jobs", "Colour", "Duplex", "Pages", "Cost"};

// Maps a difference taken in int64_t to -1, 0 or 1, the form SortedRowOrder's comparators return.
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
    // Reached only for a value outside the three kinds, since each case returns.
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
    // A negative column or one past ucCost gets an empty caption instead of indexing past the
    // table.
    return AColumn > 0 && AColumn < ucColumnCount ? UsageCaptions[AColumn] : "";
}

std::string TUsageModel::CellText(int ARow, int AColumn) const {
    const TGroupedUsageItem& Item = FRows[ARow];
    switch (AColumn) {
        case ucGroup:
            return Item.GroupField();
        case ucJobs:
            return std::to_string(Item.Jobs());
        case ucColor:
            return std::to_string(Item.Color());
        case ucDuplex:
            return std::to_string(Item.Duplex());
        case ucPages:
            return std::to_string(Item.Pages());
        case ucCost:
            return FormatDisplayCurrency(Item.Cost());
        default:
            return "";
    }
}

// Only the Combined tab highlights, and only non-totals rows whose group name equals the name set;
// an empty name highlights nothing.
bool TUsageModel::IsHighlighted(int ARow) const {
    return FKind == ukCombined && !FHighlightName.empty() && !FRows[ARow].IsTotal() &&
           FRows[ARow].GroupField() == FHighlightName;
}

QVariant TUsageModel::data(const QModelIndex& AIndex, int ARole) const {
    // Guards the row index before FRows is read.
    if (!AIndex.isValid() || AIndex.row() >= FRows.Count()) return {};
    const TGroupedUsageItem& Item = FRows[AIndex.row()];
    switch (ARole) {
        case Qt::DisplayRole:
            return QString::fromStdString(CutForDisplay(CellText(AIndex.row(), AIndex.column())));
        case Qt::DecorationRole:
            if (AIndex.column() != 0) return {};
            if (Item.IsTotal()) return RowIcon(TRowImage::Totals);
            // The icon sits in column 0 only: the totals icon for the totals row, otherwise one
            // icon per kind.
            return RowIcon(FKind == ukUsers
                               ? TRowImage::User
                               : (FKind == ukComputers ? TRowImage::Workstation : TRowImage::Printer));
        case Qt::FontRole:
            return TotalsFont(Item);
        case Qt::BackgroundRole:
            if (IsHighlighted(AIndex.row())) return QBrush(QColor(0xFF, 0xFB, 0xF0));  // cream
            return {};
        case Qt::TextAlignmentRole:
            // Every column after the group name holds a count or an amount, so they align right.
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
    // The reset begins here and ends in the destructor, so the appends in between are not
    // announced row by row.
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
    // Setting the same name again emits nothing; otherwise every row's background is refreshed,
    // since the old and the new highlighted rows may be anywhere.
    if (AName == FHighlightName) return;
    FHighlightName = AName;
    if (FRows.Count() > 0)
        emit dataChanged(index(0, 0), index(FRows.Count() - 1, ucColumnCount - 1), {Qt::BackgroundRole});
}

void TUsageModel::ApplySort(int Column, int Direction) {
    std::vector<int> Order;
    // Group names compare through a locale collator, ignoring case, so "alice" sorts before "Bob".
    if (Column == ucGroup) {
        // The user's locale, without regard to case.
        QCollator Collator;
        Collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QString> Names;
        // Names are converted once up front, not inside the comparator on every comparison.
        for (int I = 0; I < FRows.Count(); ++I)
            Names.push_back(QString::fromStdString(FRows[I].GroupField()));
        Order = SortedRowOrder(
            FRows.Count(),
            [&](int A, int B) {
                const int C = Collator.compare(Names[size_t(A)], Names[size_t(B)]);
                return C < 0 ? -1 : (C > 0 ? 1 : 0);
            },
            Direction);
    } else {
        // The four count columns compare as numbers; any other column, which is ucCost, goes
        // through CompareCost.
        Order = SortedRowOrder(
            FRows.Count(),
            [&](int A, int B) {
                const TGroupedUsageItem& X = FRows[A];
                const TGroupedUsageItem& Y = FRows[B];
                switch (Column) {
                    case ucJobs:
                        return Sign(int64_t(X.Jobs()) - Y.Jobs());
                    case ucColor:
                        return Sign(int64_t(X.Color()) - Y.Color());
                    case ucDuplex:
                        return Sign(int64_t(X.Duplex()) - Y.Duplex());
                    case ucPages:
                        return Sign(int64_t(X.Pages()) - Y.Pages());
                    default:
                        return CompareCost(X.Cost(), Y.Cost());
                }
            },
            Direction);
    }
    // Whatever the direction, the totals row is moved to the end of the order before the rows and
    // the persistent indexes move.
    TotalsLast(Order, FRows);
    ReorderRows(FRows, Order);
}
