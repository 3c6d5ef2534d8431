/*
 * Draws a TChartModel's data with Qt Charts. The constructor makes one chart and one bar series of
 * the kind the data asks for: upright or horizontal, stacked or not. It adds a category axis and a
 * value axis, and for sparse data one stacked area series per set. Redraw refills all of them from
 * the model each time, showing areas instead of bars when a sparse chart has more than AreaPeriods
 * categories. Hover tooltips map a bar or area point back to the model's category and ask the
 * model for the text. Saving uses a file dialog or a static hook that replaces it, and shows
 * failures in an error box.
 */
#include "DashboardChart.h"

#include <QAction>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QStackedBarSeries>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "Export.h"
#include "Messages.h"

namespace {

// A category axis with more categories than this shows a label every few.
constexpr size_t MaxAxisLabels = 24;
// The labels such an axis shows at most.
constexpr size_t SparseAxisLabels = 8;
// Periods a sparse chart draws as bars; more are drawn as areas.
constexpr size_t AreaPeriods = 62;

// A function-local static, so the hook exists on first use; an empty hook means the real file
// dialog is shown.
TDashboardChart::TSaveDialogHook& SaveDialogHook() {
    static TDashboardChart::TSaveDialogHook Hook;
    return Hook;
}

// Four cases from Horizontal and Stacked. The chart then adds the series, which gives the chart
// ownership of it.
QAbstractBarSeries* MakeSeries(const TChartData& Data) {
    if (Data.Horizontal)
        return Data.Stacked ? static_cast<QAbstractBarSeries*>(new QHorizontalStackedBarSeries)
                            : new QHorizontalBarSeries;
    return Data.Stacked ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries) : new QBarSeries;
}

// Labels every category, or for a sparse axis one every few categories
// (on a value axis under the bars).
QAbstractAxis* MakeCategoryAxis(bool Sparse) {
    if (!Sparse) {
        auto* Axis = new QBarCategoryAxis;
        Axis->setTruncateLabels(false);  // the names are cut to ChartLabelLimit already
        return Axis;
    }
    auto* Axis = new QCategoryAxis;
    Axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A sparse axis puts its labels on the category positions, not between them.
    Axis->setTruncateLabels(false);
    return Axis;
}

// With Reversed, the labels are listed last to first, matching the bars that Redraw appends in
// reverse for horizontal charts.
void FillCategoryAxis(QAbstractAxis* Axis, const std::vector<std::string>& Labels, bool Reversed) {
    const auto Label = [&Labels, Reversed](size_t I) {
        return QString::fromStdString(Labels[Reversed ? Labels.size() - 1 - I : I]);
    };
    if (auto* Bars = qobject_cast<QBarCategoryAxis*>(Axis)) {
        QStringList Names;
        for (size_t I = 0; I < Labels.size(); ++I) Names << Label(I);
        Bars->setCategories(Names);
        return;
    }
    auto* Sparse = static_cast<QCategoryAxis*>(Axis);
    // Old labels are removed first so that a redraw does not add a second set.
    for (const QString& Old : Sparse->categoriesLabels()) Sparse->remove(Old);
    // Categories sit at whole numbers, so the range is padded by half a category on each side;
    // with no labels it stays -0.5 to 0.5.
    Sparse->setRange(-0.5, std::max(0.5, double(Labels.size()) - 0.5));
    // This is a ceiling division: 24 labels give a step of 3 (labels 0, 3, …, 21) and 62 labels
    // give 8 (0, 8, …, 56), at most SparseAxisLabels each. No labels gives a step of 1.
    const size_t Step = std::max<size_t>(1, (Labels.size() + SparseAxisLabels - 1) / SparseAxisLabels);
    for (size_t I = 0; I < Labels.size(); I += Step) Sparse->append(Label(I), double(I));
}

// Stacked charts sum the sets per category, and other charts take the largest set value; values 3
// and 4 give 7 stacked and 4 grouped. Sets shorter than the labels add nothing for the missing
// categories.
double LargestBar(const TChartData& Data) {
    double Max = 0;
    for (size_t C = 0; C < Data.Labels.size(); ++C) {
        double Sum = 0;
        for (const TChartSet& Set : Data.Sets) {
            if (C >= Set.Values.size()) continue;
            Sum = Data.Stacked ? Sum + Set.Values[C] : std::max(Sum, Set.Values[C]);
        }
        Max = std::max(Max, Sum);
    }
    return Max;
}

}  // namespace

void TDashboardChart::SetSaveDialogHook(TSaveDialogHook Hook) { SaveDialogHook() = std::move(Hook); }

