#pragma once
// Shows the whole text of a list cell as its tooltip where the column is too
// narrow for it (the cell shows it cut, with an ellipsis). A tooltip the
// model gives itself comes first.
#include <QObject>

class QAbstractItemView;
class QModelIndex;

class TCutTextTips : public QObject {
    Q_OBJECT
public:
    static void Install(QAbstractItemView* View);

    // Whether the cell's text does not fit its column.
    static bool IsCut(const QAbstractItemView& View, const QModelIndex& Index);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    explicit TCutTextTips(QAbstractItemView* View);
    QAbstractItemView* FView;
};
