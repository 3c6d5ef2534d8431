// The Dashboard tab against the real QuorvelCore on a seeded database: the
// session's usage-series call, every chart's model against the same sums
// worked out from the seeded jobs, the date filter and printer choice it
// follows, the values on hover, names that would break a legend, saving
// a chart as PNG and SVG, and the whole site's charts (a private PostgreSQL
// started by scripts/pg-sandbox as the central store).
#include <QAbstractBarSeries>
#include <QAction>
#include <QAreaSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineSeries>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolTip>
#include <QXmlStreamReader>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ChartNames.h"
#include "ChoosePeriod.h"
#include "ConsoleSettings.h"
#include "ConsoleTestSupport.h"
#include "Dashboard.h"
#include "DashboardChart.h"
#include "DateFilterPanel.h"
#include "FiguresPanel.h"
#include "ServiceDatabase.h"

using namespace guitest;

namespace {

// A job of the fixture: inserted into the JOB table and summed here.
struct TSeedJob {
    std::string User;
    std::string Computer;
    int PrinterID;
    TDateTime Date;
    uint32_t Pages;
    uint32_t Copies;
    bool Colour;
    bool Duplex;
    uint32_t Total() const { return Pages * Copies; }
    // Copies are 1 for every duplex job of the fixture: half the sides, rounded up.
    uint32_t Sheets() const { return Duplex ? (Total() + 1) / 2 : Total(); }
};

TDateTime At(int Year, int Month, int Day, int Hour, int Minute) {
    return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Minute, 0);
}

const std::string ControlName = "eve\tline\nbreak\x7f";
const std::string LongName = std::string(60, 'a') + "Z";

// Office: 0.10 a page, 0.40 more in colour; Lab: 0.50 a page.
constexpr double OfficeBase = 0.10, OfficeColour = 0.40, LabBase = 0.50;

const std::vector<TSeedJob> Jobs = {
    {"ann", "PC-ANN", 1, At(2025, 3, 3, 9, 15), 3, 2, true, false},
    {"ann", "PC-ANN", 1, At(2025, 3, 4, 9, 40), 5, 1, false, true},
    {"bob", "PC-BOB", 1, At(2025, 3, 4, 14, 5), 2, 1, false, false},
    {"bob", "PC-BOB", 2, At(2025, 3, 6, 14, 30), 7, 1, true, true},
    {"cid", "PC-ANN", 2, At(2025, 3, 9, 23, 10), 1, 4, false, false},
    {ControlName, "PC-X", 1, At(2025, 3, 12, 8, 0), 4, 1, false, false},
    {LongName, "PC-LONG", 2, At(2025, 3, 12, 17, 59), 6, 1, true, true},
    // Today's, for the quota of this year.
    {"ann", "PC-ANN", 1, Today() + EncodeTime(0, 5, 0), 20, 1, false, false},
    // Outside the ten days of March.
    {"ann", "PC-ANN", 1, At(2025, 2, 28, 10, 0), 50, 1, false, false},
    {"dan", "PC-DAN", 2, At(2023, 6, 15, 11, 0), 9, 1, false, false},
};
const TDateTime MarchFrom = EncodeDate(2025, 3, 3), MarchTo = EncodeDate(2025, 3, 12);

double CostOf(const TSeedJob& Job) {
    return Job.Total() * (Job.PrinterID == 1 ? OfficeBase + (Job.Colour ? OfficeColour : 0) : LabBase);
}

std::vector<TSeedJob> JobsIn(TDateTime From, TDateTime To, int PrinterID = AllPrinters) {
    std::vector<TSeedJob> In;
    for (const TSeedJob& Job : Jobs)
        if (Job.Date >= From && Job.Date < To + 1 && (PrinterID == AllPrinters || Job.PrinterID == PrinterID))
            In.push_back(Job);
    return In;
}

std::string Quoted(const std::string& Text) {
    std::string Out = "'";
    for (char C : Text) Out += C == '\'' ? std::string("''") : std::string(1, C);
    return Out + "'";
}

