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

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

}  // namespace

// ---------------------------------------------------------------------------

TManagedItemsModel::TManagedItemsModel(std::vector<std::string> AHeaders, QObject* AParent)
    : QAbstractTableModel(AParent), FHeaders(std::move(AHeaders)) {}

void TManagedItemsModel::SetRows(std::vector<std::vector<std::string>> ARows) {
    beginResetModel();
    FRows = std::move(ARows);
    endResetModel();
}

std::string TManagedItemsModel::Text(int ARow, int AColumn) const {
    if (ARow < 0 || ARow >= rowCount()) return "";
    const auto& row = FRows[static_cast<size_t>(ARow)];
    return AColumn >= 0 && AColumn < static_cast<int>(row.size()) ? row[static_cast<size_t>(AColumn)] : "";
}

int TManagedItemsModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TManagedItemsModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

QVariant TManagedItemsModel::data(const QModelIndex& AIndex, int ARole) const {
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return {};
    return Q(Text(AIndex.row(), AIndex.column()));
}

QVariant TManagedItemsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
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
    std::vector<std::string> headers;
    for (const auto& c : AColumns) headers.emplace_back(c.Caption);
    FModel = new TManagedItemsModel(headers, this);
    FView = new QTreeView(this);
    FView->setObjectName("Items");
    FView->setModel(FModel);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (size_t i = 0; i < AColumns.size(); ++i)
        if (AColumns[i].Width > 0) FView->header()->resizeSection(static_cast<int>(i), AColumns[i].Width);
    FView->setMinimumSize(460, 220);
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);

    ActionAdd = new QAction("&Add", this);
    ActionModify = new QAction("&Modify", this);
    ActionDelete = new QAction("&Delete", this);
    connect(ActionAdd, &QAction::triggered, this, [this] { RunCommand([this] { AddCommand(); }); });
    connect(ActionModify, &QAction::triggered, this, [this] { RunCommand([this] { ModifyCommand(); }); });
    connect(ActionDelete, &QAction::triggered, this, [this] { RunCommand([this] { DeleteItemCommand(); }); });
    for (QAction* a : {ActionAdd, ActionModify, ActionDelete}) FView->addAction(a);
    FRowActions = {ActionModify, ActionDelete};
    connect(FView, &QTreeView::doubleClicked, this, [this] {
        if (ActionModify->isEnabled()) ActionModify->trigger();
    });
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FView, 1);
    FButtons = new QHBoxLayout;
    auto button = [this](QAction* AAction) {
        auto* b = new QPushButton(AAction->text(), this);
        connect(b, &QPushButton::clicked, AAction, &QAction::trigger);
        connect(AAction, &QAction::changed, b, [b, AAction] { b->setEnabled(AAction->isEnabled()); });
        FButtons->addWidget(b);
    };
    button(ActionAdd);
    button(ActionDelete);
    FButtons->addStretch(1);
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("Close");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);  // also the cancel key
    FButtons->addWidget(close);
    layout->addLayout(FButtons);
    UpdateActions();
}

TGenericManagerForm::~TGenericManagerForm() = default;

