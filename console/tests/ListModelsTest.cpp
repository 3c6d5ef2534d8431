// The History and usage list models without a window: cell texts, totals,
// the top-up's in-place updates and insertions, column sorting, and the
// periods of the period chooser against a pinned today.
#include <QComboBox>
#include <QDateEdit>
#include <QSignalSpy>
#include <QtTest>
#include <map>

#include "ChoosePeriod.h"
#include "FindDialog.h"
#include "HistoryModel.h"
#include "ListFixtures.h"
#include "QueueModel.h"
#include "RowTexts.h"
#include "UsageModel.h"

using namespace guitest;

namespace {

const TDateTime PinnedToday = EncodeDate(2026, 3, 15);

std::vector<int32_t> IDs(const THistoryModel& AModel) {
    std::vector<int32_t> ids;
    for (int i = 0; i < AModel.rowCount(); ++i) ids.push_back(AModel.Row(i).ID());
    return ids;
}

std::vector<std::string> Groups(const TUsageModel& AModel) {
    std::vector<std::string> names;
    for (int i = 0; i < AModel.rowCount(); ++i) names.push_back(AModel.Rows()[i].GroupField());
    return names;
}

void Fill(THistoryModel& AModel, const std::vector<TJob>& AJobs) {
    THistoryModel::TFill fill(AModel);
    for (const TJob& j : AJobs) fill.Append(MakeJob(j));
}

// Clears the active pane's size format for the life of the object.
struct TNoActivePane {
    TNoActivePane() : Saved(ViewSizeFormatProvider) { ViewSizeFormatProvider = nullptr; }
    ~TNoActivePane() { ViewSizeFormatProvider = Saved; }
    TViewSizeFormatFunc Saved;
};

}  // namespace

class ListModelsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ViewSizeFormatProvider = [] { return sfSizeMm; };
    }
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void HistoryCellTexts() {
        TFormatScope format(FixedFormat());
        THistoryModel model;
        model.SetTodayFunc([] { return PinnedToday + 0.75; });  // late in the day: the date part counts
        model.SetPrinterNameFunc([](int32_t id) { return id == 1 ? std::string("Office") : std::string(); });
        Fill(model, {
                        {1, "alice", "PC1", "Report.pdf", PinnedToday + EncodeTime(14, 5, 0), 3, 2, true,
                         true, 210, 297, 15000, 1},
                        {2, "bob", "PC2", "Memo", PinnedToday - 1 + EncodeTime(9, 30, 0), 1, 1, false, false,
                         216, 279, 1234, 7},
                        {3, "carol", "PC3", "Plan", EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0), 2, 1, true,
                         false, 297, 420, -500, 1},
                    });
        model.InsertTotals();
        const std::vector<std::vector<std::string>> expected = {
            {"alice", "PC1", "Report.pdf", "3", "2", "6", "$1.50", "CD", "Today 14:05", "210 x 297",
             "Office"},
            {"bob", "PC2", "Memo", "1", "1", "1", "$0.12", "", "Yesterday 09:30", "216 x 279", "Unavailable"},
            {"carol", "PC3", "Plan", "2", "1", "2", "-$0.05", "C", "01.03.2026 08:00", "297 x 420", "Office"},
            {"Total", "", "", "6", "4", "9", "$1.57", "C (8) D (6)", "", "", ""},
        };
        QCOMPARE(model.rowCount(), 4);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < hcColumnCount; ++column)
                QCOMPARE(model.CellText(row, column), expected[size_t(row)][size_t(column)]);
        QCOMPARE(model.data(model.index(3, 0), Qt::FontRole).value<QFont>().bold(), true);
        QCOMPARE(model.data(model.index(0, 0), Qt::FontRole).isValid(), false);
        QCOMPARE(model.HistoryRowCount(), 3);

        // The console's display settings: symbol, decimal separator, decimals.
        TFormatSettings console = FixedFormat();
        console.CurrencyString = "EUR ";
        console.DecimalSeparator = ",";
        console.ThousandSeparator = ".";
        console.CurrencyDecimals = 3;
        TFormatScope consoleFormat(console);
        QCOMPARE(model.CellText(0, hcCost), std::string("EUR 1,500"));
        QCOMPARE(model.CellText(3, hcCost), std::string("EUR 1,573"));
    }

    void HistorySizeTextsFollowTheActivePaneFormat() {
        TFormatScope format(FixedFormat());
        THistoryModel model;
        Fill(model, {{1, "u", "c", "t", PinnedToday, 1, 1, false, false, 210, 297, 0, 1}});
        const std::map<TViewSizeFormat, std::pair<std::string, std::string>> cases = {
            {sfSizeMm, {"Size (mm)", "210 x 297"}},   {sfSizeCm, {"Size (cm)", "21.00 x 29.70"}},
            {sfSizeFt, {"Size (ft)", "0.69 x 0.97"}}, {sfSizeIn, {"Size (in)", "8.27 x 11.69"}},
            {sfAreaMm, {"Area (mm2)", "62370"}},      {sfAreaCm, {"Area (cm2)", "623.70"}},
            {sfAreaFt, {"Area (ft2)", "0.67"}},       {sfAreaIn, {"Area (in2)", "96.67"}},
        };
        for (const auto& [sizeFormat, texts] : cases) {
            ViewSizeFormatProvider = [f = sizeFormat] { return f; };
            QCOMPARE(model.ColumnCaption(hcSize), texts.first);
            QCOMPARE(model.CellText(0, hcSize), texts.second);
        }
        // Without an active pane the pane's own setting is used, and the
        // provider stays cleared afterwards.
        TNoActivePane none;
        model.SetOwnSizeFormat(sfAreaCm);
        QCOMPARE(model.CellText(0, hcSize), std::string("623.70"));
        QCOMPARE(model.headerData(hcSize, Qt::Horizontal).toString(), QString("Area (cm2)"));
        QVERIFY(!ViewSizeFormatProvider);
    }

    void TopUpUpdatesInPlaceAndPutsNewJobsOnTop() {
        TFormatScope format(FixedFormat());
        THistoryModel model;
        Fill(model, {{12, "a", "", "printing", PinnedToday, 1},
                     {11, "b", "", "x", PinnedToday, 2},
                     {10, "c", "", "y", PinnedToday, 3}});
        model.InsertTotals();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        // The reply of a top-up, newest first: 15, 14, 13, then the printing job 12 with its final pages.
        std::vector<std::unique_ptr<TBaseHistoryItem>> reply;
        reply.push_back(MakeJob({15, "n3", "", "third new", PinnedToday, 1}));
        reply.push_back(MakeJob({14, "n2", "", "second new", PinnedToday, 1}));
        reply.push_back(MakeJob({13, "n1", "", "first new", PinnedToday, 1}));
        reply.push_back(MakeJob({12, "a", "", "printing", PinnedToday, 9}));
        reply.push_back(MakeJob({11, "b", "", "x", PinnedToday, 2}));
        model.TopUp(std::move(reply));
        model.InsertTotals();

        // The new jobs keep the service's order: the newest on top.
        QCOMPARE(IDs(model), (std::vector<int32_t>{15, 14, 13, 12, 11, 10, 0}));
        QCOMPARE(model.Row(3).PageCount(), 9);
        QCOMPARE(model.Row(6).PageCount(), 1 + 1 + 1 + 9 + 2 + 3);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);  // one block of three rows at the top
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        // The updated jobs changed in place (rows 0 and 1 before the insertion), then the totals row.
        std::vector<int> changedRows;
        for (const auto& signal : changed) changedRows.push_back(signal.at(0).value<QModelIndex>().row());
        QCOMPARE(changedRows, (std::vector<int>{0, 1, 6}));

        // A later top-up of one more job again goes on top.
        model.TopUp(MakeJob({16, "n4", "", "fourth new", PinnedToday, 1}));
        QCOMPARE(IDs(model).front(), 16);
    }

    void TopUpKeepsASortedListSorted() {
        TFormatScope format(FixedFormat());
        THistoryModel model;
        Fill(model, {{3, "c", "", "", PinnedToday, 30}, {2, "b", "", "", PinnedToday, 10}});
        model.InsertTotals();
        model.SortByColumn(hcPages);  // ascending: 2 (10 pages), 3 (30)
        std::vector<std::unique_ptr<TBaseHistoryItem>> reply;
        reply.push_back(MakeJob({5, "e", "", "", PinnedToday, 40}));
        reply.push_back(MakeJob({4, "d", "", "", PinnedToday, 20}));
        reply.push_back(MakeJob({1, "a", "", "", PinnedToday, 5}));
        model.TopUp(std::move(reply));
        QCOMPARE(IDs(model), (std::vector<int32_t>{1, 2, 4, 3, 5, 0}));
        model.SortByColumn(hcPages);  // descending
        model.TopUp(MakeJob({6, "f", "", "", PinnedToday, 25}));
        QCOMPARE(IDs(model), (std::vector<int32_t>{5, 3, 6, 4, 2, 1, 0}));
        QCOMPARE(model.SortState(), -(hcPages + 1));
    }

    void MoreRecordsCountExcludesTheTotalsRow() {
        THistoryModel model;
        model.InsertTotals();  // an empty list with totals
        QCOMPARE(model.HistoryRowCount(), 0);
        std::vector<TJob> jobs(5);
        for (int i = 0; i < 5; ++i) jobs[size_t(i)].ID = i + 1;
        Fill(model, jobs);
        model.InsertTotals();
        model.InsertTotals();
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.HistoryRowCount(), 5);
        model.RemoveTotals();
        QCOMPARE(model.rowCount(), 5);
    }

    void HistorySortsByEachColumnBothWays() {
        TFormatScope format(FixedFormat());
        THistoryModel model;
        model.SetPrinterNameFunc([](int32_t id) { return "P" + std::to_string(id); });
        // Costs a few cents apart and a page size whose text sorts before
        // the smaller ones.
        Fill(model,
             {
                 {1, "bob", "pc-b", "beta", EncodeDate(2026, 3, 2), 5, 1, true, false, 210, 297, 1500, 2},
                 {2, "Alice", "PC-C", "Alpha", EncodeDate(2026, 3, 1), 2, 3, false, true, 148, 210, 7000, 1},
                 {3, "carol", "pc-a", "gamma", EncodeDate(2026, 3, 3), 9, 2, true, true, 1189, 1682, 3200, 3},
             });
        model.InsertTotals();
        struct Case {
            int Column;
            std::vector<int32_t> Ascending;  // job rows; descending is the reverse
        };
        const std::vector<Case> cases = {
            {hcUserName, {2, 1, 3}}, {hcComputer, {3, 1, 2}}, {hcDocument, {2, 1, 3}}, {hcPages, {2, 1, 3}},
            {hcCopies, {1, 3, 2}},   {hcTotal, {1, 2, 3}},    {hcCost, {1, 3, 2}},     {hcType, {1, 3, 2}},
            {hcDate, {2, 1, 3}},     {hcSize, {2, 1, 3}},     {hcPrinter, {2, 1, 3}},
        };
        QCOMPARE(int(cases.size()), int(hcColumnCount));
        for (const Case& c : cases) {
            std::vector<int32_t> ascending = c.Ascending;
            std::vector<int32_t> descending(c.Ascending.rbegin(), c.Ascending.rend());
            ascending.push_back(0);  // the totals row stays last either way
            descending.push_back(0);
            QCOMPARE(model.SortByColumn(c.Column), c.Column + 1);
            QCOMPARE(IDs(model), ascending);
            QCOMPARE(model.SortByColumn(c.Column), -(c.Column + 1));
            QCOMPARE(IDs(model), descending);
        }
        // The area formats order sizes by area.
        ViewSizeFormatProvider = [] { return sfAreaMm; };
        Fill(model, {{1, "", "", "", 0, 1, 1, false, false, 100, 400},
                     {2, "", "", "", 0, 1, 1, false, false, 150, 200},
                     {3, "", "", "", 0, 1, 1, false, false, 120, 300}});
        QCOMPARE(model.SortByColumn(hcSize), hcSize + 1);
        QCOMPARE(IDs(model), (std::vector<int32_t>{2, 3, 1}));
        // An empty list ignores the click and keeps its state.
        THistoryModel empty;
        QCOMPARE(empty.SortByColumn(hcDate), 0);
    }

    void SortingKeepsTheSelectionOnTheSameRows() {
        THistoryModel model;
        Fill(model, {{1, "b"}, {2, "c"}, {3, "a"}});
        QItemSelectionModel selection(&model);
        selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        model.SortByColumn(hcUserName);
        const QModelIndexList rows = selection.selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(model.Row(rows.first().row()).ID(), 1);
    }

    void TotalsRowStaysLast() {
        THistoryModel model;
        Fill(model, {{1, "zed", "", "", 0, 1}, {2, "Andy", "", "", 0, 1}});
        model.InsertTotals();
        model.SortByColumn(hcUserName);
        QCOMPARE(IDs(model), (std::vector<int32_t>{2, 1, 0}));  // Andy, zed, Total
        model.SortByColumn(hcUserName);
        QCOMPARE(IDs(model), (std::vector<int32_t>{1, 2, 0}));
        model.InsertTotals();
        QCOMPARE(IDs(model), (std::vector<int32_t>{1, 2, 0}));
        QCOMPARE(model.rowCount(), 3);
    }

    void TextsThatNeedCareSortAndAreFound() {
        const std::string longTitle = std::string(4000, 'y') + "Needle";
        THistoryModel model;
        Fill(model, {{1, "u", "c", "\U0001F600 smile"},
                     {2, "u", "c", "\u05e9\u05dc\u05d5\u05dd"},
                     {3, "u", "c", "say \"hi\"; a<b & c"},
                     {4, "u", "c", longTitle},
                     {5, "u", "c", "\u00c9COLE \x01 tab\there"}});
        struct Case {
            std::string Text;
            int After;
            int Row;
        };
        const std::vector<Case> cases = {
            {"\U0001F600", -1, 0}, {"\u05dc\u05d5", -1, 1}, {"\"HI\"; A<B", -1, 2}, {"needle", -1, 3},
            {"\u00e9cole", -1, 4}, {"\x01", -1, 4},         {"smile", 0, -1},       {"", -1, -1},
            {"not there", -1, -1},
        };
        for (const Case& c : cases) QCOMPARE(FindTitleRow(model, c.After, c.Text), c.Row);
        QCOMPARE(NotFoundText("a\"b"), std::string("Text \"a\"b\" is not found"));
        // By document, case-insensitively: "say", then "yyy…", then É before
        // the Hebrew and the emoji (code point order of the folded texts).
        model.SortByColumn(hcDocument);
        QCOMPARE(IDs(model), (std::vector<int32_t>{3, 4, 5, 2, 1}));
        QCOMPARE(model.CellText(1, hcDocument), longTitle);
    }

    void UsageTextsSortingAndCombinedHighlight() {
        TFormatScope format(FixedFormat());
        TUsageModel model(ukCombined);
        {
            TUsageModel::TFill fill(model);
            fill.Append(MakeUsage("office", 3, 1, 2, 40, 25000));
            fill.Append(MakeUsage("Lab", 5, 0, 0, 10, 9000));
            fill.Append(MakeUsage("Annex", 1, 2, 1, 90, 20500));
        }
        model.InsertTotals();
        QCOMPARE(model.ColumnCaption(ucGroup), std::string("Printer Name"));
        const std::vector<std::string> totals = {"Total", "9", "3", "3", "140", "$5.45"};
        for (int c = 0; c < ucColumnCount; ++c) QCOMPARE(model.CellText(3, c), totals[size_t(c)]);

        struct Case {
            int Column;
            std::vector<std::string> Ascending;
        };
        const std::vector<Case> cases = {
            {ucGroup, {"Annex", "Lab", "office", "Total"}}, {ucJobs, {"Annex", "office", "Lab", "Total"}},
            {ucColor, {"Lab", "office", "Annex", "Total"}}, {ucDuplex, {"Lab", "Annex", "office", "Total"}},
            {ucPages, {"Lab", "office", "Annex", "Total"}}, {ucCost, {"Lab", "Annex", "office", "Total"}},
        };
        for (const Case& c : cases) {
            model.SortByColumn(c.Column);
            QCOMPARE(Groups(model), c.Ascending);
            model.SortByColumn(c.Column);
            // Reversed, the totals row still last (2.50 and 2.05 apart by less than a unit).
            std::vector<std::string> descending(c.Ascending.rbegin() + 1, c.Ascending.rend());
            descending.push_back("Total");
            QCOMPARE(Groups(model), descending);
        }

        model.SetHighlightName("Lab");
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.data(model.index(row, 2), Qt::BackgroundRole).isValid(),
                     Groups(model)[size_t(row)] == "Lab");
        TUsageModel users(ukUsers);
        users.SetHighlightName("Lab");
        {
            TUsageModel::TFill fill(users);
            fill.Append(MakeUsage("Lab", 1, 0, 0, 1, 0));
        }
        QVERIFY(!users.IsHighlighted(0));
        QCOMPARE(users.ColumnCaption(ucGroup), std::string("User Name"));
        QCOMPARE(TUsageModel(ukComputers).ColumnCaption(ucGroup), std::string("Computer Name"));
    }

    void PeriodsAgainstAPinnedToday() {
        struct Case {
            TDateTime Today;
            TReportPeriod Period;
            TDateTime From, To;
        };
        const TDateTime d15Mar = EncodeDate(2026, 3, 15), d1Jan = EncodeDate(2026, 1, 1),
                        d1Mar24 = EncodeDate(2024, 3, 1), d31Dec = EncodeDate(2026, 12, 31);
        const std::vector<Case> cases = {
            {d15Mar, rpAllTime, 0, d15Mar},
            {d15Mar, rpToday, d15Mar, d15Mar},
            {d15Mar, rpYesterday, d15Mar - 1, d15Mar - 1},
            {d15Mar, rpLast7Days, EncodeDate(2026, 3, 8), d15Mar},
            {d15Mar, rpThisMonth, EncodeDate(2026, 3, 1), d15Mar},
            {d15Mar, rpLastMonth, EncodeDate(2026, 2, 1), EncodeDate(2026, 2, 28)},
            {d15Mar, rpThisYear, EncodeDate(2026, 1, 1), d15Mar},
            // Month and year boundaries.
            {d1Jan, rpYesterday, EncodeDate(2025, 12, 31), EncodeDate(2025, 12, 31)},
            {d1Jan, rpLast7Days, EncodeDate(2025, 12, 25), d1Jan},
            {d1Jan, rpThisMonth, d1Jan, d1Jan},
            {d1Jan, rpLastMonth, EncodeDate(2025, 12, 1), EncodeDate(2025, 12, 31)},
            {d1Jan, rpThisYear, d1Jan, d1Jan},
            {d1Mar24, rpLastMonth, EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)},
            {d1Mar24, rpYesterday, EncodeDate(2024, 2, 29), EncodeDate(2024, 2, 29)},
            {d31Dec, rpLastMonth, EncodeDate(2026, 11, 1), EncodeDate(2026, 11, 30)},
        };
        TChoosePeriod chooser;
        for (const Case& c : cases) {
            const auto dates = PeriodDates(c.Period, c.Today + 0.6);
            QCOMPARE(DateToISOText(dates.first), DateToISOText(c.From));
            QCOMPARE(DateToISOText(dates.second), DateToISOText(c.To));
            // The chooser shows the same dates and locks the pickers.
            chooser.SetTodayFunc([t = c.Today] { return t; });
            chooser.SetPeriod(c.Period);
            chooser.ApplyPeriod();
            QCOMPARE(DateToISOText(chooser.DateFrom()), DateToISOText(c.From));
            QCOMPARE(DateToISOText(chooser.DateTo()), DateToISOText(c.To));
            QVERIFY(!chooser.FromPicker()->isEnabled());
        }
        // Custom keeps what the user picked and unlocks the pickers.
        chooser.SetPeriod(rpCustom);
        chooser.SetDates(EncodeDate(2020, 5, 6), EncodeDate(2020, 6, 7));
        chooser.ApplyPeriod();
        QCOMPARE(DateToISOText(chooser.DateFrom()), std::string("2020-05-06"));
        QCOMPARE(DateToISOText(chooser.DateTo()), std::string("2020-06-07"));
        QVERIFY(chooser.FromPicker()->isEnabled() && chooser.ToPicker()->isEnabled());
        QCOMPARE(chooser.PeriodBox()->count(), 8);
        QCOMPARE(chooser.PeriodBox()->itemText(7), QString("Custom..."));
    }

    void QueueRowTexts() {
        TFormatScope format(FixedFormat());
        TQueueModel model([](int32_t) { return std::string("Office"); });
        auto job = [](const std::string& AStatus, const std::string& AComp) {
            auto item = std::make_unique<TQueuedJob>();
            item->SetDocumentTitle("Report");
            item->SetUserName("frank");
            item->SetCompName(AComp);
            item->SetStatus(AStatus);
            item->SetSubmitted(PinnedToday + EncodeTime(14, 5, 0));
            return item;
        };
        std::vector<std::unique_ptr<TQueuedJob>> jobs;
        jobs.push_back(job("", "localhost"));
        jobs.push_back(job("Printing", "pc17"));
        jobs.push_back(job("Paused", ""));
        model.SetJobs(std::move(jobs));
        const std::vector<std::vector<std::string>> expected = {
            {"Waiting", "frank", "15.03.2026 14:05"},
            {"Printing", "frank@pc17", "15.03.2026 14:05"},
            {"Paused", "frank", "15.03.2026 14:05"},
        };
        for (int row = 0; row < 3; ++row) {
            const TQueuedJob& item = *model.Job(row);
            QCOMPARE(model.CellText(item, TQueueModel::colStatus), expected[size_t(row)][0]);
            QCOMPARE(model.CellText(item, TQueueModel::colOwner), expected[size_t(row)][1]);
            QCOMPARE(model.CellText(item, TQueueModel::colSubmitted), expected[size_t(row)][2]);
        }
    }

    void DatePickersFollowTheRegionalFormat() {
        const std::vector<std::pair<std::string, QString>> formats = {
            {"%d.%m.%Y", "dd.MM.yyyy"},     {"%m/%d/%Y", "MM/dd/yyyy"},
            {"%Y-%m-%d", "yyyy-MM-dd"},     {"%d %b %Y", "dd MMM yyyy"},
            {"%e/%m/%y", "d/MM/yy"},        {"%F", "yyyy-MM-dd"},
            {"%d. %B %Y", "dd. MMMM yyyy"}, {"%Y\u5e74%m\u6708%d\u65e5", "yyyy\u5e74MM\u6708dd\u65e5"},
        };
        for (const auto& [pattern, qt] : formats) QCOMPARE(QtDateFormat(pattern), qt);

        TFormatScope format(FixedFormat());
        TChoosePeriod chooser;
        chooser.SetTodayFunc([] { return PinnedToday; });
        chooser.SetPeriod(rpCustom);
        chooser.SetDates(EncodeDate(2020, 5, 6), EncodeDate(2020, 6, 7));
        chooser.ApplyPeriod();
        QCOMPARE(chooser.FromPicker()->text(), QString("06.05.2020"));
        QCOMPARE(chooser.ToPicker()->text(), QString("07.06.2020"));
        // "All time" has no first day: the picker shows none.
        chooser.SetPeriod(rpAllTime);
        chooser.ApplyPeriod();
        QCOMPARE(chooser.FromPicker()->text().trimmed(), QString());
        QCOMPARE(chooser.ToPicker()->text(), QString("15.03.2026"));
    }
};

QTEST_MAIN(ListModelsTest)
#include "ListModelsTest.moc"
