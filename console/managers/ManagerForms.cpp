/*
 * Implements the manager windows: the string table model, the generic manager with its commands, a
 * printer-attached layer, and the report, alert and scheduled-report managers. A concrete manager
 * supplies LoadData, FillSubItems, AddItem, ModifyItem and DeleteItem, maps each onto its
 * TServerSession requests and opens its create dialog through InvokeCreateDialog with a Submitter,
 * so the dialog waits for the service's answer. Printer-attached managers resolve a Printer column
 * from their printer list. The report and schedule managers add a row command through
 * AddRowCommand. Each of the three kinds is shown modally by its Invoke.
 */
#include "ManagerForms.h"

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
#include "CutTextTips.h"
#include "EditDialogForms.h"
#include "Export.h"
#include "Messages.h"
#include "ReplyReaders.h"

namespace {

// Converts to QString through fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& AText) { return QString::fromStdString(AText); }

}  // namespace

// ---------------------------------------------------------------------------

TManagedItemsModel::TManagedItemsModel(std::vector<std::string> AHeaders, QObject* AParent)
    : QAbstractTableModel(AParent), FHeaders(std::move(AHeaders)) {}

// The reset brackets the swap, so views drop their indices and selection before the old rows are
// replaced.
void TManagedItemsModel::SetRows(std::vector<std::vector<std::string>> ARows) {
    beginResetModel();
    FRows = std::move(ARows);
    endResetModel();
}

std::string TManagedItemsModel::Text(int ARow, int AColumn) const {
    // A row or column outside the table, or past the end of a short row, reads as an empty string.
    if (ARow < 0 || ARow >= rowCount()) return "";
    const auto& Row = FRows[static_cast<size_t>(ARow)];
    return AColumn >= 0 && AColumn < static_cast<int>(Row.size()) ? Row[static_cast<size_t>(AColumn)] : "";
}

int TManagedItemsModel::rowCount(const QModelIndex& AParent) const {
    // A valid parent would be a child level, which this flat table lacks.
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TManagedItemsModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TManagedItemsModel::data(const QModelIndex& AIndex, int ARole) const {
    // Only the display role carries text; any other role gets an empty QVariant.
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return {};
    return Q(Text(AIndex.row(), AIndex.column()));
}

QVariant TManagedItemsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    // Only horizontal display headers are answered; vertical headers and out-of-range sections are
    // empty.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 ||
        ASection >= static_cast<int>(FHeaders.size()))
        return {};
    return Q(FHeaders[static_cast<size_t>(ASection)]);
}

// ---------------------------------------------------------------------------

TGenericManagerForm::TGenericManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                                         const std::vector<TManagerColumn>& AColumns)
    : TSessionDialogForm(AParent), FSession(ASession) {
    setWindowTitle(ACaption);
    std::vector<std::string> Headers;
    for (const auto& C : AColumns) Headers.emplace_back(C.Caption);
    FModel = new TManagedItemsModel(Headers, this);
    FView = new QTreeView(this);
    FView->setObjectName("Items");
    FView->setModel(FModel);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A width of 0 or less, such as the alert manager's Value column, keeps the header's default
    // size.
    for (size_t I = 0; I < AColumns.size(); ++I)
        if (AColumns[I].Width > 0) FView->header()->resizeSection(static_cast<int>(I), AColumns[I].Width);
    FView->setMinimumSize(460, 220);
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);

    ActionAdd = new QAction("&Add", this);
    ActionModify = new QAction("&Modify", this);
    ActionDelete = new QAction("&Delete", this);
    // Every action runs inside RunCommand, so errors are reported and the enabled states are
    // refreshed afterwards.
    connect(ActionAdd, &QAction::triggered, this, [this] { RunCommand([this] { AddCommand(); }); });
    connect(ActionModify, &QAction::triggered, this, [this] { RunCommand([this] { ModifyCommand(); }); });
    connect(ActionDelete, &QAction::triggered, this, [this] { RunCommand([this] { DeleteItemCommand(); }); });
    for (QAction* A : {ActionAdd, ActionModify, ActionDelete}) FView->addAction(A);
    FRowActions = {ActionModify, ActionDelete};
    // Double-click follows Modify's enabled state, so it is ignored while waiting or without a
    // selected row.
    connect(FView, &QTreeView::doubleClicked, this, [this] {
        if (ActionModify->isEnabled()) ActionModify->trigger();
    });
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FView, 1);
    FButtons = new QHBoxLayout;
    // Makes a button that triggers the action and mirrors its enabled state through
    // QAction::changed; Modify has no button and is reached through the menu or a double-click.
    auto Button = [this](QAction* AAction) {
        auto* B = new QPushButton(AAction->text(), this);
        connect(B, &QPushButton::clicked, AAction, &QAction::trigger);
        connect(AAction, &QAction::changed, B, [B, AAction] { B->setEnabled(AAction->isEnabled()); });
        FButtons->addWidget(B);
    };
    Button(ActionAdd);
    Button(ActionDelete);
    FButtons->addStretch(1);
    auto* Close = new QPushButton("&Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);  // also the cancel key
    FButtons->addWidget(Close);
    Layout->addLayout(FButtons);
    UpdateActions();
}

