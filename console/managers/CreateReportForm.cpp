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
    : TAttachedCreateDialogForm(AParent, "Add/Edit Report", "Report",
                                {"Detailed", "By user", "By computer", "By printer", "Quota status"}) {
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
    connect(PrinterBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { TypeChanged(); });
    Prepare();
}

std::string TCreateReportForm::GetTypeInfo() {
    static const char* const Infos[] = {
        "Includes details about every job printed", "Sums up and groups printed jobs by user",
        "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer",
        "Where each user with a quota or an account stands now: quotas, used, left and balance"};
    return Infos[std::min(TypeIndex(), 4)];
}

namespace {

// The types whose rows are sums: they have an order and a row limit.
bool Grouped(int Type) { return Type == rtGroupUsers || Type == rtGroupComputers || Type == rtGroupPrinters; }

// The types that always cover every printer.
bool AllPrintersOnly(int Type) { return Type == rtGroupPrinters || Type == rtQuotaStatus; }

}  // namespace

bool TCreateReportForm::PrinterChoiceEnabled() { return !AllPrintersOnly(TypeIndex()); }

bool TCreateReportForm::FlatAllowed() const {
    const TPrinterEntry* P = ChosenPrinter();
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
    ApplyType();
}

void TCreateReportForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    const auto Type = static_cast<TReportType>(TypeIndex());
    if (AllPrintersOnly(Type)) Item.SetPrinterID(AllPrinters);
    Item.SetReportType(Type);
    Item.SetReportPeriod(FPeriod->Period());
    Item.SetCustomDateFrom(FPeriod->DateFrom());
    Item.SetCustomDateTo(FPeriod->DateTo());
    Item.SetNotGrouped(FlatAllowed() && FNotGrouped);
    Item.SetSortType(FSort);
    Item.SetRowsLimit(Grouped(Type) && FSort != stName ? FLimit : rlNoLimit);
    Item.SetSite(FSite->isChecked() && Type != rtQuotaStatus);
}
