#include "HistoryViews.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "ConsoleSettings.h"
#include "CutTextTips.h"
#include "DateFilterPanel.h"
#include "FindDialog.h"
#include "Messages.h"
#include "PaneForm.h"
#include "PrinterModel.h"
#include "QueueModel.h"

namespace {

const std::vector<int> HistoryWidths = {86, 86, 281, 70, 79, 63, 70, 63, 79, 94, 79};
const std::vector<int> UsageWidths = {375, 110, 125, 125, 110, 110};
constexpr int QueueLayout = 1;

// Runs a slot's work: a silent abort ends it quietly (the pane is closing),
// other failures are shown.
void Guarded(const std::function<void()>& AWork) {
    try {
        AWork();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

// The usage grouping a Users, Computers or Combined tab shows.
TUsageKind UsageKindOf(TPaneTabKind Tab) {
    return Tab == ptUsers ? ukUsers : (Tab == ptComputers ? ukComputers : ukCombined);
}

int LayoutOf(TUsageKind AKind) { return AKind == ukUsers ? 2 : (AKind == ukComputers ? 3 : 4); }

THistoryViews::TSaveDialogHook& SaveDialogHook() {
    static THistoryViews::TSaveDialogHook hook;
    return hook;
}

// One of the four tabs as the pane sees it.
class THistoryPaneTab : public TPaneTab {
public:
    THistoryPaneTab(THistoryViews& AViews, TPaneTabKind AKind) : FViews(AViews), FKind(AKind) {}
    QWidget* Page() override {
        switch (FKind) {
            case ptHistory:
                return FViews.HistoryView();
            case ptUsers:
                return FViews.UsageView(ukUsers);
            case ptComputers:
                return FViews.UsageView(ukComputers);
            default:
                return FViews.UsageView(ukCombined);
        }
    }
    void Reload() override {
        if (FKind == ptHistory)
            FViews.LoadHistory();
        else
            FViews.LoadGroupedUsage(Kind());
    }
    void Clear() override {
        if (FKind == ptHistory)
            FViews.ClearHistory();
        else
            FViews.ClearUsage(Kind());
    }
    void TopUp() override {
        if (FKind == ptHistory) FViews.TopUpHistory();
    }
    int RowCount() const override {
        if (FKind == ptHistory) return FViews.History().HistoryRowCount();
        const TUsageModel& Usage = FViews.Usage(Kind());
        return Usage.rowCount() - (Usage.rowCount() > 0 && Usage.Rows()[Usage.rowCount() - 1].IsTotal());
    }
    // The History's selection stays what the summary tells, whatever tab is shown.
    std::string SelectionSummary() const override { return FViews.SelectionSummary(); }

private:
    TUsageKind Kind() const { return UsageKindOf(FKind); }
    THistoryViews& FViews;
    TPaneTabKind FKind;
};

}  // namespace

THistoryViews::THistoryViews(TPaneForm& APane)
    : QObject(&APane),
      FPane(APane),
      FLayouts{TColumnLayout("History", HistoryWidths), TColumnLayout("Queue", {}),
               TColumnLayout("Users", UsageWidths), TColumnLayout("Computers", UsageWidths),
               TColumnLayout("Combined", UsageWidths)} {
    setObjectName("HistoryViews");
    // Captions, hints and keys of the commands these views carry out.
    const struct {
        TPaneCommand Command;
        const char* Hint;
        const char* Key;
    } commands[] = {
        {pcShowTotals, "Display totals in reports", ""},
        {pcMoreRecords, "", ""},
        {pcFind, "Find text", "Ctrl+F"},
        {pcFindNext, "Find more occurrences of text", "F3"},
        {pcDeleteEntry, "", "Ctrl+Del"},
        {pcFilter, "Apply a filter to displayed data", "Ctrl+I"},
        {pcSaveToFile, "Save displayed data to a file", "Ctrl+S"},
    };
    for (const auto& c : commands)
        if (QAction* action = FPane.CommandAction(c.Command)) {
            action->setStatusTip(c.Hint);
            if (*c.Hint) action->setToolTip(c.Hint);
            if (*c.Key) action->setShortcut(QKeySequence(c.Key));
        }
    FHistory = new THistoryModel(this);
    FHistory->SetPrinterNameFunc([this](int32_t id) {
        const TPrinterEntry* p = FPane.PrinterByID(id);
        return p ? CutForDisplay(p->PrinterName()) : std::string();
    });
    FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
    FHistoryView = MakeView(FHistory, true);
    FHistoryView->setObjectName("History");
    for (TUsageKind kind : {ukUsers, ukComputers, ukCombined}) {
        FUsage[size_t(kind - 1)] = new TUsageModel(kind, this);
        FUsageViews[size_t(kind - 1)] = MakeView(FUsage[size_t(kind - 1)], false);
        FUsageViews[size_t(kind - 1)]->setObjectName(
            QString::fromStdString(FUsage[size_t(kind - 1)]->TabCaption()));
    }
    connect(FHistoryView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Changed(); });

    // The panel lies between the printer list and the tabs.
    FFilter = new TDateFilterPanel(&FPane);
    if (auto* layout = qobject_cast<QVBoxLayout*>(FPane.layout())) layout->insertWidget(1, FFilter);
    connect(FFilter->Chooser(), &TChoosePeriod::Changed, this, [this] {
        Guarded([this] { ApplyFilter(); });
        UpdateFilterActions();
        Changed();
    });
    connect(FFilter->ActionApply(), &QAction::triggered, this, [this] {
        Guarded([this] { ApplyFilter(); });
        Changed();
    });
    connect(FFilter->ActionClose(), &QAction::triggered, this, [this] {
        Guarded([this] { CloseFilter(); });
        Changed();
    });

    FFindDialog = new TFindDialog(&FPane);
    connect(FFindDialog, &TFindDialog::FindNext, this, [this] {
        FFindText = FFindDialog->Text();
        SearchFrom(FFindText);
    });

    // The size column follows the active pane's format.
    connect(&FPane, &TPaneForm::Changed, this, [this] {
        const TViewSizeFormat shown =
            ViewSizeFormatProvider ? ViewSizeFormatProvider() : FPane.Config().ViewSizeFormat;
        if (shown != FShownSizeFormat) {
            FShownSizeFormat = shown;
            FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
        }
        UpdateFilterActions();
    });

    LoadViewSettings();
    RememberFilter();
    TChoosePeriod* chooser = FFilter->Chooser();
    connect(chooser->FromPicker(), &QDateEdit::dateChanged, this, [this] { RememberFilter(); });
    connect(chooser->ToPicker(), &QDateEdit::dateChanged, this, [this] { RememberFilter(); });
    connect(chooser->PeriodBox(), &QComboBox::currentIndexChanged, this, [this] { RememberFilter(); });
    if (QAction* totals = FPane.CommandAction(pcShowTotals)) {
        FSavedTotals = totals->isChecked();
        connect(totals, &QAction::toggled, this, [this](bool checked) { FSavedTotals = checked; });
    }
    FLayouts[0].Attach(FHistoryView->horizontalHeader(), this);
    for (TUsageKind kind : {ukUsers, ukComputers, ukCombined})
        FLayouts[size_t(LayoutOf(kind))].Attach(UsageView(kind)->horizontalHeader(), this);
    // Widths not remembered yet: fitted to the first rows.
    if (!FLayouts[0].Remembered()) TColumnFit::Install(FHistoryView, FHistoryView->horizontalHeader());
    for (TUsageKind kind : {ukUsers, ukComputers, ukCombined})
        if (!FLayouts[size_t(LayoutOf(kind))].Remembered())
            TColumnFit::Install(UsageView(kind), UsageView(kind)->horizontalHeader());
    BuildColumnsMenu();
    // The Queue list is made after the History tab; its columns are taken
    // once the pane is complete.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTreeView* queue = FPane.QueueView();
            if (!queue) return;
            std::vector<int> widths;
            for (int c = 0; c < queue->header()->count(); ++c)
                widths.push_back(queue->header()->sectionSize(c));
            FLayouts[QueueLayout] = TColumnLayout("Queue", widths);
            FLayouts[QueueLayout].Load(*OpenConsoleSettings());
            FLayouts[QueueLayout].Attach(queue->header(), this);
            if (!FLayouts[QueueLayout].Remembered()) TColumnFit::Install(queue, queue->header());
        },
        Qt::QueuedConnection);
}

