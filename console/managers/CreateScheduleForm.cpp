/*
 * Implements the schedule edit dialog: how often a report runs, its output format, where it goes
 * and which report it runs, with the weekday kept aside for the More dialog. SetReports must fill
 * the report list before LoadFromItem, which looks up the item's report there. SaveToItem writes
 * the controls back and leaves the report unchanged when none is chosen. ValidateInput checks the
 * target against the type, email or file, and the file extension against the format.
 */
#include "CreateScheduleForm.h"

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
#include "ConsoleScheduleItem.h"
#include "CreateScheduleMoreForm.h"
#include "EditDialogSupport.h"
#include "EmailAddress.h"

using namespace editform;

TCreateScheduleForm::TCreateScheduleForm(QWidget* AParent)
    : TGenericCreateDialogForm(AParent, "Add/Edit Schedule", "Schedule", {"Email", "File"}) {
    auto* Group = new QGroupBox(this);
    auto* Form = new QFormLayout(Group);
    FFrequency = new QComboBox(Group);
    FFrequency->setObjectName("Frequency");
    FFrequency->addItems({"Daily", "Weekly", "Fortnightly", "Monthly"});
    Form->addRow("Frequency:", FFrequency);
    FFormat = new QComboBox(Group);
    FFormat->setObjectName("Format");
    FFormat->addItems({"CSV", "HTML"});
    Form->addRow("Format:", FFormat);
    FTarget = new QLineEdit(Group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(Group);
    FTargetLabel->setBuddy(FTarget);
    Form->addRow(FTargetLabel, FTarget);
    FReport = new QComboBox(Group);
    FReport->setObjectName("Report");
    Form->addRow("Report to run:", FReport);
    Body()->addWidget(Group);
    // Row 0 selects Daily and CSV for a new schedule, before Prepare sizes the dialog.
    FFrequency->setCurrentIndex(0);
    FFormat->setCurrentIndex(0);
    Prepare();
}

std::string TCreateScheduleForm::GetTypeInfo() {
    // Any row but File gets the email text.
    return TypeIndex() == ttFile ? "Saves report to a specified file" : "Emails report to a specified email";
}

void TCreateScheduleForm::TypeChanged() {
    // ValidateInput builds its empty-target message from this caption, so "File name:" gives "file
    // name is required".
    FTargetLabel->setText(TypeIndex() == ttFile ? "File name:" : "Email:");
}

void TCreateScheduleForm::SetReports(const std::vector<std::pair<std::string, int32_t>>& AReports) {
    FReports = AReports;
    FReport->clear();
    for (const auto& [name, id] : FReports) FReport->addItem(Q(name));
    // The first report is offered; a schedule always needs one.
    FReport->setCurrentIndex(FReports.empty() ? -1 : 0);
}

void TCreateScheduleForm::ShowMore() {
    const int Frequency = FFrequency->currentIndex();
    // The weekday box is enabled only for weekly and fortnightly schedules; FDay changes only when
    // the More dialog is accepted.
    TCreateScheduleMoreForm More(this, Frequency == sfWeekly || Frequency == sfFortnighly, FDay);
    if (RunMoreDialog(More)) FDay = More.Day();
}

void TCreateScheduleForm::ValidateInput() {
    if (FReport->currentIndex() < 0) FailInput(FReport, "report name is required");
    const QString Target = FTarget->text();
    if (Target.isEmpty()) FailInput(FTarget, Lower(Caption(FTargetLabel)) + " is required");
    if (TypeIndex() == ttEMail && !LooksLikeEmail(Target.toStdString()))
        FailInput(FTarget, "email address is required");
    if (TypeIndex() == ttFile) {
        const bool Html = FFormat->currentIndex() == rfHTML;
        // Only .csv, .htm and .html are checked: "usage.csv" with HTML chosen fails, while
        // "usage.txt" passes with either format.
        const bool CsvName = Target.endsWith(".csv", Qt::CaseInsensitive);
        const bool HtmlName =
            Target.endsWith(".htm", Qt::CaseInsensitive) || Target.endsWith(".html", Qt::CaseInsensitive);
        if ((CsvName && Html) || (HtmlName && !Html))
            FailInput(FTarget, "file format and extension mismatch");
    }
}

void TCreateScheduleForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::LoadFromItem(AItem);
    // Setting the type emits a change only when the row differs, so ApplyType at the end refreshes
    // the texts in any case.
    SetComboIndex(TypeBox(), Item.TargetType());
    SetComboIndex(FFrequency, Item.Frequency());
    SetComboIndex(FFormat, Item.ReportFormat());
    FTarget->setText(Q(Item.TargetData()));
    FTarget->setCursorPosition(0);
    // A new schedule keeps the first report offered; one whose report is
    // gone shows none, so it is chosen again.
    int Row = Item.ReportID() == 0 && !FReports.empty() ? 0 : -1;
    // Example: with reports (A, 7) and (B, 9), ID 9 selects row 1, ID 0 selects row 0 and ID 5
    // selects no row.
    for (size_t I = 0; I < FReports.size(); ++I)
        if (FReports[I].second == Item.ReportID()) {
            Row = static_cast<int>(I);
            break;
        }
    FReport->setCurrentIndex(Row);
    FDay = Item.Offset();
    ApplyType();
}

void TCreateScheduleForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::SaveToItem(AItem);
    Item.SetTargetType(static_cast<TScheduleTargetType>(TypeIndex()));
    // Clamping turns an empty selection (-1) into the first entry, Daily, and likewise the format
    // into CSV.
    Item.SetFrequency(static_cast<TScheduleFrequency>(std::clamp(FFrequency->currentIndex(), 0, 3)));
    Item.SetReportFormat(static_cast<TReportFormat>(std::clamp(FFormat->currentIndex(), 0, 1)));
    Item.SetTargetData(FTarget->text().toStdString());
    const int Report = FReport->currentIndex();
    // With no report chosen the item keeps the ID it had.
    if (Report >= 0 && Report < static_cast<int>(FReports.size()))
        Item.SetReportID(FReports[static_cast<size_t>(Report)].second);
    // Kept also when the frequency does not use it.
    Item.SetOffset(FDay);
}