TGenericManagerForm::~TGenericManagerForm() = default;

QAction* TGenericManagerForm::AddRowCommand(const char* ACaption, std::function<void()> AHandler) {
    auto* Action = new QAction(ACaption, this);
    connect(Action, &QAction::triggered, this, [this, AHandler] { RunCommand(AHandler); });
    FView->addAction(Action);
    auto* B = new QPushButton(ACaption, this);
    connect(B, &QPushButton::clicked, Action, &QAction::trigger);
    connect(Action, &QAction::changed, B, [B, Action] { B->setEnabled(Action->isEnabled()); });
    // The row holds the buttons, the stretch and Close, so count() - 2 puts the new button before
    // the stretch: with Add, Delete, stretch and Close (4 items) it lands at index 2, after
    // Delete.
    FButtons->insertWidget(FButtons->count() - 2, B);
    FRowActions.push_back(Action);
    UpdateActions();
    return Action;
}

void TGenericManagerForm::showEvent(QShowEvent* AEvent) {
    TSessionDialogForm::showEvent(AEvent);
    // Each show loads the list again through RunCommand, so a failed load shows its error.
    RunCommand([this] { Reload(); });
}

void TGenericManagerForm::RunCommand(const std::function<void()>& ACommand) {
    // Nothing runs once the session is closed.
    if (SessionClosed()) return;
    // Both silent-abort types end the command without a message; any other standard exception is
    // shown in an error box and the command ends there.
    try {
        ACommand();
    } catch (const ESilentAbort&) {
    } catch (const TBaseDialogForm::ESilentAbort&) {
    } catch (const std::exception& E) {
        ShowErrorBox(E.what());
    }
    // Enabled states are refreshed after every command, successful or not, unless the session
    // closed meanwhile.
    if (!SessionClosed()) UpdateActions();
}

