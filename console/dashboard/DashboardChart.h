#pragma once
// One chart of the dashboard: draws what its model says (ChartModel.h) as
// bars, shows a bar's model text on hover and saves the chart as PNG or SVG
// from its Save button or context menu. It holds no figures of its own.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChartExport.h"
#include "ChartModel.h"

class QAbstractAxis;
class QAbstractBarSeries;
class QAreaSeries;
class QLineSeries;
class QAction;
class QChart;
class QChartView;
class QValueAxis;

class TDashboardChart : public QWidget {
    Q_OBJECT
public:
    TDashboardChart(const TChartModel& Model, QWidget* Parent = nullptr);

    // Draws the model's data anew.
    void Redraw();
    const TChartModel& Model() const { return FModel; }
    QChartView* View() const { return FView; }
    QChart* Chart() const { return FChart; }
    QAction* SaveAction(TChartFormat Format) const {
        return Format == TChartFormat::PNG ? FSavePng : FSaveSvg;
    }
    // The text shown on hovering over a bar of a set (in the chart's order).
    std::string HoverText(int Set, int Index) const;

    // Tests answer the save dialog: a file name, or nothing for Cancel.
    using TSaveDialogHook = std::function<std::optional<std::string>(TChartFormat)>;
    static void SetSaveDialogHook(TSaveDialogHook Hook);

private:
    void Save(TChartFormat Format);
    // The model's category of a bar: horizontal charts list the first at the top.
    size_t CategoryOf(int Index) const;

    const TChartModel& FModel;
    // The chart, its series and axes are made once and refilled on each
    // redraw (the chart view owns them).
    QChart* FChart;
    QAbstractBarSeries* FSeries;
    QAbstractAxis* FCategories;
    QValueAxis* FValues;
    // A sparse chart with more periods than AreaPeriods draws its sets as
    // stacked areas (a bar per period would be thinner than a pixel): the
    // upper and lower line of each set's area.
    std::vector<QAreaSeries*> FAreas;
    std::vector<std::pair<QLineSeries*, QLineSeries*>> FAreaLines;
    QChartView* FView;
    QAction* FSavePng;
    QAction* FSaveSvg;
};
