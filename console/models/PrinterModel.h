#pragma once
// The pane's printer list: the service's monitored printers sorted by name,
// with the shared "All printers" entry first when there is more than one.
// The model owns the printers (never the shared entry).
#include <QAbstractListModel>
#include <QIcon>
#include <memory>
#include <vector>

#include "PrinterEntry.h"

class TPrinterModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TPrinterModel(QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;

    // Replaces the entries (sorted, "All printers" added when more than one).
    void SetPrinters(std::vector<std::unique_ptr<TPrinterEntry>> APrinters);
    void Clear();
    // The printer of a row; null outside the list.
    TPrinterEntry* Printer(int ARow) const;
    // Row of the entry whose name equals the text (letter case ignored); -1 when none.
    int IndexOfName(const std::string& AName) const;
    // The printer with that identifier (the shared entry excluded); null when none.
    TPrinterEntry* FindByID(int32_t AID) const;
    // Entries without the "All printers" one.
    int PrinterCount() const { return static_cast<int>(FOwned.size()); }
    // Every printer object except the shared entry.
    const std::vector<std::unique_ptr<TPrinterEntry>>& Printers() const { return FOwned; }
    // Redraws a row after its printer's flags or costs changed.
    void PrinterChanged(int ARow);

private:
    std::vector<std::unique_ptr<TPrinterEntry>> FOwned;
    std::vector<TPrinterEntry*> FRows;
    QIcon FCross;
    QIcon FHourglass;
};
