#pragma once
// The History, Users, Computers and Combined tabs of a server pane: the
// requests that fill them, the growing history window and its top-up, the
// date filter, totals, find, delete, visible columns, saving to a file and
// the pane's list settings. One object per pane, a child of the pane.
#include <QObject>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "ColumnLayout.h"
#include "CommonReports.h"
#include "Export.h"
#include "HistoryModel.h"
#include "PaneSetup.h"
#include "UsageModel.h"

class QAction;
class QMenu;
class QTableView;
class TDateFilterPanel;
class TFindDialog;
class TPaneForm;

class THistoryViews : public QObject {
    Q_OBJECT

public:
    explicit THistoryViews(TPaneForm& APane);
    ~THistoryViews() override;

    // The views of a pane (created with its first tab).
    static THistoryViews& Of(TPaneForm& APane);

    THistoryModel& History() { return *FHistory; }
    TUsageModel& Usage(TUsageKind AKind) { return *FUsage[size_t(AKind - 1)]; }
    QTableView* HistoryView() const { return FHistoryView; }
    QTableView* UsageView(TUsageKind AKind) const { return FUsageViews[size_t(AKind - 1)]; }
    TDateFilterPanel* FilterPanel() const { return FFilter; }
    TFindDialog* FindDialog() const { return FFindDialog; }
    QMenu* VisibleColumnsMenu() const { return FColumnsMenu; }
    TColumnLayout& HistoryColumns() { return FLayouts[0]; }

    // Requests.
    void LoadHistory();  // full
    void TopUpHistory();
    void LoadGroupedUsage(TUsageKind AKind);
    void ClearHistory();
    void ClearUsage(TUsageKind AKind);

    // The commands.
    void ToggleTotals();
    void MoreRecords();
    void Find();  // shows the find dialog
    void FindNext();
    void DeleteEntries();
    void FilterToggled(bool AChecked);
    void ApplyFilter();
    void CloseFilter();
    void SaveToFile();
    void SetColumnShown(int AColumn, bool AShown);

    int RecordsLimit() const { return FRecordsLimit; }
    // The days the filter applies, both 0 while it is off (all time); the
    // dashboard follows them too.
    std::pair<TDateTime, TDateTime> FilterDates() const;
    bool FilterEnabled() const { return FFilterEnabled; }
    int FindIndex() const { return FFindIndex; }
    bool ShowTotals() const;
    bool ShowOldestFirst() const { return FShowOldestFirst; }
    void SetShowOldestFirst(bool AValue) { FShowOldestFirst = AValue; }
    bool ShowErrorsOnly() const { return FShowErrorsOnly; }
    void SetShowErrorsOnly(bool AValue) { FShowErrorsOnly = AValue; }
    std::string SelectionSummary() const;
    // Selected History rows that are not the totals row, in row order.
    std::vector<int> SelectedJobRows() const;

    // Whether a command may run now (the pane enables its action with it).
    bool CommandEnabled(TPaneCommand ACommand) const;
    void UpdateFilterActions();

    void LoadViewSettings();
    void SaveViewSettings() const;

    // Tests answer the save dialog: a file name and format, or nothing for Cancel.
    using TSaveDialogHook = std::function<std::optional<std::pair<std::string, TExportFormat>>()>;
    static void SetSaveDialogHook(TSaveDialogHook AHook);

private:
    bool AnyPrinter() const;
    bool HistoryShown() const;
    // The exported page's title: the tab, the printer and the period.
    std::string ExportTitle(const std::string& TabName) const;
    // Counts the loads sent, so that only the last one's reply is shown.
    unsigned FHistoryLoads = 0;
    unsigned FUsageLoads = 0;
    void SearchFrom(const std::string& AText);
    void Changed();
    QTableView* MakeView(QAbstractItemModel* AModel, bool AMultiSelect);
    void BuildColumnsMenu();
    void SortClicked(QTableView* AView, int AColumn);

    TPaneForm& FPane;
    THistoryModel* FHistory;
    std::array<TUsageModel*, 3> FUsage{};
    QTableView* FHistoryView;
    std::array<QTableView*, 3> FUsageViews{};
    TDateFilterPanel* FFilter;
    TFindDialog* FFindDialog = nullptr;
    QMenu* FColumnsMenu = nullptr;
    // History, Queue, Users, Computers, Combined.
    std::array<TColumnLayout, 5> FLayouts;
    int FRecordsLimit = 1000;
    bool FFilterEnabled = false;
    int FFindIndex = -1;
    std::string FFindText;
    bool FShowOldestFirst = false;
    bool FShowErrorsOnly = false;
    TViewSizeFormat FShownSizeFormat = sfSizeMm;
    // What the settings keep, followed as it changes: the pane's actions and
    // widgets are gone when these views are destroyed and save.
    void RememberFilter();
    bool FSavedTotals = false;
    TDateTime FSavedFrom = 0;
    TDateTime FSavedTo = 0;
    TReportPeriod FSavedPeriod = rpAllTime;
};

// The History, Users, Computers and Combined tabs and the history's
// commands (Save, Find, Find Next, Delete Entry, Filter, Totals, More Records).
void AddHistoryViews(TPaneSetup& Setup);
