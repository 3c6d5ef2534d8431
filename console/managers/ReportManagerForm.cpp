/*
 * Runs the Report Manager window: the service's report definitions are listed with their type and
 * period, created and edited through the create-report dialog, deleted, and run into a CSV or HTML
 * file. Every list, change and run is sent to the server session, and the answers come back
 * through WhenAnswered callbacks. A run takes its file name from the save dialog or, when one is
 * set, from the save hook shared by the whole process. The filter chosen is remembered for the
 * next run in the same process.
 */
#include "ReportManagerForm.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "ConsoleReportItem.h"
#include "CreateReportForm.h"
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "PrinterEntry.h"
#include "ReplyReaders.h"

namespace {

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

}  // namespace

namespace {

// A function-local static, so one hook is shared by every Report Manager in the process; while it
// holds no function, the real save dialog is shown.
TReportManagerForm::TSaveDialogHook& ReportSaveHook() {
    static TReportManagerForm::TSaveDialogHook Hook;
    return Hook;
}

// The filter chosen last time in this console process.
int LastReportFilter = 0;

}  // namespace

TReportManagerForm::TReportManagerForm(QWidget* AParent, TServerSession& ASession,
                                       const std::vector<TPrinterEntry*>& APrinters)
    : TAttachedManagerForm(AParent, ASession, "Report Manager",
                           {{"Name", 100}, {"Printer", 100}, {"Type", 90}, {"Period", 80}}, APrinters) {
    ActionRun = AddRowCommand("Run", [this] { RunReportCommand(); });
}

void TReportManagerForm::Invoke(QWidget* AParent, TServerSession& ASession,
                                const std::vector<TPrinterEntry*>& APrinters) {
    TReportManagerForm Form(AParent, ASession, APrinters);
    Form.exec();
}

// Passing an empty function brings the file dialog back, since RunReportCommand only tests whether
// the hook is set.
void TReportManagerForm::SetSaveDialogHook(TSaveDialogHook AHook) { ReportSaveHook() = std::move(AHook); }

void TReportManagerForm::LoadData(TLoaded ALoaded) {
    Session().Reports(WhenAnswered<TReportRecords>(
        [ALoaded](TReportRecords Reports) { ALoaded(Managed(std::move(Reports))); }));
}

std::vector<std::string> TReportManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    // The base form's texts come first, so the type and period land in the last two of the four
    // columns set in the constructor.
    auto Texts = TAttachedManagerForm::FillSubItems(AItem);
    const auto& Item = dynamic_cast<const TConsoleReportItem&>(AItem);
    Texts.push_back(Item.ReportTypeString());
    Texts.push_back(Item.ReportPeriodString());
    return Texts;
}

void TReportManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteReport(AID, std::move(ADone));
}

void TReportManagerForm::AddItem() {
    TConsoleReportItem Item;
    // A new report starts on all printers, sorted by pages, with no row limit; the dialog then
    // lets the user change these.
    Item.SetPrinterID(AllPrinters);
    Item.SetSortType(stPages);
    Item.SetRowsLimit(rlNoLimit);
    TCreateReportForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleReportItem>(
                           [this](const TConsoleReportItem& Sent, TServerSession::TStatusDone Done) {
                               Session().AddReport(Sent, std::move(Done));
                           }));
}

void TReportManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TConsoleReportItem&>(AItem);
    TCreateReportForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleReportItem>(
                           [this](const TConsoleReportItem& Sent, TServerSession::TStatusDone Done) {
                               Session().EditReport(Sent, std::move(Done));
                           }));
}

void TReportManagerForm::RunReport(const TConsoleReportItem& AReport, TReportFormat AFormat,
                                   const std::string& AFileName) {
    // The report is made in memory first: a failure of the service or of
    // the file leaves no partial file, and an existing one stays as it was.
    Session().RunReport(AReport, AFormat, WhenAnswered<std::string>([AFileName](std::string Report) {
                            // commit() moves the finished temporary file over the target; with the
                            // direct-write fallback off, open fails instead of writing straight
                            // into the target when no temporary file can be used.
                            QSaveFile File(Q(AFileName));
                            File.setDirectWriteFallback(false);
                            // A short write counts as a failure just like a failed open or commit,
                            // so a partly written report is never committed.
                            if (!File.open(QIODevice::WriteOnly) ||
                                File.write(Report.data(), static_cast<qint64>(Report.size())) !=
                                    static_cast<qint64>(Report.size()) ||
                                !File.commit()) {
                                // The error text is read before cancelWriting discards the
                                // temporary file, and the thrown message puts the file name in
                                // front of it.
                                const std::string Error = File.errorString().toStdString();
                                File.cancelWriting();
                                throw Exception(AFileName + ": " + Error);
                            }
                            // Only a successful write updates the folder that the next save dialog
                            // opens in.
                            RememberSaveFolder(AFileName);
                        }));
}
void TReportManagerForm::RunReportCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    std::optional<std::pair<std::string, int>> Choice;
    if (ReportSaveHook()) {
        Choice = ReportSaveHook()();
    } else {
        const QStringList Filters = {"CSV Files (*.csv)", "HTML Files (*.htm *.html)"};
        QFileDialog Dialog(this);
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setNameFilters(Filters);
        Dialog.selectNameFilter(Filters[LastReportFilter]);
        Dialog.setDirectory(Q(LastSaveFolder()));
        // indexOf gives -1 for a filter that is not in the list, and std::max turns that into 0,
        // which is CSV.
        if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
            Choice =
                std::make_pair(Dialog.selectedFiles().first().toStdString(),
                               std::max(0, static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter()))));
    }
    // The session is checked after the choice because it may have closed while the dialog or the
    // hook was waiting.
    if (!Choice || SessionClosed()) return;
    // Any filter other than 1 counts as CSV, so a hook answering 5 or -1 remembers CSV for the
    // next run.
    LastReportFilter = Choice->second == 1 ? 1 : 0;
    // The extension typed decides the format; a bare name gets the filter's.
    const auto [FileName, Format] =
        ExportTarget(Choice->first, LastReportFilter == 1 ? TExportFormat::HTML : TExportFormat::CSV);
    RunReport(dynamic_cast<const TConsoleReportItem&>(Item(Row)),
              Format == TExportFormat::HTML ? rfHTML : rfCSV, FileName);
}
