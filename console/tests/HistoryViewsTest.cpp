// The History, Users, Computers and Combined tabs of a server pane against
// the real QuorvelCore on a seeded database: cell texts, the growing history
// window, the top-up, grouped usage, the date filter, sorting, find, delete,
// visible columns, saving to a file and the restored settings.
#include <sqlite3.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "CommonVersion.h"
#include "ConsoleSettings.h"
#include "ConsoleTestSupport.h"
#include "DateFilterPanel.h"
#include "FindDialog.h"
#include "HistoryViews.h"
#include "ListFixtures.h"
#include "PaneForm.h"
#include "ServiceDatabase.h"

using namespace guitest;

namespace {

// Writes a TDateTime in the same text form the seeded DOCUMENT_DATE values use, such as
// "2025-06-01 08:00:00", so today's and yesterday's jobs land at the chosen times.
std::string LocalText(TDateTime AValue) { return DateTimeToISOText(AValue); }

// Money as the console shows it here: "1,500 EUR".
TFormatSettings ConsoleFormat() {
    // Set for the whole test case through FFormat in initTestCase. Every money text below
    // therefore carries three decimals and the EUR suffix, for example 2.88 shown as "2,880 EUR".
    TFormatSettings S = FixedFormat(";", ",");
    S.CurrencyString = "EUR";
    S.CurrencyFormat = 3;
    S.CurrencyDecimals = 3;
    return S;
}

std::vector<std::string> Row(const QAbstractItemModel& AModel, int ARow) {
    // The display text of every column of one model row, in column order, so a whole row compares
    // as one vector. Columns hidden in the view are still included, since the model does not hide
    // them.
    std::vector<std::string> Texts;
    for (int C = 0; C < AModel.columnCount(); ++C)
        Texts.push_back(AModel.data(AModel.index(ARow, C)).toString().toStdString());
    return Texts;
}

}  // namespace

class HistoryViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    // The service process, started once for the whole case. It is stopped while the seed data goes
    // in, then started again.
    TServiceProcess FService;
    std::string FDatabase;
    // The value of Today() when the case started. The seeded "Today" and "Yesterday" jobs are
    // placed relative to it.
    TDateTime FToday = 0;
    // Holds the console format for the case. It is reset in cleanupTestCase, after the service
    // stops.
    std::unique_ptr<TFormatScope> FFormat;

    // The tests drive the ticks themselves.
    std::unique_ptr<TPaneForm> OpenPane(const std::string& Printer) {
        // Opens and shows a pane on the service's host for the named printer, sized 1000 by 700.
        return OpenShownPane(FService.HostText(), Printer, 1000, 700);
    }

    void Select(TPaneForm& APane, const std::string& APrinter) {
        // The printer must be in the combo. The view is refreshed and the actions updated
        // explicitly, so the checks that follow see the new selection at once.
        const int Index = APane.PrinterCombo()->findText(QString::fromStdString(APrinter));
        QVERIFY(Index >= 0);
        APane.PrinterCombo()->setCurrentIndex(Index);
        APane.RefreshView();
        APane.UpdateActions();
    }

    std::vector<int32_t> IDs(TPaneForm& APane) {
        // The job IDs of the History model's rows in model order, so sorting, filtering and
        // top-ups can be checked by order.
        THistoryModel& Model = THistoryViews::Of(APane).History();
        std::vector<int32_t> Ids;
        for (int I = 0; I < Model.rowCount(); ++I) Ids.push_back(Model.Row(I).ID());
        return Ids;
    }