int TGenericManagerForm::SelectedRow() const {
    // Single selection allows at most one selected row, so the first one is the selection.
    const QModelIndexList Rows = FView->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void TGenericManagerForm::SelectRow(int ARow) {
    if (ARow < 0 || ARow >= FModel->rowCount()) return;
    // ClearAndSelect with Rows makes the whole row the only selection and the current index; focus
    // then moves to the view.
    FView->selectionModel()->setCurrentIndex(FModel->index(ARow, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FView->setFocus();
}

void TGenericManagerForm::UpdateActions() {
    // Row commands need an idle window, loaded items and a selected row; Add only needs an idle
    // window.
    const bool Row = !Waiting() && !FItems.empty() && SelectedRow() >= 0;
    for (QAction* A : FRowActions) A->setEnabled(Row);
    ActionAdd->setEnabled(!Waiting());
}

void TGenericManagerForm::Reload(std::function<void()> Then) {
    // The rows go first: the items they describe are about to be replaced.
    FModel->SetRows({});
    FItems.clear();
    // With FItems just cleared, this disables the row commands until the new items arrive.
    UpdateActions();
    // Rows follow the order LoadData gives the items, so row N describes FItems[N], which
    // Item(Row) relies on.
    LoadData([this, Then](TManagedItems Items) {
        FItems = std::move(Items);
        std::vector<std::vector<std::string>> Rows;
        for (const auto& Item : FItems) {
            std::vector<std::string> Row{DisplayName(Item->ItemName())};
            for (std::string& Text : FillSubItems(*Item)) Row.push_back(std::move(Text));
            Rows.push_back(std::move(Row));
        }
        FModel->SetRows(std::move(Rows));
        UpdateActions();
        if (Then) Then();
    });
}

void TGenericManagerForm::AddCommand() {
    // AddItem runs its dialog modally; the list reloads afterwards whether the dialog closed with
    // OK or not.
    AddItem();
    if (!SessionClosed()) Reload();
}

void TGenericManagerForm::ModifyCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // The name column is saved before ModifyItem because Reload replaces every item and the row's
    // index may change.
    const std::string Text = FModel->Text(Row);
    ModifyItem(Item(Row));
    if (SessionClosed()) return;
    // The row modified stays selected.
    Reload([this, Text] {
        // Selects the first row whose name column matches the saved one; a renamed item matches
        // nothing, and no row is selected.
        for (int R = 0; R < FModel->rowCount(); ++R)
            if (FModel->Text(R) == Text) {
                SelectRow(R);
                break;
            }
    });
}

void TGenericManagerForm::DeleteItemCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // The question names the item by its displayed text, "Unnamed" for an item without a name.
    if (!AskOKCancel("OK to delete \"" + FModel->Text(Row) + "\"?")) return;
    // The reload runs whether the service accepted the deletion or not, so the list shows what the
    // service now holds.
    DeleteItem(Item(Row).ItemID(), WhenAnswered<bool>([this](bool) { Reload(); }));
}

// ---------------------------------------------------------------------------

TAttachedManagerForm::TAttachedManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                                           const std::vector<TManagerColumn>& AColumns,
                                           const std::vector<TPrinterEntry*>& APrinters)
    : TGenericManagerForm(AParent, ASession, ACaption, AColumns) {
    // The all-printers entry is put first when the given list lacks one, so items attached to all
    // printers still get a name in the Printer column.
    FPrinterList.assign(APrinters.begin(), APrinters.end());
    if (!HasAllPrintersItem(FPrinterList)) FPrinterList.insert(FPrinterList.begin(), &AllPrintersItem());
}

std::vector<std::string> TAttachedManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    // Returns exactly one text, the Printer column: the name of the first entry with the item's
    // printer ID, or empty when no entry has it.
    const int32_t Id = dynamic_cast<const TAttachedManagedItem&>(AItem).PrinterID();
    for (const TPrinterEntry* P : FPrinterList)
        if (P->PrinterID() == Id) return {P->PrinterName()};
    return {""};
}

// ---------------------------------------------------------------------------
// Reports

namespace {

// A function-local static holds one hook for the process, empty by default; when set,
// RunReportCommand uses it in place of the file dialog.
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
    // Run becomes a row command, enabled together with Modify and Delete.
    ActionRun = AddRowCommand("Run", [this] { RunReportCommand(); });
}

void TReportManagerForm::Invoke(QWidget* AParent, TServerSession& ASession,
                                const std::vector<TPrinterEntry*>& APrinters) {
    // The form lives on the stack for the duration of the modal exec.
    TReportManagerForm Form(AParent, ASession, APrinters);
    Form.exec();
}

// The hook is moved in; an empty function brings the file dialog back.
void TReportManagerForm::SetSaveDialogHook(TSaveDialogHook AHook) { ReportSaveHook() = std::move(AHook); }

