/*
 * Builds the Add/Edit Quota dialog: a scope with its target, page and money limits each behind a
 * check box, a period with semester dates, a hard or soft kind, and a printer. LimitsChanged
 * enables each limit field with its box and shows the date rows only for a semester. TypeChanged
 * relabels the target and enables it. LoadFromItem and SaveToItem copy the item's quota record
 * out, change the dialog's fields and write it back, so record fields the dialog does not show are
 * kept.
 */
#include "CreateQuotaForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ChargingDialogForm.h"
#include "ChoosePeriod.h"
#include "CommonDateTime.h"
#include "ConsoleQuotaItem.h"
#include "EditDialogSupport.h"

using namespace editform;

namespace {

struct TScopeTexts {
    const char* Description;
    const char* TargetCaption;
};

// Indexed by the type row: User, Group, Everyone.
constexpr TScopeTexts ScopeTexts[] = {
    {"Limits what one user prints", "User name"},
    {"Limits what each member of a Unix group prints, each on their own", "Group name"},
    {"Limits what every user prints, each on their own", "Target"},
};

// Everyone is the third type row and Semester the fourth period row; both values must follow the
// combos' order.
constexpr int EveryoneIndex = 2;
constexpr int SemesterIndex = 3;

}  // namespace

TCreateQuotaForm::TCreateQuotaForm(QWidget* Parent)
    : TAttachedCreateDialogForm(Parent, "Add/Edit Quota", "Quota", {"User", "Group", "Everyone"}) {
    // A quota has no name of its own: whom it limits tells it apart.
    KindForm()->setRowVisible(NameEdit(), false);
    FTarget = new QLineEdit(KindGroup());
    FTarget->setObjectName("Target");
    FTargetLabel = new QLabel(KindGroup());
    FTargetLabel->setBuddy(FTarget);
    KindForm()->addRow(FTargetLabel, FTarget);

    auto* Group = new QGroupBox("Limits", this);
    FLimits = new QFormLayout(Group);
    FHasPages = new QCheckBox("Page limit:", Group);
    FHasPages->setObjectName("HasPageLimit");
    FPages = new QLineEdit(Group);
    FPages->setObjectName("PageLimit");
    FLimits->addRow(FHasPages, FPages);
    FHasMoney = new QCheckBox("Money limit:", Group);
    FHasMoney->setObjectName("HasMoneyLimit");
    FMoney = new QLineEdit(Group);
    FMoney->setObjectName("MoneyLimit");
    FLimits->addRow(FHasMoney, FMoney);
    FPeriod = new QComboBox(Group);
    FPeriod->setObjectName("Period");
    FPeriod->addItems({"Day", "Week (Monday to Sunday)", "Month", "Semester", "Year", "No period (ever)"});
    FLimits->addRow("Period:", FPeriod);
    // Both date editors start on the day the dialog is built, and a loaded quota whose date is 0
    // keeps that day.
    FFrom = new QDateEdit(QDate::currentDate(), Group);
    FFrom->setObjectName("DateFrom");
    FFrom->setCalendarPopup(true);
    FLimits->addRow("First day:", FFrom);
    FTo = new QDateEdit(QDate::currentDate(), Group);
    FTo->setObjectName("DateTo");
    FTo->setCalendarPopup(true);
    FLimits->addRow("Last day:", FTo);
    FKind = new QComboBox(Group);
    FKind->setObjectName("Kind");
    FKind->addItems({"Hard: refuse a job over the limit", "Soft: print it and tell the user"});
    FLimits->addRow("When exceeded:", FKind);
    Body()->addWidget(Group);
    AddPrinterGroup();
    for (QCheckBox* Check : {FHasPages, FHasMoney})
        connect(Check, &QCheckBox::toggled, this, [this] { LimitsChanged(); });
    connect(FPeriod, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { LimitsChanged(); });
    // The semester's rows hidden first: the dialog grows for them when chosen.
    LimitsChanged();
    Prepare();
}

std::string TCreateQuotaForm::GetTypeInfo() { return ScopeTexts[std::min(TypeIndex(), 2)].Description; }

void TCreateQuotaForm::TypeChanged() {
    TAttachedCreateDialogForm::TypeChanged();
    const int Scope = std::min(TypeIndex(), 2);
    FTargetLabel->setText(QString(ScopeTexts[Scope].TargetCaption) + ":");
    // Everyone has no target, so its field is disabled and not checked.
    FTarget->setEnabled(Scope != EveryoneIndex);
    FTargetLabel->setEnabled(Scope != EveryoneIndex);
}

void TCreateQuotaForm::LimitsChanged() {
    FPages->setEnabled(FHasPages->isChecked());
    FMoney->setEnabled(FHasMoney->isChecked());
    const bool Semester = FPeriod->currentIndex() == SemesterIndex;
    FLimits->setRowVisible(FFrom, Semester);
    FLimits->setRowVisible(FTo, Semester);
}

