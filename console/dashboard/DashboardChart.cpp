#include "DashboardChart.h"

#include <QAction>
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

TDashboardChart::TSaveDialogHook& SaveDialogHook() {
    static TDashboardChart::TSaveDialogHook Hook;
    return Hook;
}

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
    Axis->setTruncateLabels(false);
    return Axis;
}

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
    for (const QString& Old : Sparse->categoriesLabels()) Sparse->remove(Old);
    Sparse->setRange(-0.5, std::max(0.5, double(Labels.size()) - 0.5));
    const size_t Step = std::max<size_t>(1, (Labels.size() + SparseAxisLabels - 1) / SparseAxisLabels);
    for (size_t I = 0; I < Labels.size(); I += Step) Sparse->append(Label(I), double(I));
}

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
    FChart->legend()->setVisible(Data.Sets.size() > 1);
    FSeries = MakeSeries(Data);
    FChart->addSeries(FSeries);
    FCategories = MakeCategoryAxis(Data.Sparse);
    FValues = new QValueAxis;
    FValues->setLabelFormat(Data.Kind == TChartValue::Money ? "%.2f" : "%.0f");
    FValues->setTitleText(QString::fromStdString(Data.ValueAxis));
    FChart->addAxis(FCategories, Data.Horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    FChart->addAxis(FValues, Data.Horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    FSeries->attachAxis(FCategories);
    FSeries->attachAxis(FValues);
    FView = new QChartView(FChart, this);
    FView->setRenderHint(QPainter::Antialiasing);
    FView->setMinimumHeight(240);
    FSavePng = new QAction("Save as &PNG...", this);
    FSaveSvg = new QAction("Save as &SVG...", this);
    connect(FSavePng, &QAction::triggered, this, [this] { Save(TChartFormat::PNG); });
    connect(FSaveSvg, &QAction::triggered, this, [this] { Save(TChartFormat::SVG); });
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
    setObjectName(QString::fromStdString(Model.Data().Title));
    Redraw();
}

size_t TDashboardChart::CategoryOf(int Index) const {
    const size_t Count = FModel.Data().Labels.size();
    const size_t I = size_t(std::max(0, Index));
    return FModel.Data().Horizontal && I < Count ? Count - 1 - I : I;
}

std::string TDashboardChart::HoverText(int Set, int Index) const {
    return FModel.Tooltip(size_t(std::max(0, Set)), CategoryOf(Index));
}

void TDashboardChart::Redraw() {
    const TChartData& Data = FModel.Data();
    FChart->setTitle(QString::fromStdString(Data.Title + (FModel.Empty() ? " (no jobs)" : "")));
    // Horizontal bars list the first category at the top.
    const bool Reversed = Data.Horizontal;
    FSeries->clear();
    FSeries->setBarWidth(Data.Labels.size() > 60 ? 1.0 : 0.7);
    for (size_t S = 0; S < Data.Sets.size(); ++S) {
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
    const double Largest = LargestBar(Data);
    FValues->setRange(0, Largest > 0 ? Largest : 1);
    FValues->applyNiceNumbers();
    // Room for every name of a list of names.
    if (Data.Horizontal) FView->setMinimumHeight(std::max(240, 110 + 20 * int(Data.Labels.size())));
}

void TDashboardChart::Save(TChartFormat Format) {
    std::optional<std::string> Target;
    if (SaveDialogHook()) {
        Target = SaveDialogHook()(Format);
    } else {
        const QString Filter = Format == TChartFormat::PNG ? "PNG Pictures (*.png)" : "SVG Drawings (*.svg)";
        const QString File = QFileDialog::getSaveFileName(this, "Save the Chart",
                                                          QString::fromStdString(LastSaveFolder()), Filter);
        if (!File.isEmpty()) Target = File.toStdString();
    }
    if (!Target) return;
    try {
        const std::string FileName = ChartFileName(*Target, Format);
        SaveChartPicture(*FView, FileName, Format, FModel.Data().Title);
        RememberSaveFolder(FileName);
    } catch (const std::exception& Error) {
        ShowErrorBox(Error.what());
    }
}