void TReportManagerForm::LoadData(TLoaded ALoaded) {
    // The reply's records are moved into the item list and handed to Loaded, which fills the rows.
    Session().Reports(WhenAnswered<TReportRecords>(
        [ALoaded](TReportRecords Reports) { ALoaded(Managed(std::move(Reports))); }));
}

std::vector<std::string> TReportManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    // The base gives the Printer column; Type and Period follow, matching the four headers after
    // Name.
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
    // A new report starts on all printers, sorted by pages, with no row limit; InvokeCreateDialog
    // loads these values into the dialog.
    TConsoleReportItem Item;
    Item.SetPrinterID(AllPrinters);
    Item.SetSortType(stPages);
    Item.SetRowsLimit(rlNoLimit);
    TCreateReportForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    // The dialog waits for AddReport's answer; the result is not needed here because AddCommand
    // reloads the list.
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
    // Edits the loaded item in place and sends it with EditReport; ModifyCommand reloads the list
    // afterwards.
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
                            // QSaveFile writes to a temporary file and replaces the target only on
                            // commit; with the direct-write fallback off, opening fails rather
                            // than writing straight into the target when no temporary file can be
                            // made.
                            QSaveFile File(Q(AFileName));
                            File.setDirectWriteFallback(false);
                            // Any failed step (open, a short write or commit) takes the error
                            // text, discards the temporary file and throws with the file name in
                            // front.
                            if (!File.open(QIODevice::WriteOnly) ||
                                File.write(Report.data(), static_cast<qint64>(Report.size())) !=
                                    static_cast<qint64>(Report.size()) ||
                                !File.commit()) {
                                const std::string Error = File.errorString().toStdString();
                                File.cancelWriting();
                                throw Exception(AFileName + ": " + Error);
                            }
                            // The folder is remembered only after a successful commit.
                            RememberSaveFolder(AFileName);
                        }));
}
void TReportManagerForm::RunReportCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // Holds the chosen file name and the index of the chosen filter, 0 for CSV and 1 for HTML.
    std::optional<std::pair<std::string, int>> Choice;
    if (ReportSaveHook()) {
        Choice = ReportSaveHook()();
    } else {
        const QStringList Filters = {"CSV Files (*.csv)", "HTML Files (*.htm *.html)"};
        QFileDialog Dialog(this);
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setNameFilters(Filters);
        // LastReportFilter is only ever 0 or 1 here, so it is a valid index into the two filters.
        Dialog.selectNameFilter(Filters[LastReportFilter]);
        Dialog.setDirectory(Q(LastSaveFolder()));
        if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
            Choice =
                std::make_pair(Dialog.selectedFiles().first().toStdString(),
                               std::max(0, static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter()))));
    }
    // A cancelled dialog, an empty answer from the hook or a session closed meanwhile ends the
    // command.
    if (!Choice || SessionClosed()) return;
    // Any index other than 1 counts as CSV, so a hook returning 5 sets CSV.
    LastReportFilter = Choice->second == 1 ? 1 : 0;
    // The extension typed decides the format; a bare name gets the filter's.
    const auto [FileName, Format] =
        ExportTarget(Choice->first, LastReportFilter == 1 ? TExportFormat::HTML : TExportFormat::CSV);
    // The row's item is read as a report; HTML maps to rfHTML, and every other format to rfCSV.
    RunReport(dynamic_cast<const TConsoleReportItem&>(Item(Row)),
              Format == TExportFormat::HTML ? rfHTML : rfCSV, FileName);
}

// ---------------------------------------------------------------------------
// Alerts

TAlertManagerForm::TAlertManagerForm(QWidget* AParent, TServerSession& ASession,
                                     const std::vector<TPrinterEntry*>& APrinters)
    : TAttachedManagerForm(AParent, ASession, "Alert Manager",
                           {{"Name", 80}, {"Printer", 80}, {"Type", 80}, {"Value", 0}, {"Action", 80}},
                           APrinters) {}

