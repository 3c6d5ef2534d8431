/*
 * Builds the dashboard page and drives its loads. Reload reads the pane's selected printer, the
 * filter dates and the Whole site box, then sets the range and heading. Load then asks for the
 * time series, and only an answered reply lets SendOthers ask for the other four series and the
 * quota status. Each request carries the FLoads value from when it was sent; Clear and every Load
 * raise FLoads, so replies of earlier loads are dropped. Models hold the figures, and the charts
 * keep references to them and redraw from them through Draw.
 */
#include "Dashboard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ChartNames.h"
#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "DashboardChart.h"
#include "DateFilterPanel.h"
#include "FiguresPanel.h"
#include "HistoryViews.h"
#include "PaneForm.h"

namespace {

// Any period other than month or week reads as by day.
const char* PeriodWord(int32_t Period) {
    return Period == spMonth ? "by month" : (Period == spWeek ? "by week" : "by day");
}

}  // namespace

TDashboard::TDashboard(TPaneForm& Pane)
    : FPane(Pane), FQuotaUsed([&Pane](int32_t ID) {
          const TPrinterEntry* Printer = Pane.PrinterByID(ID);
          return Printer ? Printer->PrinterName() : std::to_string(ID);
      }) {
    FPage = new QScrollArea;
    FPage->setObjectName("Dashboard");
    FPage->setWidgetResizable(true);
    auto* Content = new QWidget;
    auto* Layout = new QVBoxLayout(Content);
    auto* Top = new QHBoxLayout;
    Layout->addLayout(Top);
    FHeading = new QLabel(Content);
    FHeading->setObjectName("DashboardHeading");
    FHeading->setWordWrap(true);
    Top->addWidget(FHeading, 1);
    FSite = new QCheckBox("Whole site", Content);
    FSite->setObjectName("DashboardSite");
    FSite->setEnabled(false);
    FSite->setToolTip("Every print server sharing this service's central store, all printers");
    Top->addWidget(FSite);
    // Toggling the box reloads at once, so the charts switch between this printer and the whole
    // site without waiting for the other tabs.
    QObject::connect(FSite, &QCheckBox::toggled, FSite, [this] { Reload(); });
    auto* Grid = new QGridLayout;
    Layout->addLayout(Grid, 1);
    // The model members are declared before FCharts, so they are built before this body runs; each
    // chart keeps a reference to its model.
    for (int K = 0; K < DashboardChartCount; ++K)
        FCharts[size_t(K)] = new TDashboardChart(Model(TDashboardChartKind(K)), Content);
    FFigures = new TFiguresPanel("Paper and environment", Content);
    FFigures->setObjectName("PaperFigures");
    // The time chart and the quota chart each span both columns; the other five charts and the
    // figures panel fill two columns in rows 1 to 3.
    Grid->addWidget(FCharts[dcPagesOverTime], 0, 0, 1, 2);
    Grid->addWidget(FFigures, 1, 0);
    Grid->addWidget(FCharts[dcPrinterCost], 1, 1);
    Grid->addWidget(FCharts[dcTopUsers], 2, 0);
    Grid->addWidget(FCharts[dcTopComputers], 2, 1);
    Grid->addWidget(FCharts[dcHourOfDay], 3, 0);
    Grid->addWidget(FCharts[dcDayOfWeek], 3, 1);
    Grid->addWidget(FCharts[dcQuotaUsed], 4, 0, 1, 2);
    Grid->setColumnStretch(0, 1);
    Grid->setColumnStretch(1, 1);
    // The quota chart stays hidden until ShowQuotas gets at least one row with a limit in use.
    FCharts[dcQuotaUsed]->hide();
    FPage->setWidget(Content);
    // Starts with empty charts and the "No printer is selected." heading.
    Clear();
}

TDashboard::~TDashboard() = default;

// Null as well when the dashboard tab is not a TDashboard.
TDashboard* TDashboard::Of(const TPaneForm& Pane) { return dynamic_cast<TDashboard*>(Pane.Tab(ptDashboard)); }

QWidget* TDashboard::Page() { return FPage; }

// The default case answers dcQuotaUsed and any other value.
const TChartModel& TDashboard::Model(TDashboardChartKind Kind) const {
    switch (Kind) {
        case dcPagesOverTime:
            return FPagesOverTime;
        case dcPrinterCost:
            return FPrinterCost;
        case dcTopUsers:
            return FTopUsers;
        case dcTopComputers:
            return FTopComputers;
        case dcHourOfDay:
            return FHourOfDay;
        case dcDayOfWeek:
            return FDayOfWeek;
        default:
            return FQuotaUsed;
    }
}

