#pragma once
// Sizes a list's shown columns to their caption and contents once, when the
// first rows are there (each at most a maximum, so a long document name does
// not push the rest out of sight). For lists whose widths are not
// remembered from an earlier run; a width the user drags later stays.
#include <QObject>

class QAbstractItemView;
class QHeaderView;

class TColumnFit : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxWidth = 360;

    // The fit runs once, on View's first rows; Header is the view's column header.
    static void Install(QAbstractItemView* View, QHeaderView* Header, int MaxWidth = DefaultMaxWidth);

    // Sizes the columns now.
    static void Fit(QAbstractItemView* View, QHeaderView* Header, int MaxWidth = DefaultMaxWidth);

private:
    TColumnFit(QAbstractItemView* View, QHeaderView* Header, int MaxWidth);
    void Check();

    QAbstractItemView* FView;
    QHeaderView* FHeader;
    int FMaxWidth;
    bool FDone = false;
};
