#pragma once
// The rows of the Queue tab: one queued job per row, owned by the model.
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

#include "QueuedJob.h"

// The status a queued job shows: the spooler's words, "Waiting" for a job
// that has none yet (queued, not printing, nothing wrong).
std::string QueueStatusText(const std::string& Status);

class TQueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colDocument, colStatus, colOwner, colPages, colSubmitted, colPrinter, ColumnCount };

    // APrinterName gives the name of a printer identifier ("Unavailable"
    // when the pane does not know it).
    explicit TQueueModel(std::function<std::string(int32_t)> APrinterName, QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

    void SetJobs(std::vector<std::unique_ptr<TQueuedJob>> AJobs);
    void Clear() { SetJobs({}); }
    TQueuedJob* Job(int ARow) const;
    // First row whose document title equals the text (letter case ignored); -1 when none.
    int IndexOfTitle(const std::string& ATitle) const;

    // The text of a cell as the list shows it.
    std::string CellText(const TQueuedJob& AJob, int AColumn) const;

private:
    std::function<std::string(int32_t)> FPrinterName;
    std::vector<std::unique_ptr<TQueuedJob>> FJobs;
};