void TAlertManagerForm::Invoke(QWidget* AParent, TServerSession& ASession,
                               const std::vector<TPrinterEntry*>& APrinters) {
    TAlertManagerForm Form(AParent, ASession, APrinters);
    Form.exec();
}

// As for reports, the alert records are moved into the item list and handed to Loaded.
void TAlertManagerForm::LoadData(TLoaded ALoaded) {
    Session().Alerts(WhenAnswered<TAlertRecords>(
        [ALoaded](TAlertRecords Alerts) { ALoaded(Managed(std::move(Alerts))); }));
}

std::vector<std::string> TAlertManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    // Printer, then Type, Value and Action, for the five headers.
    auto Texts = TAttachedManagerForm::FillSubItems(AItem);
    const auto& Item = dynamic_cast<const TConsoleAlertItem&>(AItem);
    Texts.push_back(Item.AlertTypeAsString());
    Texts.push_back(Item.AlertValueAsString());
    Texts.push_back(Item.AlertActionAsString());
    return Texts;
}

void TAlertManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteAlert(AID, std::move(ADone));
}

void TAlertManagerForm::AddItem() {
    TConsoleAlertItem Item;
    // A new alert starts attached to all printers; its other fields keep the item's defaults.
    Item.SetPrinterID(AllPrinters);
    TCreateAlertForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        Dialog, Item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().AddAlert(Sent, std::move(Done));
        }));
}

void TAlertManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TConsoleAlertItem&>(AItem);
    TCreateAlertForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        Dialog, Item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().EditAlert(Sent, std::move(Done));
        }));
}

// ---------------------------------------------------------------------------
// Schedules

TScheduleManagerForm::TScheduleManagerForm(QWidget* AParent, TServerSession& ASession)
    : TGenericManagerForm(AParent, ASession, "Scheduled Report Manager",
                          {{"Name", 100}, {"Frequency", 150}, {"Target", 120}, {"Due", 80}}) {
    // The report names are asked for once, when the form is built; FReportList stays empty until
    // that answer arrives and is passed to every create dialog.
    ActionRunNow = AddRowCommand("&Run Now", [this] { RunNowCommand(); });
    LoadReports();
}

void TScheduleManagerForm::Invoke(QWidget* AParent, TServerSession& ASession) {
    TScheduleManagerForm Form(AParent, ASession);
    Form.exec();
}

void TScheduleManagerForm::LoadReports() {
    Session().ReportNames(WhenAnswered<TReportNames>([this](TReportNames Names) {
        // Each name is stored as displayed, "Unnamed" for an empty one, with its report ID, in the
        // order the reply gives.
        for (const auto& [Name, ID] : Names) FReportList.emplace_back(DisplayName(Name), ID);
    }));
}

void TScheduleManagerForm::LoadData(TLoaded ALoaded) {
    Session().Schedules(WhenAnswered<TScheduleRecords>(
        [ALoaded](TScheduleRecords Schedules) { ALoaded(Managed(std::move(Schedules))); }));
}

std::vector<std::string> TScheduleManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TConsoleScheduleItem&>(AItem);
    // There is no Printer column here: Frequency, Target and Due follow the name.
    return {Item.FrequencyString(), Item.TargetString(), Item.DueString()};
}

void TScheduleManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteSchedule(AID, std::move(ADone));
}

void TScheduleManagerForm::AddItem() {
    // A new schedule starts from the item's defaults.
    TConsoleScheduleItem Item;
    TCreateScheduleForm Dialog(this);
    Dialog.SetReports(FReportList);
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().AddSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TConsoleScheduleItem&>(AItem);
    TCreateScheduleForm Dialog(this);
    Dialog.SetReports(FReportList);
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().EditSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::RunNowCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // An empty callback is passed, so nothing here acts on the answer and the list is not
    // reloaded.
    Session().RunSchedule(Item(Row).ItemID(), WhenAnswered<bool>({}));
}