bool TCreateQuotaForm::SemesterShown() const { return FLimits->isRowVisible(FFrom); }

void TCreateQuotaForm::ValidateInput() {
    const int Scope = std::min(TypeIndex(), 2);
    if (Scope != EveryoneIndex && FTarget->text().trimmed().isEmpty())
        FailInput(FTarget, Lower(Caption(FTargetLabel)) + " is required");
    if (!FHasPages->isChecked() && !FHasMoney->isChecked())
        FailInput(FHasPages, "a page limit or a money limit is required");
    if (FHasPages->isChecked()) {
        const QString Pages = FPages->text().trimmed();
        // For example, "250" passes and "-3" fails the second test.
        if (!IsInteger(Pages) || Pages.toLongLong() < 0)
            FailInput(FPages, "the page limit must be a whole number, 0 or more");
    }
    TCurrency Money;
    if (FHasMoney->isChecked() &&
        (!TChargingDialogForm::ParseCost(FMoney->text().toStdString(), Money) || Money.Raw() < 0))
        FailInput(FMoney, "the money limit must be an amount, 0 or more");
    // Dates are checked only for a semester, and the same day for first and last passes.
    if (FPeriod->currentIndex() == SemesterIndex && FTo->date() < FFrom->date())
        FailInput(FTo, "the last day must not be before the first day");
}

void TCreateQuotaForm::LoadFromItem(const TGenericManagedItem& Item) {
    TAttachedCreateDialogForm::LoadFromItem(Item);
    const TQuotaRecord Quota = dynamic_cast<const TConsoleQuotaItem&>(Item).Record();
    // A negative index from the lookup falls back to the first row, User here and Day for the
    // period.
    SetComboIndex(TypeBox(), std::max(0, QuotaScopeIndex(Quota.Scope)));
    FTarget->setText(Q(Quota.Target));
    FHasPages->setChecked(Quota.HasPageLimit);
    FPages->setText(Quota.HasPageLimit ? QString::number(Quota.PageLimit) : QString());
    FHasMoney->setChecked(Quota.HasMoneyLimit);
    FMoney->setText(Quota.HasMoneyLimit ? Q(TChargingDialogForm::FormatCost(Quota.MoneyLimit)) : QString());
    SetComboIndex(FPeriod, std::max(0, QuotaPeriodIndex(Quota.Period)));
    if (Quota.DateFrom != 0) FFrom->setDate(DateTimeToQDate(Quota.DateFrom));
    if (Quota.DateTo != 0) FTo->setDate(DateTimeToQDate(Quota.DateTo));
    // A hard quota is row 0 and a soft one row 1.
    FKind->setCurrentIndex(Quota.Hard ? 0 : 1);
    // ApplyType and LimitsChanged bring the labels, enabled fields and date rows in line with the
    // loaded values.
    ApplyType();
    LimitsChanged();
}

void TCreateQuotaForm::SaveToItem(TGenericManagedItem& Item) {
    TAttachedCreateDialogForm::SaveToItem(Item);
    auto& QuotaItem = dynamic_cast<TConsoleQuotaItem&>(Item);
    TQuotaRecord Quota = QuotaItem.Record();
    const int Scope = std::min(TypeIndex(), 2);
    Quota.Scope = QuotaScopes[Scope];
    // Everyone saves an empty target even if the disabled field still holds text.
    Quota.Target = Scope == EveryoneIndex ? "" : FTarget->text().trimmed().toStdString();
    Quota.HasPageLimit = FHasPages->isChecked();
    // A limit left out travels as 0; a number the check let through but the
    // service's range does not is the service's to refuse.
    Quota.PageLimit = Quota.HasPageLimit ? FPages->text().trimmed().toInt() : 0;
    Quota.HasMoneyLimit = FHasMoney->isChecked();
    TCurrency Money;
    // A money field that is unchecked or does not parse saves a default TCurrency.
    if (!Quota.HasMoneyLimit || !TChargingDialogForm::ParseCost(FMoney->text().toStdString(), Money))
        Money = TCurrency();
    Quota.MoneyLimit = Money;
    // The clamp makes no selection (-1) save the first period.
    Quota.Period = QuotaPeriods[std::clamp(FPeriod->currentIndex(), 0, 5)];
    const bool Semester = FPeriod->currentIndex() == SemesterIndex;
    // Dates are sent only for a semester; any other period saves 0 for both.
    Quota.DateFrom = Semester ? QDateToDateTime(FFrom->date()) : 0;
    Quota.DateTo = Semester ? QDateToDateTime(FTo->date()) : 0;
    Quota.Hard = FKind->currentIndex() == 0;
    QuotaItem.SetRecord(Quota);
}