THistoryViews::~THistoryViews() {
    try {
        SaveViewSettings();
    } catch (...) {
        // Settings that cannot be written are not worth a crash on closing.
    }
}

THistoryViews& THistoryViews::Of(TPaneForm& APane) {
    if (auto* views = APane.findChild<THistoryViews*>("HistoryViews", Qt::FindDirectChildrenOnly))
        return *views;
    return *new THistoryViews(APane);
}

QTableView* THistoryViews::MakeView(QAbstractItemModel* AModel, bool AMultiSelect) {
    auto* view = new QTableView;
    view->setModel(AModel);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(AMultiSelect ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setSortIndicatorShown(false);
    view->setTextElideMode(Qt::ElideRight);
    TCutTextTips::Install(view);
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, view](int column) { SortClicked(view, column); });
    return view;
}

void THistoryViews::SortClicked(QTableView* AView, int AColumn) {
    int state = 0;
    if (AView == FHistoryView) {
        state = FHistory->SortByColumn(AColumn);
    } else {
        for (size_t i = 0; i < FUsage.size(); ++i)
            if (AView == FUsageViews[i]) state = FUsage[i]->SortByColumn(AColumn);
    }
    if (state == 0) return;
    QHeaderView* header = AView->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(std::abs(state) - 1, state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool THistoryViews::AnyPrinter() const {
    return FPane.Connected() && FPane.SelectedPrinter() != nullptr && !FPane.PrinterListDropped();
}

bool THistoryViews::HistoryShown() const { return FPane.ShownTab() == ptHistory; }

bool THistoryViews::ShowTotals() const {
    QAction* totals = FPane.CommandAction(pcShowTotals);
    return totals && totals->isChecked();
}

std::pair<TDateTime, TDateTime> THistoryViews::FilterDates() const {
    if (!FFilterEnabled) return {0, 0};
    return {FFilter->Chooser()->DateFrom(), FFilter->Chooser()->DateTo()};
}

void THistoryViews::Changed() {
    FPane.UpdateActions();
    emit FPane.Changed(&FPane);
}

void THistoryViews::ClearHistory() {
    FHistoryView->clearSelection();
    FHistory->Clear();
    Changed();
}

void THistoryViews::LoadHistory() {
    FHistoryView->clearSelection();
    FHistory->Clear();
    FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    if (!Printer) return;
    const auto [From, To] = FilterDates();
    const unsigned Load = ++FHistoryLoads;
    FPane.Session().History(Printer->PrinterID(), FRecordsLimit, From, To,
                            [this, Load](THistoryRecords Rows) {
                                if (Load != FHistoryLoads) return;  // a later load is on its way
                                FHistoryView->setUpdatesEnabled(false);
                                FHistory->Clear();
                                {
                                    THistoryModel::TFill Fill(*FHistory);
                                    for (auto& Row : Rows) Fill.Append(std::move(Row));
                                }
                                if (ShowTotals()) FHistory->InsertTotals();
                                // A list sorted by a column stays sorted by it, as its header shows.
                                FHistory->Resort();
                                FHistoryView->setUpdatesEnabled(true);
                            });
}

void THistoryViews::TopUpHistory() {
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    if (!Printer) return;
    const auto [From, To] = FilterDates();
    const unsigned Load = FHistoryLoads;
    FPane.Session().History(Printer->PrinterID(), 5, From, To, [this, Load](THistoryRecords Rows) {
        if (Load != FHistoryLoads) return;
        FHistory->TopUp(std::move(Rows));
        if (ShowTotals()) FHistory->InsertTotals();
    });
}

void THistoryViews::ClearUsage(TUsageKind AKind) { Usage(AKind).Clear(); }

void THistoryViews::LoadGroupedUsage(TUsageKind AKind) {
    TUsageModel& model = Usage(AKind);
    model.Clear();
    const TPrinterEntry* printer = FPane.SelectedPrinter();
    model.SetHighlightName(printer ? printer->PrinterName() : "");
    if (!printer) return;
    const auto [from, to] = FilterDates();
    const int32_t printerID = AKind == ukCombined ? AllPrinters : printer->PrinterID();
    FPane.Session().GroupedUsage(printerID, -1, uint8_t(AKind), uint8_t{stPages}, from, to,
                                 [this, AKind, Load = ++FUsageLoads](TUsageRecords Groups) {
                                     if (Load != FUsageLoads) return;
                                     TUsageModel& Model = Usage(AKind);
                                     Model.Clear();
                                     {
                                         TUsageModel::TFill Fill(Model);
                                         for (auto& Group : Groups) Fill.Append(std::move(Group));
                                     }
                                     if (ShowTotals()) Model.InsertTotals();
                                     Model.Resort();
                                 });
}

std::vector<int> THistoryViews::SelectedJobRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : FHistoryView->selectionModel()->selectedRows())
        if (index.row() < FHistory->rowCount() && !FHistory->Row(index.row()).IsTotal())
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string THistoryViews::SelectionSummary() const {
    const std::vector<int> rows = SelectedJobRows();
    if (rows.empty()) return "";
    int64_t pages = 0;
    TCurrency cost;
    for (int row : rows) {
        pages += FHistory->Row(row).TotalPageCount();
        cost += FHistory->Row(row).Cost();
    }
    return "Selected jobs: " + std::to_string(rows.size()) + ", Total pages: " + std::to_string(pages) +
           ", Cost: " + FormatDisplayCurrency(cost);
}

void THistoryViews::ToggleTotals() { FPane.RefreshView(); }

void THistoryViews::MoreRecords() {
    FRecordsLimit *= 2;
    LoadHistory();
}

void THistoryViews::Find() {
    FFindIndex = -1;
    FFindDialog->show();
    FFindDialog->raise();
    FFindDialog->activateWindow();
    FFindDialog->Edit()->setFocus();
}

void THistoryViews::FindNext() { SearchFrom(FFindText); }

void THistoryViews::SearchFrom(const std::string& AText) {
    const int row = FindTitleRow(*FHistory, FFindIndex, AText);
    if (row < 0) {
        ShowInfoBox(NotFoundText(AText));
        return;
    }
    FFindIndex = row;
    const QModelIndex index = FHistory->index(row, 0);
    FHistoryView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FHistoryView->scrollTo(index);
    FPane.UpdateActions();
}

void THistoryViews::DeleteEntries() {
    const std::vector<int> rows = SelectedJobRows();
    if (!AskOKCancel(rows.size() == 1 ? std::string("Delete 1 entry?")
                                      : "Delete " + std::to_string(rows.size()) + " entries?"))
        return;
    std::vector<int32_t> ids;
    for (int row : rows) ids.push_back(FHistory->Row(row).ID());
    for (int32_t id : ids) FPane.Session().DeleteHistoryEntry(id, nullptr);
    LoadHistory();
}

void THistoryViews::FilterToggled(bool AChecked) {
    if (AChecked) {
        FFilter->show();
        ApplyFilter();
    } else {
        CloseFilter();
    }
    UpdateFilterActions();
}

void THistoryViews::ApplyFilter() {
    if (FFilter->Chooser()->IsAllTime()) return;
    FFilterEnabled = true;
    FPane.RefreshView();
}

void THistoryViews::CloseFilter() {
    if (!FFilter->Chooser()->IsAllTime()) {
        FFilterEnabled = false;
        FPane.RefreshView();
    }
    FFilter->hide();
    if (QAction* filter = FPane.CommandAction(pcFilter)) filter->setChecked(false);
    UpdateFilterActions();
}

void THistoryViews::UpdateFilterActions() {
    QAction* filter = FPane.CommandAction(pcFilter);
    FFilter->ActionApply()->setEnabled(filter && filter->isChecked() && FFilter->Chooser()->IsCustom());
    FFilter->ActionClose()->setEnabled(true);
}

void THistoryViews::SetSaveDialogHook(TSaveDialogHook AHook) { SaveDialogHook() = std::move(AHook); }

void THistoryViews::SaveToFile() {
    std::optional<std::pair<std::string, TExportFormat>> target;
    if (SaveDialogHook()) {
        target = SaveDialogHook()();
    } else {
        const QString csv = "CSV Files (*.csv)";
        const QString html = "HTML Files (*.htm *.html)";
        QFileDialog dialog(&FPane, "Save to a File");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({csv, html});
        dialog.setDirectory(QString::fromStdString(LastSaveFolder()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        target = {dialog.selectedFiles().first().toStdString(),
                  dialog.selectedNameFilter() == html ? TExportFormat::HTML : TExportFormat::CSV};
    }
    if (!target) return;
    target = ExportTarget(target->first, target->second);
    const TPaneTabKind Shown = FPane.ShownTab();
    const QAbstractItemModel* model = nullptr;
    std::vector<int> columns;
    std::string TabName = "History";
    if (Shown == ptHistory) {
        model = FHistory;
        columns = FLayouts[0].ShownColumns();
    } else if (Shown == ptQueue) {
        model = FPane.QueueModel();
        TabName = "Queue";
        columns = FLayouts[QueueLayout].ShownColumns();
        if (FLayouts[QueueLayout].Count() == 0)
            for (int c = 0; c < model->columnCount(); ++c) columns.push_back(c);
    } else {
        const TUsageKind Kind = UsageKindOf(Shown);
        model = &Usage(Kind);
        TabName = Usage(Kind).TabCaption();
        columns = FLayouts[size_t(LayoutOf(Kind))].ShownColumns();
    }
    if (!model) return;
    SaveListToFile(*model, columns, target->first, target->second, ExportTitle(TabName));
    RememberSaveFolder(target->first);
}

std::string THistoryViews::ExportTitle(const std::string& TabName) const {
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    std::string Title = "Quorvel " + TabName;
    if (Printer) Title += ": " + Printer->PrinterName();
    const auto [From, To] = FilterDates();
    if (TabName == "Queue") return Title;
    if (From == 0 && To == 0) return Title + ", all time";
    return Title + ", " + FormatDisplayDate(From, GetFormatSettings()) + " to " +
           FormatDisplayDate(To, GetFormatSettings());
}

void THistoryViews::SetColumnShown(int AColumn, bool AShown) {
    QHeaderView* header = FHistoryView->horizontalHeader();
    if (!AShown) FLayouts[0].SetWidth(AColumn, header->sectionSize(AColumn));
    FLayouts[0].SetShown(AColumn, AShown);
    FLayouts[0].ApplyTo(header);
    if (FColumnsMenu && AColumn < FColumnsMenu->actions().size())
        FColumnsMenu->actions()[AColumn]->setChecked(AShown);
}

void THistoryViews::BuildColumnsMenu() {
    for (const TPaneMenu& menu : FPane.Menus())
        if (auto* columns = menu.Menu->findChild<QMenu*>("VisibleColumns")) FColumnsMenu = columns;
    if (!FColumnsMenu) return;
    FColumnsMenu->clear();
    for (int c = 0; c < hcColumnCount; ++c) {
        QAction* item = FColumnsMenu->addAction(QString::fromStdString(FHistory->ColumnCaption(c)));
        item->setCheckable(true);
        item->setChecked(FLayouts[0].Width(c) != 0);
        connect(item, &QAction::triggered, this, [this, c](bool checked) { SetColumnShown(c, checked); });
    }
    FColumnsMenu->setEnabled(true);
}

bool THistoryViews::CommandEnabled(TPaneCommand ACommand) const {
    switch (ACommand) {
        case pcShowTotals:
            return FPane.Connected();
        case pcMoreRecords:
            return FHistory->HistoryRowCount() % 1000 == 0;
        case pcFind:
            return AnyPrinter() && HistoryShown();
        case pcFindNext:
            return AnyPrinter() && HistoryShown() && FFindIndex >= 0;
        case pcDeleteEntry:
            return AnyPrinter() && HistoryShown() && !SelectedJobRows().empty();
        case pcFilter:
        case pcSaveToFile:
            return AnyPrinter();
        default:
            return true;
    }
}

void THistoryViews::LoadViewSettings() {
    const std::unique_ptr<QSettings> settings = OpenConsoleSettings();
    for (size_t i = 0; i < FLayouts.size(); ++i)
        if (i != QueueLayout) FLayouts[i].Load(*settings);
    FShowOldestFirst = ReadSettingBool(*settings, "EventLog/ShowOldestFirst", false);
    FShowErrorsOnly = ReadSettingBool(*settings, "EventLog/ShowErrorsOnly", false);
    if (QAction* totals = FPane.CommandAction(pcShowTotals))
        totals->setChecked(ReadSettingBool(*settings, "View/DisplayTotals", false));
    TChoosePeriod* chooser = FFilter->Chooser();
    const TDateTime today = DateOf(chooser->CurrentToday());
    chooser->SetDates(ReadSettingDate(*settings, "Filter/DateFrom", today),
                      ReadSettingDate(*settings, "Filter/DateTo", today));
    chooser->SetPeriod(
        static_cast<TReportPeriod>(ReadSettingInt(*settings, "Filter/Period", 0, rpAllTime, rpCustom)));
    chooser->ApplyPeriod();
    FFilterEnabled = ReadSettingBool(*settings, "Filter/Enabled", false);
    FFilter->setVisible(FFilterEnabled);
    UpdateFilterActions();
}

void THistoryViews::RememberFilter() {
    FSavedFrom = FFilter->Chooser()->DateFrom();
    FSavedTo = FFilter->Chooser()->DateTo();
    FSavedPeriod = FFilter->Chooser()->Period();
}

void THistoryViews::SaveViewSettings() const {
    const std::unique_ptr<QSettings> settings = OpenConsoleSettings();
    for (size_t i = 0; i < FLayouts.size(); ++i)
        if (i != QueueLayout || FLayouts[i].Count() > 0) FLayouts[i].Save(*settings);
    WriteSettingBool(*settings, "EventLog/ShowOldestFirst", FShowOldestFirst);
    WriteSettingBool(*settings, "EventLog/ShowErrorsOnly", FShowErrorsOnly);
    WriteSettingBool(*settings, "View/DisplayTotals", FSavedTotals);
    WriteSettingDate(*settings, "Filter/DateFrom", FSavedFrom);
    WriteSettingDate(*settings, "Filter/DateTo", FSavedTo);
    settings->setValue("Filter/Period", static_cast<int>(FSavedPeriod));
    WriteSettingBool(*settings, "Filter/Enabled", FFilterEnabled);
    SaveAndProtect(*settings);
}

void AddHistoryViews(TPaneSetup& Setup) {
    Setup.Tabs = [](TPaneTabKind Kind, TPaneForm& Pane) -> std::unique_ptr<TPaneTab> {
        if (Kind == ptQueue) return nullptr;
        return std::make_unique<THistoryPaneTab>(THistoryViews::Of(Pane), Kind);
    };
    const std::pair<TPaneCommand, void (THistoryViews::*)()> Commands[] = {
        {pcShowTotals, &THistoryViews::ToggleTotals},
        {pcMoreRecords, &THistoryViews::MoreRecords},
        {pcFind, &THistoryViews::Find},
        {pcFindNext, &THistoryViews::FindNext},
        {pcDeleteEntry, &THistoryViews::DeleteEntries},
        {pcSaveToFile, &THistoryViews::SaveToFile},
    };
    for (const auto& Command : Commands) {
        const auto Method = Command.second;
        Setup.Handlers[Command.first] = [Method](TPaneForm& Pane) { (THistoryViews::Of(Pane).*Method)(); };
    }
    Setup.Handlers[pcFilter] = [](TPaneForm& Pane) {
        THistoryViews::Of(Pane).FilterToggled(Pane.CommandAction(pcFilter)->isChecked());
    };
    for (const TPaneCommand Command :
         {pcShowTotals, pcMoreRecords, pcFind, pcFindNext, pcDeleteEntry, pcSaveToFile, pcFilter})
        Setup.Enablers[Command] = [Command](TPaneForm& Pane) {
            return THistoryViews::Of(Pane).CommandEnabled(Command);
        };
}
