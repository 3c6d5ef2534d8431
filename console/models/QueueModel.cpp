/*
 * Shows queued jobs as a six-column table, one owned job per row. CellText turns a job and a
 * column into text, and data cuts that text for display. The printer column asks the function
 * given at construction for the printer's name. SetJobs replaces every row at once.
 */
#include "QueueModel.h"

#include <fmt/format.h>

#include "CommonFormat.h"
#include "RowTexts.h"

namespace {

// Indexed by TColumn, so this order must match the enum's.
constexpr const char* Headings[TQueueModel::ColumnCount] = {"Document", "Status",    "Owner",
                                                            "Pages",    "Submitted", "Printer"};

}  // namespace

TQueueModel::TQueueModel(std::function<std::string(int32_t)> APrinterName, QObject* AParent)
    : QAbstractTableModel(AParent), FPrinterName(std::move(APrinterName)) {}

int TQueueModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FJobs.size());
}

int TQueueModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : ColumnCount; }

std::string TQueueModel::CellText(const TQueuedJob& AJob, int AColumn) const {
    switch (AColumn) {
        case colDocument:
            return AJob.DocumentTitle();
        case colStatus:
            return QueueStatusText(AJob.Status());
        case colOwner:
            return OwnerText(AJob.UserName(), AJob.CompName());
        case colPages:
            // Printed pages against total pages, e.g. "3 / 10".
            return fmt::format("{} / {}", AJob.PrintedPages(), AJob.TotalPages());
        case colSubmitted:
            return FormatDisplayDateTime(AJob.Submitted());
        case colPrinter:
            // An empty function leaves every printer cell "Unavailable".
            return FPrinterName ? FPrinterName(AJob.PrinterID()) : "Unavailable";
        default:
            return "";
    }
}

QVariant TQueueModel::data(const QModelIndex& AIndex, int ARole) const {
    const TQueuedJob* Queued = Job(AIndex.row());
    // Only display text is given: no icons, alignment or tooltips.
    if (!Queued || ARole != Qt::DisplayRole) return {};
    // The title is cut without a copy of all of it first: it may be huge.
    if (AIndex.column() == colDocument) return QString::fromStdString(CutForDisplay(Queued->DocumentTitle()));
    return QString::fromStdString(CutForDisplay(CellText(*Queued, AIndex.column())));
}

QVariant TQueueModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    // Vertical headers and sections out of range give no text.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= ColumnCount)
        return {};
    return QString(Headings[ASection]);
}

void TQueueModel::SetJobs(std::vector<std::unique_ptr<TQueuedJob>> AJobs) {
    // The reset is announced before the old jobs are freed, so views drop their rows first.
    beginResetModel();
    FJobs = std::move(AJobs);
    endResetModel();
}

TQueuedJob* TQueueModel::Job(int ARow) const {
    if (ARow < 0 || ARow >= static_cast<int>(FJobs.size())) return nullptr;
    return FJobs[static_cast<size_t>(ARow)].get();
}

int TQueueModel::IndexOfTitle(const std::string& ATitle) const {
    const QString Title = QString::fromStdString(ATitle);
    for (size_t I = 0; I < FJobs.size(); ++I)
        if (QString::fromStdString(FJobs[I]->DocumentTitle()).compare(Title, Qt::CaseInsensitive) == 0)
            return static_cast<int>(I);
    return -1;
}

// A job with no status text shows "Waiting"; any other status passes through unchanged.
std::string QueueStatusText(const std::string& Status) { return Status.empty() ? "Waiting" : Status; }
