/*
 * Table model of the print history over FRows, a list of history items in which a totals row is
 * kept last. TFill replaces all rows inside one model reset. TopUp updates rows in place by ID or
 * adds new ones on top, then re-sorts. CellText supplies the text for both the display and
 * FileTextRole, and data adds icons, fonts and alignment by role. ApplySort builds a row order
 * from case-folded text keys or from CompareRows, moves the totals row to the end and reorders
 * FRows.
 */
#include "HistoryModel.h"

#include <QString>
#include <cstdlib>

#include "RowCompare.h"
#include "SortRows.h"

namespace {

// Indexed by the hc column constants, so it must follow their order; the Size entry is never
// shown, because ColumnCaption takes that caption from ListSizeCaption.
const char* const HistoryCaptions[hcColumnCount] = {"User Name", "Computer",  "Document", "Pages",
                                                    "Copies",    "Total",     "Cost",     "Type",
                                                    "Date",      "Size (mm)", "Printer"};

// Reduces a difference to -1, 0 or 1 for the numeric and date comparisons.
int Sign(double AValue) { return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0); }

int CompareText(const std::string& A, const std::string& B) {
    // std::string::compare may return any magnitude, so the result is reduced to -1, 0 or 1; the
    // comparison is bytewise and case-sensitive.
    const int C = A.compare(B);
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// Relies on Pages, Copies, Total and Cost being a contiguous range of the column constants; these
// columns are right-aligned.
bool IsNumberColumn(int AColumn) { return AColumn >= hcPages && AColumn <= hcCost; }

}  // namespace

THistoryModel::THistoryModel(QObject* AParent) : TSummableRowsModel(AParent) {}

int THistoryModel::rowCount(const QModelIndex& AParent) const {
    // A flat table: any valid parent has no children.
    return AParent.isValid() ? 0 : FRows.Count();
}

int THistoryModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : hcColumnCount;
}

std::string THistoryModel::PrinterText(int32_t AID) const {
    const std::string Name = FPrinterName ? FPrinterName(AID) : std::string();
    // A missing name callback and an empty name both show "Unavailable".
    return Name.empty() ? "Unavailable" : Name;
}

std::string THistoryModel::CellText(int ARow, int AColumn) const {
    const TBaseHistoryItem& Item = FRows[ARow];
    // The totals row fills only the summed columns and Type, labels the user column "Total" and
    // leaves the others blank.
    if (Item.IsTotal()) {
        switch (AColumn) {
            case hcUserName:
                return "Total";
            case hcPages:
                return std::to_string(Item.PageCount());
            case hcCopies:
                return std::to_string(Item.Copies());
            case hcTotal:
                return std::to_string(Item.TotalPageCount());
            case hcCost:
                return FormatDisplayCurrency(Item.Cost());
            case hcType:
                return Item.TypeAsString();
            default:
                return "";
        }
    }
    switch (AColumn) {
        case hcUserName:
            return Item.UserName();
        case hcComputer:
            return Item.CompName();
        case hcDocument:
            return Item.DocumentTitle();
        case hcPages:
            return std::to_string(Item.PageCount());
        case hcCopies:
            return std::to_string(Item.Copies());
        case hcTotal:
            return std::to_string(Item.TotalPageCount());
        case hcCost:
            return FormatDisplayCurrency(Item.Cost());
        case hcType:
            return Item.TypeAsString();
        case hcDate:
            // FToday, when set, replaces Today() as the reference day for the date text.
            return FormatListDate(Item.PrintDate(), FToday ? FToday() : Today());
        case hcSize:
            return ListSizeText(Item, FOwnSizeFormat);
        case hcPrinter:
            return PrinterText(Item.PrinterID());
        default:
            return "";
    }
}

std::string THistoryModel::ColumnCaption(int AColumn) const {
    if (AColumn == hcSize) return ListSizeCaption(FOwnSizeFormat);
    // Columns out of range get an empty caption.
    return AColumn >= 0 && AColumn < hcColumnCount ? HistoryCaptions[AColumn] : "";
}