void TDashboard::Draw(TDashboardChartKind Kind) {
    // Does nothing for a kind whose chart has not been made yet.
    if (FCharts[Kind]) FCharts[Kind]->Redraw();
}

// A disabled box counts as off even when ticked, so losing the central store turns site mode off
// without changing the check mark.
bool TDashboard::SiteWide() const { return FSite->isEnabled() && FSite->isChecked(); }

void TDashboard::UpdateSiteBox() {
    // Only a service with a central store can answer for the site.
    FSite->setEnabled(!FPane.Config().CentralStore.empty());
}

std::string TDashboard::Heading() const {
    if (FPrinterName.empty()) return "No printer is selected.";
    // The heading reads printer or site, then the days, then the period word, for example ending
    // in ", by week".
    const std::string Days = FRange.AllTime
                                 ? "all time (the last " + std::to_string(AllTimeYears) + " years)"
                                 : FormatDisplayDate(FRange.From) + " to " + FormatDisplayDate(FRange.To);
    const std::string What = FSiteShown
                                 ? "Whole site: every server, all printers (the printer chosen is not used)"
                                 : ChartFullName(FPrinterName);
    return What + ", " + Days + ", " + PeriodWord(FRange.Period);
}

void TDashboard::ShowHeading() {
    if (FHeading) FHeading->setText(QString::fromStdString(Heading()));
}

void TDashboard::Clear() {
    ++FLoads;  // replies still on their way are not shown
    FPrinterName.clear();
    FPagesOverTime.Clear();
    FPaper.Clear();
    FSiteShown = false;
    // Outside site mode the quota title has no "(this server)".
    FQuotaUsed.SetThisServerOnly(false);
    UpdateSiteBox();
    Draw(dcPagesOverTime);
    // An empty list blanks the figures panel.
    FFigures->Show({});
    ClearOthers();
    ShowHeading();
}

void TDashboard::ClearOthers() {
    FPrinterCost.Clear();
    FTopUsers.Clear();
    FTopComputers.Clear();
    FHourOfDay.Clear();
    FDayOfWeek.Clear();
    FQuotaUsed.Clear();
    // Relies on the enum order: every kind after dcPagesOverTime up to DashboardChartCount is
    // redrawn empty.
    for (int K = dcPrinterCost; K < DashboardChartCount; ++K) Draw(TDashboardChartKind(K));
    FCharts[dcQuotaUsed]->hide();
}

void TDashboard::Reload() {
    const TPrinterEntry* Printer = FPane.SelectedPrinter();
    if (!Printer) {
        Clear();
        return;
    }
    // The filter's days when the pane has the history views; otherwise all time.
    std::pair<TDateTime, TDateTime> Dates{0, 0};
    // When the history views exist, the filter chooser's today is used, so the range is worked out
    // against the same day the filter uses.
    TDateTime Today = ::Today();
    if (auto* Views = FPane.findChild<THistoryViews*>("HistoryViews", Qt::FindDirectChildrenOnly)) {
        Dates = Views->FilterDates();
        Today = Views->FilterPanel()->Chooser()->CurrentToday();
    }
    // The box is refreshed first so that SiteWide reads the current central-store setting.
    UpdateSiteBox();
    FSiteShown = SiteWide();
    // The quota status request takes no site flag, so in site mode its title says "this server".
    FQuotaUsed.SetThisServerOnly(FSiteShown);
    SetRange(DashboardRange(Dates.first, Dates.second, Today), Printer->PrinterName());
    Load();
}

void TDashboard::SetRange(const TDashboardRange& Range, const std::string& PrinterName) {
    FRange = Range;
    FPrinterName = PrinterName;
    ShowHeading();
}

void TDashboard::Series(unsigned Load, int32_t PrinterID, int32_t Period, int32_t Split, int32_t Top,
                        std::function<void(const TUsageSeries&)> Show) {
    TUsageSeriesRequest Request;
    // The site's series are every server's: the service takes no printer there.
    Request.PrinterID = FSiteShown ? AllPrinters : PrinterID;
    Request.Site = FSiteShown;
    Request.Period = Period;
    Request.Split = Split;
    Request.Top = Top;
    Request.DateFrom = FRange.From;
    Request.DateTo = FRange.To;
    // Load is the counter value when the series was sent. A reply that arrives after a later Load
    // or Clear finds FLoads moved on and is dropped.
    FPane.Session().UsageSeries(Request, [this, Load, Show = std::move(Show)](TUsageSeries Reply) {
        if (Load == FLoads) Show(Reply);
    });
}