std::string SeedSql() {
    std::string Sql =
        "INSERT INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST, LARGE_COST, DUPLEX_COST) VALUES "
        "(1, 'Office', 0.10, 0.40, 0, 0), (2, 'Lab', 0.50, 0, 0, 0);";
    int JobID = 100;
    for (const TSeedJob& Job : Jobs)
        Sql +=
            "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, "
            "PAGE_COPIES, "
            "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES (" +
            Quoted(Job.User) + ", " + Quoted(Job.Computer) + ", 'Document', '" + DateTimeToISOText(Job.Date) +
            "', " + std::to_string(Job.Pages) + ", " + std::to_string(Job.Copies) + ", " +
            std::to_string(Job.Colour) + ", " + std::to_string(Job.Duplex) + ", " + std::to_string(++JobID) +
            ", 210, 297, " + std::to_string(Job.PrinterID) + ");";
    return Sql + "UPDATE JOB SET PAGE_COUNT = PAGE_COUNT;";
}

std::vector<double> Values(const TChartModel& Model, size_t Set = 0) { return Model.Data().Sets[Set].Values; }

// A name without its control characters and their replacements: the
// intercom may carry a line break as CR LF, the chart shows each as U+FFFD.
std::string Printable(const std::string& Name) {
    QString Kept;
    for (QChar C : QString::fromStdString(Name))
        if (C.category() != QChar::Other_Control && C != QChar(0xFFFD)) Kept += C;
    return Kept.toStdString();
}

}  // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    QTemporaryDir FFiles;
    TServiceProcess FService;

    std::unique_ptr<TPaneForm> OpenDashboard(const std::string& Printer) {
        TConnParams Params;
        Params.HostName = FService.HostText();
        Params.PrinterName = Printer;
        TPaneSetup Setup = HistoryPaneSetup();
        AddDashboard(Setup);
        auto Pane = std::make_unique<TPaneForm>(Params, TMainCommands{}, Setup);
        Pane->resize(1100, 900);
        Pane->show();
        if (!Pane->Open()) return nullptr;
        Pane->StopTimer();
        Pane->Tabs()->setCurrentWidget(TDashboard::Of(*Pane)->Page());
        return Pane;
    }

    // The pane's filter on the days given (both 0: off, all time).
    static void Filter(TPaneForm& Pane, TDateTime From, TDateTime To) {
        THistoryViews& Views = THistoryViews::Of(Pane);
        TDateFilterPanel* Panel = Views.FilterPanel();
        if (From == 0 && To == 0) {
            if (Views.FilterEnabled()) Panel->ActionClose()->trigger();
            return;
        }
        if (!Pane.CommandAction(pcFilter)->isChecked()) Pane.CommandAction(pcFilter)->trigger();
        TChoosePeriod* Chooser = Panel->Chooser();
        Chooser->PeriodBox()->setCurrentIndex(rpCustom);
        emit Chooser->PeriodBox()->activated(rpCustom);
        Chooser->SetDates(From, To);
        Panel->ActionApply()->trigger();
    }

    static void Select(TPaneForm& Pane, const std::string& Printer) {
        const int Index = Pane.PrinterCombo()->findText(QString::fromStdString(Printer));
        QVERIFY(Index >= 0);
        Pane.PrinterCombo()->setCurrentIndex(Index);
        Pane.RefreshView();
    }