private slots:
    void initTestCase() {
        // The ini path points at the temporary folder before any settings are opened, so the
        // user's own settings are never read or written.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
        FFormat = std::make_unique<TFormatScope>(ConsoleFormat());
        // The first start makes the database; the jobs go in while it is stopped.
        QVERIFY(FService.Start());
        FService.Stop();
        // The database file the service created on its first start.
        FDatabase = FService.DataFolder() + "/Quorvel.db";
        FToday = Today();
        // Printers 1 to 5: Office has every price, Lab a base price only, and Empty, Bulk and
        // Bulk999 none. Jobs 1 and 2 are today's and yesterday's on Office, job 3 is on Lab, and
        // job 4 is on printer 9, which has no PRINTER row. The recursive query adds 1999 bulk
        // jobs: numbers 1 to 1000 go to Bulk and 1001 to 1999 to Bulk999, for 2003 jobs in all.
        std::string Sql =
            "INSERT INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) VALUES "
            "(1, 'Office', 0.10, 0.40, 0.05, -0.02), (2, 'Lab', 0.50, 0, 0, 0), (3, 'Empty', 0, 0, 0, 0), "
            "(4, 'Bulk', 0, 0, 0, 0), (5, 'Bulk999', 0, 0, 0, 0);"
            "INSERT INTO JOB (ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
            "PAGE_COPIES, "
            "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES "
            "(1, 'ann', 'PC1', 'Report', '" +
            LocalText(FToday + EncodeTime(9, 15, 0)) +
            "', 3, 2, 1, 1, 11, 210, 297, 1),"
            "(2, 'bob', 'PC2', 'Memo', '" +
            LocalText(FToday - 1 + EncodeTime(17, 40, 0)) +
            "', 1, 1, 0, 0, 12, 297, 420, 1),"
            "(3, 'cid', 'PC3', 'Plan', '2025-06-01 08:00:00', 2, 1, 1, 0, 13, 210, 297, 2),"
            "(4, 'dan', 'PC1', 'Old', '2025-06-02 10:00:00', 1, 1, 0, 0, 14, 210, 297, 9);"
            "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1999) "
            "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
            "PAGE_COPIES, "
            "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) "
            "SELECT 'bulk', 'PC9', 'Document ' || I, '2025-01-01 12:00:00', 1, 1, 0, 0, 100 + I, 210, 297, "
            "CASE WHEN I <= 1000 THEN 4 ELSE 5 END FROM N;"
            "UPDATE JOB SET PAGE_COUNT = PAGE_COUNT WHERE PRINTER_ID IN (SELECT ID FROM PRINTER);";
        ExecSQL(FDatabase, Sql);
        // The service is started again on the seeded database.
        QVERIFY(FService.Start());
    }
    void cleanupTestCase() {
        FService.Stop();
        FFormat.reset();
    }
    // Each test begins with no console settings file. Tests that check restored state open a
    // second pane within the same test.
    void init() { QFile::remove(OpenConsoleSettings()->fileName()); }
    // Tests that set the size format provider leave it set, and clearing it here puts the next
    // test back on the default.
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void HistoryCellsAndTotals() {
        // Records message boxes instead of showing them. None may appear in this test, which is
        // checked at the end.
        TMessageRecorder Boxes;
        auto Pane = OpenPane("All printers");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        QCOMPARE(Pane->Tabs()->currentWidget(), Views.HistoryView());
        QCOMPARE(IDs(*Pane).size(), size_t{1000});  // the first window of 1000 rows
        Select(*Pane, "Office");
        // Office holds jobs 1 and 2, with the higher ID first.
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));
        Select(*Pane, "All printers");
        Pane->CommandAction(pcMoreRecords)->trigger();
        Pane->CommandAction(pcMoreRecords)->trigger();  // 4000 rows asked for: all 2003
        Pane->CommandAction(pcShowTotals)->trigger();
        QVERIFY(Views.ShowTotals());
        // The four named jobs are the oldest IDs: they stand at the end, before the totals row.
        const THistoryModel& Model = Views.History();
        // Last is the totals row, and the four named jobs occupy Last-4 to Last-1.
        const int Last = Model.rowCount() - 1;
        // Office prices: ann's 3 pages times 2 copies give 6, each costing 0.10 base + 0.40 colour
        // - 0.02 duplex = 0.48, so 2,880. Bob's single 297 x 420 page costs 0.10 + 0.05 = 0,150.
        // Cid's 2 Lab pages at 0.50 cost 1,000. Dan's printer 9 has no row, so his job has no cost
        // and shows "Unavailable".
        const std::vector<std::vector<std::string>> Expected = {
            {"dan", "PC1", "Old", "1", "1", "1", "0,000 EUR", "", "02.06.2025 10:00", "210 x 297",
             "Unavailable"},
            {"cid", "PC3", "Plan", "2", "1", "2", "1,000 EUR", "C", "01.06.2025 08:00", "210 x 297", "Lab"},
            {"bob", "PC2", "Memo", "1", "1", "1", "0,150 EUR", "", "Yesterday 17:40", "297 x 420", "Office"},
            {"ann", "PC1", "Report", "3", "2", "6", "2,880 EUR", "CD", "Today 09:15", "210 x 297", "Office"},
        };
        for (size_t I = 0; I < Expected.size(); ++I) QCOMPARE(Row(Model, Last - 4 + int(I)), Expected[I]);
        // The totals add the 1999 one-page bulk jobs to the four named ones. Pages: 1999+1+2+1+3 =
        // 2006. Copies: 1999+1+1+1+2 = 2004. Total: 1999+1+2+1+6 = 2009. Cost: 1+0,15+2,88 =
        // 4,030. Colour pages: cid's 2 + ann's 6 = 8. Duplex pages: ann's 6.
        QVERIFY(Model.Row(Last).IsTotal());
        // 1999 bulk jobs of one page without cost, then the four above.
        QCOMPARE(Row(Model, Last), (std::vector<std::string>{"Total", "", "", "2006", "2004", "2009",
                                                             "4,030 EUR", "C (8) D (6)", "", "", ""}));
        // HistoryRowCount counts jobs only, without the totals row.
        QCOMPARE(Pane->HistoryRowCount(), 2003);
        // The totals row is marked bold through FontRole.
        QVERIFY(Model.data(Model.index(Last, 0), Qt::FontRole).value<QFont>().bold());

        // Size texts follow the active pane's format, the caption too.
        const std::pair<TViewSizeFormat, const char*> Sizes[] = {
            {sfSizeMm, "297 x 420"},     {sfSizeCm, "29,70 x 42,00"}, {sfSizeFt, "0,97 x 1,38"},
            {sfSizeIn, "11,69 x 16,54"}, {sfAreaMm, "124740"},        {sfAreaCm, "1.247,40"},
            {sfAreaFt, "1,34"},          {sfAreaIn, "193,35"}};
        // Last-2 is bob's 297 x 420 page, and the provider is swapped for each format. Square
        // millimetres: 297*420 = 124740. Square centimetres: 1.247,40. Inches: 297/25.4 = 11,69 by
        // 420/25.4 = 16,54, and twelfths of those give 0,97 x 1,38 feet. The column caption must
        // change with the format too.
        for (const auto& [format, text] : Sizes) {
            ViewSizeFormatProvider = [F = format] { return F; };
            QCOMPARE(Model.CellText(Last - 2, hcSize), std::string(text));
            QCOMPARE(Model.headerData(hcSize, Qt::Horizontal).toString().toStdString(),
                     ViewSizeHeading(format));
        }
        QVERIFY(Boxes.Messages.empty());
    }

    void MoreRecordsFollowsTheWindow() {
        auto Pane = OpenPane("Empty");
        QVERIFY(Pane);
        QAction* More = Pane->CommandAction(pcMoreRecords);
        // Bulk's 1000 jobs fill the 1000-row window, so more may exist and the command stays on.
        // Bulk999's 999 fall short of the window, so it turns off.
        const std::pair<const char*, bool> Cases[] = {{"Empty", true}, {"Bulk", true}, {"Bulk999", false}};
        for (const auto& [printer, enabled] : Cases) {
            Select(*Pane, printer);
            QVERIFY2(More->isEnabled() == enabled, printer);
        }
        Select(*Pane, "All printers");
        // The 2003 jobs overflow the first window, so 1000 are shown.
        QCOMPARE(Pane->HistoryRowCount(), 1000);
        QVERIFY(More->isEnabled());
        More->trigger();
        // Each trigger raises the limit by 1000.
        QCOMPARE(THistoryViews::Of(*Pane).RecordsLimit(), 2000);
        QCOMPARE(Pane->HistoryRowCount(), 2000);
        More->trigger();
        // At a limit of 3000 only 2003 jobs come back, a short window, so the command turns off.
        QCOMPARE(Pane->HistoryRowCount(), 2003);
        QVERIFY(!More->isEnabled());
    }

    void TopUpUpdatesAPrintingJobAndAddsNewOnes() {
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        // The timer is stopped so that only the explicit Tick calls below move the pane on.
        Pane->StopTimer();
        THistoryViews& Views = THistoryViews::Of(*Pane);
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));
        // Job 1 is still printing: its pages grow; two new jobs arrive.
        ExecSQL(FDatabase,
                "UPDATE JOB SET PAGE_COUNT = 5 WHERE ID = 1;"
                "INSERT INTO JOB (ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
                "PAGE_COPIES, "
                "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES "
                "(5001, 'eve', 'PC4', 'First new', '" +
                    LocalText(FToday + EncodeTime(10, 0, 0)) +
                    "', 1, 1, 0, 0, 51, 210, 297, 1),"
                    "(5002, 'fay', 'PC4', 'Second new', '" +
                    LocalText(FToday + EncodeTime(10, 1, 0)) +
                    "', 1, 1, 0, 0, 52, 210, 297, 1);"
                    "UPDATE JOB SET PAGE_COUNT = PAGE_COUNT WHERE ID >= 5001;");
        QSignalSpy Resets(&Views.History(), &QAbstractItemModel::modelReset);
        QSignalSpy Inserted(&Views.History(), &QAbstractItemModel::rowsInserted);
        // The fifth tick tops the History up.
        while (Pane->TickCount() % 5 != 4) Pane->Tick();
        Pane->StopTimer();
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));
        Pane->Tick();
        Pane->StopTimer();
        // The service sends 5002, 5001, 2, 1: the new jobs keep that order, newest first.
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{5002, 5001, 2, 1}));
        // Row 3 is job 1, now 5 pages times 2 copies at 0.48 each, which gives 4,800.
        QCOMPARE(Views.History().CellText(3, hcPages), std::string("5"));
        QCOMPARE(Views.History().CellText(3, hcCost), std::string("4,800 EUR"));
        // The top-up changes job 1 in place and inserts the two new jobs in a single block,
        // without resetting the model, so the view keeps its selection and scroll.
        QCOMPARE(Resets.count(), 0);
        QCOMPARE(Inserted.count(), 1);
        // Puts the seed data back for the tests that follow.
        ExecSQL(FDatabase, "UPDATE JOB SET PAGE_COUNT = 3 WHERE ID = 1; DELETE FROM JOB WHERE ID >= 5001;");
    }

    void GroupedUsageOfTheThreeTabs() {
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        struct Case {
            int Tab;
            TUsageKind Kind;
            std::vector<std::vector<std::string>> Rows;
        };
        // Tab indexes: 2 is Users, 3 Computers and 4 Combined. Columns are name, jobs, colour
        // jobs, duplex jobs, pages and cost; ann has 1 job that is colour and duplex, with 6
        // pages. Combined has no row for printer 9, and none for Empty, which has no jobs.
        const std::vector<Case> Cases = {
            {2,
             ukUsers,
             {{"ann", "1", "1", "1", "6", "2,880 EUR"}, {"bob", "1", "0", "0", "1", "0,150 EUR"}}},
            {3,
             ukComputers,
             {{"PC1", "1", "1", "1", "6", "2,880 EUR"}, {"PC2", "1", "0", "0", "1", "0,150 EUR"}}},
            // Every printer, whatever is selected, most pages first.
            {4,
             ukCombined,
             {{"Bulk", "1000", "0", "0", "1000", "0,000 EUR"},
              {"Bulk999", "999", "0", "0", "999", "0,000 EUR"},
              {"Office", "2", "1", "1", "7", "3,030 EUR"},
              {"Lab", "1", "1", "0", "2", "1,000 EUR"}}},
        };
        for (const Case& C : Cases) {
            Pane->Tabs()->setCurrentIndex(C.Tab);
            const TUsageModel& Model = Views.Usage(C.Kind);
            QCOMPARE(Model.rowCount(), int(C.Rows.size()));
            for (size_t I = 0; I < C.Rows.size(); ++I) QCOMPARE(Row(Model, int(I)), C.Rows[I]);
        }
        // On the Combined tab the selected printer's row is highlighted.
        const TUsageModel& Combined = Views.Usage(ukCombined);
        // Row 2 is Office, the selected printer, and it is the only row with a background.
        for (int Row = 0; Row < Combined.rowCount(); ++Row)
            QCOMPARE(Combined.data(Combined.index(Row, 1), Qt::BackgroundRole).isValid(), Row == 2);
        // Totals on a usage tab.
        Pane->CommandAction(pcShowTotals)->trigger();
        // With totals on, the totals row sits at index 4. Jobs: 1000+999+2+1 = 2002. Pages:
        // 1000+999+7+2 = 2008. Cost: 3,030+1,000 = 4,030.
        QCOMPARE(Row(Combined, 4),
                 (std::vector<std::string>{"Total", "2002", "2", "1", "2008", "4,030 EUR"}));
        Pane->CommandAction(pcShowTotals)->trigger();
    }

    void DateFilterApplyAndClose() {
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        TDateFilterPanel* Panel = Views.FilterPanel();
        TChoosePeriod* Chooser = Panel->Chooser();
        // Emits activated as well, the signal a combo box raises when the user picks an entry.
        auto Choose = [&](TReportPeriod P) {
            Chooser->PeriodBox()->setCurrentIndex(P);
            emit Chooser->PeriodBox()->activated(P);
        };
        QVERIFY(!Panel->isVisible());
        QAction* Filter = Pane->CommandAction(pcFilter);
        Filter->trigger();  // checked: the panel shows; All time applies nothing
        QVERIFY(Filter->isChecked() && Panel->isVisible());
        QVERIFY(!Views.FilterEnabled());
        QVERIFY(!Panel->ActionApply()->isEnabled());
        Choose(rpToday);
        QVERIFY(Views.FilterEnabled());
        // Today keeps only job 1, printed today at 09:15.
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{1}));
        // All time while a filter is in force changes nothing.
        Choose(rpAllTime);
        QVERIFY(Views.FilterEnabled());
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{1}));
        // Custom filters with the pickers as they stand (All time's dates
        // here); new dates count only after "Apply".
        Choose(rpCustom);
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));
        QVERIFY(Panel->ActionApply()->isEnabled());
        Chooser->SetDates(FToday - 1, FToday - 1);
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));
        Panel->ActionApply()->trigger();
        // Only after Apply does the yesterday-to-yesterday range leave job 2 alone.
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2}));
        // The usage tabs use the same dates.
        Pane->Tabs()->setCurrentIndex(2);
        // The Users tab is under the same filter, so bob, yesterday's user, leads.
        QCOMPARE(Row(Views.Usage(ukUsers), 0)[0], std::string("bob"));
        Pane->Tabs()->setCurrentIndex(0);
        // Close: the filter ends, the panel hides, the command unchecks.
        Panel->ActionClose()->trigger();
        QVERIFY(!Views.FilterEnabled() && !Panel->isVisible() && !Filter->isChecked());
        QCOMPARE(IDs(*Pane), (std::vector<int32_t>{2, 1}));

        // A filter left on is restored with the panel shown, the command unchecked.
        Choose(rpToday);
        Filter->trigger();
        QVERIFY(Views.FilterEnabled());
        // The first pane is closed before the second opens; the filter reaches the second pane
        // through the console settings.
        Pane.reset();
        auto Restored = OpenPane("Office");
        QVERIFY(Restored);
        THistoryViews& Again = THistoryViews::Of(*Restored);
        QVERIFY(Again.FilterEnabled());
        QVERIFY(Again.FilterPanel()->isVisible());
        QVERIFY(!Restored->CommandAction(pcFilter)->isChecked());
        QVERIFY(!Again.FilterPanel()->ActionApply()->isEnabled());
        QCOMPARE(Again.FilterPanel()->Chooser()->Period(), rpToday);
        // The restored Today filter again shows job 1 only, and closing the panel brings back both
        // jobs.
        QCOMPARE(IDs(*Restored), (std::vector<int32_t>{1}));
        Again.FilterPanel()->ActionClose()->trigger();
        QCOMPARE(IDs(*Restored), (std::vector<int32_t>{2, 1}));
    }

    void SortingByHeaderSurvivesReloads() {
        auto Pane = OpenPane("All printers");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        // Two more windows load all 2003 jobs, so the oldest are present for the sort.
        Pane->CommandAction(pcMoreRecords)->trigger();
        Pane->CommandAction(pcMoreRecords)->trigger();
        QHeaderView* Header = Views.HistoryView()->horizontalHeader();
        // A header click sorts by date, ascending on the first click.
        emit Header->sectionClicked(hcDate);
        // The bulk jobs of 2025-01-01 are the oldest; today's job is last.
        const int Last = Views.History().rowCount() - 1;
        QCOMPARE(DateTimeToISOText(Views.History().Row(0).PrintDate()), std::string("2025-01-01 12:00:00"));
        QCOMPARE(Views.History().Row(Last).ID(), 1);
        QCOMPARE(Header->sortIndicatorSection(), int(hcDate));
        QCOMPARE(Header->sortIndicatorOrder(), Qt::AscendingOrder);
        // A second click on the same section reverses the order.
        emit Header->sectionClicked(hcDate);
        QCOMPARE(Views.History().Row(0).ID(), 1);  // today's job
        QCOMPARE(Views.History().Row(1).ID(), 2);  // yesterday's
        QCOMPARE(Header->sortIndicatorOrder(), Qt::DescendingOrder);
        // A reload keeps the order the mark shows.
        Pane->RefreshView();
        QCOMPARE(Views.History().Row(0).ID(), 1);
        QCOMPARE(Views.History().Row(1).ID(), 2);
        QVERIFY(Header->isSortIndicatorShown());
        // SortState holds the column index plus one, negative when descending, so date descending
        // is -(hcDate + 1).
        QCOMPARE(Views.History().SortState(), -(hcDate + 1));
    }

    void FindAndFindNext() {
        TMessageRecorder Boxes;
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        QVERIFY(Pane->CommandAction(pcFind)->isEnabled());
        QVERIFY(!Pane->CommandAction(pcFindNext)->isEnabled());
        Pane->CommandAction(pcFind)->trigger();
        QVERIFY(Views.FindDialog()->isVisible());
        Views.FindDialog()->Edit()->setText("OR");  // "Report", row 1
        Views.FindDialog()->FindNextButton()->click();
        // FindIndex is the model row of the last match, or -1 before any search.
        QCOMPARE(Views.FindIndex(), 1);
        QCOMPARE(Views.SelectedJobRows(), std::vector<int>{1});
        Pane->UpdateActions();
        QVERIFY(Pane->CommandAction(pcFindNext)->isEnabled());
        Pane->CommandAction(pcFindNext)->trigger();
        // "OR" matches only "Report" on row 1, which shows case is ignored. Find Next therefore
        // reports no further match and stays on row 1.
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Text \"OR\" is not found"});
        QCOMPARE(Views.FindIndex(), 1);
        // "Find..." starts from the top again.
        Pane->CommandAction(pcFind)->trigger();
        // Find resets the index to -1, so the search starts from row 0.
        QCOMPARE(Views.FindIndex(), -1);
        Views.FindDialog()->Edit()->setText("m");
        Views.FindDialog()->FindNextButton()->click();
        // "m" first matches row 0, bob's "Memo".
        QCOMPARE(Views.FindIndex(), 0);
        // The summary of the selection.
        QCOMPARE(Pane->SelectionSummary(), std::string("Selected jobs: 1, Total pages: 1, Cost: 0,150 EUR"));
        // Not on another tab.
        Pane->Tabs()->setCurrentIndex(2);
        Pane->UpdateActions();
        // Find is off on the usage tabs; it works on the History tab only.
        QVERIFY(!Pane->CommandAction(pcFind)->isEnabled());
    }

    void VisibleColumnsAndSaveToFile() {
        QTemporaryDir Dir;
        const std::string File = Dir.path().toStdString() + "/office.csv";
        // The hook takes the place of the save dialog and returns the path and format to use.
        THistoryViews::SetSaveDialogHook([File] { return std::make_pair(File, TExportFormat::CSV); });
        {
            auto Pane = OpenPane("Office");
            QVERIFY(Pane);
            THistoryViews& Views = THistoryViews::Of(*Pane);
            QMenu* Menu = Views.VisibleColumnsMenu();
            QVERIFY(Menu && Menu->isEnabled());
            QCOMPARE(Menu->actions().size(), int(hcColumnCount));
            QCOMPARE(Menu->actions()[hcComputer]->text(), QString("Computer"));
            QHeaderView* Header = Views.HistoryView()->horizontalHeader();
            // The width is set before hiding, so it can be checked when the column comes back.
            Header->resizeSection(hcComputer, 140);
            Menu->actions()[hcComputer]->trigger();  // hide
            QVERIFY(Header->isSectionHidden(hcComputer));
            Pane->CommandAction(pcSaveToFile)->trigger();
            std::ifstream In(File, std::ios::binary);
            std::string First;
            std::getline(In, First);
            // The hidden Computer column is left out of the file. Each line ends in CR LF, and
            // getline drops only the LF.
            QCOMPARE(First, std::string(
                                "\"User Name\";\"Document\";\"Pages\";\"Copies\";\"Total\";\"Cost\";\"Type\";"
                                "\"Date\";\"Size (mm)\";\"Printer\"\r"));
            std::getline(In, First);
            // The file holds the date itself where the list shows "Yesterday 17:40".
            QCOMPARE(Views.History().CellText(0, hcDate), std::string("Yesterday 17:40"));
            QCOMPARE(First, "\"bob\";\"Memo\";\"1\";\"1\";\"1\";\"0,150 EUR\";\"\";\"" +
                                FormatDisplayDateTime(FToday - 1 + EncodeTime(17, 40, 0)) +
                                "\";\"297 x 420\";\"Office\"\r");
            // The Users tab is saved when it is shown.
            Pane->Tabs()->setCurrentIndex(2);
            Pane->CommandAction(pcSaveToFile)->trigger();
            // A new stream reads the rewritten file from its start.
            std::ifstream Users(File, std::ios::binary);
            std::getline(Users, First);
            QCOMPARE(First, std::string("\"User Name\";\"Jobs\";\"Colour\";\"Duplex\";\"Pages\";\"Cost\"\r"));
        }
        // The hidden column stays hidden in the next pane and comes back with its width.
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        QHeaderView* Header = Views.HistoryView()->horizontalHeader();
        QVERIFY(Header->isSectionHidden(hcComputer));
        QVERIFY(!Views.VisibleColumnsMenu()->actions()[hcComputer]->isChecked());
        Views.VisibleColumnsMenu()->actions()[hcComputer]->trigger();
        QVERIFY(!Header->isSectionHidden(hcComputer));
        QCOMPARE(Header->sectionSize(hcComputer), 140);
        // A file that cannot be written: the system's error, nothing written.
        TMessageRecorder Boxes;
        // The folders in this path do not exist, so the file cannot be created.
        const std::string Bad = Dir.path().toStdString() + "/no/such/folder/x.csv";
        THistoryViews::SetSaveDialogHook([Bad] { return std::make_pair(Bad, TExportFormat::HTML); });
        Pane->CommandAction(pcSaveToFile)->trigger();
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        // The message starts with "Cannot create file", then the quoted path, then the system's
        // own text.
        QVERIFY(Boxes.Texts()[0].rfind("Cannot create file \"" + Bad + "\". ", 0) == 0);
        QVERIFY(!QFile::exists(QString::fromStdString(Bad)));
        // The hook is shared by every pane. It is cleared so later tests do not keep saving to
        // this path.
        THistoryViews::SetSaveDialogHook(nullptr);
    }

    void AFailureInTheMiddleOfALoadKeepsTheRowsReceived() {
        // A stand-in service whose history replies break off after two jobs.
        enum TBreak { None, ServiceError, BadRecord } Failure = None;
        TStandInService StandIn;
        // Answers the commands a pane needs to open. It sends the version, settings with empty or
        // zero values, one active printer, and the history. Other commands get nothing written.
        StandIn.Handler = [&Failure](TCommandReader& R, TCommandWriter& W) {
            switch (R.Command()) {
                case XmlGetRunTimeInfo:
                    W.WriteString("version", GetFileVersionText());
                    break;
                case XmlGetSettings:
                    for (const char* Key : {"accesspassword", "smtpserver", "smtpfromname", "smtpfromaddr",
                                            "smtpusername", "smtppassword"})
                        W.WriteString(Key, "");
                    for (const char* Key : {"pausequeuedjobs", "displayunfinished", "incprintersnojobs"})
                        W.WriteBool(Key, false);
                    for (const char* Key : {"viewsizeformat", "smtpauthtype", "smtpconntype"})
                        W.WriteInteger(Key, 0);
                    break;
                case XmlEnumMonPrinters: {
                    TXMLSavePointGuard G(W);
                    W.AddNode("printer");
                    W.WriteInteger("id", 1);
                    W.WriteString("name", "Office");
                    W.WriteBool("active", true);
                    W.WriteBool("paused", false);
                    break;
                }
                case XmlSelHistory:
                    // Jobs go out as 3, 2, 1, each with the same text, date and counts.
                    for (int I = 3; I >= 1; --I) {
                        TXMLSavePointGuard G(W);
                        W.AddNode("job");
                        W.WriteInteger("id", I);
                        for (const char* Key : {"user", "comp", "title"}) W.WriteString(Key, "x");
                        W.WriteDateTime("date", EncodeDate(2026, 1, 1));
                        // With BadRecord, job 1's pages is a word, so reading fails after jobs 3
                        // and 2.
                        if (I == 1 && Failure == BadRecord)
                            W.WriteString("pages", "many");
                        else
                            W.WriteInteger("pages", 1);
                        for (const char* Key : {"copies", "width", "height", "pid"}) W.WriteInteger(Key, 1);
                        for (const char* Key : {"color", "duplex"}) W.WriteBool(Key, false);
                        W.WriteFloat("cost", 0.5);
                        // With ServiceError, the status turns to failure after job 2 is written
                        // and the loop stops, so job 1 is never sent.
                        if (I == 2 && Failure == ServiceError) {
                            W.SetStatus(false);
                            W.SetStatusMessage("The database is locked");
                            break;
                        }
                    }
                    break;
                default:
                    break;
            }
        };
        TConnParams Params;
        Params.HostName = StandIn.HostText();
        // The pane is built directly from the connection parameters, with default commands and the
        // history setup.
        TPaneForm Pane(Params, TMainCommands{}, HistoryPaneSetup());
        QVERIFY(Pane.Open());
        Pane.StopTimer();
        THistoryViews& Views = THistoryViews::Of(Pane);
        // Without a failure all three jobs load, newest first.
        QCOMPARE(IDs(Pane), (std::vector<int32_t>{3, 2, 1}));
        const std::pair<TBreak, const char*> Cases[] = {{ServiceError, "The database is locked"},
                                                        {BadRecord, "many"}};
        // For each kind of break, a refresh keeps jobs 3 and 2, shows exactly one message that
        // holds the cause, and the pane stays connected.
        for (const auto& [kind, message] : Cases) {
            TMessageRecorder Boxes;
            Failure = kind;
            Pane.ActionRefresh->trigger();
            QCOMPARE(IDs(Pane), (std::vector<int32_t>{3, 2}));
            QCOMPARE(Boxes.Messages.size(), size_t{1});
            QVERIFY2(Boxes.Texts()[0].find(message) != std::string::npos, Boxes.Texts()[0].c_str());
            QVERIFY(Pane.Connected());
            QCOMPARE(Views.History().rowCount(), 2);
        }
    }

    // Last: it deletes the Office jobs.
    void StatusBarCountsTheShownTabAndKeepsTheHistorySelection() {
        TMessageRecorder Boxes;  // the Queue of a printer CUPS does not know may be refused
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        Pane->CommandAction(pcShowTotals)->trigger();
        // Office's 2 jobs, without the totals row.
        QCOMPARE(Pane->HistoryRowCount(), 2);
        Views.HistoryView()->selectAll();
        // selectAll takes the totals row as well, yet the summary counts only the 2 jobs, with 1 +
        // 6 = 7 pages.
        const std::string Summary = Pane->SelectionSummary();
        QVERIFY2(Summary.rfind("Selected jobs: 2, Total pages: 7, Cost: ", 0) == 0, Summary.c_str());
        const struct {
            int Tab;
            int Rows;
        } Cases[] = {{1, 0}, {2, 2}, {4, 4}, {0, 2}};  // Queue (nothing monitored), Users, Combined, History
        // On every tab the count follows the shown tab; Combined has 4 printer rows. On the other
        // tabs the summary still reports the History selection.
        for (const auto& C : Cases) {
            Pane->Tabs()->setCurrentIndex(C.Tab);
            QCOMPARE(Pane->HistoryRowCount(), C.Rows);
            if (C.Tab != 0) QCOMPARE(Pane->SelectionSummary(), Summary);
        }
        Pane->CommandAction(pcShowTotals)->trigger();
    }

    void SavedFilesFollowTheNameTypedAndAreTitled() {
        QTemporaryDir Dir;
        std::string Typed;
        TExportFormat Filter = TExportFormat::CSV;
        // Typed and Filter are captured by reference, so each save reads their current values.
        THistoryViews::SetSaveDialogHook([&] { return std::make_pair(Typed, Filter); });
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        auto Read = [](const std::string& AName) {
            std::ifstream In(AName, std::ios::binary);
            std::ostringstream Text;
            Text << In.rdbuf();
            return Text.str();
        };
        // An HTML name with the CSV filter chosen: HTML, titled with printer and period.
        Typed = Dir.path().toStdString() + "/history.html";
        Pane->CommandAction(pcSaveToFile)->trigger();
        const std::string Html = Read(Typed);
        QVERIFY(Html.find("<html>") != std::string::npos);
        // The title line is indented and ends in CR LF. It names the printer, and "all time"
        // because no filter is on.
        QVERIFY(Html.find("   Quorvel History: Office, all time\r\n") != std::string::npos);
        // A bare name gets the filter's extension.
        Typed = Dir.path().toStdString() + "/bare";
        Filter = TExportFormat::HTML;
        Pane->CommandAction(pcSaveToFile)->trigger();
        // The filter's ".htm" is appended, and no file with the bare name is made.
        QVERIFY(Read(Typed + ".htm").find("<html>") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(Typed)));
        // The next save dialog opens where this one saved.
        QCOMPARE(LastSaveFolder(), Dir.path().toStdString());
        THistoryViews::SetSaveDialogHook(nullptr);
    }
    void DeleteEntriesWithTheTotalsRowSelected() {
        TMessageRecorder Boxes;
        auto Pane = OpenPane("Office");
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        Pane->CommandAction(pcShowTotals)->trigger();
        // Office's two jobs plus the totals row.
        QCOMPARE(Views.History().rowCount(), 3);
        // With nothing selected, Delete is off.
        QVERIFY(!Pane->CommandAction(pcDeleteEntry)->isEnabled());
        Views.HistoryView()->selectAll();
        Pane->UpdateActions();
        QVERIFY(Pane->CommandAction(pcDeleteEntry)->isEnabled());
        Boxes.Answer = false;
        Pane->CommandAction(pcDeleteEntry)->trigger();
        // The totals row is selected but not counted, so the question asks about 2 entries.
        // Answering no leaves both jobs.
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Delete 2 entries?"});
        QCOMPARE(Pane->HistoryRowCount(), 2);
        Boxes.Answer = true;
        Pane->CommandAction(pcDeleteEntry)->trigger();
        // Answered yes, both jobs go and only the totals row remains.
        QCOMPARE(Pane->HistoryRowCount(), 0);
        QCOMPARE(Views.History().rowCount(), 1);  // the totals row alone
        Select(*Pane, "Lab");
        QCOMPARE(Pane->HistoryRowCount(), 1);
        Views.HistoryView()->selectAll();
        Pane->UpdateActions();
        Boxes.Answer = false;
        Pane->CommandAction(pcDeleteEntry)->trigger();
        // A single selected job gives the singular "entry". It is refused again, so Lab keeps its
        // job.
        QCOMPARE(Boxes.Texts().back(), std::string("Delete 1 entry?"));
        // Each deletion is in the service's event log with the console that asked.
        const std::vector<std::string> Deletions =
            EventTextsStartingWith(*FService.Client(), "History entry deleted by the console at 127.0.0.1");
        QCOMPARE(Deletions.size(), size_t{2});
        QVERIFY2(Deletions[0].find("\"Report\" of ann on PC1, printed ") != std::string::npos,
                 Deletions[0].c_str());
        QVERIFY2(Deletions[0].find(" on Office") != std::string::npos, Deletions[0].c_str());
    }
};

QTEST_MAIN(HistoryViewsTest)
#include "HistoryViewsTest.moc"