QVariant THistoryModel::data(const QModelIndex& AIndex, int ARole) const {
    // Indexes past the last row give an empty QVariant.
    if (!AIndex.isValid() || AIndex.row() >= FRows.Count()) return {};
    const TBaseHistoryItem& Item = FRows[AIndex.row()];
    switch (ARole) {
        case Qt::DisplayRole:
            // Display text is shortened by CutForDisplay, while FileTextRole keeps the full text
            // and, for rows other than totals, uses FileDateText for the date.
            return QString::fromStdString(CutForDisplay(CellText(AIndex.row(), AIndex.column())));
        case FileTextRole:
            if (AIndex.column() == hcDate && !Item.IsTotal())
                return QString::fromStdString(FileDateText(Item.PrintDate()));
            return QString::fromStdString(CellText(AIndex.row(), AIndex.column()));
        case Qt::DecorationRole:
            // Only the first column carries the row icon.
            if (AIndex.column() != 0) return {};
            return RowIcon(Item.IsTotal() ? TRowImage::Totals
                                          : (Item.Color() ? TRowImage::ColorDocument : TRowImage::Document));
        case Qt::FontRole:
            return TotalsFont(Item);
        case Qt::TextAlignmentRole:
            if (IsNumberColumn(AIndex.column())) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

void THistoryModel::Clear() {
    beginResetModel();
    FRows.Clear();
    endResetModel();
}

// TFill works as a scope guard: the reset begins here and ends in the destructor, so views see a
// single reset for the whole fill, and Append adds rows with no signals in between.
THistoryModel::TFill::TFill(THistoryModel& AModel) : FModel(AModel) {
    FModel.beginResetModel();
    FModel.FRows.Clear();
}

THistoryModel::TFill::~TFill() { FModel.endResetModel(); }

void THistoryModel::TFill::Append(std::unique_ptr<TBaseHistoryItem> AItem) {
    FModel.FRows.Add(std::move(AItem));
}

void THistoryModel::TopUp(std::unique_ptr<TBaseHistoryItem> Item) {
    std::vector<std::unique_ptr<TBaseHistoryItem>> Items;
    Items.push_back(std::move(Item));
    TopUp(std::move(Items));
}

void THistoryModel::TopUp(std::vector<std::unique_ptr<TBaseHistoryItem>> Items) {
    std::vector<std::unique_ptr<TBaseHistoryItem>> NewItems;
    for (std::unique_ptr<TBaseHistoryItem>& Item : Items) {
        // Rows are matched by ID, and a totals row with that ID is never replaced; such an item is
        // added as a new row.
        const int Row = FRows.IndexOfID(Item->ID());
        if (Row >= 0 && !FRows[Row].IsTotal()) {
            // Extract followed by Insert at the same index replaces the row in place, so views
            // only get dataChanged for it.
            FRows.Extract(Row);
            FRows.Insert(Row, std::move(Item));
            emit dataChanged(index(Row, 0), index(Row, hcColumnCount - 1));
        } else {
            NewItems.push_back(std::move(Item));
        }
    }
    if (!NewItems.empty()) {
        // The new jobs go on top in the service's order (newest first), not
        // each above the one before.
        const int Count = static_cast<int>(NewItems.size());
        // New items A, B, C become rows 0, 1, 2, so A stays on top; inserting each one at row 0
        // would have left C on top.
        beginInsertRows({}, 0, Count - 1);
        for (int I = 0; I < Count; ++I) FRows.Insert(I, std::move(NewItems[size_t(I)]));
        endInsertRows();
    }
    // A sorted list stays sorted (updated jobs may move too); the totals row stays last.
    Resort();
}

bool THistoryModel::HasTotals() const {
    // Searches from the end, where the totals row normally is, but finds a totals row anywhere.
    for (int I = FRows.Count() - 1; I >= 0; --I)
        if (FRows[I].IsTotal()) return true;
    return false;
}

void THistoryModel::RemoveTotals() {
    // Goes backwards so that deleting a row does not shift rows still to be visited; each removal
    // is signalled on its own.
    for (int I = FRows.Count() - 1; I >= 0; --I) {
        if (!FRows[I].IsTotal()) continue;
        beginRemoveRows({}, I, I);
        FRows.Delete(I);
        endRemoveRows();
    }
}

void THistoryModel::InsertTotals() {
    const int Last = FRows.Count() - 1;
    // Fast path: a single totals row that is already last is refreshed in place, and views see
    // only dataChanged.
    if (Last >= 0 && FRows[Last].IsTotal()) {
        // Only rows before it can hold another totals row; normally none.
        bool OnlyLast = true;
        for (int I = 0; I < Last && OnlyLast; ++I) OnlyLast = !FRows[I].IsTotal();
        if (OnlyLast) {
            FRows.InsertTotals();  // drops the last row and appends a fresh one
            emit dataChanged(index(Last, 0), index(Last, hcColumnCount - 1));
            return;
        }
    }
    // Otherwise every totals row is removed and a new one is appended with insert signals.
    RemoveTotals();
    beginInsertRows({}, FRows.Count(), FRows.Count());
    FRows.InsertTotals();
    endInsertRows();
}

// Subtracts one when any totals row exists.
int THistoryModel::HistoryRowCount() const { return FRows.Count() - (HasTotals() ? 1 : 0); }

void THistoryModel::SetOwnSizeFormat(TViewSizeFormat AFormat) {
    FOwnSizeFormat = AFormat;
    // The size format affects only the Size column: its header caption and its cells.
    SizeFormatChanged();
}

void THistoryModel::SizeFormatChanged() {
    emit headerDataChanged(Qt::Horizontal, hcSize, hcSize);
    // An empty model has no range of cells to report.
    if (FRows.Count() > 0) emit dataChanged(index(0, hcSize), index(FRows.Count() - 1, hcSize));
}

int THistoryModel::CompareRows(int RowA, int RowB, int Column) const {
    const TBaseHistoryItem& A = FRows[RowA];
    const TBaseHistoryItem& B = FRows[RowB];
    switch (Column) {
        case hcPages:
            // Compared through a double difference: 3 and 10 pages give Sign(-7) = -1.
            return Sign(double(A.PageCount()) - B.PageCount());
        case hcCopies:
            return Sign(double(A.Copies()) - B.Copies());
        case hcTotal:
            return Sign(double(A.TotalPageCount()) - B.TotalPageCount());
        case hcCost:
            return CompareCost(A.Cost(), B.Cost());
        case hcType:
            return CompareText(A.TypeAsString(), B.TypeAsString());
        case hcDate:
            return Sign(A.PrintDate() - B.PrintDate());
        case hcSize:
            return ComparePageSize(A, B, ListSizeFormat(FOwnSizeFormat));
        default:
            // User, computer, document and printer compare as equal here; ApplySort sorts those
            // columns by text keys instead.
            return 0;
    }
}

void THistoryModel::ApplySort(int Column, int Direction) {
    std::vector<int> Order;
    // The text columns are those up to Document (user, computer, document) plus Printer.
    if (Column <= hcDocument || Column == hcPrinter) {
        // Case-insensitive, independent of the locale: full case folding,
        // done once per row rather than per comparison.
        std::vector<QString> Keys;
        Keys.reserve(static_cast<size_t>(FRows.Count()));
        for (int I = 0; I < FRows.Count(); ++I) {
            const TBaseHistoryItem& Item = FRows[I];
            const std::string Text = Column == hcUserName   ? Item.UserName()
                                     : Column == hcComputer ? Item.CompName()
                                     : Column == hcDocument ? Item.DocumentTitle()
                                                            : PrinterText(Item.PrinterID());
            // Each key is folded once, so "Smith" and "SMITH" both become "smith" and compare
            // equal.
            Keys.push_back(QString::fromStdString(Text).toCaseFolded());
        }
        Order = SortedRowOrder(
            FRows.Count(),
            [&](int A, int B) {
                // A case-sensitive compare of folded keys is a plain code-unit comparison, so the
                // result does not depend on the locale.
                return QString::compare(Keys[size_t(A)], Keys[size_t(B)], Qt::CaseSensitive);
            },
            Direction);
    } else {
        Order = SortedRowOrder(
            FRows.Count(), [&](int A, int B) { return CompareRows(A, B, Column); }, Direction);
    }
    TotalsLast(Order, FRows);
    ReorderRows(FRows, Order);
}
