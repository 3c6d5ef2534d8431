#pragma once
// The event log's rows: date and text, with an icon for the event's kind.
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "MsgItem.h"

class TEventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TEventLogModel(QObject* AParent);
    void SetItems(std::vector<TMsgItem> AItems);
    const std::vector<TMsgItem>& Items() const { return FItems; }
    // The row's date text ("Today 10:15" ...).
    static std::string DateText(const TMsgItem& AItem);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    std::vector<TMsgItem> FItems;
};
