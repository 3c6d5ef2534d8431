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

std::string LocalText(TDateTime AValue) { return DateTimeToISOText(AValue); }

// Money as the console shows it here: "1,500 EUR".
TFormatSettings ConsoleFormat() {
    TFormatSettings s = FixedFormat(";", ",");
    s.CurrencyString = "EUR";
    s.CurrencyFormat = 3;
    s.CurrencyDecimals = 3;
    return s;
}

std::vector<std::string> Row(const QAbstractItemModel& AModel, int ARow) {
    std::vector<std::string> texts;
    for (int c = 0; c < AModel.columnCount(); ++c)
        texts.push_back(AModel.data(AModel.index(ARow, c)).toString().toStdString());
    return texts;
}

}  // namespace

class HistoryViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    TServiceProcess FService;
    std::string FDatabase;
    TDateTime FToday = 0;
    std::unique_ptr<TFormatScope> FFormat;

    // The tests drive the ticks themselves.
    std::unique_ptr<TPaneForm> OpenPane(const std::string& Printer) {
        return OpenShownPane(FService.HostText(), Printer, 1000, 700);
    }

    void Select(TPaneForm& APane, const std::string& APrinter) {
        const int index = APane.PrinterCombo()->findText(QString::fromStdString(APrinter));
        QVERIFY(index >= 0);
        APane.PrinterCombo()->setCurrentIndex(index);
        APane.RefreshView();
        APane.UpdateActions();
    }

    std::vector<int32_t> IDs(TPaneForm& APane) {
        THistoryModel& model = THistoryViews::Of(APane).History();
        std::vector<int32_t> ids;
        for (int i = 0; i < model.rowCount(); ++i) ids.push_back(model.Row(i).ID());
        return ids;
    }

