#pragma once
// The History tab's rows as a table model: the view asks for the texts of the
// rows it draws. Rows keep the service's order until a column is sorted; a
// top-up changes rows in place by ID and puts new jobs at the top.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonTypes.h"
#include "RowTexts.h"
#include "SummableRowsModel.h"

enum THistoryColumn {
    hcUserName,
    hcComputer,
    hcDocument,
    hcPages,
    hcCopies,
    hcTotal,
    hcCost,
    hcType,
    hcDate,
    hcSize,
    hcPrinter,
    hcColumnCount
};

class THistoryModel : public TSummableRowsModel {
    Q_OBJECT

public:
    explicit THistoryModel(QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

    const TBaseHistoryList& Rows() const { return FRows; }
    const TBaseHistoryItem& Row(int ARow) const { return FRows[ARow]; }

    // The cell's text as the list shows it (and exports it).
    std::string CellText(int ARow, int AColumn) const;
    // Design caption of a column; the size column follows the size format.
    std::string ColumnCaption(int AColumn) const override;

    // Empties the list.
    void Clear();
    // A full load: Clear, then Append each row; the view learns the new rows
    // when the fill ends, also when it ends by a failure (rows kept).
    class TFill {
    public:
        explicit TFill(THistoryModel& AModel);
        ~TFill();
        TFill(const TFill&) = delete;
        TFill& operator=(const TFill&) = delete;
        void Append(std::unique_ptr<TBaseHistoryItem> AItem);

    private:
        THistoryModel& FModel;
    };
    // Top-up rows in the service's order (newest first): a job already
    // listed (same ID) is overwritten in place, the others go on top in that
    // order, or into their places while the list is sorted.
    void TopUp(std::vector<std::unique_ptr<TBaseHistoryItem>> Items);
    void TopUp(std::unique_ptr<TBaseHistoryItem> Item);
    // Drops a totals row wherever it is and appends a fresh one.
    void InsertTotals();
    // Drops the totals row, if any.
    void RemoveTotals();
    bool HasTotals() const;
    // Job rows (the totals row not counted).
    int HistoryRowCount() const;

    // Name of a printer by ID ("Unavailable" when it is not in the list).
    void SetPrinterNameFunc(std::function<std::string(int32_t)> AFunc) { FPrinterName = std::move(AFunc); }
    // Today's date for "Today"/"Yesterday" (tests pin it).
    void SetTodayFunc(TTodayFunc AFunc) { FToday = std::move(AFunc); }
    // The pane's own size format, used while no pane is active.
    void SetOwnSizeFormat(TViewSizeFormat AFormat);
    // The size caption or texts may have changed (pane activated, options).
    void SizeFormatChanged();

private:
    int CompareRows(int RowA, int RowB, int Column) const;
    void ApplySort(int Column, int Direction) override;
    std::string PrinterText(int32_t AID) const;

    TBaseHistoryList FRows;
    TViewSizeFormat FOwnSizeFormat = sfSizeMm;
    std::function<std::string(int32_t)> FPrinterName;
    TTodayFunc FToday;
};
