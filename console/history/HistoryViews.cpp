/*
 * Builds and drives a pane's History tab and its Users, Computers and Combined usage tabs.
 * THistoryViews owns the models, table views, date filter panel, find dialog and column layouts;
 * each pane has one instance, found by object name through Of, and THistoryPaneTab forwards the
 * pane's per-tab calls to it. Loads go to the session, and a reply is used only while its load
 * counter is still current, so a later request drops an earlier reply. AddHistoryViews registers
 * the tab factory, the command handlers and the enablers, and each of them reaches the views
 * through Of. Layouts, filter and totals settings are read in the constructor and written in the
 * destructor.
 */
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

// Default widths in THistoryColumn order: eleven entries, one for each of hcUserName through
// hcPrinter.
const std::vector<int> HistoryWidths = {86, 86, 281, 70, 79, 63, 70, 63, 79, 94, 79};
const std::vector<int> UsageWidths = {375, 110, 125, 125, 110, 110};
// Index of the Queue entry in FLayouts. It starts empty and is replaced once the pane's Queue view
// exists.
constexpr int QueueLayout = 1;

// Runs a slot's work: a silent abort ends it quietly (the pane is closing),
// other failures are shown.
void Guarded(const std::function<void()>& AWork) {
    // Only ESilentAbort and std::exception are caught here; any other exception still leaves the
    // slot.
    try {
        AWork();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& E) {
        ShowErrorBox(E.what());
    }
}

// The usage grouping a Users, Computers or Combined tab shows.
TUsageKind UsageKindOf(TPaneTabKind Tab) {
    // Anything that is not Users or Computers maps to Combined, ptHistory included, so callers
    // pass only usage tabs.
    return Tab == ptUsers ? ukUsers : (Tab == ptComputers ? ukComputers : ukCombined);
}

// Indices into FLayouts, matching the constructor's order: Users 2, Computers 3, anything else 4
// (Combined).
int LayoutOf(TUsageKind AKind) { return AKind == ukUsers ? 2 : (AKind == ukComputers ? 3 : 4); }

// A function-local static, so one hook serves every pane; while it is empty, SaveToFile shows the
// real file dialog.
THistoryViews::TSaveDialogHook& SaveDialogHook() {
    static THistoryViews::TSaveDialogHook Hook;
    return Hook;
}

