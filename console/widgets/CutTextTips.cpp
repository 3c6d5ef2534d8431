/*
 * Shows a cell's full text as a tooltip when the text is wider than the cell. An event filter on
 * the view's viewport catches tooltip requests, and IsCut compares the delegate's size hint with
 * the cell's drawn width. The filter is parented to the view and lives as long as it does.
 */
#include "CutTextTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

TCutTextTips::TCutTextTips(QAbstractItemView* View) : QObject(View), FView(View) {
    View->viewport()->installEventFilter(this);
}

void TCutTextTips::Install(QAbstractItemView* View) {
    if (View) new TCutTextTips(View);
}

bool TCutTextTips::IsCut(const QAbstractItemView& View, const QModelIndex& Index) {
    if (!Index.isValid() || Index.data(Qt::DisplayRole).toString().isEmpty()) return false;
    // The delegate adds the cell's own font, icon and margins.
    QStyleOptionViewItem Option;
    Option.initFrom(View.viewport());
    Option.widget = &View;
    Option.textElideMode = View.textElideMode();
    const QSize Needed = View.itemDelegateForIndex(Index)->sizeHint(Option, Index);
    return Needed.width() > View.visualRect(Index).width();
}

bool TCutTextTips::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::ToolTip || Watched != FView->viewport()) return false;
    const auto* Help = static_cast<QHelpEvent*>(Event);
    const QModelIndex Index = FView->indexAt(Help->pos());
    // Cells that supply their own tooltip keep it, because returning false lets the view handle
    // the event as usual.
    if (!Index.isValid() || Index.data(Qt::ToolTipRole).isValid()) return false;
    if (IsCut(*FView, Index)) {
        QToolTip::showText(Help->globalPos(), Index.data(Qt::DisplayRole).toString(), FView->viewport(),
                           FView->visualRect(Index));
    } else {
        // A cell whose text fits hides any tip left from an earlier cell, and returning true keeps
        // the default tooltip from showing.
        QToolTip::hideText();
    }
    return true;
}
