/*
 * Sizes a view's columns once: a helper parented to the view waits, through queued model signals,
 * for the first rows, fits the columns, then deletes itself. Each column gets the larger of its
 * caption hint and its content hint, capped at the maximum.
 */
#include "ColumnFit.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <algorithm>

TColumnFit::TColumnFit(QAbstractItemView* View, QHeaderView* Header, int MaxWidth)
    : QObject(View), FView(View), FHeader(Header), FMaxWidth(MaxWidth) {
    QAbstractItemModel* Model = View->model();
    // Queued: the view lays the new rows out first.
    connect(Model, &QAbstractItemModel::rowsInserted, this, &TColumnFit::Check, Qt::QueuedConnection);
    connect(Model, &QAbstractItemModel::modelReset, this, &TColumnFit::Check, Qt::QueuedConnection);
    connect(Model, &QAbstractItemModel::layoutChanged, this, &TColumnFit::Check, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &TColumnFit::Check, Qt::QueuedConnection);
}

void TColumnFit::Install(QAbstractItemView* View, QHeaderView* Header, int MaxWidth) {
    // Without a view or a model there is nothing to listen to, so nothing is installed.
    if (View && View->model()) new TColumnFit(View, Header, MaxWidth);
}

void TColumnFit::Fit(QAbstractItemView* View, QHeaderView* Header, int MaxWidth) {
    for (int Column = 0; Column < Header->count(); ++Column) {
        if (Header->isSectionHidden(Column)) continue;
        // For example, a caption hint of 80 and a content hint of 500 give 500, which the default
        // cap cuts to 360.
        const int Wanted = std::max(Header->sectionSizeHint(Column), View->sizeHintForColumn(Column));
        Header->resizeSection(Column, std::min(Wanted, MaxWidth));
    }
}

void TColumnFit::Check() {
    // An empty model waits for a later signal. FDone stops the other queued calls that are already
    // pending from fitting again after a width has been set.
    if (FDone || !FView->model() || FView->model()->rowCount() == 0) return;
    FDone = true;
    Fit(FView, FHeader, FMaxWidth);
    deleteLater();
}