// One of the four tabs as the pane sees it.
class THistoryPaneTab : public TPaneTab {
public:
    THistoryPaneTab(THistoryViews& AViews, TPaneTabKind AKind) : FViews(AViews), FKind(AKind) {}
    // AddHistoryViews builds tabs for four kinds only, so the default branch serves ptCombined.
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
    // Only the History list has a top-up; the usage tabs ignore it.
    void TopUp() override {
        if (FKind == ptHistory) FViews.TopUpHistory();
    }
    int RowCount() const override {
        if (FKind == ptHistory) return FViews.History().HistoryRowCount();
        const TUsageModel& Usage = FViews.Usage(Kind());
        // The bool counts as 0 or 1, so a trailing totals row is left out: 5 rows ending in a
        // totals row give 4.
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

// The pane is the QObject parent, so the pane deletes these views. The order of FLayouts fixes the
// indices used by QueueLayout and LayoutOf.
THistoryViews::THistoryViews(TPaneForm& APane)
    : QObject(&APane),
      FPane(APane),
      FLayouts{TColumnLayout("History", HistoryWidths), TColumnLayout("Queue", {}),
               TColumnLayout("Users", UsageWidths), TColumnLayout("Computers", UsageWidths),
               TColumnLayout("Combined", UsageWidths)} {
    // Of finds the instance by this name; with another name, each call to Of would build a new set
    // of views.
    setObjectName("HistoryViews");
    // Captions, hints and keys of the commands these views carry out.
    const struct {
        TPaneCommand Command;
        const char* Hint;
        const char* Key;
    } Commands[] = {
        {pcShowTotals, "Display totals in reports", ""},
        {pcMoreRecords, "", ""},
        {pcFind, "Find text", "Ctrl+F"},
        {pcFindNext, "Find more occurrences of text", "F3"},
        {pcDeleteEntry, "", "Ctrl+Del"},
        {pcFilter, "Apply a filter to displayed data", "Ctrl+I"},
        {pcSaveToFile, "Save displayed data to a file", "Ctrl+S"},
    };
    for (const auto& C : Commands)
        if (QAction* Action = FPane.CommandAction(C.Command)) {
            Action->setStatusTip(C.Hint);
            // An empty hint still clears the status tip but leaves the tool tip alone; an empty
            // key leaves the shortcut as it is.
            if (*C.Hint) Action->setToolTip(C.Hint);
            if (*C.Key) Action->setShortcut(QKeySequence(C.Key));
        }
    FHistory = new THistoryModel(this);
    // An ID the pane does not know yields an empty string.
    FHistory->SetPrinterNameFunc([this](int32_t Id) {
        const TPrinterEntry* P = FPane.PrinterByID(Id);
        return P ? CutForDisplay(P->PrinterName()) : std::string();
    });
    FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
    FHistoryView = MakeView(FHistory, true);
    FHistoryView->setObjectName("History");
    for (TUsageKind Kind : {ukUsers, ukComputers, ukCombined}) {
        // Kind - 1 picks the slot, so ukUsers, ukComputers and ukCombined must be consecutive
        // values starting at 1.
        FUsage[size_t(Kind - 1)] = new TUsageModel(Kind, this);
        FUsageViews[size_t(Kind - 1)] = MakeView(FUsage[size_t(Kind - 1)], false);
        FUsageViews[size_t(Kind - 1)]->setObjectName(
            QString::fromStdString(FUsage[size_t(Kind - 1)]->TabCaption()));
    }
    // Selection changes alter the summary and the Delete command's state, so the pane's actions
    // are refreshed.
    connect(FHistoryView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Changed(); });

    // The panel lies between the printer list and the tabs.
    FFilter = new TDateFilterPanel(&FPane);
    // The panel goes at position 1 of the pane's vertical layout; if the layout is of another
    // type, the panel is not placed.
    if (auto* Layout = qobject_cast<QVBoxLayout*>(FPane.layout())) Layout->insertWidget(1, FFilter);
    // The filter actions are updated after the filter is applied; the period choice decides
    // whether Apply is enabled.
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
    // The text is kept so that Find Next (F3) can repeat the search after the dialog is closed.
    connect(FFindDialog, &TFindDialog::FindNext, this, [this] {
        FFindText = FFindDialog->Text();
        SearchFrom(FFindText);
    });

    // The size column follows the active pane's format.
    connect(&FPane, &TPaneForm::Changed, this, [this] {
        // A provider, when one is set, decides the shown format; otherwise the pane's own
        // configuration does.
        const TViewSizeFormat Shown =
            ViewSizeFormatProvider ? ViewSizeFormatProvider() : FPane.Config().ViewSizeFormat;
        // The model is touched only when the shown format differs from the one last seen.
        if (Shown != FShownSizeFormat) {
            FShownSizeFormat = Shown;
            FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
        }
        UpdateFilterActions();
    });

    // Loading comes before the date and period signals are connected, so restoring the chooser
    // does not fire them; RememberFilter then snapshots the loaded values once.
    LoadViewSettings();
    RememberFilter();
    TChoosePeriod* Chooser = FFilter->Chooser();
    connect(Chooser->FromPicker(), &QDateEdit::dateChanged, this, [this] { RememberFilter(); });
    connect(Chooser->ToPicker(), &QDateEdit::dateChanged, this, [this] { RememberFilter(); });
    connect(Chooser->PeriodBox(), &QComboBox::currentIndexChanged, this, [this] { RememberFilter(); });
    if (QAction* Totals = FPane.CommandAction(pcShowTotals)) {
        // The check state is mirrored in a member so the destructor can write it without the
        // action.
        FSavedTotals = Totals->isChecked();
        connect(Totals, &QAction::toggled, this, [this](bool Checked) { FSavedTotals = Checked; });
    }
    // The layouts are loaded by now, so attaching applies the remembered widths to each header.
    FLayouts[0].Attach(FHistoryView->horizontalHeader(), this);
    for (TUsageKind Kind : {ukUsers, ukComputers, ukCombined})
        FLayouts[size_t(LayoutOf(Kind))].Attach(UsageView(Kind)->horizontalHeader(), this);
    // Widths not remembered yet: fitted to the first rows.
    if (!FLayouts[0].Remembered()) TColumnFit::Install(FHistoryView, FHistoryView->horizontalHeader());
    for (TUsageKind Kind : {ukUsers, ukComputers, ukCombined})
        if (!FLayouts[size_t(LayoutOf(Kind))].Remembered())
            TColumnFit::Install(UsageView(Kind), UsageView(Kind)->horizontalHeader());
    // This comes after loading, because each menu item is checked by whether its column's loaded
    // width is nonzero.
    BuildColumnsMenu();
    // The Queue list is made after the History tab; its columns are taken
    // once the pane is complete.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs from the event loop after the constructor returns. The Queue header's current
            // widths become its defaults, and saved widths then load over them. Without a Queue
            // view the layout stays empty, and SaveViewSettings skips it.
            QTreeView* Queue = FPane.QueueView();
            if (!Queue) return;
            std::vector<int> Widths;
            for (int C = 0; C < Queue->header()->count(); ++C)
                Widths.push_back(Queue->header()->sectionSize(C));
            FLayouts[QueueLayout] = TColumnLayout("Queue", Widths);
            FLayouts[QueueLayout].Load(*OpenConsoleSettings());
            FLayouts[QueueLayout].Attach(Queue->header(), this);
            if (!FLayouts[QueueLayout].Remembered()) TColumnFit::Install(Queue, Queue->header());
        },
        Qt::QueuedConnection);
}

