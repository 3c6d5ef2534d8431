/*
 * Builds the Add/Edit Alert dialog: a condition type, its value, an action with its target, and a
 * printer. The value caption follows the type, and the target caption and its enabled state follow
 * the action. ValidateInput checks the value against the type and the target against the action.
 * LoadFromItem and SaveToItem move these fields between the dialog and an alert item after the
 * base class has handled the printer.
 */
#include "CreateAlertForm.h"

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
#include "ConsoleAlertItem.h"
#include "CreateScheduleForm.h"
#include "EditDialogSupport.h"
#include "EmailAddress.h"

using namespace editform;

namespace {

struct TAlertTypeTexts {
    const char* Description;
    const char* ValueCaption;
};

// Indexed by the type row, so these entries must stay in the order of the type names given to the
// base class.
constexpr TAlertTypeTexts AlertTypeTexts[] = {
    {"Goes off on occurrence of a word", "One or more words (comma separated)"},
    {"Goes off on jobs with a large number of pages", "Number of pages"},
    {"Goes off on jobs held in queue for a long time", "Number of seconds"},
    {"Goes off on jobs submitted by a specific user", "One or more user names (comma separated)"},
    {"Goes off on jobs submitted by a specific computer", "One or more computer names (comma separated)"},
};

// Indexed by the action row: send email, launch application, cancel job.
constexpr const char* AlertTargetCaptions[] = {"Email", "File name", "Target"};

}  // namespace

TCreateAlertForm::TCreateAlertForm(QWidget* AParent)
    : TAttachedCreateDialogForm(AParent, "Add/Edit Alert", "Alert",
                                {"Title contains", "Page count exceeds", "Queue time exceeds",
                                 "Submitted by user", "Submitted by computer"}) {
    auto* Group = new QGroupBox("Condition", this);
    auto* Form = new QFormLayout(Group);
    FValue = new QLineEdit(Group);
    FValue->setObjectName("Value");
    FValueLabel = new QLabel(Group);
    FValueLabel->setBuddy(FValue);
    Form->addRow(FValueLabel, FValue);
    FAction = new QComboBox(Group);
    FAction->setObjectName("Action");
    FAction->addItems({"Send email", "Launch application", "Cancel job"});
    Form->addRow("Action:", FAction);
    FTarget = new QLineEdit(Group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(Group);
    FTargetLabel->setBuddy(FTarget);
    Form->addRow(FTargetLabel, FTarget);
    Body()->addWidget(Group);
    AddPrinterGroup();
    FAction->setCurrentIndex(0);
    connect(FAction, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ActionChanged(); });
    Prepare();
    // The combo already stood at row 0 before the connection was made, so the first target caption
    // and enabled state are set by hand here.
    ActionChanged();
}

std::string TCreateAlertForm::GetTypeInfo() { return AlertTypeTexts[std::min(TypeIndex(), 4)].Description; }

void TCreateAlertForm::TypeChanged() {
    TAttachedCreateDialogForm::TypeChanged();
    FValueLabel->setText(QString(AlertTypeTexts[std::min(TypeIndex(), 4)].ValueCaption) + ":");
}

void TCreateAlertForm::ActionChanged() {
    // The clamp makes no selection (-1) show the email caption instead of reading outside the
    // table. Only email and application use a target.
    const int Action = std::clamp(FAction->currentIndex(), 0, 2);
    FTargetLabel->setText(QString(AlertTargetCaptions[Action]) + ":");
    const bool Enabled = Action == aaEmail || Action == aaExecApp;
    FTarget->setEnabled(Enabled);
    FTargetLabel->setEnabled(Enabled);
}

void TCreateAlertForm::ValidateInput() {
    const QString Value = FValue->text();
    // The message is built from the current value caption, so it names what the chosen type asks
    // for.
    if (Value.isEmpty()) FailInput(FValue, Lower(Caption(FValueLabel)) + " is required");
    const int Type = TypeIndex();
    // Page count and queue time take a whole number; word and name lists take any text.
    if ((Type == atPageCount || Type == atQueueTime) && !IsInteger(Value))
        FailInput(FValue, "numeric value required");
    const int Action = FAction->currentIndex();
    if (Action == aaEmail && !LooksLikeEmail(FTarget->text().toStdString()))
        FailInput(FTarget, "email address is required");
    if (Action == aaExecApp && FTarget->text().isEmpty())
        FailInput(FTarget, "executable file name is required");
}

void TCreateAlertForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), Item.AlertType());
    FValue->setText(Q(Item.AlertValueAsString()));
    SetComboIndex(FAction, Item.AlertAction());
    FTarget->setText(Q(Item.AlertTarget()));
    // Once the combos are set, ApplyType and ActionChanged refresh the captions and enabled fields
    // for the loaded type and action.
    ApplyType();
    ActionChanged();
}

void TCreateAlertForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    // The type and action rows are cast straight to the enums, so the combos' row order must match
    // them. An action of -1 is clamped to the first action.
    Item.SetAlertType(static_cast<TAlertType>(TypeIndex()));
    Item.SetAlertValue(FValue->text().toStdString());
    Item.SetAlertAction(static_cast<TAlertAction>(std::clamp(FAction->currentIndex(), 0, 2)));
    // Kept also for "Cancel job", whose field is disabled.
    Item.SetAlertTarget(FTarget->text().toStdString());
}
