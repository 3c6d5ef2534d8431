#pragma once
// The rows of the Users, Computers and Combined tabs (usage grouped by user,
// computer or printer) as a table model.
#include <memory>
#include <string>

#include "CommonTypes.h"
#include "SummableRowsModel.h"

enum TUsageKind { ukUsers = 1, ukComputers = 2, ukCombined = 3 };

enum TUsageColumn { ucGroup, ucJobs, ucColor, ucDuplex, ucPages, ucCost, ucColumnCount };

class TUsageModel : public TSummableRowsModel {
    Q_OBJECT

public:
    explicit TUsageModel(TUsageKind AKind, QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

    TUsageKind Kind() const { return FKind; }
    const TGroupedUsageItemList& Rows() const { return FRows; }
    std::string CellText(int ARow, int AColumn) const;
    std::string ColumnCaption(int AColumn) const override;
    // The tab caption: "Users", "Computers" or "Combined".
    std::string TabCaption() const;

    void Clear();
    // A load: the rows arrive in the service's order; the view learns them
    // when the fill ends, also after a failure (rows kept).
    class TFill {
    public:
        explicit TFill(TUsageModel& AModel);
        ~TFill();
        TFill(const TFill&) = delete;
        TFill& operator=(const TFill&) = delete;
        void Append(std::unique_ptr<TGroupedUsageItem> AItem);

    private:
        TUsageModel& FModel;
    };
    void InsertTotals();

    // The Combined tab draws the row of this printer on a cream background.
    void SetHighlightName(const std::string& AName);
    bool IsHighlighted(int ARow) const;

private:
    void ApplySort(int Column, int Direction) override;

    TUsageKind FKind;
    TGroupedUsageItemList FRows;
    std::string FHighlightName;
};
