#include "QueueModel.h"

#include <fmt/format.h>

#include "CommonFormat.h"
#include "RowTexts.h"

namespace {

constexpr const char* Headings[TGUIQueueModel::ColumnCount] = {"Document", "Status",    "Owner",
                                                               "Pages",    "Submitted", "Printer"};

}  // namespace

TGUIQueueModel::TGUIQueueModel(std::function<std::string(int32_t)> APrinterName, QObject* AParent)
    : QAbstractTableModel(AParent), FPrinterName(std::move(APrinterName)) {}

int TGUIQueueModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FJobs.size());
}

int TGUIQueueModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : ColumnCount;
}

std::string TGUIQueueModel::CellText(const TGUIQueueSnapshotItem& AJob, int AColumn) const {
    switch (AColumn) {
        case colDocument:
            return AJob.DocumentTitle();
        case colStatus:
            return QueueStatusText(AJob.Status());
        case colOwner:
            return OwnerText(AJob.UserName(), AJob.CompName());
        case colPages:
            return fmt::format("{} / {}", AJob.PrintedPages(), AJob.TotalPages());
        case colSubmitted:
            return FormatDisplayDateTime(AJob.Submitted());
        case colPrinter:
            return FPrinterName ? FPrinterName(AJob.PrinterID()) : "Unavailable";
        default:
            return "";
    }
}

QVariant TGUIQueueModel::data(const QModelIndex& AIndex, int ARole) const {
    const TGUIQueueSnapshotItem* job = Job(AIndex.row());
    if (!job || ARole != Qt::DisplayRole) return {};
    // The title is cut without a copy of all of it first: it may be huge.
    if (AIndex.column() == colDocument) return QString::fromStdString(CutForDisplay(job->DocumentTitle()));
    return QString::fromStdString(CutForDisplay(CellText(*job, AIndex.column())));
}

QVariant TGUIQueueModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= ColumnCount)
        return {};
    return QString(Headings[ASection]);
}

void TGUIQueueModel::SetJobs(std::vector<std::unique_ptr<TGUIQueueSnapshotItem>> AJobs) {
    beginResetModel();
    FJobs = std::move(AJobs);
    endResetModel();
}

TGUIQueueSnapshotItem* TGUIQueueModel::Job(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FJobs.size())) return nullptr;
    return FJobs[static_cast<size_t>(ARow)].get();
}

int TGUIQueueModel::IndexOfTitle(const std::string& ATitle) const {
    const QString title = QString::fromStdString(ATitle);
    for (size_t i = 0; i < FJobs.size(); ++i)
        if (QString::fromStdString(FJobs[i]->DocumentTitle()).compare(title, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

std::string QueueStatusText(const std::string& Status) { return Status.empty() ? "Waiting" : Status; }