THistoryViews::~THistoryViews() {
    // Destructors must not throw, so every exception from writing the settings is swallowed.
    try {
        SaveViewSettings();
    } catch (...) {
        // Settings that cannot be written are not worth a crash on closing.
    }
}

THistoryViews& THistoryViews::Of(TPaneForm& APane) {
    // Creates the views on first use; later calls return the same direct child of the pane.
    if (auto* Views = APane.findChild<THistoryViews*>("HistoryViews", Qt::FindDirectChildrenOnly))
        return *Views;
    return *new THistoryViews(APane);
}

// The sort indicator stays hidden until SortClicked first sorts a column. Rows are a fixed height
// of the font's height plus 6 pixels.
QTableView* THistoryViews::MakeView(QAbstractItemModel* AModel, bool AMultiSelect) {
    auto* View = new QTableView;
    View->setModel(AModel);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(AMultiSelect ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
    View->setShowGrid(false);
    View->setWordWrap(false);
    View->verticalHeader()->hide();
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    View->verticalHeader()->setDefaultSectionSize(View->fontMetrics().height() + 6);
    View->horizontalHeader()->setHighlightSections(false);
    View->horizontalHeader()->setSectionsClickable(true);
    View->horizontalHeader()->setSortIndicatorShown(false);
    View->setTextElideMode(Qt::ElideRight);
    TCutTextTips::Install(View);
    connect(View->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, View](int Column) { SortClicked(View, Column); });
    return View;
}

