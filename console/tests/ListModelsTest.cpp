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

// A fixed date, so the "Today"/"Yesterday" texts and the period bounds do not depend on the clock;
// tests hand it to the models through their today functions.
const TDateTime PinnedToday = EncodeDate(2026, 3, 15);

// Returns the ID of every row in display order, including the totals row, which reports ID 0; this
// is why the expected lists end with 0.
std::vector<int32_t> IDs(const THistoryModel& AModel) {
    std::vector<int32_t> Ids;
    for (int I = 0; I < AModel.rowCount(); ++I) Ids.push_back(AModel.Row(I).ID());
    return Ids;
}

// Returns the group name of every usage row in display order; the totals row's group reads
// "Total".
std::vector<std::string> Groups(const TUsageModel& AModel) {
    std::vector<std::string> Names;
    for (int I = 0; I < AModel.rowCount(); ++I) Names.push_back(AModel.Rows()[I].GroupField());
    return Names;
}

// Rows are appended through a THistoryModel::TFill that lives until this function returns. Filling
// a model that already has rows replaces them and any totals row, as the area sort below shows.
void Fill(THistoryModel& AModel, const std::vector<TJob>& AJobs) {
    THistoryModel::TFill Fill(AModel);
    for (const TJob& J : AJobs) Fill.Append(MakeJob(J));
}

// Clears the active pane's size format for the life of the object.
struct TNoActivePane {
    // Keeps the provider the test installed and clears it; the destructor puts it back, so the
    // cleared state lasts only to the end of the enclosing scope.
    TNoActivePane() : Saved(ViewSizeFormatProvider) { ViewSizeFormatProvider = nullptr; }
    ~TNoActivePane() { ViewSizeFormatProvider = Saved; }
    TViewSizeFormatFunc Saved;
};

}  // namespace

class ListModelsTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with the active pane showing sizes in millimetres, and cleanup clears the
    // provider so no test's format leaks into the next.
    void init() {
        ViewSizeFormatProvider = [] { return sfSizeMm; };
    }
    void cleanup() { ViewSizeFormatProvider = nullptr; }

    void HistoryCellTexts() {
        TFormatScope Format(FixedFormat());
        THistoryModel Model;
        // With today at 18:00 (0.75 of a day), the 14:05 job reads "Today" and the 09:30 job of
        // the day before reads "Yesterday". The label follows the calendar date, not the hours
        // elapsed.
        Model.SetTodayFunc([] { return PinnedToday + 0.75; });  // late in the day: the date part counts
        // Only printer 1 has a name. An empty name shows as "Unavailable", as bob's row with
        // printer 7 expects.
        Model.SetPrinterNameFunc([](int32_t Id) { return Id == 1 ? std::string("Office") : std::string(); });
        Fill(Model, {
                        {1, "alice", "PC1", "Report.pdf", PinnedToday + EncodeTime(14, 5, 0), 3, 2, true,
                         true, 210, 297, 15000, 1},
                        {2, "bob", "PC2", "Memo", PinnedToday - 1 + EncodeTime(9, 30, 0), 1, 1, false, false,
                         216, 279, 1234, 7},
                        {3, "carol", "PC3", "Plan", EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0), 2, 1, true,
                         false, 297, 420, -500, 1},
                    });
        // Worked totals: pages 3+1+2=6, copies 2+1+1=4, total pages 3*2+1*1+2*1=9, cost
        // 15000+1234-500=15734 raw, shown as $1.57. The type cell counts colour pages 6+2=8 and
        // duplex pages 6.
        Model.InsertTotals();
        // "C" marks colour and "D" duplex, so bob's plain job has an empty type. Raw 1234 shows as
        // $0.12, and a negative cost puts the sign before the symbol.
        const std::vector<std::vector<std::string>> Expected = {
            {"alice", "PC1", "Report.pdf", "3", "2", "6", "$1.50", "CD", "Today 14:05", "210 x 297",
             "Office"},
            {"bob", "PC2", "Memo", "1", "1", "1", "$0.12", "", "Yesterday 09:30", "216 x 279", "Unavailable"},
            {"carol", "PC3", "Plan", "2", "1", "2", "-$0.05", "C", "01.03.2026 08:00", "297 x 420", "Office"},
            {"Total", "", "", "6", "4", "9", "$1.57", "C (8) D (6)", "", "", ""},
        };
        QCOMPARE(Model.rowCount(), 4);
        for (int Row = 0; Row < 4; ++Row)
            for (int Column = 0; Column < hcColumnCount; ++Column)
                QCOMPARE(Model.CellText(Row, Column), Expected[size_t(Row)][size_t(Column)]);
        // Only the totals row answers the font role; job rows return an invalid value, so the
        // view's default font applies.
        QCOMPARE(Model.data(Model.index(3, 0), Qt::FontRole).value<QFont>().bold(), true);
        QCOMPARE(Model.data(Model.index(0, 0), Qt::FontRole).isValid(), false);
        // HistoryRowCount leaves out the totals row.
        QCOMPARE(Model.HistoryRowCount(), 3);

        // The console's display settings: symbol, decimal separator, decimals.
        TFormatSettings Console = FixedFormat();
        Console.CurrencyString = "EUR ";
        Console.DecimalSeparator = ",";
        Console.ThousandSeparator = ".";
        Console.CurrencyDecimals = 3;
        TFormatScope ConsoleFormat(Console);
        // Cells are formatted when asked, so changing the convention after filling changes the
        // texts. 15000 raw with three decimals is "EUR 1,500", and the total 15734 becomes "EUR
        // 1,573".
        QCOMPARE(Model.CellText(0, hcCost), std::string("EUR 1,500"));
        QCOMPARE(Model.CellText(3, hcCost), std::string("EUR 1,573"));
    }

    void HistorySizeTextsFollowTheActivePaneFormat() {
        TFormatScope Format(FixedFormat());
        THistoryModel Model;
        Fill(Model, {{1, "u", "c", "t", PinnedToday, 1, 1, false, false, 210, 297, 0, 1}});
        // Worked numbers for 210 x 297 mm: dividing by 10 gives cm, by 25.4 gives 8.27 x 11.69 in,
        // and by 304.8 gives 0.69 x 0.97 ft. The area 62370 mm2 is 623.70 cm2, 96.67 in2 (by
        // 645.16) and 0.67 ft2 (by 92903); only millimetre values have no decimals.
        const std::map<TViewSizeFormat, std::pair<std::string, std::string>> Cases = {
            {sfSizeMm, {"Size (mm)", "210 x 297"}},   {sfSizeCm, {"Size (cm)", "21.00 x 29.70"}},
            {sfSizeFt, {"Size (ft)", "0.69 x 0.97"}}, {sfSizeIn, {"Size (in)", "8.27 x 11.69"}},
            {sfAreaMm, {"Area (mm2)", "62370"}},      {sfAreaCm, {"Area (cm2)", "623.70"}},
            {sfAreaFt, {"Area (ft2)", "0.67"}},       {sfAreaIn, {"Area (in2)", "96.67"}},
        };
        for (const auto& [sizeFormat, texts] : Cases) {
            // The provider is asked on every call, so switching it changes both the caption and
            // the cell without refilling the model.
            ViewSizeFormatProvider = [F = sizeFormat] { return F; };
            QCOMPARE(Model.ColumnCaption(hcSize), texts.first);
            QCOMPARE(Model.CellText(0, hcSize), texts.second);
        }
        // Without an active pane the pane's own setting is used, and the
        // provider stays cleared afterwards.
        TNoActivePane None;
        Model.SetOwnSizeFormat(sfAreaCm);
        QCOMPARE(Model.CellText(0, hcSize), std::string("623.70"));
        // headerData gives the same caption as ColumnCaption.
        QCOMPARE(Model.headerData(hcSize, Qt::Horizontal).toString(), QString("Area (cm2)"));
        QVERIFY(!ViewSizeFormatProvider);
    }

    void TopUpUpdatesInPlaceAndPutsNewJobsOnTop() {
        TFormatScope Format(FixedFormat());
        THistoryModel Model;
        // The page counts are 1, 2 and 3, and job 12 is still printing.
        Fill(Model, {{12, "a", "", "printing", PinnedToday, 1},
                     {11, "b", "", "x", PinnedToday, 2},
                     {10, "c", "", "y", PinnedToday, 3}});
        Model.InsertTotals();
        // The spies check that a top-up works through row insertions and per-row changes and never
        // resets the model.
        QSignalSpy Resets(&Model, &QAbstractItemModel::modelReset);
        QSignalSpy Changed(&Model, &QAbstractItemModel::dataChanged);
        QSignalSpy Inserted(&Model, &QAbstractItemModel::rowsInserted);

        // The reply of a top-up, newest first: 15, 14, 13, then the printing job 12 with its final pages.
        std::vector<std::unique_ptr<TBaseHistoryItem>> Reply;
        Reply.push_back(MakeJob({15, "n3", "", "third new", PinnedToday, 1}));
        Reply.push_back(MakeJob({14, "n2", "", "second new", PinnedToday, 1}));
        Reply.push_back(MakeJob({13, "n1", "", "first new", PinnedToday, 1}));
        Reply.push_back(MakeJob({12, "a", "", "printing", PinnedToday, 9}));
        Reply.push_back(MakeJob({11, "b", "", "x", PinnedToday, 2}));
        // Jobs 12 and 11 are already listed and get updated, while 15, 14 and 13 are new. Job 10
        // is not in the reply and stays.
        Model.TopUp(std::move(Reply));
        Model.InsertTotals();

        // The new jobs keep the service's order: the newest on top.
        QCOMPARE(IDs(Model), (std::vector<int32_t>{15, 14, 13, 12, 11, 10, 0}));
        QCOMPARE(Model.Row(3).PageCount(), 9);
        // After the second InsertTotals there is still one totals row, now at index 6, summing the
        // current pages: 1+1+1+9+2+3=17.
        QCOMPARE(Model.Row(6).PageCount(), 1 + 1 + 1 + 9 + 2 + 3);
        QCOMPARE(Resets.count(), 0);
        QCOMPARE(Inserted.count(), 1);  // one block of three rows at the top
        // The rowsInserted arguments are parent, first and last, so the new block covers rows 0 to
        // 2.
        QCOMPARE(Inserted.first().at(1).toInt(), 0);
        QCOMPARE(Inserted.first().at(2).toInt(), 2);
        // The updated jobs changed in place (rows 0 and 1 before the insertion), then the totals row.
        std::vector<int> ChangedRows;
        for (const auto& Signal : Changed) ChangedRows.push_back(Signal.at(0).value<QModelIndex>().row());
        // Rows 0 and 1 are where jobs 12 and 11 stood before the three new rows pushed them down
        // to 3 and 4; row 6 is the totals row after the insertion.
        QCOMPARE(ChangedRows, (std::vector<int>{0, 1, 6}));

        // A later top-up of one more job again goes on top.
        Model.TopUp(MakeJob({16, "n4", "", "fourth new", PinnedToday, 1}));
        QCOMPARE(IDs(Model).front(), 16);
    }

    void TopUpKeepsASortedListSorted() {
        TFormatScope Format(FixedFormat());
        THistoryModel Model;
        Fill(Model, {{3, "c", "", "", PinnedToday, 30}, {2, "b", "", "", PinnedToday, 10}});
        Model.InsertTotals();
        // The first click on a column sorts ascending.
        Model.SortByColumn(hcPages);  // ascending: 2 (10 pages), 3 (30)
        std::vector<std::unique_ptr<TBaseHistoryItem>> Reply;
        Reply.push_back(MakeJob({5, "e", "", "", PinnedToday, 40}));
        Reply.push_back(MakeJob({4, "d", "", "", PinnedToday, 20}));
        Reply.push_back(MakeJob({1, "a", "", "", PinnedToday, 5}));
        // In a sorted list, new jobs go to their sorted places rather than on top. Pages 5, 10,
        // 20, 30, 40 give IDs 1, 2, 4, 3, 5.
        Model.TopUp(std::move(Reply));
        QCOMPARE(IDs(Model), (std::vector<int32_t>{1, 2, 4, 3, 5, 0}));
        // A second click on the same column reverses the order.
        Model.SortByColumn(hcPages);  // descending
        // Job 6 with 25 pages lands between 30 (job 3) and 20 (job 4) in the descending list.
        Model.TopUp(MakeJob({6, "f", "", "", PinnedToday, 25}));
        QCOMPARE(IDs(Model), (std::vector<int32_t>{5, 3, 6, 4, 2, 1, 0}));
        // The sort state is the column plus one, negated when descending, so 0 remains free to
        // mean unsorted.
        QCOMPARE(Model.SortState(), -(hcPages + 1));
    }

    void MoreRecordsCountExcludesTheTotalsRow() {
        THistoryModel Model;
        // Even with no jobs, the totals row does not count as history.
        Model.InsertTotals();  // an empty list with totals
        QCOMPARE(Model.HistoryRowCount(), 0);
        // Five default jobs with IDs 1 to 5.
        std::vector<TJob> Jobs(5);
        for (int I = 0; I < 5; ++I) Jobs[size_t(I)].ID = I + 1;
        Fill(Model, Jobs);
        Model.InsertTotals();
        // A repeated InsertTotals adds no row, so the list stays at five jobs plus one totals row.
        Model.InsertTotals();
        QCOMPARE(Model.rowCount(), 6);
        QCOMPARE(Model.HistoryRowCount(), 5);
        // RemoveTotals drops the totals row and leaves only the jobs.
        Model.RemoveTotals();
        QCOMPARE(Model.rowCount(), 5);
    }

    void HistorySortsByEachColumnBothWays() {
        TFormatScope Format(FixedFormat());
        THistoryModel Model;
        Model.SetPrinterNameFunc([](int32_t Id) { return "P" + std::to_string(Id); });
        // Costs a few cents apart and a page size whose text sorts before
        // the smaller ones.
        Fill(Model,
             {
                 {1, "bob", "pc-b", "beta", EncodeDate(2026, 3, 2), 5, 1, true, false, 210, 297, 1500, 2},
                 {2, "Alice", "PC-C", "Alpha", EncodeDate(2026, 3, 1), 2, 3, false, true, 148, 210, 7000, 1},
                 {3, "carol", "pc-a", "gamma", EncodeDate(2026, 3, 3), 9, 2, true, true, 1189, 1682, 3200, 3},
             });
        Model.InsertTotals();
        struct Case {
            int Column;
            std::vector<int32_t> Ascending;  // job rows; descending is the reverse
        };
        const std::vector<Case> Cases = {
            {hcUserName, {2, 1, 3}}, {hcComputer, {3, 1, 2}}, {hcDocument, {2, 1, 3}}, {hcPages, {2, 1, 3}},
            {hcCopies, {1, 3, 2}},   {hcTotal, {1, 2, 3}},    {hcCost, {1, 3, 2}},     {hcType, {1, 3, 2}},
            {hcDate, {2, 1, 3}},     {hcSize, {2, 1, 3}},     {hcPrinter, {2, 1, 3}},
        };
        // Every column has a case.
        QCOMPARE(int(Cases.size()), int(hcColumnCount));
        for (const Case& C : Cases) {
            std::vector<int32_t> Ascending = C.Ascending;
            std::vector<int32_t> Descending(C.Ascending.rbegin(), C.Ascending.rend());
            Ascending.push_back(0);  // the totals row stays last either way
            Descending.push_back(0);
            // Each switch to another column starts ascending, even when the previous column ended
            // descending.
            QCOMPARE(Model.SortByColumn(C.Column), C.Column + 1);
            QCOMPARE(IDs(Model), Ascending);
            QCOMPARE(Model.SortByColumn(C.Column), -(C.Column + 1));
            QCOMPARE(IDs(Model), Descending);
        }
        // The area formats order sizes by area.
        ViewSizeFormatProvider = [] { return sfAreaMm; };
        // This Fill replaces the earlier jobs and the totals row, which is why no 0 follows.
        Fill(Model, {{1, "", "", "", 0, 1, 1, false, false, 100, 400},
                     {2, "", "", "", 0, 1, 1, false, false, 150, 200},
                     {3, "", "", "", 0, 1, 1, false, false, 120, 300}});
        QCOMPARE(Model.SortByColumn(hcSize), hcSize + 1);
        QCOMPARE(IDs(Model), (std::vector<int32_t>{2, 3, 1}));
        // An empty list ignores the click and keeps its state.
        THistoryModel Empty;
        // A list with no rows returns its unchanged state, 0.
        QCOMPARE(Empty.SortByColumn(hcDate), 0);
    }

    void SortingKeepsTheSelectionOnTheSameRows() {
        THistoryModel Model;
        Fill(Model, {{1, "b"}, {2, "c"}, {3, "a"}});
        QItemSelectionModel Selection(&Model);
        // Row 0 holds job 1, user "b".
        Selection.select(Model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Model.SortByColumn(hcUserName);
        const QModelIndexList Rows = Selection.selectedRows();
        QCOMPARE(Rows.size(), 1);
        // After sorting to "a", "b", "c", job 1 sits at row 1 and the selection is found there.
        // The sort moves persistent indexes along with their rows.
        QCOMPARE(Model.Row(Rows.first().row()).ID(), 1);
    }

    void TotalsRowStaysLast() {
        THistoryModel Model;
        Fill(Model, {{1, "zed", "", "", 0, 1}, {2, "Andy", "", "", 0, 1}});
        Model.InsertTotals();
        Model.SortByColumn(hcUserName);
        QCOMPARE(IDs(Model), (std::vector<int32_t>{2, 1, 0}));  // Andy, zed, Total
        Model.SortByColumn(hcUserName);
        QCOMPARE(IDs(Model), (std::vector<int32_t>{1, 2, 0}));
        // On a sorted list this leaves a single totals row at the end and the job order unchanged.
        Model.InsertTotals();
        QCOMPARE(IDs(Model), (std::vector<int32_t>{1, 2, 0}));
        QCOMPARE(Model.rowCount(), 3);
    }

    void TextsThatNeedCareSortAndAreFound() {
        // A 4000-character title with the text to find at its very end.
        const std::string LongTitle = std::string(4000, 'y') + "Needle";
        THistoryModel Model;
        Fill(Model, {{1, "u", "c", "\U0001F600 smile"},
                     {2, "u", "c", "\u05e9\u05dc\u05d5\u05dd"},
                     {3, "u", "c", "say \"hi\"; a<b & c"},
                     {4, "u", "c", LongTitle},
                     {5, "u", "c", "\u00c9COLE \x01 tab\there"}});
        struct Case {
            std::string Text;
            int After;
            int Row;
        };
        // After is the row the search starts past, with -1 meaning from the top, and a result of
        // -1 means not found. "smile" after row 0 fails because the search does not wrap. Matching
        // ignores case outside ASCII too (é finds É), treats quotes, < and & as plain text, finds
        // a control character, and finds nothing for an empty text.
        const std::vector<Case> Cases = {
            {"\U0001F600", -1, 0}, {"\u05dc\u05d5", -1, 1}, {"\"HI\"; A<B", -1, 2}, {"needle", -1, 3},
            {"\u00e9cole", -1, 4}, {"\x01", -1, 4},         {"smile", 0, -1},       {"", -1, -1},
            {"not there", -1, -1},
        };
        for (const Case& C : Cases) QCOMPARE(FindTitleRow(Model, C.After, C.Text), C.Row);
        // The searched text is quoted as it is, with its own quote left unescaped.
        QCOMPARE(NotFoundText("a\"b"), std::string("Text \"a\"b\" is not found"));
        // By document, case-insensitively: "say", then "yyy…", then É before
        // the Hebrew and the emoji (code point order of the folded texts).
        Model.SortByColumn(hcDocument);
        QCOMPARE(IDs(Model), (std::vector<int32_t>{3, 4, 5, 2, 1}));
        // Sorting moves the long title whole, without cutting it.
        QCOMPARE(Model.CellText(1, hcDocument), LongTitle);
    }

    void UsageTextsSortingAndCombinedHighlight() {
        TFormatScope Format(FixedFormat());
        // The combined kind captions its group column "Printer Name".
        TUsageModel Model(ukCombined);
        {
            TUsageModel::TFill Fill(Model);
            Fill.Append(MakeUsage("office", 3, 1, 2, 40, 25000));
            Fill.Append(MakeUsage("Lab", 5, 0, 0, 10, 9000));
            Fill.Append(MakeUsage("Annex", 1, 2, 1, 90, 20500));
        }
        // Worked totals: jobs 3+5+1=9, colour 1+0+2=3, duplex 2+0+1=3, pages 40+10+90=140, and
        // cost 25000+9000+20500=54500 raw, shown as $5.45.
        Model.InsertTotals();
        QCOMPARE(Model.ColumnCaption(ucGroup), std::string("Printer Name"));
        const std::vector<std::string> Totals = {"Total", "9", "3", "3", "140", "$5.45"};
        for (int C = 0; C < ucColumnCount; ++C) QCOMPARE(Model.CellText(3, C), Totals[size_t(C)]);

        struct Case {
            int Column;
            std::vector<std::string> Ascending;
        };
        // Cost sorts by raw value: Lab 9000, Annex 20500, office 25000. Group names compare
        // case-insensitively.
        const std::vector<Case> Cases = {
            {ucGroup, {"Annex", "Lab", "office", "Total"}}, {ucJobs, {"Annex", "office", "Lab", "Total"}},
            {ucColor, {"Lab", "office", "Annex", "Total"}}, {ucDuplex, {"Lab", "Annex", "office", "Total"}},
            {ucPages, {"Lab", "office", "Annex", "Total"}}, {ucCost, {"Lab", "Annex", "office", "Total"}},
        };
        for (const Case& C : Cases) {
            // The first click on each new column sorts ascending, and the second reverses it.
            Model.SortByColumn(C.Column);
            QCOMPARE(Groups(Model), C.Ascending);
            Model.SortByColumn(C.Column);
            // Reversed, the totals row still last (2.50 and 2.05 apart by less than a unit).
            std::vector<std::string> Descending(C.Ascending.rbegin() + 1, C.Ascending.rend());
            Descending.push_back("Total");
            QCOMPARE(Groups(Model), Descending);
        }

        // In the combined list, only the row whose group equals the highlight name gets a
        // background in column 2. This is checked in whatever order the last sort left.
        Model.SetHighlightName("Lab");
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            QCOMPARE(Model.data(Model.index(Row, 2), Qt::BackgroundRole).isValid(),
                     Groups(Model)[size_t(Row)] == "Lab");
        // A users list given the same name shows no highlight on the matching row.
        TUsageModel Users(ukUsers);
        Users.SetHighlightName("Lab");
        {
            TUsageModel::TFill Fill(Users);
            Fill.Append(MakeUsage("Lab", 1, 0, 0, 1, 0));
        }
        QVERIFY(!Users.IsHighlighted(0));
        QCOMPARE(Users.ColumnCaption(ucGroup), std::string("User Name"));
        // The computers kind captions its group column "Computer Name".
        QCOMPARE(TUsageModel(ukComputers).ColumnCaption(ucGroup), std::string("Computer Name"));
    }

    void PeriodsAgainstAPinnedToday() {
        struct Case {
            TDateTime Today;
            TReportPeriod Period;
            TDateTime From, To;
        };
        const TDateTime D15Mar = EncodeDate(2026, 3, 15), D1Jan = EncodeDate(2026, 1, 1),
                        D1Mar24 = EncodeDate(2024, 3, 1), D31Dec = EncodeDate(2026, 12, 31);
        // "Last 7 days" starts seven days before today and includes both ends, so 8 to 15 March is
        // eight dates. "Last month" ends on that month's last day: 28 February in 2026, 29
        // February in 2024, and 30 November before 31 December. "All time" starts at 0.
        const std::vector<Case> Cases = {
            {D15Mar, rpAllTime, 0, D15Mar},
            {D15Mar, rpToday, D15Mar, D15Mar},
            {D15Mar, rpYesterday, D15Mar - 1, D15Mar - 1},
            {D15Mar, rpLast7Days, EncodeDate(2026, 3, 8), D15Mar},
            {D15Mar, rpThisMonth, EncodeDate(2026, 3, 1), D15Mar},
            {D15Mar, rpLastMonth, EncodeDate(2026, 2, 1), EncodeDate(2026, 2, 28)},
            {D15Mar, rpThisYear, EncodeDate(2026, 1, 1), D15Mar},
            // Month and year boundaries.
            {D1Jan, rpYesterday, EncodeDate(2025, 12, 31), EncodeDate(2025, 12, 31)},
            {D1Jan, rpLast7Days, EncodeDate(2025, 12, 25), D1Jan},
            {D1Jan, rpThisMonth, D1Jan, D1Jan},
            {D1Jan, rpLastMonth, EncodeDate(2025, 12, 1), EncodeDate(2025, 12, 31)},
            {D1Jan, rpThisYear, D1Jan, D1Jan},
            {D1Mar24, rpLastMonth, EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)},
            {D1Mar24, rpYesterday, EncodeDate(2024, 2, 29), EncodeDate(2024, 2, 29)},
            {D31Dec, rpLastMonth, EncodeDate(2026, 11, 1), EncodeDate(2026, 11, 30)},
        };
        TChoosePeriod Chooser;
        for (const Case& C : Cases) {
            // Today is passed with a time of day (0.6), so the checks show the bounds come out as
            // whole dates.
            const auto Dates = PeriodDates(C.Period, C.Today + 0.6);
            QCOMPARE(DateToISOText(Dates.first), DateToISOText(C.From));
            QCOMPARE(DateToISOText(Dates.second), DateToISOText(C.To));
            // The chooser shows the same dates and locks the pickers.
            Chooser.SetTodayFunc([T = C.Today] { return T; });
            Chooser.SetPeriod(C.Period);
            Chooser.ApplyPeriod();
            QCOMPARE(DateToISOText(Chooser.DateFrom()), DateToISOText(C.From));
            QCOMPARE(DateToISOText(Chooser.DateTo()), DateToISOText(C.To));
            // A fixed period disables the from picker.
            QVERIFY(!Chooser.FromPicker()->isEnabled());
        }
        // Custom keeps what the user picked and unlocks the pickers.
        Chooser.SetPeriod(rpCustom);
        Chooser.SetDates(EncodeDate(2020, 5, 6), EncodeDate(2020, 6, 7));
        // With Custom, ApplyPeriod keeps the dates set just before.
        Chooser.ApplyPeriod();
        QCOMPARE(DateToISOText(Chooser.DateFrom()), std::string("2020-05-06"));
        QCOMPARE(DateToISOText(Chooser.DateTo()), std::string("2020-06-07"));
        QVERIFY(Chooser.FromPicker()->isEnabled() && Chooser.ToPicker()->isEnabled());
        // The box offers eight periods, with Custom last at index 7.
        QCOMPARE(Chooser.PeriodBox()->count(), 8);
        QCOMPARE(Chooser.PeriodBox()->itemText(7), QString("Custom..."));
    }

    void QueueRowTexts() {
        TFormatScope Format(FixedFormat());
        // Every printer ID maps to the same name here.
        TQueueModel Model([](int32_t) { return std::string("Office"); });
        auto Job = [](const std::string& AStatus, const std::string& AComp) {
            auto Item = std::make_unique<TQueuedJob>();
            Item->SetDocumentTitle("Report");
            Item->SetUserName("frank");
            Item->SetCompName(AComp);
            Item->SetStatus(AStatus);
            Item->SetSubmitted(PinnedToday + EncodeTime(14, 5, 0));
            return Item;
        };
        std::vector<std::unique_ptr<TQueuedJob>> Jobs;
        Jobs.push_back(Job("", "localhost"));
        Jobs.push_back(Job("Printing", "pc17"));
        Jobs.push_back(Job("Paused", ""));
        Model.SetJobs(std::move(Jobs));
        // An empty status reads "Waiting". The owner is user@computer, with an empty or
        // "localhost" computer left out. The submitted time shows the full date even for today,
        // unlike the history's "Today".
        const std::vector<std::vector<std::string>> Expected = {
            {"Waiting", "frank", "15.03.2026 14:05"},
            {"Printing", "frank@pc17", "15.03.2026 14:05"},
            {"Paused", "frank", "15.03.2026 14:05"},
        };
        for (int Row = 0; Row < 3; ++Row) {
            const TQueuedJob& Item = *Model.Job(Row);
            // CellText takes the job itself plus a column, not a row number.
            QCOMPARE(Model.CellText(Item, TQueueModel::colStatus), Expected[size_t(Row)][0]);
            QCOMPARE(Model.CellText(Item, TQueueModel::colOwner), Expected[size_t(Row)][1]);
            QCOMPARE(Model.CellText(Item, TQueueModel::colSubmitted), Expected[size_t(Row)][2]);
        }
    }

    void DatePickersFollowTheRegionalFormat() {
        // Strftime-style codes map to Qt ones: %d to dd, %m to MM, %Y to yyyy, %y to yy, %e to d,
        // and %b and %B to MMM and MMMM. %F expands to yyyy-MM-dd, and other characters, including
        // the CJK ones, pass through unchanged.
        const std::vector<std::pair<std::string, QString>> Formats = {
            {"%d.%m.%Y", "dd.MM.yyyy"},     {"%m/%d/%Y", "MM/dd/yyyy"},
            {"%Y-%m-%d", "yyyy-MM-dd"},     {"%d %b %Y", "dd MMM yyyy"},
            {"%e/%m/%y", "d/MM/yy"},        {"%F", "yyyy-MM-dd"},
            {"%d. %B %Y", "dd. MMMM yyyy"}, {"%Y\u5e74%m\u6708%d\u65e5", "yyyy\u5e74MM\u6708dd\u65e5"},
        };
        for (const auto& [pattern, qt] : Formats) QCOMPARE(QtDateFormat(pattern), qt);

        TFormatScope Format(FixedFormat());
        TChoosePeriod Chooser;
        Chooser.SetTodayFunc([] { return PinnedToday; });
        Chooser.SetPeriod(rpCustom);
        Chooser.SetDates(EncodeDate(2020, 5, 6), EncodeDate(2020, 6, 7));
        Chooser.ApplyPeriod();
        // The fixed convention's day.month.year order reaches the pickers: 6 May 2020 shows as
        // "06.05.2020".
        QCOMPARE(Chooser.FromPicker()->text(), QString("06.05.2020"));
        QCOMPARE(Chooser.ToPicker()->text(), QString("07.06.2020"));
        // "All time" has no first day: the picker shows none.
        Chooser.SetPeriod(rpAllTime);
        Chooser.ApplyPeriod();
        QCOMPARE(Chooser.FromPicker()->text().trimmed(), QString());
        // The to picker still shows the pinned today, 15 March 2026.
        QCOMPARE(Chooser.ToPicker()->text(), QString("15.03.2026"));
    }
};

QTEST_MAIN(ListModelsTest)
#include "ListModelsTest.moc"