QAction* TGenericManagerForm::AddRowCommand(const char* ACaption, std::function<void()> AHandler) {
    auto* action = new QAction(ACaption, this);
    connect(action, &QAction::triggered, this, [this, AHandler] { RunCommand(AHandler); });
    FView->addAction(action);
    auto* b = new QPushButton(ACaption, this);
    connect(b, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
    FButtons->insertWidget(FButtons->count() - 2, b);
    FRowActions.push_back(action);
    UpdateActions();
    return action;
}

void TGenericManagerForm::showEvent(QShowEvent* AEvent) {
    TSessionDialogForm::showEvent(AEvent);
    RunCommand([this] { Reload(); });
}

void TGenericManagerForm::RunCommand(const std::function<void()>& ACommand) {
    if (SessionClosed()) return;
    try {
        ACommand();
    } catch (const ESilentAbort&) {
    } catch (const TBaseDialogForm::ESilentAbort&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    if (!SessionClosed()) UpdateActions();
}

int TGenericManagerForm::SelectedRow() const {
    const QModelIndexList rows = FView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TGenericManagerForm::SelectRow(int ARow) {
    if (ARow < 0 || ARow >= FModel->rowCount()) return;
    FView->selectionModel()->setCurrentIndex(FModel->index(ARow, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FView->setFocus();
}

void TGenericManagerForm::UpdateActions() {
    const bool row = !Waiting() && !FItems.empty() && SelectedRow() >= 0;
    for (QAction* a : FRowActions) a->setEnabled(row);
    ActionAdd->setEnabled(!Waiting());
}

void TGenericManagerForm::Reload(std::function<void()> Then) {
    // The rows go first: the items they describe are about to be replaced.
    FModel->SetRows({});
    FItems.clear();
    UpdateActions();
    LoadData([this, Then](TManagedItems Items) {
        FItems = std::move(Items);
        std::vector<std::vector<std::string>> rows;
        for (const auto& item : FItems) {
            std::vector<std::string> row{DisplayName(item->ItemName())};
            for (std::string& text : FillSubItems(*item)) row.push_back(std::move(text));
            rows.push_back(std::move(row));
        }
        FModel->SetRows(std::move(rows));
        UpdateActions();
        if (Then) Then();
    });
}

void TGenericManagerForm::AddCommand() {
    AddItem();
    if (!SessionClosed()) Reload();
}

void TGenericManagerForm::ModifyCommand() {
    const int row = SelectedRow();
    if (row < 0 || row >= ItemCount()) return;
    const std::string text = FModel->Text(row);
    ModifyItem(Item(row));
    if (SessionClosed()) return;
    // The row modified stays selected.
    Reload([this, text] {
        for (int r = 0; r < FModel->rowCount(); ++r)
            if (FModel->Text(r) == text) {
                SelectRow(r);
                break;
            }
    });
}

void TGenericManagerForm::DeleteItemCommand() {
    const int row = SelectedRow();
    if (row < 0 || row >= ItemCount()) return;
    if (!AskOKCancel("OK to delete \"" + FModel->Text(row) + "\"?")) return;
    DeleteItem(Item(row).ItemID(), WhenAnswered<bool>([this](bool) { Reload(); }));
}

// ---------------------------------------------------------------------------

TAttachedManagerForm::TAttachedManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                                           const std::vector<TManagerColumn>& AColumns,
                                           const std::vector<TPrinterEntry*>& APrinters)
    : TGenericManagerForm(AParent, ASession, ACaption, AColumns) {
    FPrinterList.assign(APrinters.begin(), APrinters.end());
    if (!HasAllPrintersItem(FPrinterList)) FPrinterList.insert(FPrinterList.begin(), &AllPrintersItem());
}

std::vector<std::string> TAttachedManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    const int32_t id = dynamic_cast<const TAttachedManagedItem&>(AItem).PrinterID();
    for (const TPrinterEntry* p : FPrinterList)
        if (p->PrinterID() == id) return {p->PrinterName()};
    return {""};
}

// ---------------------------------------------------------------------------
// Reports

namespace {

TReportManagerForm::TSaveDialogHook& ReportSaveHook() {
    static TReportManagerForm::TSaveDialogHook hook;
    return hook;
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
    TReportManagerForm form(AParent, ASession, APrinters);
    form.exec();
}

void TReportManagerForm::SetSaveDialogHook(TSaveDialogHook AHook) { ReportSaveHook() = std::move(AHook); }

void TReportManagerForm::LoadData(TLoaded ALoaded) {
    Session().Reports(WhenAnswered<TReportRecords>(
        [ALoaded](TReportRecords Reports) { ALoaded(Managed(std::move(Reports))); }));
}

std::vector<std::string> TReportManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    auto texts = TAttachedManagerForm::FillSubItems(AItem);
    const auto& item = dynamic_cast<const TConsoleReportItem&>(AItem);
    texts.push_back(item.ReportTypeString());
    texts.push_back(item.ReportPeriodString());
    return texts;
}

void TReportManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteReport(AID, std::move(ADone));
}

void TReportManagerForm::AddItem() {
    TConsoleReportItem item;
    item.SetPrinterID(AllPrinters);
    item.SetSortType(stPages);
    item.SetRowsLimit(rlNoLimit);
    TCreateReportForm dialog(this);
    dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(dialog, item,
                       Submitter<TConsoleReportItem>(
                           [this](const TConsoleReportItem& Sent, TServerSession::TStatusDone Done) {
                               Session().AddReport(Sent, std::move(Done));
                           }));
}

void TReportManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TConsoleReportItem&>(AItem);
    TCreateReportForm dialog(this);
    dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(dialog, item,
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
                            QSaveFile file(Q(AFileName));
                            file.setDirectWriteFallback(false);
                            if (!file.open(QIODevice::WriteOnly) ||
                                file.write(Report.data(), static_cast<qint64>(Report.size())) !=
                                    static_cast<qint64>(Report.size()) ||
                                !file.commit()) {
                                const std::string error = file.errorString().toStdString();
                                file.cancelWriting();
                                throw Exception(AFileName + ": " + error);
                            }
                            RememberSaveFolder(AFileName);
                        }));
}
void TReportManagerForm::RunReportCommand() {
    const int row = SelectedRow();
    if (row < 0 || row >= ItemCount()) return;
    std::optional<std::pair<std::string, int>> choice;
    if (ReportSaveHook()) {
        choice = ReportSaveHook()();
    } else {
        const QStringList filters = {"CSV Files (*.csv)", "HTML Files (*.htm *.html)"};
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[LastReportFilter]);
        dialog.setDirectory(Q(LastSaveFolder()));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            choice =
                std::make_pair(dialog.selectedFiles().first().toStdString(),
                               std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))));
    }
    if (!choice || SessionClosed()) return;
    LastReportFilter = choice->second == 1 ? 1 : 0;
    // The extension typed decides the format; a bare name gets the filter's.
    const auto [FileName, Format] =
        ExportTarget(choice->first, LastReportFilter == 1 ? TExportFormat::HTML : TExportFormat::CSV);
    RunReport(dynamic_cast<const TConsoleReportItem&>(Item(row)),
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
    TAlertManagerForm form(AParent, ASession, APrinters);
    form.exec();
}