void TDashboard::ShowTime(const std::vector<TUsagePointRecord>& Points) {
    FPagesOverTime.SetPoints(Points, FRange.Period, FRange.AllTime);
    Draw(dcPagesOverTime);
    const TServiceConfig& Config = FPane.Config();
    FPaper.SetPoints(Points, Config.SheetsPerTree, Config.Co2PerSheet);
    FFigures->Show(FPaper.Figures());
}

void TDashboard::ShowPrinters(const std::vector<TUsagePointRecord>& Points) {
    FPrinterCost.SetPoints(Points);
    Draw(dcPrinterCost);
}

void TDashboard::ShowUsers(const std::vector<TUsagePointRecord>& Points) {
    FTopUsers.SetPoints(Points);
    Draw(dcTopUsers);
    // Every job is in some user's series or in "Others".
    FDayOfWeek.SetPoints(Points);
    Draw(dcDayOfWeek);
}

void TDashboard::ShowComputers(const std::vector<TUsagePointRecord>& Points) {
    FTopComputers.SetPoints(Points);
    Draw(dcTopComputers);
}

void TDashboard::ShowHours(const std::vector<TUsagePointRecord>& Points) {
    FHourOfDay.SetPoints(Points);
    Draw(dcHourOfDay);
}

void TDashboard::ShowQuotas(const TQuotaStatusRecords& Rows) {
    FQuotaUsed.SetRecords(Rows);
    Draw(dcQuotaUsed);
    FCharts[dcQuotaUsed]->setVisible(!FQuotaUsed.Data().Labels.empty());
}

void TDashboard::Load() {
    // The new load number makes the replies of every earlier load stale.
    const unsigned Load = ++FLoads;
    const int32_t PrinterID = FPane.SelectedPrinter()->PrinterID();
    // The time chart first: a service that refuses it would refuse the
    // others too, and its text is shown once.
    Series(Load, PrinterID, FRange.Period, ssNone, 1, [this, Load, PrinterID](const TUsageSeries& Reply) {
        ShowTime(Reply.Points);
        if (Reply.Answered)
            SendOthers(Load, PrinterID);
        else
            ClearOthers();  // no chart keeps figures of an earlier choice
    });
}

void TDashboard::SendOthers(unsigned Load, int32_t PrinterID) {
    // Names ranked over the whole range: the weekday buckets add up to it
    // in seven points per name.
    Series(Load, PrinterID, spDayOfWeek, ssPrinter, MaxSeriesTop,
           [this](const TUsageSeries& Reply) { ShowPrinters(Reply.Points); });
    // Users and computers are capped at DashboardTopNames names; the rest go into "Others" in the
    // reply.
    Series(Load, PrinterID, spDayOfWeek, ssUser, DashboardTopNames,
           [this](const TUsageSeries& Reply) { ShowUsers(Reply.Points); });
    Series(Load, PrinterID, spDayOfWeek, ssComputer, DashboardTopNames,
           [this](const TUsageSeries& Reply) { ShowComputers(Reply.Points); });
    // Jobs by hour come as one unsplit series in hour-of-day buckets.
    Series(Load, PrinterID, spHourOfDay, ssNone, 1,
           [this](const TUsageSeries& Reply) { ShowHours(Reply.Points); });
    // The quota status takes no range or printer, but it is dropped on the same stale-load check
    // as the series.
    FPane.Session().QuotaStatus([this, Load](TQuotaStatusRecords Rows) {
        if (Load == FLoads) ShowQuotas(Rows);
    });
}

// Wraps the setup's earlier tab factory. The dashboard kind is answered here and every other kind
// is passed on. With no earlier factory, the other kinds get null.
void AddDashboard(TPaneSetup& Setup) {
    Setup.Tabs = [Others = std::move(Setup.Tabs)](TPaneTabKind Kind,
                                                  TPaneForm& Pane) -> std::unique_ptr<TPaneTab> {
        if (Kind == ptDashboard) return std::make_unique<TDashboard>(Pane);
        return Others ? Others(Kind, Pane) : nullptr;
    };
}