void THistoryViews::SortClicked(QTableView* AView, int AColumn) {
    // SortByColumn returns 0 when nothing was sorted, otherwise ±(column+1), with the sign giving
    // the direction: -3 means column 2, descending.
    int State = 0;
    if (AView == FHistoryView) {
        State = FHistory->SortByColumn(AColumn);
    } else {
        for (size_t I = 0; I < FUsage.size(); ++I)
            if (AView == FUsageViews[I]) State = FUsage[I]->SortByColumn(AColumn);
    }
    // With 0 the header keeps whatever indicator it had.
    if (State == 0) return;
    QHeaderView* Header = AView->horizontalHeader();
    Header->setSortIndicatorShown(true);
    Header->setSortIndicator(std::abs(State) - 1, State > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool THistoryViews::AnyPrinter() const {
    // True only with a connected pane, a selected printer, and a printer list that is not dropped.
    return FPane.Connected() && FPane.SelectedPrinter() != nullptr && !FPane.PrinterListDropped();
}

bool THistoryViews::HistoryShown() const { return FPane.ShownTab() == ptHistory; }

bool THistoryViews::ShowTotals() const {
    QAction* Totals = FPane.CommandAction(pcShowTotals);
    return Totals && Totals->isChecked();
}

std::pair<TDateTime, TDateTime> THistoryViews::FilterDates() const {
    // {0, 0} stands for no date limits; ExportTitle reads it as "all time".
    if (!FFilterEnabled) return {0, 0};
    return {FFilter->Chooser()->DateFrom(), FFilter->Chooser()->DateTo()};
}

void THistoryViews::Changed() {
    FPane.UpdateActions();
    // The pane's own signal is emitted, so listeners of the pane hear of changes made here.
    emit FPane.Changed(&FPane);
}

void THistoryViews::ClearHistory() {
    FHistoryView->clearSelection();
    FHistory->Clear();
    Changed();
}

// The list is cleared at once, before the reply arrives. ++FHistoryLoads tags this request, and
// any later load or Clear-free reload makes its reply stale.
void THistoryViews::LoadHistory() {
    FHistoryView->clearSelection();
    FHistory->Clear();
    FHistory->SetOwnSizeFormat(FPane.Config().ViewSizeFormat);
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    // Without a printer the list stays empty and no request is sent.
    if (!Printer) return;
    const auto [From, To] = FilterDates();
    const unsigned Load = ++FHistoryLoads;
    FPane.Session().History(Printer->PrinterID(), FRecordsLimit, From, To,
                            [this, Load](THistoryRecords Rows) {
                                if (Load != FHistoryLoads) return;  // a later load is on its way
                                // Repaints are held off while the rows are refilled, so the view
                                // draws the new list once.
                                FHistoryView->setUpdatesEnabled(false);
                                FHistory->Clear();
                                {
                                    // The fill ends when this scope closes, and the view learns
                                    // the rows then, before the totals row is added and the rows
                                    // are resorted.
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
    // Asks for the 5 newest rows. The counter is read without being bumped, so a full load started
    // later makes this reply stale, while a top-up never cancels a full load.
    FPane.Session().History(Printer->PrinterID(), 5, From, To, [this, Load](THistoryRecords Rows) {
        if (Load != FHistoryLoads) return;
        FHistory->TopUp(std::move(Rows));
        // InsertTotals drops the old totals row and appends a fresh one that counts the topped-up
        // rows.
        if (ShowTotals()) FHistory->InsertTotals();
    });
}

void THistoryViews::ClearUsage(TUsageKind AKind) { Usage(AKind).Clear(); }

void THistoryViews::LoadGroupedUsage(TUsageKind AKind) {
    TUsageModel& Model = Usage(AKind);
    Model.Clear();
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    // An empty name is passed when no printer is selected.
    Model.SetHighlightName(Printer ? Printer->PrinterName() : "");
    if (!Printer) return;
    const auto [from, to] = FilterDates();
    // The Combined tab asks for all printers instead of the selected one.
    const int32_t PrinterID = AKind == ukCombined ? AllPrinters : Printer->PrinterID();
    FPane.Session().GroupedUsage(PrinterID, -1, uint8_t(AKind), uint8_t{stPages}, from, to,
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

// Indexes beyond the model and the totals row are skipped; rows come back ascending, whatever
// order they were selected in.
std::vector<int> THistoryViews::SelectedJobRows() const {
    std::vector<int> Rows;
    for (const QModelIndex& Index : FHistoryView->selectionModel()->selectedRows())
        if (Index.row() < FHistory->rowCount() && !FHistory->Row(Index.row()).IsTotal())
            Rows.push_back(Index.row());
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// Two selected jobs with 3 and 7 pages give "Selected jobs: 2, Total pages: 10, Cost: " followed
// by the summed cost. No selection gives an empty string.
std::string THistoryViews::SelectionSummary() const {
    const std::vector<int> Rows = SelectedJobRows();
    if (Rows.empty()) return "";
    int64_t Pages = 0;
    TCurrency Cost;
    for (int Row : Rows) {
        Pages += FHistory->Row(Row).TotalPageCount();
        Cost += FHistory->Row(Row).Cost();
    }
    return "Selected jobs: " + std::to_string(Rows.size()) + ", Total pages: " + std::to_string(Pages) +
           ", Cost: " + FormatDisplayCurrency(Cost);
}

// The loads here read the Totals action when their reply arrives, so refreshing the pane is enough
// to add or drop totals rows.
void THistoryViews::ToggleTotals() { FPane.RefreshView(); }

void THistoryViews::MoreRecords() {
    // Each request doubles the limit, for example 1000 to 2000, and reloads with it.
    FRecordsLimit *= 2;
    LoadHistory();
}

void THistoryViews::Find() {
    // -1 makes the next search start before the first row and disables Find Next until a row is
    // found.
    FFindIndex = -1;
    FFindDialog->show();
    FFindDialog->raise();
    FFindDialog->activateWindow();
    FFindDialog->Edit()->setFocus();
}

void THistoryViews::FindNext() { SearchFrom(FFindText); }

void THistoryViews::SearchFrom(const std::string& AText) {
    const int Row = FindTitleRow(*FHistory, FFindIndex, AText);
    // A failed search leaves FFindIndex as it was, so Find Next goes on from the last hit.
    if (Row < 0) {
        ShowInfoBox(NotFoundText(AText));
        return;
    }
    FFindIndex = Row;
    const QModelIndex Index = FHistory->index(Row, 0);
    FHistoryView->selectionModel()->setCurrentIndex(
        Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FHistoryView->scrollTo(Index);
    FPane.UpdateActions();
}

void THistoryViews::DeleteEntries() {
    const std::vector<int> Rows = SelectedJobRows();
    // The rows come from the current selection, so the totals row can never be deleted.
    if (!AskOKCancel(Rows.size() == 1 ? std::string("Delete 1 entry?")
                                      : "Delete " + std::to_string(Rows.size()) + " entries?"))
        return;
    std::vector<int32_t> Ids;
    // The IDs are collected before any delete is sent, then the list is reloaded so it shows what
    // the service still holds.
    for (int Row : Rows) Ids.push_back(FHistory->Row(Row).ID());
    for (int32_t Id : Ids) FPane.Session().DeleteHistoryEntry(Id, nullptr);
    LoadHistory();
}

void THistoryViews::FilterToggled(bool AChecked) {
    // Checking shows the panel and applies the chosen period; unchecking closes the filter.
    if (AChecked) {
        FFilter->show();
        ApplyFilter();
    } else {
        CloseFilter();
    }
    UpdateFilterActions();
}

void THistoryViews::ApplyFilter() {
    // An all-time choice leaves the filter state unchanged and triggers no refresh.
    if (FFilter->Chooser()->IsAllTime()) return;
    FFilterEnabled = true;
    FPane.RefreshView();
}

void THistoryViews::CloseFilter() {
    // The decision uses the chooser's current period; with all time chosen, the panel is hidden
    // without a refresh.
    if (!FFilter->Chooser()->IsAllTime()) {
        FFilterEnabled = false;
        FPane.RefreshView();
    }
    FFilter->hide();
    if (QAction* Filter = FPane.CommandAction(pcFilter)) Filter->setChecked(false);
    UpdateFilterActions();
}

void THistoryViews::UpdateFilterActions() {
    QAction* Filter = FPane.CommandAction(pcFilter);
    // Apply is enabled only while the filter action is checked and a custom period is chosen;
    // Close is always enabled.
    FFilter->ActionApply()->setEnabled(Filter && Filter->isChecked() && FFilter->Chooser()->IsCustom());
    FFilter->ActionClose()->setEnabled(true);
}

void THistoryViews::SetSaveDialogHook(TSaveDialogHook AHook) { SaveDialogHook() = std::move(AHook); }

void THistoryViews::SaveToFile() {
    // The dashboard tab is skipped here; its charts are saved from the tab itself.
    if (FPane.ShownTab() == ptDashboard) return;  // its charts are saved from the tab
    std::optional<std::pair<std::string, TExportFormat>> Target;
    if (SaveDialogHook()) {
        Target = SaveDialogHook()();
    } else {
        const QString Csv = "CSV Files (*.csv)";
        const QString Html = "HTML Files (*.htm *.html)";
        QFileDialog Dialog(&FPane, "Save to a File");
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setNameFilters({Csv, Html});
        Dialog.setDirectory(QString::fromStdString(LastSaveFolder()));
        if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return;
        // Any filter other than the HTML one saves as CSV.
        Target = {Dialog.selectedFiles().first().toStdString(),
                  Dialog.selectedNameFilter() == Html ? TExportFormat::HTML : TExportFormat::CSV};
    }
    if (!Target) return;
    Target = ExportTarget(Target->first, Target->second);
    const TPaneTabKind Shown = FPane.ShownTab();
    const QAbstractItemModel* Model = nullptr;
    std::vector<int> Columns;
    std::string TabName = "History";
    if (Shown == ptHistory) {
        Model = FHistory;
        Columns = FLayouts[0].ShownColumns();
    } else if (Shown == ptQueue) {
        Model = FPane.QueueModel();
        TabName = "Queue";
        Columns = FLayouts[QueueLayout].ShownColumns();
        // An empty Queue layout means the Queue view never existed, so every model column is
        // exported.
        if (FLayouts[QueueLayout].Count() == 0)
            for (int C = 0; C < Model->columnCount(); ++C) Columns.push_back(C);
    } else {
        const TUsageKind Kind = UsageKindOf(Shown);
        Model = &Usage(Kind);
        TabName = Usage(Kind).TabCaption();
        Columns = FLayouts[size_t(LayoutOf(Kind))].ShownColumns();
    }
    // The pane may have no queue model, and then nothing is saved.
    if (!Model) return;
    SaveListToFile(*Model, Columns, Target->first, Target->second, ExportTitle(TabName));
    RememberSaveFolder(Target->first);
}

std::string THistoryViews::ExportTitle(const std::string& TabName) const {
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    std::string Title = "Quorvel " + TabName;
    if (Printer) Title += ": " + Printer->PrinterName();
    const auto [From, To] = FilterDates();
    // A queue has no period, so its title names only the tab and the printer.
    if (TabName == "Queue") return Title;
    if (From == 0 && To == 0) return Title + ", all time";
    // For example "Quorvel History: " plus the printer name and ", " plus the two formatted filter
    // dates joined by " to ".
    return Title + ", " + FormatDisplayDate(From, GetFormatSettings()) + " to " +
           FormatDisplayDate(To, GetFormatSettings());
}

void THistoryViews::SetColumnShown(int AColumn, bool AShown) {
    QHeaderView* Header = FHistoryView->horizontalHeader();
    // The width is stored before hiding, so showing the column again restores it.
    if (!AShown) FLayouts[0].SetWidth(AColumn, Header->sectionSize(AColumn));
    FLayouts[0].SetShown(AColumn, AShown);
    FLayouts[0].ApplyTo(Header);
    // The menu was built in column order, so action index equals column index.
    if (FColumnsMenu && AColumn < FColumnsMenu->actions().size())
        FColumnsMenu->actions()[AColumn]->setChecked(AShown);
}

void THistoryViews::BuildColumnsMenu() {
    // If several menus hold a "VisibleColumns" submenu, the last one found is used.
    for (const TPaneMenu& Menu : FPane.Menus())
        if (auto* Columns = Menu.Menu->findChild<QMenu*>("VisibleColumns")) FColumnsMenu = Columns;
    if (!FColumnsMenu) return;
    FColumnsMenu->clear();
    for (int C = 0; C < hcColumnCount; ++C) {
        QAction* Item = FColumnsMenu->addAction(QString::fromStdString(FHistory->ColumnCaption(C)));
        Item->setCheckable(true);
        Item->setChecked(FLayouts[0].Width(C) != 0);
        connect(Item, &QAction::triggered, this, [this, C](bool Checked) { SetColumnShown(C, Checked); });
    }
    FColumnsMenu->setEnabled(true);
}

bool THistoryViews::CommandEnabled(TPaneCommand ACommand) const {
    switch (ACommand) {
        case pcShowTotals:
            return FPane.Connected();
        case pcMoreRecords:
            // True on a full multiple of 1000 job rows, including an empty list: 2000 rows enable
            // it, 1500 do not.
            return FHistory->HistoryRowCount() % 1000 == 0;
        case pcFind:
            return AnyPrinter() && HistoryShown();
        case pcFindNext:
            return AnyPrinter() && HistoryShown() && FFindIndex >= 0;
        case pcDeleteEntry:
            return AnyPrinter() && HistoryShown() && !SelectedJobRows().empty();
        case pcFilter:
            return AnyPrinter();
        case pcSaveToFile:
            // The dashboard saves each chart itself.
            return AnyPrinter() && FPane.ShownTab() != ptDashboard;
        default:
            return true;
    }
}

void THistoryViews::LoadViewSettings() {
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    for (size_t I = 0; I < FLayouts.size(); ++I)
        if (I != QueueLayout) FLayouts[I].Load(*Settings);
    FShowOldestFirst = ReadSettingBool(*Settings, "EventLog/ShowOldestFirst", false);
    FShowErrorsOnly = ReadSettingBool(*Settings, "EventLog/ShowErrorsOnly", false);
    if (QAction* Totals = FPane.CommandAction(pcShowTotals))
        Totals->setChecked(ReadSettingBool(*Settings, "View/DisplayTotals", false));
    TChoosePeriod* Chooser = FFilter->Chooser();
    const TDateTime Today = DateOf(Chooser->CurrentToday());
    Chooser->SetDates(ReadSettingDate(*Settings, "Filter/DateFrom", Today),
                      ReadSettingDate(*Settings, "Filter/DateTo", Today));
    Chooser->SetPeriod(
        static_cast<TReportPeriod>(ReadSettingInt(*Settings, "Filter/Period", 0, rpAllTime, rpCustom)));
    // The period is applied after the dates are set, so a preset period can replace the stored
    // dates.
    Chooser->ApplyPeriod();
    FFilterEnabled = ReadSettingBool(*Settings, "Filter/Enabled", false);
    FFilter->setVisible(FFilterEnabled);
    UpdateFilterActions();
}

void THistoryViews::RememberFilter() {
    FSavedFrom = FFilter->Chooser()->DateFrom();
    FSavedTo = FFilter->Chooser()->DateTo();
    FSavedPeriod = FFilter->Chooser()->Period();
}

void THistoryViews::SaveViewSettings() const {
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    // The filter values written below come from RememberFilter's snapshot, not from the chooser as
    // it is at closing. The Queue layout is saved only once it has columns.
    for (size_t I = 0; I < FLayouts.size(); ++I)
        if (I != QueueLayout || FLayouts[I].Count() > 0) FLayouts[I].Save(*Settings);
    WriteSettingBool(*Settings, "EventLog/ShowOldestFirst", FShowOldestFirst);
    WriteSettingBool(*Settings, "EventLog/ShowErrorsOnly", FShowErrorsOnly);
    WriteSettingBool(*Settings, "View/DisplayTotals", FSavedTotals);
    WriteSettingDate(*Settings, "Filter/DateFrom", FSavedFrom);
    WriteSettingDate(*Settings, "Filter/DateTo", FSavedTo);
    Settings->setValue("Filter/Period", static_cast<int>(FSavedPeriod));
    WriteSettingBool(*Settings, "Filter/Enabled", FFilterEnabled);
    SaveAndProtect(*Settings);
}

void AddHistoryViews(TPaneSetup& Setup) {
    Setup.Tabs = [](TPaneTabKind Kind, TPaneForm& Pane) -> std::unique_ptr<TPaneTab> {
        // Other tab kinds get null, so another part of the pane can supply them.
        if (Kind != ptHistory && Kind != ptUsers && Kind != ptComputers && Kind != ptCombined) return nullptr;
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
        // Every handler goes through Of, so the first command or tab creates the views.
        Setup.Handlers[Command.first] = [Method](TPaneForm& Pane) { (THistoryViews::Of(Pane).*Method)(); };
    }
    // Filter is handled apart because it needs the action's checked state.
    Setup.Handlers[pcFilter] = [](TPaneForm& Pane) {
        THistoryViews::Of(Pane).FilterToggled(Pane.CommandAction(pcFilter)->isChecked());
    };
    for (const TPaneCommand Command :
         {pcShowTotals, pcMoreRecords, pcFind, pcFindNext, pcDeleteEntry, pcSaveToFile, pcFilter})
        Setup.Enablers[Command] = [Command](TPaneForm& Pane) {
            return THistoryViews::Of(Pane).CommandEnabled(Command);
        };
}
