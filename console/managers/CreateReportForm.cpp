/*
 * Builds the Add/Edit Report dialog: a report type, a period, a printer, the central-store site
 * choice and the chart choice. It also holds sort, row limit and flat options set from a second
 * dialog. Small helpers decide per type whether rows are grouped, whether the printer is fixed to
 * all, whether the site form exists and whether a chart is drawn. TypeChanged uses them to enable
 * controls, and SaveToItem uses them to drop choices a type does not allow.
 */
#include "CreateReportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ChoosePeriod.h"
#include "ConsoleReportItem.h"
#include "CreateReportMoreForm.h"
#include "EditDialogSupport.h"
#include "PrinterEntry.h"

using namespace editform;

TCreateReportForm::TCreateReportForm(QWidget* AParent)
    : TAttachedCreateDialogForm(
          AParent, "Add/Edit Report", "Report",
          {"Detailed", "By user", "By computer", "By printer", "Quota status", "Paper and environment"}) {
    auto* PeriodGroup = new QGroupBox("Report period", this);
    auto* Layout = new QVBoxLayout(PeriodGroup);
    FPeriod = new TChoosePeriod(PeriodGroup);
    FPeriod->setObjectName("Period");
    Layout->addWidget(FPeriod);
    Body()->addWidget(PeriodGroup);
    AddPrinterGroup();
    // Every server's jobs from the central store; the quota status has no site form.
    FSite = new QCheckBox("Whole site (central store)", this);
    FSite->setObjectName("Site");
    Body()->addWidget(FSite);
    // Only the HTML format draws it; CSV reports stay tables.
    FChart = new QCheckBox("Chart in HTML reports", this);
    FChart->setObjectName("Chart");
    Body()->addWidget(FChart);
    connect(PrinterBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { TypeChanged(); });
    Prepare();
}

std::string TCreateReportForm::GetTypeInfo() {
    static const char* const Infos[] = {
        "Includes details about every job printed",
        "Sums up and groups printed jobs by user",
        "Sums up and groups printed jobs by computer",
        "Sums up jobs and costs and groups by printer",
        "Where each user with a quota or an account stands now: quotas, used, left and balance",
        "Sheets of paper per printer, what duplex saved, and the trees and CO2 they stand for"};
    // Indexed by the type row and clamped to the last entry.
    return Infos[std::min(TypeIndex(), 5)];
}

namespace {

// The types whose rows are sums: they have an order and a row limit.
bool Grouped(int Type) { return Type == rtGroupUsers || Type == rtGroupComputers || Type == rtGroupPrinters; }

// The types that always cover every printer.
bool AllPrintersOnly(int Type) { return Type == rtGroupPrinters || Type == rtQuotaStatus; }

// The types the central store can answer for every server.
bool SiteAllowed(int Type) { return Type != rtQuotaStatus && Type != rtPaper; }

// The types an HTML report draws a chart for.
bool ChartAllowed(int Type) { return Type != rtDetailed && Type != rtQuotaStatus; }

}  // namespace

// By printer and Quota status always cover every printer, so the printer choice is disabled for
// them.
bool TCreateReportForm::PrinterChoiceEnabled() { return !AllPrintersOnly(TypeIndex()); }

void TCreateReportForm::TypeChanged() {
    TAttachedCreateDialogForm::TypeChanged();
    // Built before the boxes: the base class asks while it is made.
    if (FSite) FSite->setEnabled(SiteAllowed(TypeIndex()));
    if (FChart) FChart->setEnabled(ChartAllowed(TypeIndex()));
}

bool TCreateReportForm::FlatAllowed() const {
    const TPrinterEntry* P = ChosenPrinter();
    // True only when the all-printers entry is chosen and the type is not fixed to all printers.
    // For example, Detailed on all printers gives true, while one printer or no printer chosen
    // gives false.
    return P && P->PrinterID() == AllPrinters && !AllPrintersOnly(TypeBox()->currentIndex());
}

void TCreateReportForm::SetMoreValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    FSort = ASort;
    FLimit = ALimit;
    FNotGrouped = ANotGrouped;
}

void TCreateReportForm::ShowMore() {
    TCreateReportMoreForm More(this, Grouped(TypeIndex()), FlatAllowed());
    More.SetValues(FSort, FLimit, FNotGrouped);
    // The values are kept only when RunMoreDialog returns true; otherwise the earlier ones stay.
    if (!RunMoreDialog(More)) return;
    SetMoreValues(More.Sort(), More.Limit(), More.NotGrouped());
}

void TCreateReportForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), Item.ReportType());
    FPeriod->SetPeriod(Item.ReportPeriod());
    FPeriod->SetDates(Item.CustomDateFrom(), Item.CustomDateTo());
    FPeriod->ApplyPeriod();  // the dates of a named period are today's
    SetMoreValues(Item.SortType(), Item.RowsLimit(), Item.NotGrouped());
    FSite->setChecked(Item.Site());
    FChart->setChecked(Item.Chart());
    // ApplyType runs last so the enabled states follow the loaded type.
    ApplyType();
}

void TCreateReportForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    const auto Type = static_cast<TReportType>(TypeIndex());
    // This runs after the base save, so a type fixed to all printers overrides any printer chosen
    // before.
    if (AllPrintersOnly(Type)) Item.SetPrinterID(AllPrinters);
    Item.SetReportType(Type);
    Item.SetReportPeriod(FPeriod->Period());
    Item.SetCustomDateFrom(FPeriod->DateFrom());
    Item.SetCustomDateTo(FPeriod->DateTo());
    Item.SetNotGrouped(FlatAllowed() && FNotGrouped);
    Item.SetSortType(FSort);
    // The row limit applies only to grouped types that are not sorted by name; for example, By
    // user sorted by name saves rlNoLimit.
    Item.SetRowsLimit(Grouped(Type) && FSort != stName ? FLimit : rlNoLimit);
    // A box left ticked from a type that allowed it is saved as off for a type that does not.
    Item.SetSite(FSite->isChecked() && SiteAllowed(Type));
    Item.SetChart(FChart->isChecked() && ChartAllowed(Type));
}
