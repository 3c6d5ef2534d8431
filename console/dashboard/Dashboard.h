#pragma once
// The Dashboard tab of a server pane: print volume over the pane's date
// filter and printer in charts (pages per period, cost per printer, top
// users and computers, jobs by hour and weekday, quota used now) and the
// paper and environment figures. It asks the session for the usage series
// and the quota status, fills one model per chart and has the charts drawn;
// it reloads with the pane's other tabs. With "Whole site" on (a service
// with a central store) the series are every server's, printers named
// "server/printer", and the pane's printer choice is not used.
#include <QPointer>
#include <array>
#include <memory>

#include "DashboardModels.h"
#include "DashboardRange.h"
#include "PaneSetup.h"
#include "PaneTab.h"
#include "ReplyReaders.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class TDashboardChart;
class TFiguresPanel;

enum TDashboardChartKind {
    dcPagesOverTime,
    dcPrinterCost,
    dcTopUsers,
    dcTopComputers,
    dcHourOfDay,
    dcDayOfWeek,
    dcQuotaUsed,
    DashboardChartCount
};

// The most users and computers the top charts name besides "Others".
constexpr int32_t DashboardTopNames = 10;

class TDashboard : public TPaneTab {
public:
    explicit TDashboard(TPaneForm& Pane);
    ~TDashboard() override;

    // The pane's dashboard; null when its setup has none.
    static TDashboard* Of(const TPaneForm& Pane);

    QWidget* Page() override;
    void Reload() override;
    void Clear() override;

    const TDashboardRange& Range() const { return FRange; }
    const TChartModel& Model(TDashboardChartKind Kind) const;
    const TPaperFiguresModel& Paper() const { return FPaper; }
    TDashboardChart* Chart(TDashboardChartKind Kind) const { return FCharts[Kind]; }
    TFiguresPanel* Figures() const { return FFigures; }
    // The "Whole site" box: enabled while the service has a central store.
    QCheckBox* SiteBox() const { return FSite; }
    // Whether the charts are for the whole site (the box on and enabled).
    bool SiteWide() const;
    // The line above the charts: the printer (or the site), the days and the period.
    std::string Heading() const;

    // The days and printer the charts are for (Reload sets them from the pane).
    void SetRange(const TDashboardRange& Range, const std::string& PrinterName);
    // What each reply puts in place (the loads call them; the bench and
    // the manual's pictures hand them records of their own).
    void ShowTime(const std::vector<TUsagePointRecord>& Points);
    void ShowPrinters(const std::vector<TUsagePointRecord>& Points);
    // Ranked by user over weekdays: the top users and the jobs by weekday.
    void ShowUsers(const std::vector<TUsagePointRecord>& Points);
    void ShowComputers(const std::vector<TUsagePointRecord>& Points);
    void ShowHours(const std::vector<TUsagePointRecord>& Points);
    void ShowQuotas(const TQuotaStatusRecords& Rows);

private:
    void Load();
    void SendOthers(unsigned Load, int32_t PrinterID);
    // Empties every chart but the first (when the first is refused).
    void ClearOthers();
    void Series(unsigned Load, int32_t PrinterID, int32_t Period, int32_t Split, int32_t Top,
                std::function<void(const TUsageSeries&)> Show);
    void Draw(TDashboardChartKind Kind);
    void ShowHeading();
    // The box follows the service's central store as the pane last read it.
    void UpdateSiteBox();

    TPaneForm& FPane;
    TDashboardRange FRange;
    std::string FPrinterName;
    // Whether the shown charts were asked for the whole site.
    bool FSiteShown = false;
    // Counts the loads sent, so that only the last one's replies are shown.
    unsigned FLoads = 0;

    TPagesOverTimeModel FPagesOverTime;
    TPrinterCostModel FPrinterCost;
    TTopNamesModel FTopUsers{"Top users"};
    TTopNamesModel FTopComputers{"Top computers"};
    TClockBucketsModel FHourOfDay{spHourOfDay};
    TClockBucketsModel FDayOfWeek{spDayOfWeek};
    TQuotaConsumptionModel FQuotaUsed;
    TPaperFiguresModel FPaper;

    QPointer<QScrollArea> FPage;  // owned by the pane's tab widget
    QLabel* FHeading = nullptr;
    QCheckBox* FSite = nullptr;
    TFiguresPanel* FFigures = nullptr;
    std::array<TDashboardChart*, DashboardChartCount> FCharts{};
};

// The Dashboard tab, added to the setup's other tabs.
void AddDashboard(TPaneSetup& Setup);
