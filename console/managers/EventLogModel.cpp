/*
 * A flat two-column table over a vector of messages that SetItems replaces whole. Column 0 shows
 * the date text with an icon picked by the message type, and column 1 shows the text cut for
 * display.
 */
#include "EventLogModel.h"

#include <QApplication>
#include <QStyle>

#include "RowTexts.h"

namespace {

QIcon TypeIcon(uint8_t AType) {
    const QStyle::StandardPixmap Pixmaps[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
                                              QStyle::SP_MessageBoxCritical};
    // Types 0, 1 and 2 give the information, warning and critical icons, and any larger type falls
    // back to information.
    return QApplication::style()->standardIcon(Pixmaps[AType <= 2 ? AType : 0]);
}

}  // namespace

TEventLogModel::TEventLogModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TEventLogModel::SetItems(std::vector<TMsgItem> AItems) {
    // The reset brackets the swap, so attached views drop their old rows before the vector
    // changes.
    beginResetModel();
    FItems = std::move(AItems);
    endResetModel();
}

// Formatted against Today(), so the text depends on the current date.
std::string TEventLogModel::DateText(const TMsgItem& AItem) { return FormatListDate(AItem.Date, Today()); }

int TEventLogModel::rowCount(const QModelIndex& AParent) const {
    // A valid parent would be a child level, which has no rows, so views show no nesting.
    return AParent.isValid() ? 0 : static_cast<int>(FItems.size());
}

int TEventLogModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : 2; }

QVariant TEventLogModel::data(const QModelIndex& AIndex, int ARole) const {
    // Rejects rows past the end, such as an index left over after SetItems shrank the list.
    if (!AIndex.isValid() || AIndex.row() >= rowCount()) return {};
    const TMsgItem& Item = FItems[static_cast<size_t>(AIndex.row())];
    if (ARole == Qt::DisplayRole)
        return QString::fromStdString(AIndex.column() == 0 ? DateText(Item) : CutForDisplay(Item.Text));
    if (ARole == Qt::DecorationRole && AIndex.column() == 0) return TypeIcon(Item.MsgType);
    return {};
}

QVariant TEventLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    return ASection == 0 ? QString("Date & Time") : QString("Event Text");
}