void TAlertManagerForm::LoadData(TLoaded ALoaded) {
    Session().Alerts(WhenAnswered<TAlertRecords>(
        [ALoaded](TAlertRecords Alerts) { ALoaded(Managed(std::move(Alerts))); }));
}

std::vector<std::string> TAlertManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    auto texts = TAttachedManagerForm::FillSubItems(AItem);
    const auto& item = dynamic_cast<const TConsoleAlertItem&>(AItem);
    texts.push_back(item.AlertTypeAsString());
    texts.push_back(item.AlertValueAsString());
    texts.push_back(item.AlertActionAsString());
    return texts;
}

void TAlertManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteAlert(AID, std::move(ADone));
}

void TAlertManagerForm::AddItem() {
    TConsoleAlertItem item;
    item.SetPrinterID(AllPrinters);
    TCreateAlertForm dialog(this);
    dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        dialog, item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().AddAlert(Sent, std::move(Done));
        }));
}

void TAlertManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TConsoleAlertItem&>(AItem);
    TCreateAlertForm dialog(this);
    dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        dialog, item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().EditAlert(Sent, std::move(Done));
        }));
}

// ---------------------------------------------------------------------------
// Schedules

TScheduleManagerForm::TScheduleManagerForm(QWidget* AParent, TServerSession& ASession)
    : TGenericManagerForm(AParent, ASession, "Scheduled Report Manager",
                          {{"Name", 100}, {"Frequency", 150}, {"Target", 120}, {"Due", 80}}) {
    ActionRunNow = AddRowCommand("&Run Now", [this] { RunNowCommand(); });
    LoadReports();
}

void TScheduleManagerForm::Invoke(QWidget* AParent, TServerSession& ASession) {
    TScheduleManagerForm form(AParent, ASession);
    form.exec();
}

void TScheduleManagerForm::LoadReports() {
    Session().ReportNames(WhenAnswered<TReportNames>([this](TReportNames Names) {
        for (const auto& [Name, ID] : Names) FReportList.emplace_back(DisplayName(Name), ID);
    }));
}

void TScheduleManagerForm::LoadData(TLoaded ALoaded) {
    Session().Schedules(WhenAnswered<TScheduleRecords>(
        [ALoaded](TScheduleRecords Schedules) { ALoaded(Managed(std::move(Schedules))); }));
}

std::vector<std::string> TScheduleManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    const auto& item = dynamic_cast<const TConsoleScheduleItem&>(AItem);
    return {item.FrequencyString(), item.TargetString(), item.DueString()};
}

void TScheduleManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteSchedule(AID, std::move(ADone));
}

void TScheduleManagerForm::AddItem() {
    TConsoleScheduleItem item;
    TCreateScheduleForm dialog(this);
    dialog.SetReports(FReportList);
    InvokeCreateDialog(dialog, item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().AddSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TConsoleScheduleItem&>(AItem);
    TCreateScheduleForm dialog(this);
    dialog.SetReports(FReportList);
    InvokeCreateDialog(dialog, item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().EditSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::RunNowCommand() {
    const int row = SelectedRow();
    if (row < 0 || row >= ItemCount()) return;
    Session().RunSchedule(Item(row).ItemID(), WhenAnswered<bool>({}));
}
