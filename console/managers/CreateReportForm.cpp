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
                                {"Detailed", "By user", "By computer", "By printer"}) {
    auto* PeriodGroup = new QGroupBox("Report period", this);
    auto* Layout = new QVBoxLayout(PeriodGroup);
    FPeriod = new TChoosePeriod(PeriodGroup);
    FPeriod->setObjectName("Period");
    Layout->addWidget(FPeriod);
    Body()->addWidget(PeriodGroup);
    AddPrinterGroup();
    connect(PrinterBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { TypeChanged(); });
    Prepare();
}

std::string TCreateReportForm::GetTypeInfo() {
    static const char* const Infos[] = {
        "Includes details about every job printed", "Sums up and groups printed jobs by user",
        "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer"};
    return Infos[std::min(TypeIndex(), 3)];
}

bool TCreateReportForm::PrinterChoiceEnabled() { return TypeIndex() != rtGroupPrinters; }

bool TCreateReportForm::FlatAllowed() const {
    const TPrinterEntry* P = ChosenPrinter();
    return P && P->PrinterID() == AllPrinters && TypeBox()->currentIndex() != rtGroupPrinters;
}

void TCreateReportForm::SetMoreValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    FSort = ASort;
    FLimit = ALimit;
    FNotGrouped = ANotGrouped;
}

void TCreateReportForm::ShowMore() {
    TCreateReportMoreForm More(this, TypeIndex() != rtDetailed, FlatAllowed());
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
    ApplyType();
}

void TCreateReportForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    const auto Type = static_cast<TReportType>(TypeIndex());
    if (Type == rtGroupPrinters) Item.SetPrinterID(AllPrinters);
    Item.SetReportType(Type);
    Item.SetReportPeriod(FPeriod->Period());
    Item.SetCustomDateFrom(FPeriod->DateFrom());
    Item.SetCustomDateTo(FPeriod->DateTo());
    Item.SetNotGrouped(FlatAllowed() && FNotGrouped);
    Item.SetSortType(FSort);
    Item.SetRowsLimit(Type != rtDetailed && FSort != stName ? FLimit : rlNoLimit);
}