TDashboardChart::TDashboardChart(const TChartModel& Model, QWidget* Parent) : QWidget(Parent), FModel(Model) {
    const TChartData& Data = Model.Data();
    FChart = new QChart;
    FChart->setAnimationOptions(QChart::NoAnimation);
    FChart->setBackgroundRoundness(0);
    FChart->legend()->setAlignment(Qt::AlignBottom);
    // The legend is shown only for more than one set, decided once here.
    FChart->legend()->setVisible(Data.Sets.size() > 1);
    FSeries = MakeSeries(Data);
    FChart->addSeries(FSeries);
    FCategories = MakeCategoryAxis(Data.Sparse);
    FValues = new QValueAxis;
    // Money gets two decimals on the value axis; counts and percentages get none.
    FValues->setLabelFormat(Data.Kind == TChartValue::Money ? "%.2f" : "%.0f");
    FValues->setTitleText(QString::fromStdString(Data.ValueAxis));
    // Horizontal charts swap the axis sides: categories on the left, values along the bottom.
    FChart->addAxis(FCategories, Data.Horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    FChart->addAxis(FValues, Data.Horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    FSeries->attachAxis(FCategories);
    FSeries->attachAxis(FValues);
    // Set 0's area starts at the axis and has no lower line. Each later area is bounded below by
    // the total of the sets before it, which Redraw fills in.
    if (Data.Sparse)
        for (size_t S = 0; S < Data.Sets.size(); ++S) {
            auto* Upper = new QLineSeries;
            auto* Lower = S == 0 ? nullptr : new QLineSeries;
            auto* Area = new QAreaSeries(Upper, Lower);
            // The lines go with their area (which does not free them itself).
            Upper->setParent(Area);
            if (Lower) Lower->setParent(Area);
            Area->setName(QString::fromStdString(Data.Sets[S].Name));
            Area->setColor(QColor::fromRgb(Data.Sets[S].Color));
            Area->setBorderColor(QColor::fromRgb(Data.Sets[S].Color));
            FChart->addSeries(Area);
            Area->attachAxis(FCategories);
            Area->attachAxis(FValues);
            // The hovered x is rounded to the nearest category index before the model is asked for
            // text.
            connect(Area, &QAreaSeries::hovered, this, [this, S](const QPointF& Point, bool Status) {
                if (Status)
                    QToolTip::showText(QCursor::pos(),
                                       QString::fromStdString(HoverText(int(S), int(std::lround(Point.x())))),
                                       FView);
                else
                    QToolTip::hideText();
            });
            FAreas.push_back(Area);
            FAreaLines.emplace_back(Upper, Lower);
        }
    FView = new QChartView(FChart, this);
    // Bars are upright rectangles: only the areas of a long time chart need smoothing.
    FView->setRenderHint(QPainter::Antialiasing, Data.Sparse);
    FView->setMinimumHeight(240);
    FSavePng = new QAction("Save as &PNG...", this);
    FSaveSvg = new QAction("Save as &SVG...", this);
    connect(FSavePng, &QAction::triggered, this, [this] { Save(TChartFormat::PNG); });
    connect(FSaveSvg, &QAction::triggered, this, [this] { Save(TChartFormat::SVG); });
    // The context menu and the Save button share the same two actions.
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    FView->addAction(FSavePng);
    FView->addAction(FSaveSvg);
    auto* SaveButton = new QToolButton(this);
    SaveButton->setText("Save");
    SaveButton->setToolTip("Save this chart as a PNG picture or an SVG drawing");
    SaveButton->setPopupMode(QToolButton::InstantPopup);
    SaveButton->setAutoRaise(true);
    auto* SaveMenu = new QMenu(SaveButton);
    SaveMenu->addAction(FSavePng);
    SaveMenu->addAction(FSaveSvg);
    SaveButton->setMenu(SaveMenu);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    auto* Top = new QHBoxLayout;
    Top->addStretch(1);
    Top->addWidget(SaveButton);
    Layout->addLayout(Top);
    Layout->addWidget(FView, 1);
    // The object name comes from the title at construction and does not follow later title changes
    // in Redraw.
    setObjectName(QString::fromStdString(Model.Data().Title));
    Redraw();
}

size_t TDashboardChart::CategoryOf(int Index) const {
    const size_t Count = FModel.Data().Labels.size();
    const size_t I = size_t(std::max(0, Index));
    return FModel.Data().Horizontal && I < Count ? Count - 1 - I : I;
}

// A negative set counts as 0; the model decides the text, including an empty one.
std::string TDashboardChart::HoverText(int Set, int Index) const {
    return FModel.Tooltip(size_t(std::max(0, Set)), CategoryOf(Index));
}

void TDashboardChart::Redraw() {
    const TChartData& Data = FModel.Data();
    // An empty model's title gets its note, as in "Quota used now (nothing used yet)".
    FChart->setTitle(
        QString::fromStdString(Data.Title + (FModel.Empty() ? " (" + Data.EmptyNote + ")" : "")));
    // Horizontal bars list the first category at the top.
    const bool Reversed = Data.Horizontal;
    // clear() deletes the previous bar sets, and their hover connections go with them.
    FSeries->clear();
    FSeries->setBarWidth(0.7);
    // Areas are used only when area series exist (sparse data) and there are more than AreaPeriods
    // categories. 90 daily points give areas; 24 hours give bars.
    const bool Areas = !FAreas.empty() && Data.Labels.size() > AreaPeriods;
    FSeries->setVisible(!Areas);
    // The legend markers follow whichever series is visible, so a set is not listed twice.
    for (QLegendMarker* Marker : FChart->legend()->markers(FSeries)) Marker->setVisible(!Areas);
    for (size_t S = 0; S < FAreas.size(); ++S) {
        FAreas[S]->setVisible(Areas);
        for (QLegendMarker* Marker : FChart->legend()->markers(FAreas[S])) Marker->setVisible(Areas);
    }
    if (Areas) {
        // Each set's area lies on the sets before it.
        std::vector<double> Below(Data.Labels.size(), 0);
        for (size_t S = 0; S < FAreas.size(); ++S) {
            QList<QPointF> Lower, Upper;
            for (size_t I = 0; I < Below.size(); ++I) {
                Lower << QPointF(double(I), Below[I]);
                // Expects every set to hold one value per label. Mono's upper line is its own
                // value, and Colour's runs from Mono up to Mono plus Colour.
                Below[I] += Data.Sets[S].Values[I];
                Upper << QPointF(double(I), Below[I]);
            }
            FAreaLines[S].first->replace(Upper);
            if (FAreaLines[S].second) FAreaLines[S].second->replace(Lower);
        }
    } else {
        // While bars are shown, the area lines are emptied.
        for (auto& [Upper, Lower] : FAreaLines) {
            Upper->clear();
            if (Lower) Lower->clear();
        }
    }
    // Bars are built only when areas are not shown.
    for (size_t S = 0; S < Data.Sets.size() && !Areas; ++S) {
        const TChartSet& Source = Data.Sets[S];
        auto* Set = new QBarSet(QString::fromStdString(Source.Name));
        Set->setColor(QColor::fromRgb(Source.Color));
        Set->setBorderColor(QColor::fromRgb(Source.Color));
        QList<qreal> Values;
        Values.reserve(qsizetype(Source.Values.size()));
        for (size_t I = 0; I < Source.Values.size(); ++I)
            Values << Source.Values[Reversed ? Source.Values.size() - 1 - I : I];
        Set->append(Values);
        connect(Set, &QBarSet::hovered, this, [this, S](bool Status, int Index) {
            if (Status)
                QToolTip::showText(QCursor::pos(), QString::fromStdString(HoverText(int(S), Index)), FView);
            else
                QToolTip::hideText();
        });
        FSeries->append(Set);
    }
    FillCategoryAxis(FCategories, Data.Labels, Reversed);
    // Counts need whole steps, shares the whole of a limit.
    const double Least = Data.Kind == TChartValue::Percent ? 100 : (Data.Kind == TChartValue::Count ? 5 : 1);
    FValues->setRange(0, std::max(LargestBar(Data), Least));
    FValues->applyNiceNumbers();
    // Room for every name of a list of names.
    // (Set only when it changes: each change lays the whole dashboard out again.)
    const int Height = Data.Horizontal ? std::max(240, 110 + 20 * int(Data.Labels.size())) : 240;
    if (FView->minimumHeight() != Height) FView->setMinimumHeight(Height);
}

void TDashboardChart::Save(TChartFormat Format) {
    // The hook, when set, answers instead of the dialog.
    std::optional<std::string> Target;
    if (SaveDialogHook()) {
        Target = SaveDialogHook()(Format);
    } else {
        const QString Filter = Format == TChartFormat::PNG ? "PNG Pictures (*.png)" : "SVG Drawings (*.svg)";
        const QString File = QFileDialog::getSaveFileName(this, "Save the Chart",
                                                          QString::fromStdString(LastSaveFolder()), Filter);
        if (!File.isEmpty()) Target = File.toStdString();
    }
    // Cancel in the dialog or from the hook saves nothing.
    if (!Target) return;
    try {
        // Any exception from naming or writing the file is shown to the user; the folder is
        // remembered only after a save succeeds.
        const std::string FileName = ChartFileName(*Target, Format);
        SaveChartPicture(*FView, FileName, Format, FModel.Data().Title);
        RememberSaveFolder(FileName);
    } catch (const std::exception& Error) {
        ShowErrorBox(Error.what());
    }
}