private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
        FFormat = std::make_unique<TFormatScope>(ConsoleFormat());
        // The first start makes the database; the jobs go in while it is stopped.
        QVERIFY(FService.Start());
        FService.Stop();
        FDatabase = FService.DataFolder() + "/Quorvel.db";
        FToday = Today();
        std::string sql =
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
        ExecSQL(FDatabase, sql);
        QVERIFY(FService.Start());
    }
    void cleanupTestCase() {
        FService.Stop();
        FFormat.reset();
    }
    void init() { QFile::remove(OpenConsoleSettings()->fileName()); }
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void HistoryCellsAndTotals() {
        TMessageRecorder boxes;
        auto pane = OpenPane("All printers");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        QCOMPARE(pane->Tabs()->currentWidget(), views.HistoryView());
        QCOMPARE(IDs(*pane).size(), size_t{1000});  // the first window of 1000 rows
        Select(*pane, "Office");
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));
        Select(*pane, "All printers");
        pane->CommandAction(pcMoreRecords)->trigger();
        pane->CommandAction(pcMoreRecords)->trigger();  // 4000 rows asked for: all 2003
        pane->CommandAction(pcShowTotals)->trigger();
        QVERIFY(views.ShowTotals());
        // The four named jobs are the oldest IDs: they stand at the end, before the totals row.
        const THistoryModel& model = views.History();
        const int last = model.rowCount() - 1;
        const std::vector<std::vector<std::string>> expected = {
            {"dan", "PC1", "Old", "1", "1", "1", "0,000 EUR", "", "02.06.2025 10:00", "210 x 297",
             "Unavailable"},
            {"cid", "PC3", "Plan", "2", "1", "2", "1,000 EUR", "C", "01.06.2025 08:00", "210 x 297", "Lab"},
            {"bob", "PC2", "Memo", "1", "1", "1", "0,150 EUR", "", "Yesterday 17:40", "297 x 420", "Office"},
            {"ann", "PC1", "Report", "3", "2", "6", "2,880 EUR", "CD", "Today 09:15", "210 x 297", "Office"},
        };
        for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(Row(model, last - 4 + int(i)), expected[i]);
        QVERIFY(model.Row(last).IsTotal());
        // 1999 bulk jobs of one page without cost, then the four above.
        QCOMPARE(Row(model, last), (std::vector<std::string>{"Total", "", "", "2006", "2004", "2009",
                                                             "4,030 EUR", "C (8) D (6)", "", "", ""}));
        QCOMPARE(pane->HistoryRowCount(), 2003);
        QVERIFY(model.data(model.index(last, 0), Qt::FontRole).value<QFont>().bold());

        // Size texts follow the active pane's format, the caption too.
        const std::pair<TViewSizeFormat, const char*> sizes[] = {
            {sfSizeMm, "297 x 420"},     {sfSizeCm, "29,70 x 42,00"}, {sfSizeFt, "0,97 x 1,38"},
            {sfSizeIn, "11,69 x 16,54"}, {sfAreaMm, "124740"},        {sfAreaCm, "1.247,40"},
            {sfAreaFt, "1,34"},          {sfAreaIn, "193,35"}};
        for (const auto& [format, text] : sizes) {
            ViewSizeFormatProvider = [f = format] { return f; };
            QCOMPARE(model.CellText(last - 2, hcSize), std::string(text));
            QCOMPARE(model.headerData(hcSize, Qt::Horizontal).toString().toStdString(),
                     ViewSizeHeading(format));
        }
        QVERIFY(boxes.Messages.empty());
    }

    void MoreRecordsFollowsTheWindow() {
        auto pane = OpenPane("Empty");
        QVERIFY(pane);
        QAction* more = pane->CommandAction(pcMoreRecords);
        const std::pair<const char*, bool> cases[] = {{"Empty", true}, {"Bulk", true}, {"Bulk999", false}};
        for (const auto& [printer, enabled] : cases) {
            Select(*pane, printer);
            QVERIFY2(more->isEnabled() == enabled, printer);
        }
        Select(*pane, "All printers");
        QCOMPARE(pane->HistoryRowCount(), 1000);
        QVERIFY(more->isEnabled());
        more->trigger();
        QCOMPARE(THistoryViews::Of(*pane).RecordsLimit(), 2000);
        QCOMPARE(pane->HistoryRowCount(), 2000);
        more->trigger();
        QCOMPARE(pane->HistoryRowCount(), 2003);
        QVERIFY(!more->isEnabled());
    }

    void TopUpUpdatesAPrintingJobAndAddsNewOnes() {
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        pane->StopTimer();
        THistoryViews& views = THistoryViews::Of(*pane);
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));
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
        QSignalSpy resets(&views.History(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&views.History(), &QAbstractItemModel::rowsInserted);
        // The fifth tick tops the History up.
        while (pane->TickCount() % 5 != 4) pane->Tick();
        pane->StopTimer();
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));
        pane->Tick();
        pane->StopTimer();
        // The service sends 5002, 5001, 2, 1: the new jobs keep that order, newest first.
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{5002, 5001, 2, 1}));
        QCOMPARE(views.History().CellText(3, hcPages), std::string("5"));
        QCOMPARE(views.History().CellText(3, hcCost), std::string("4,800 EUR"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        ExecSQL(FDatabase, "UPDATE JOB SET PAGE_COUNT = 3 WHERE ID = 1; DELETE FROM JOB WHERE ID >= 5001;");
    }

    void GroupedUsageOfTheThreeTabs() {
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        struct Case {
            int Tab;
            TUsageKind Kind;
            std::vector<std::vector<std::string>> Rows;
        };
        const std::vector<Case> cases = {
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
        for (const Case& c : cases) {
            pane->Tabs()->setCurrentIndex(c.Tab);
            const TUsageModel& model = views.Usage(c.Kind);
            QCOMPARE(model.rowCount(), int(c.Rows.size()));
            for (size_t i = 0; i < c.Rows.size(); ++i) QCOMPARE(Row(model, int(i)), c.Rows[i]);
        }
        // On the Combined tab the selected printer's row is highlighted.
        const TUsageModel& combined = views.Usage(ukCombined);
        for (int row = 0; row < combined.rowCount(); ++row)
            QCOMPARE(combined.data(combined.index(row, 1), Qt::BackgroundRole).isValid(), row == 2);
        // Totals on a usage tab.
        pane->CommandAction(pcShowTotals)->trigger();
        QCOMPARE(Row(combined, 4),
                 (std::vector<std::string>{"Total", "2002", "2", "1", "2008", "4,030 EUR"}));
        pane->CommandAction(pcShowTotals)->trigger();
    }

    void DateFilterApplyAndClose() {
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        TDateFilterPanel* panel = views.FilterPanel();
        TChoosePeriod* chooser = panel->Chooser();
        auto choose = [&](TReportPeriod p) {
            chooser->PeriodBox()->setCurrentIndex(p);
            emit chooser->PeriodBox()->activated(p);
        };
        QVERIFY(!panel->isVisible());
        QAction* filter = pane->CommandAction(pcFilter);
        filter->trigger();  // checked: the panel shows; All time applies nothing
        QVERIFY(filter->isChecked() && panel->isVisible());
        QVERIFY(!views.FilterEnabled());
        QVERIFY(!panel->ActionApply()->isEnabled());
        choose(rpToday);
        QVERIFY(views.FilterEnabled());
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{1}));
        // All time while a filter is in force changes nothing.
        choose(rpAllTime);
        QVERIFY(views.FilterEnabled());
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{1}));
        // Custom filters with the pickers as they stand (All time's dates
        // here); new dates count only after "Apply".
        choose(rpCustom);
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));
        QVERIFY(panel->ActionApply()->isEnabled());
        chooser->SetDates(FToday - 1, FToday - 1);
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));
        panel->ActionApply()->trigger();
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2}));
        // The usage tabs use the same dates.
        pane->Tabs()->setCurrentIndex(2);
        QCOMPARE(Row(views.Usage(ukUsers), 0)[0], std::string("bob"));
        pane->Tabs()->setCurrentIndex(0);
        // Close: the filter ends, the panel hides, the command unchecks.
        panel->ActionClose()->trigger();
        QVERIFY(!views.FilterEnabled() && !panel->isVisible() && !filter->isChecked());
        QCOMPARE(IDs(*pane), (std::vector<int32_t>{2, 1}));

        // A filter left on is restored with the panel shown, the command unchecked.
        choose(rpToday);
        filter->trigger();
        QVERIFY(views.FilterEnabled());
        pane.reset();
        auto restored = OpenPane("Office");
        QVERIFY(restored);
        THistoryViews& again = THistoryViews::Of(*restored);
        QVERIFY(again.FilterEnabled());
        QVERIFY(again.FilterPanel()->isVisible());
        QVERIFY(!restored->CommandAction(pcFilter)->isChecked());
        QVERIFY(!again.FilterPanel()->ActionApply()->isEnabled());
        QCOMPARE(again.FilterPanel()->Chooser()->Period(), rpToday);
        QCOMPARE(IDs(*restored), (std::vector<int32_t>{1}));
        again.FilterPanel()->ActionClose()->trigger();
        QCOMPARE(IDs(*restored), (std::vector<int32_t>{2, 1}));
    }

    void SortingByHeaderSurvivesReloads() {
        auto pane = OpenPane("All printers");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        pane->CommandAction(pcMoreRecords)->trigger();
        pane->CommandAction(pcMoreRecords)->trigger();
        QHeaderView* header = views.HistoryView()->horizontalHeader();
        emit header->sectionClicked(hcDate);
        // The bulk jobs of 2025-01-01 are the oldest; today's job is last.
        const int last = views.History().rowCount() - 1;
        QCOMPARE(DateTimeToISOText(views.History().Row(0).PrintDate()), std::string("2025-01-01 12:00:00"));
        QCOMPARE(views.History().Row(last).ID(), 1);
        QCOMPARE(header->sortIndicatorSection(), int(hcDate));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        emit header->sectionClicked(hcDate);
        QCOMPARE(views.History().Row(0).ID(), 1);  // today's job
        QCOMPARE(views.History().Row(1).ID(), 2);  // yesterday's
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // A reload keeps the order the mark shows.
        pane->RefreshView();
        QCOMPARE(views.History().Row(0).ID(), 1);
        QCOMPARE(views.History().Row(1).ID(), 2);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(views.History().SortState(), -(hcDate + 1));
    }

    void FindAndFindNext() {
        TMessageRecorder boxes;
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        QVERIFY(pane->CommandAction(pcFind)->isEnabled());
        QVERIFY(!pane->CommandAction(pcFindNext)->isEnabled());
        pane->CommandAction(pcFind)->trigger();
        QVERIFY(views.FindDialog()->isVisible());
        views.FindDialog()->Edit()->setText("OR");  // "Report", row 1
        views.FindDialog()->FindNextButton()->click();
        QCOMPARE(views.FindIndex(), 1);
        QCOMPARE(views.SelectedJobRows(), std::vector<int>{1});
        pane->UpdateActions();
        QVERIFY(pane->CommandAction(pcFindNext)->isEnabled());
        pane->CommandAction(pcFindNext)->trigger();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Text \"OR\" is not found"});
        QCOMPARE(views.FindIndex(), 1);
        // "Find..." starts from the top again.
        pane->CommandAction(pcFind)->trigger();
        QCOMPARE(views.FindIndex(), -1);
        views.FindDialog()->Edit()->setText("m");
        views.FindDialog()->FindNextButton()->click();
        QCOMPARE(views.FindIndex(), 0);
        // The summary of the selection.
        QCOMPARE(pane->SelectionSummary(), std::string("Selected jobs: 1, Total pages: 1, Cost: 0,150 EUR"));
        // Not on another tab.
        pane->Tabs()->setCurrentIndex(2);
        pane->UpdateActions();
        QVERIFY(!pane->CommandAction(pcFind)->isEnabled());
    }

    void VisibleColumnsAndSaveToFile() {
        QTemporaryDir dir;
        const std::string file = dir.path().toStdString() + "/office.csv";
        THistoryViews::SetSaveDialogHook([file] { return std::make_pair(file, TExportFormat::CSV); });
        {
            auto pane = OpenPane("Office");
            QVERIFY(pane);
            THistoryViews& views = THistoryViews::Of(*pane);
            QMenu* menu = views.VisibleColumnsMenu();
            QVERIFY(menu && menu->isEnabled());
            QCOMPARE(menu->actions().size(), int(hcColumnCount));
            QCOMPARE(menu->actions()[hcComputer]->text(), QString("Computer"));
            QHeaderView* header = views.HistoryView()->horizontalHeader();
            header->resizeSection(hcComputer, 140);
            menu->actions()[hcComputer]->trigger();  // hide
            QVERIFY(header->isSectionHidden(hcComputer));
            pane->CommandAction(pcSaveToFile)->trigger();
            std::ifstream in(file, std::ios::binary);
            std::string first;
            std::getline(in, first);
            QCOMPARE(first, std::string(
                                "\"User Name\";\"Document\";\"Pages\";\"Copies\";\"Total\";\"Cost\";\"Type\";"
                                "\"Date\";\"Size (mm)\";\"Printer\"\r"));
            std::getline(in, first);
            // The file holds the date itself where the list shows "Yesterday 17:40".
            QCOMPARE(views.History().CellText(0, hcDate), std::string("Yesterday 17:40"));
            QCOMPARE(first, "\"bob\";\"Memo\";\"1\";\"1\";\"1\";\"0,150 EUR\";\"\";\"" +
                                FormatDisplayDateTime(FToday - 1 + EncodeTime(17, 40, 0)) +
                                "\";\"297 x 420\";\"Office\"\r");
            // The Users tab is saved when it is shown.
            pane->Tabs()->setCurrentIndex(2);
            pane->CommandAction(pcSaveToFile)->trigger();
            std::ifstream users(file, std::ios::binary);
            std::getline(users, first);
            QCOMPARE(first, std::string("\"User Name\";\"Jobs\";\"Colour\";\"Duplex\";\"Pages\";\"Cost\"\r"));
        }
        // The hidden column stays hidden in the next pane and comes back with its width.
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        QHeaderView* header = views.HistoryView()->horizontalHeader();
        QVERIFY(header->isSectionHidden(hcComputer));
        QVERIFY(!views.VisibleColumnsMenu()->actions()[hcComputer]->isChecked());
        views.VisibleColumnsMenu()->actions()[hcComputer]->trigger();
        QVERIFY(!header->isSectionHidden(hcComputer));
        QCOMPARE(header->sectionSize(hcComputer), 140);
        // A file that cannot be written: the system's error, nothing written.
        TMessageRecorder boxes;
        const std::string bad = dir.path().toStdString() + "/no/such/folder/x.csv";
        THistoryViews::SetSaveDialogHook([bad] { return std::make_pair(bad, TExportFormat::HTML); });
        pane->CommandAction(pcSaveToFile)->trigger();
        QCOMPARE(boxes.Messages.size(), size_t{1});
        QVERIFY(boxes.Texts()[0].rfind("Cannot create file \"" + bad + "\". ", 0) == 0);
        QVERIFY(!QFile::exists(QString::fromStdString(bad)));
        THistoryViews::SetSaveDialogHook(nullptr);
    }

    void AFailureInTheMiddleOfALoadKeepsTheRowsReceived() {
        // A stand-in service whose history replies break off after two jobs.
        enum TBreak { None, ServiceError, BadRecord } failure = None;
        TStandInService standIn;
        standIn.Handler = [&failure](TCommandReader& r, TCommandWriter& w) {
            switch (r.Command()) {
                case XmlGetRunTimeInfo:
                    w.WriteString("version", GetFileVersionText());
                    break;
                case XmlGetSettings:
                    for (const char* key : {"accesspassword", "smtpserver", "smtpfromname", "smtpfromaddr",
                                            "smtpusername", "smtppassword"})
                        w.WriteString(key, "");
                    for (const char* key : {"pausequeuedjobs", "displayunfinished", "incprintersnojobs"})
                        w.WriteBool(key, false);
                    for (const char* key : {"viewsizeformat", "smtpauthtype", "smtpconntype"})
                        w.WriteInteger(key, 0);
                    break;
                case XmlEnumMonPrinters: {
                    TXMLSavePointGuard g(w);
                    w.AddNode("printer");
                    w.WriteInteger("id", 1);
                    w.WriteString("name", "Office");
                    w.WriteBool("active", true);
                    w.WriteBool("paused", false);
                    break;
                }
                case XmlSelHistory:
                    for (int i = 3; i >= 1; --i) {
                        TXMLSavePointGuard g(w);
                        w.AddNode("job");
                        w.WriteInteger("id", i);
                        for (const char* key : {"user", "comp", "title"}) w.WriteString(key, "x");
                        w.WriteDateTime("date", EncodeDate(2026, 1, 1));
                        if (i == 1 && failure == BadRecord)
                            w.WriteString("pages", "many");
                        else
                            w.WriteInteger("pages", 1);
                        for (const char* key : {"copies", "width", "height", "pid"}) w.WriteInteger(key, 1);
                        for (const char* key : {"color", "duplex"}) w.WriteBool(key, false);
                        w.WriteFloat("cost", 0.5);
                        if (i == 2 && failure == ServiceError) {
                            w.SetStatus(false);
                            w.SetStatusMessage("The database is locked");
                            break;
                        }
                    }
                    break;
                default:
                    break;
            }
        };
        TConnParams params;
        params.HostName = standIn.HostText();
        TPaneForm pane(params, TMainCommands{}, HistoryPaneSetup());
        QVERIFY(pane.Open());
        pane.StopTimer();
        THistoryViews& views = THistoryViews::Of(pane);
        QCOMPARE(IDs(pane), (std::vector<int32_t>{3, 2, 1}));
        const std::pair<TBreak, const char*> cases[] = {{ServiceError, "The database is locked"},
                                                        {BadRecord, "many"}};
        for (const auto& [kind, message] : cases) {
            TMessageRecorder boxes;
            failure = kind;
            pane.ActionRefresh->trigger();
            QCOMPARE(IDs(pane), (std::vector<int32_t>{3, 2}));
            QCOMPARE(boxes.Messages.size(), size_t{1});
            QVERIFY2(boxes.Texts()[0].find(message) != std::string::npos, boxes.Texts()[0].c_str());
            QVERIFY(pane.Connected());
            QCOMPARE(views.History().rowCount(), 2);
        }
    }

    // Last: it deletes the Office jobs.
    void StatusBarCountsTheShownTabAndKeepsTheHistorySelection() {
        TMessageRecorder boxes;  // the Queue of a printer CUPS does not know may be refused
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        pane->CommandAction(pcShowTotals)->trigger();
        QCOMPARE(pane->HistoryRowCount(), 2);
        views.HistoryView()->selectAll();
        const std::string summary = pane->SelectionSummary();
        QVERIFY2(summary.rfind("Selected jobs: 2, Total pages: 7, Cost: ", 0) == 0, summary.c_str());
        const struct {
            int Tab;
            int Rows;
        } cases[] = {{1, 0}, {2, 2}, {4, 4}, {0, 2}};  // Queue (nothing monitored), Users, Combined, History
        for (const auto& c : cases) {
            pane->Tabs()->setCurrentIndex(c.Tab);
            QCOMPARE(pane->HistoryRowCount(), c.Rows);
            if (c.Tab != 0) QCOMPARE(pane->SelectionSummary(), summary);
        }
        pane->CommandAction(pcShowTotals)->trigger();
    }

    void SavedFilesFollowTheNameTypedAndAreTitled() {
        QTemporaryDir dir;
        std::string typed;
        TExportFormat filter = TExportFormat::CSV;
        THistoryViews::SetSaveDialogHook([&] { return std::make_pair(typed, filter); });
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        auto read = [](const std::string& AName) {
            std::ifstream in(AName, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        };
        // An HTML name with the CSV filter chosen: HTML, titled with printer and period.
        typed = dir.path().toStdString() + "/history.html";
        pane->CommandAction(pcSaveToFile)->trigger();
        const std::string html = read(typed);
        QVERIFY(html.find("<html>") != std::string::npos);
        QVERIFY(html.find("   Quorvel History: Office, all time\r\n") != std::string::npos);
        // A bare name gets the filter's extension.
        typed = dir.path().toStdString() + "/bare";
        filter = TExportFormat::HTML;
        pane->CommandAction(pcSaveToFile)->trigger();
        QVERIFY(read(typed + ".htm").find("<html>") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(typed)));
        // The next save dialog opens where this one saved.
        QCOMPARE(LastSaveFolder(), dir.path().toStdString());
        THistoryViews::SetSaveDialogHook(nullptr);
    }
    void DeleteEntriesWithTheTotalsRowSelected() {
        TMessageRecorder boxes;
        auto pane = OpenPane("Office");
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        pane->CommandAction(pcShowTotals)->trigger();
        QCOMPARE(views.History().rowCount(), 3);
        QVERIFY(!pane->CommandAction(pcDeleteEntry)->isEnabled());
        views.HistoryView()->selectAll();
        pane->UpdateActions();
        QVERIFY(pane->CommandAction(pcDeleteEntry)->isEnabled());
        boxes.Answer = false;
        pane->CommandAction(pcDeleteEntry)->trigger();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Delete 2 entries?"});
        QCOMPARE(pane->HistoryRowCount(), 2);
        boxes.Answer = true;
        pane->CommandAction(pcDeleteEntry)->trigger();
        QCOMPARE(pane->HistoryRowCount(), 0);
        QCOMPARE(views.History().rowCount(), 1);  // the totals row alone
        Select(*pane, "Lab");
        QCOMPARE(pane->HistoryRowCount(), 1);
        views.HistoryView()->selectAll();
        pane->UpdateActions();
        boxes.Answer = false;
        pane->CommandAction(pcDeleteEntry)->trigger();
        QCOMPARE(boxes.Texts().back(), std::string("Delete 1 entry?"));
        // Each deletion is in the service's event log with the console that asked.
        const std::vector<std::string> deletions =
            EventTextsStartingWith(*FService.Client(), "History entry deleted by the console at 127.0.0.1");
        QCOMPARE(deletions.size(), size_t{2});
        QVERIFY2(deletions[0].find("\"Report\" of ann on PC1, printed ") != std::string::npos,
                 deletions[0].c_str());
        QVERIFY2(deletions[0].find(" on Office") != std::string::npos, deletions[0].c_str());
    }
};

QTEST_MAIN(HistoryViewsTest)
#include "HistoryViewsTest.moc"