private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettingsDir.path());
        QVERIFY(FService.Start());
        FService.Stop();
        ExecSQL(FService.DataFolder() + "/Quorvel.db", SeedSql());
        QVERIFY(FService.Start());
    }
    void cleanupTestCase() { FService.Stop(); }
    void init() { QFile::remove(OpenConsoleSettings()->fileName()); }
    void cleanup() { TDashboardChart::SetSaveDialogHook(nullptr); }

    // The session's call: every day of the range, zeros included, with the
    // fixture's sums; a refusal comes back unanswered with its text shown once.
    void SessionCallGivesEveryPeriod() {
        TMessageRecorder Boxes;
        TServerSession::TOptions Options;
        Options.DefaultPort = FService.Port();
        TServerSession Session(Options);
        Session.Connect("127.0.0.1", nullptr);
        TUsageSeriesRequest Request;
        Request.DateFrom = MarchFrom;
        Request.DateTo = MarchTo;
        TUsageSeries Series;
        Session.UsageSeries(Request, [&](TUsageSeries Reply) { Series = std::move(Reply); });
        QVERIFY2(Series.Answered, Boxes.Joined().c_str());
        QCOMPARE(Series.Points.size(), size_t(10));
        for (size_t D = 0; D < 10; ++D) {
            const TUsagePointRecord& Point = Series.Points[D];
            QCOMPARE(Point.Start, MarchFrom + double(D));
            uint32_t Pages = 0, Colour = 0, Sheets = 0, Jobs = 0;
            for (const TSeedJob& Job : JobsIn(Point.Start, Point.Start)) {
                Pages += Job.Total();
                Colour += Job.Colour ? Job.Total() : 0;
                Sheets += Job.Sheets();
                ++Jobs;
            }
            QCOMPARE(Point.Jobs, Jobs);
            QCOMPARE(Point.Pages, Pages);
            QCOMPARE(Point.ColorPages, Colour);
            QCOMPARE(Point.MonoPages, Pages - Colour);
            QCOMPARE(Point.Sheets, Sheets);
        }
        QVERIFY(Boxes.Messages.empty());

        Request.DateTo = MarchFrom - 1;  // backwards
        Session.UsageSeries(Request, [&](TUsageSeries Reply) { Series = std::move(Reply); });
        QVERIFY(!Series.Answered);
        QVERIFY(Series.Points.empty());
        QCOMPARE(Boxes.Messages.size(), size_t(1));
    }

    // Each chart's model after the tab loads the ten days of March for all printers.
    void ModelsMatchTheSeededJobs() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboard& Board = *TDashboard::Of(*Pane);
        QCOMPARE(Board.Range(), (TDashboardRange{MarchFrom, MarchTo, spDay, false}));
        const std::vector<TSeedJob> March = JobsIn(MarchFrom, MarchTo);

        const TChartModel& Time = Board.Model(dcPagesOverTime);
        QCOMPARE(Time.Data().Labels.size(), size_t(10));
        QCOMPARE(Time.Data().Labels[0], FormatDisplayDate(MarchFrom));
        std::vector<double> Mono(10), Colour(10);
        for (const TSeedJob& Job : March)
            (Job.Colour ? Colour : Mono)[size_t(std::floor(Job.Date) - MarchFrom)] += Job.Total();
        QCOMPARE(Values(Time, 0), Mono);
        QCOMPARE(Values(Time, 1), Colour);

        // Users ranked by pages over the range, with their jobs in the tooltip.
        std::map<std::string, std::pair<double, int>> ByUser;
        for (const TSeedJob& Job : March) {
            ByUser[Job.User].first += Job.Total();
            ++ByUser[Job.User].second;
        }
        const TChartModel& Users = Board.Model(dcTopUsers);
        QCOMPARE(Users.Data().FullNames.size(), ByUser.size());
        for (size_t I = 0; I < Users.Data().FullNames.size(); ++I) {
            const std::string Name = Users.Data().FullNames[I];
            std::string Seeded;
            for (const auto& [user, sums] : ByUser)
                if (Printable(user) == Printable(Name)) Seeded = user;
            QVERIFY2(!Seeded.empty(), Name.c_str());
            QCOMPARE(Values(Users)[I], ByUser[Seeded].first);
            if (I > 0) QVERIFY(Values(Users)[I - 1] >= Values(Users)[I]);
            QVERIFY(Users.Tooltip(0, I).find("Jobs: " + std::to_string(ByUser[Seeded].second)) !=
                    std::string::npos);
        }

        // Cost per printer, the most expensive first.
        double OfficeCost = 0, LabCost = 0;
        for (const TSeedJob& Job : March) (Job.PrinterID == 1 ? OfficeCost : LabCost) += CostOf(Job);
        const TChartModel& Cost = Board.Model(dcPrinterCost);
        QCOMPARE(Cost.Data().FullNames, (std::vector<std::string>{"Lab", "Office"}));
        QVERIFY(std::abs(Values(Cost)[0] - LabCost) < 1e-9);
        QVERIFY(std::abs(Values(Cost)[1] - OfficeCost) < 1e-9);

        // Jobs by hour and by weekday (Monday first).
        std::vector<double> Hours(24), Weekdays(7);
        for (const TSeedJob& Job : March) {
            Hours[size_t(DecodeDateTime(Job.Date).Hour)] += 1;
            Weekdays[size_t(DayOfTheWeek(Job.Date) - 1)] += 1;
        }
        QCOMPARE(Values(Board.Model(dcHourOfDay)), Hours);
        QCOMPARE(Values(Board.Model(dcDayOfWeek)), Weekdays);
        QCOMPARE(Board.Model(dcDayOfWeek).Data().Labels.front(), std::string("Mon"));

        // Paper and environment with the service's factors.
        uint32_t Sheets = 0, Saved = 0;
        for (const TSeedJob& Job : March) {
            Sheets += Job.Sheets();
            Saved += Job.Total() - Job.Sheets();
        }
        QCOMPARE(Board.Paper().Totals().Sheets, Sheets);
        QCOMPARE(Board.Paper().Totals().SavedSheets, Saved);
        const TServiceConfig& Config = Pane->Config();
        QVERIFY(std::abs(Board.Paper().Trees(Sheets) - double(Sheets) / Config.SheetsPerTree) < 1e-12);
        QVERIFY(std::abs(Board.Paper().Co2Grams(Sheets) - Sheets * Config.Co2PerSheet / 10.0) < 1e-9);
        const auto Figures = Board.Figures()->Shown();
        QCOMPARE(Figures.size(), size_t(6));
        QCOMPARE(Figures[1],
                 (std::pair<std::string, std::string>{"Sheets of paper", std::to_string(Sheets)}));
        QVERIFY(Board.Heading().find(FormatDisplayDate(MarchTo)) != std::string::npos);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // The period follows the length of the filter; all time goes by month
    // from the first month with a job; a printer narrows every chart.
    void RangeAndPrinterChoice_data() {
        QTest::addColumn<double>("From");
        QTest::addColumn<double>("To");
        QTest::addColumn<QString>("Printer");
        QTest::addColumn<int>("Period");
        QTest::newRow("ten days by day") << MarchFrom << MarchTo << QString("All printers") << int(spDay);
        QTest::newRow("one year by day")
            << EncodeDate(2024, 3, 13) << MarchTo << QString("Office") << int(spDay);
        QTest::newRow("fourteen months by week")
            << EncodeDate(2024, 3, 1) << EncodeDate(2025, 4, 30) << QString("Lab") << int(spWeek);
        QTest::newRow("all time by month") << 0.0 << 0.0 << QString("All printers") << int(spMonth);
    }
    void RangeAndPrinterChoice() {
        QFETCH(double, From);
        QFETCH(double, To);
        QFETCH(QString, Printer);
        QFETCH(int, Period);
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, From, To);
        Select(*Pane, Printer.toStdString());
        TDashboard& Board = *TDashboard::Of(*Pane);
        QCOMPARE(Board.Range().Period, Period);
        const int32_t PrinterID = Printer == "Office" ? 1 : (Printer == "Lab" ? 2 : AllPrinters);
        const TDashboardRange& Range = Board.Range();
        const std::vector<TSeedJob> In = JobsIn(Range.From, Range.To, PrinterID);
        double Pages = 0;
        for (const TSeedJob& Job : In) Pages += Job.Total();
        const TChartModel& Time = Board.Model(dcPagesOverTime);
        double Shown = 0;
        for (const TChartSet& Set : Time.Data().Sets)
            for (double V : Set.Values) Shown += V;
        QCOMPARE(Shown, Pages);
        if (Period == spMonth) {
            // From June 2023, the oldest job's month, to this month.
            const TDateTimeFields Now = DecodeDateTime(Range.To);
            QCOMPARE(Time.Data().Labels.front(), std::string("Jun 2023"));
            QCOMPARE(Time.Data().Labels.size(), size_t((Now.Year - 2023) * 12 + Now.Month - 6 + 1));
        } else if (Period == spDay) {
            QCOMPARE(Time.Data().Labels.size(), size_t(Range.To - Range.From + 1));
        }
        // Only the chosen printer's cost and users.
        std::set<std::string> Printers, Users;
        for (const TSeedJob& Job : In) {
            Printers.insert(Job.PrinterID == 1 ? "Office" : "Lab");
            Users.insert(Printable(Job.User));
        }
        const auto& CostNames = Board.Model(dcPrinterCost).Data().FullNames;
        QCOMPARE(std::set<std::string>(CostNames.begin(), CostNames.end()), Printers);
        std::set<std::string> UserNames;
        for (const std::string& Name : Board.Model(dcTopUsers).Data().FullNames)
            UserNames.insert(Printable(Name));
        QCOMPARE(UserNames, Users);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // The days and period drawn for what the filter says.
    void RangeFollowsTheFilter_data() {
        QTest::addColumn<double>("From");
        QTest::addColumn<double>("To");
        QTest::addColumn<double>("WantFrom");
        QTest::addColumn<double>("WantTo");
        QTest::addColumn<int>("Period");
        QTest::addColumn<bool>("AllTime");
        const TDateTime Today = EncodeDate(2026, 12, 14);
        QTest::newRow("one day") << Today << Today << Today << Today << int(spDay) << false;
        QTest::newRow("366 days by day")
            << Today - 365 << Today << Today - 365 << Today << int(spDay) << false;
        QTest::newRow("367 days by week")
            << Today - 366 << Today << Today - 366 << Today << int(spWeek) << false;
        QTest::newRow("three years by week")
            << Today - 1097 << Today << Today - 1097 << Today << int(spWeek) << false;
        QTest::newRow("longer by month")
            << Today - 1098 << Today << Today - 1098 << Today << int(spMonth) << false;
        QTest::newRow("backwards, times of day")
            << Today + 0.75 << Today - 2.25 << Today - 3 << Today << int(spDay) << false;
        QTest::newRow("all time") << 0.0 << 0.0 << EncodeDate(2007, 1, 1) << Today << int(spMonth) << true;
        QTest::newRow("no lower end")
            << 0.0 << Today - 400 << EncodeDate(2006, 1, 1) << Today - 400 << int(spMonth) << true;
    }
    void RangeFollowsTheFilter() {
        QFETCH(double, From);
        QFETCH(double, To);
        QFETCH(double, WantFrom);
        QFETCH(double, WantTo);
        QFETCH(int, Period);
        QFETCH(bool, AllTime);
        const TDashboardRange Range = DashboardRange(From, To, EncodeDate(2026, 12, 14) + 0.4);
        QCOMPARE(Range, (TDashboardRange{WantFrom, WantTo, Period, AllTime}));
    }

    // Names from the print server never break a label: control characters
    // are replaced, long names elided, and the tooltip has the whole name.
    void NamesInLabels_data() {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Label");
        QTest::addColumn<QString>("Full");
        const QString Controls = QString::fromUtf8("eve\uFFFDline\uFFFDbreak\uFFFD");
        const QString Separators = QString::fromUtf8("a\uFFFDb\uFFFDc");
        QTest::newRow("plain") << QString("ann") << QString("ann") << QString("ann");
        QTest::newRow("empty") << QString() << QString("(no name)") << QString("(no name)");
        QTest::newRow("controls") << QString::fromStdString(ControlName) << Controls << Controls;
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b\u0085c") << Separators << Separators;
        QTest::newRow("long") << QString::fromStdString(LongName) << QString(23, 'a') + QChar(0x2026)
                              << QString::fromStdString(LongName);
        QTest::newRow("24 wide characters")
            << QString(24, QChar(0x4E2D)) << QString(24, QChar(0x4E2D)) << QString(24, QChar(0x4E2D));
        QTest::newRow("25 wide characters")
            << QString(25, QChar(0x4E2D)) << QString(23, QChar(0x4E2D)) + QChar(0x2026)
            << QString(25, QChar(0x4E2D));
    }
    void NamesInLabels() {
        QFETCH(QString, Name);
        QFETCH(QString, Label);
        QFETCH(QString, Full);
        QCOMPARE(QString::fromStdString(ChartLabel(Name.toStdString())), Label);
        QCOMPARE(QString::fromStdString(ChartFullName(Name.toStdString())), Full);
    }
    void BrokenUtf8IsRepaired() {
        QCOMPARE(QString::fromStdString(ChartLabel("ab\xff\xfe"
                                                   "c")),
                 QString::fromUtf8("ab\uFFFD\uFFFDc"));
    }

    // The seeded names as the top users' chart shows them, and on hover.
    void ChartShowsBadNamesSafely() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboardChart* Chart = TDashboard::Of(*Pane)->Chart(dcTopUsers);
        const TChartData& Data = Chart->Model().Data();
        const auto Long = std::find(Data.FullNames.begin(), Data.FullNames.end(), LongName);
        QVERIFY(Long != Data.FullNames.end());
        const size_t Index = size_t(Long - Data.FullNames.begin());
        for (const std::string& Label : Data.Labels) {
            const QString Text = QString::fromStdString(Label);
            QVERIFY(Text.size() <= ChartLabelLimit);
            for (QChar C : Text) QVERIFY2(C.category() != QChar::Other_Control, qPrintable(Text));
        }
        QCOMPARE(Data.Labels[Index], std::string(23, 'a') + "\u2026");
        // Horizontal bars list the first name at the top: the bar set's index counts from the bottom.
        const int Bar = int(Data.Labels.size() - 1 - Index);
        QVERIFY(Chart->HoverText(0, Bar).rfind(LongName + "\nPages: ", 0) == 0);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // Hovering over a bar shows its values: the stacked chart's sets and their sum.
    // A long range is drawn as areas and shows the values of the day under the pointer.
    void HoverShowsTheValues() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboardChart* Chart = TDashboard::Of(*Pane)->Chart(dcPagesOverTime);
        QAbstractBarSeries* Bars = nullptr;
        QList<QAreaSeries*> Areas;
        for (QAbstractSeries* Series : Chart->Chart()->series()) {
            if (auto* B = qobject_cast<QAbstractBarSeries*>(Series)) Bars = B;
            if (auto* A = qobject_cast<QAreaSeries*>(Series)) Areas << A;
        }
        QVERIFY(Bars && Bars->isVisible());
        QCOMPARE(Bars->count(), 2);
        QCOMPARE(Areas.size(), 2);
        // 4 March: 5 mono pages (ann) and 2 (bob), no colour.
        const std::string Expected =
            "Tue " + FormatDisplayDate(MarchFrom + 1) + "\nMono: 7\nColour: 0\nPages: 7";
        QCOMPARE(Chart->HoverText(0, 1), Expected);
        emit Bars->barSets().at(1)->hovered(true, 1);
        QCOMPARE(QToolTip::text().toStdString(), Expected);
        emit Bars->barSets().at(1)->hovered(false, 1);

        // A year by day is drawn as stacked areas; hovering gives a day's values too.
        Filter(*Pane, MarchTo - 364, MarchTo);
        QVERIFY(!Bars->isVisible() && Areas[0]->isVisible() && Areas[1]->isVisible());
        QCOMPARE(Areas[1]->upperSeries()->count(), 365);
        // 12 March, the last day: 4 mono pages and 6 in colour.
        QCOMPARE(Areas[1]->upperSeries()->at(364), QPointF(364, 10));
        QCOMPARE(Areas[1]->lowerSeries()->at(364), QPointF(364, 4));
        const std::string Last = "Wed " + FormatDisplayDate(MarchTo) + "\nMono: 4\nColour: 6\nPages: 10";
        emit Areas[1]->hovered(QPointF(363.7, 5), true);
        QCOMPARE(QToolTip::text().toStdString(), Last);
        emit Areas[1]->hovered(QPointF(363.7, 5), false);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // Saving a chart: a PNG of the chart's size, an SVG that parses and
    // carries the chart's texts; a folder that does not exist is an error.
    void SaveAsPngAndSvg() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboardChart* Chart = TDashboard::Of(*Pane)->Chart(dcTopComputers);
        QApplication::processEvents();
        std::string Target;
        TDashboardChart::SetSaveDialogHook([&Target](TChartFormat) { return Target; });

        Target = FFiles.filePath("computers").toStdString();
        Chart->SaveAction(TChartFormat::PNG)->trigger();
        const QImage Picture(FFiles.filePath("computers.png"));
        QVERIFY(!Picture.isNull());
        QCOMPARE(Picture.size(), Chart->View()->viewport()->size());
        // Not a blank picture: the bars are drawn in their colour.
        bool Blue = false;
        for (int Y = 0; Y < Picture.height() && !Blue; ++Y)
            for (int X = 0; X < Picture.width() && !Blue; ++X) Blue = Picture.pixel(X, Y) == 0xFF3B7DD8;
        QVERIFY(Blue);

        Target = FFiles.filePath("computers.svg").toStdString();
        Chart->SaveAction(TChartFormat::SVG)->trigger();
        QFile Svg(FFiles.filePath("computers.svg"));
        QVERIFY(Svg.open(QIODevice::ReadOnly));
        QXmlStreamReader Reader(&Svg);
        QString Texts;
        while (!Reader.atEnd())
            if (Reader.readNext() == QXmlStreamReader::Characters) Texts += Reader.text();
        QVERIFY2(!Reader.hasError(), qPrintable(Reader.errorString()));
        QVERIFY(Texts.contains("Top computers"));
        QVERIFY(Texts.contains("PC-BOB"));
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());

        Target = FFiles.filePath("missing/computers.svg").toStdString();
        Chart->SaveAction(TChartFormat::SVG)->trigger();
        QCOMPARE(Boxes.Messages.size(), size_t(1));
        QVERIFY(Boxes.Messages[0].second.rfind("Cannot write \"" + Target + "\": ", 0) == 0);
    }

    // The quota chart shows only while a quota with a limit exists.
    void QuotaChartFollowsTheQuotas() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        TDashboard& Board = *TDashboard::Of(*Pane);
        QVERIFY(Board.Model(dcQuotaUsed).Data().Labels.empty());
        QVERIFY(Board.Chart(dcQuotaUsed)->isHidden());
        TQuotaRecord Quota;
        Quota.Scope = "user";
        Quota.Target = "ann";
        Quota.HasPageLimit = true;
        Quota.PageLimit = 1000;
        Quota.Period = "year";
        bool Added = false;
        Pane->Session().AddQuota(Quota, [&Added](bool Accepted) { Added = Accepted; });
        QVERIFY(Added);
        Pane->RefreshView();
        const TChartData& Data = Board.Model(dcQuotaUsed).Data();
        QCOMPARE(Data.FullNames, (std::vector<std::string>{"ann"}));
        QVERIFY(!Board.Chart(dcQuotaUsed)->isHidden());
        // The share the service counts for ann against the quota.
        TQuotaUsage Usage;
        Pane->Session().QuotaUsage("ann", [&Usage](TQuotaUsage Reply) { Usage = std::move(Reply); });
        QCOMPARE(Usage.Rows.size(), size_t(1));
        QCOMPARE(Values(Board.Model(dcQuotaUsed)),
                 std::vector<double>{100.0 * Usage.Rows[0].PagesUsed / 1000});
        QVERIFY(Board.Model(dcQuotaUsed).Tooltip(0, 0).find("of 1000") != std::string::npos);
    }

    // The fullest quotas first by the larger share of their limits; quotas
    // without a limit left out; at most QuotaChartRows.
    void QuotaModelRanksByShareUsed() {
        const auto Row = [](const std::string& User, int32_t PageLimit, int32_t Pages, double MoneyLimit,
                            double Money) {
            TQuotaStatusRecord R;
            R.User = User;
            R.Scope = "user";
            R.Target = User;
            R.Period = "month";
            R.PrinterID = User == "cid" ? 7 : AllPrinters;
            R.HasPageLimit = PageLimit >= 0;
            R.PageLimit = std::max(PageLimit, 0);
            R.PagesUsed = Pages;
            R.HasMoneyLimit = MoneyLimit >= 0;
            R.MoneyLimit = TCurrency::FromDouble(std::max(MoneyLimit, 0.0));
            R.MoneyUsed = TCurrency::FromDouble(Money);
            return R;
        };
        std::vector<TQuotaStatusRecord> Rows = {Row("ann", 200, 150, -1, 0), Row("bob", -1, 0, 10, 9),
                                                Row("cid", 100, 10, 10, 5), Row("dan", -1, 40, -1, 3)};
        for (int I = 0; I < 12; ++I) Rows.push_back(Row("u" + std::to_string(I), 100, I, -1, 0));
        TQuotaConsumptionModel Model([](int32_t ID) { return "Printer " + std::to_string(ID); });
        Model.SetRecords(Rows);
        const TChartData& Data = Model.Data();
        QCOMPARE(Data.FullNames,
                 (std::vector<std::string>{"bob", "ann", "cid", "u11", "u10", "u9", "u8", "u7", "u6", "u5"}));
        QCOMPARE(Values(Model), (std::vector<double>{90, 75, 50, 11, 10, 9, 8, 7, 6, 5}));
        QCOMPARE(Data.Labels[0], std::string("bob, month"));
        QVERIFY(Model.Tooltip(0, 2).find("all printers") == std::string::npos);
        QVERIFY(Model.Tooltip(0, 2).find("Printer 7") != std::string::npos);
        QVERIFY(Model.Tooltip(0, 2).find("Pages: 10 of 100") != std::string::npos);
    }

    // No printer selected: every chart empties.
    void ClearEmptiesEveryChart() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("All printers");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboard& Board = *TDashboard::Of(*Pane);
        QVERIFY(!Board.Model(dcTopUsers).Empty());
        Board.Clear();
        for (int K = 0; K < DashboardChartCount; ++K) QVERIFY(Board.Model(TDashboardChartKind(K)).Empty());
        QCOMPARE(Board.Heading(), std::string("No printer is selected."));
    }

    // The "Whole site" box: disabled while the service has no central store
    // (checking it then changes nothing); enabled once the pane has read one,
    // and then every series goes out for the site, which this service
    // refuses with its reason, shown once.
    void SiteBoxNeedsACentralStore() {
        TMessageRecorder Boxes;
        auto Pane = OpenDashboard("Office");
        QVERIFY(Pane);
        Filter(*Pane, MarchFrom, MarchTo);
        TDashboard& Board = *TDashboard::Of(*Pane);
        QVERIFY(!Board.SiteBox()->isEnabled());
        const std::vector<double> OfficeCost = Values(Board.Model(dcPrinterCost));
        Board.SiteBox()->setChecked(true);
        QVERIFY(!Board.SiteWide());
        QCOMPARE(Values(Board.Model(dcPrinterCost)), OfficeCost);
        QVERIFY(Board.Heading().rfind("Office, ", 0) == 0);
        QCOMPARE(Board.Model(dcQuotaUsed).Data().Title, std::string("Quota used now"));
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());

        // As if the settings had named a store the service does not have.
        Pane->Config().CentralStore = "host=127.0.0.1 dbname=none";
        Pane->RefreshView();
        QVERIFY(Board.SiteBox()->isEnabled() && Board.SiteWide());
        QCOMPARE(Boxes.Messages.size(), size_t(1));
        QVERIFY2(Boxes.Messages[0].second.find("This service has no central store") != std::string::npos,
                 Boxes.Joined().c_str());
        QVERIFY2(Board.Heading().rfind(
                     "Whole site: every server, all printers (the printer chosen is not used), ", 0) == 0,
                 Board.Heading().c_str());
        QCOMPARE(Board.Model(dcQuotaUsed).Data().Title, std::string("Quota used now (this server)"));
        QVERIFY(Board.Model(dcPrinterCost).Empty());

        // Off again: this server's printer, and no more refusals.
        Board.SiteBox()->setChecked(false);
        QCOMPARE(Boxes.Messages.size(), size_t(1));
        QVERIFY(Board.Heading().rfind("Office, ", 0) == 0);
        QCOMPARE(Values(Board.Model(dcPrinterCost)), OfficeCost);
        QCOMPARE(Board.Model(dcQuotaUsed).Data().Title, std::string("Quota used now"));
    }

    // With a central store the site's charts name every server's printers
    // "server/printer", whatever printer the pane has chosen. Last: it gives
    // the service a central store and takes it away at the end.
    void WholeSiteFromTheCentralStore() {
        if (!guitest::TPgSandboxFolder::Available()) QSKIP("PostgreSQL 15 is not installed");
        const guitest::TPgSandboxFolder Pg;
        QVERIFY2(Pg.Started(), "the PostgreSQL sandbox did not start");

        TMessageRecorder Boxes;
        TServerSession::TOptions Options;
        Options.DefaultPort = FService.Port();
        TServerSession Session(Options);
        Session.Connect("127.0.0.1", nullptr);
        struct TRestore {
            TServerSession& Session;
            TServiceConfig Config;
            ~TRestore() {
                Session.SetSettings(Config, [](bool) {});
            }
        } Restore{Session, {}};
        QVERIFY(UseCentralStore(Session, Pg, &Restore.Config));
        const QString Inserted = Pg.Psql(TwoServersJobsSql);
        QVERIFY2(Inserted.trimmed().isEmpty(), qPrintable(Inserted));

        // The pane reads the service's settings when it connects.
        auto Pane = OpenDashboard("Office");
        QVERIFY(Pane);
        TDashboard& Board = *TDashboard::Of(*Pane);
        QVERIFY(Board.SiteBox()->isEnabled());
        Filter(*Pane, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31));
        QVERIFY(Board.Model(dcPrinterCost).Empty());  // Office printed nothing in March 2026
        Board.SiteBox()->setChecked(true);
        const TChartData& Cost = Board.Model(dcPrinterCost).Data();
        QCOMPARE(Cost.FullNames, (std::vector<std::string>{"south/Hall", "north/Hall"}));
        const std::vector<double> Costs = Values(Board.Model(dcPrinterCost));
        QVERIFY(Costs.size() == 2 && std::abs(Costs[0] - 1.6) < 1e-9 && std::abs(Costs[1] - 0.2) < 1e-9);
        QCOMPARE(Board.Model(dcTopUsers).Data().FullNames, (std::vector<std::string>{"bob", "ann"}));
        QCOMPARE(Board.Paper().Totals().Pages, uint32_t(10));
        QCOMPARE(Board.Paper().Totals().DuplexJobs, uint32_t(1));
        QVERIFY(Board.Heading().rfind("Whole site: ", 0) == 0);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }
};

QTEST_MAIN(DashboardTest)
#include "DashboardTest.moc"
