/*
 * Runs the Scheduled Report Manager window: schedules are listed with their frequency, target and
 * due time, and the user can add, edit, delete or run them at once. The constructor starts
 * fetching the report names that the create-schedule dialog offers. The list of schedules and
 * every change go through the server session asynchronously.
 */
#include "ScheduleManagerForm.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "ConsoleScheduleItem.h"
#include "CreateScheduleForm.h"
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "ReplyReaders.h"

TScheduleManagerForm::TScheduleManagerForm(QWidget* AParent, TServerSession& ASession)
    : TGenericManagerForm(AParent, ASession, "Scheduled Report Manager",
                          {{"Name", 100}, {"Frequency", 150}, {"Target", 120}, {"Due", 80}}) {
    ActionRunNow = AddRowCommand("&Run Now", [this] { RunNowCommand(); });
    // The names arrive asynchronously, so a dialog opened before the answer gets only what has
    // arrived by then, possibly nothing.
    LoadReports();
}

void TScheduleManagerForm::Invoke(QWidget* AParent, TServerSession& ASession) {
    TScheduleManagerForm Form(AParent, ASession);
    Form.exec();
}

void TScheduleManagerForm::LoadReports() {
    Session().ReportNames(WhenAnswered<TReportNames>([this](TReportNames Names) {
        // Entries are appended and never cleared; each one pairs a display name with the report's
        // ID.
        for (const auto& [Name, ID] : Names) FReportList.emplace_back(DisplayName(Name), ID);
    }));
}

void TScheduleManagerForm::LoadData(TLoaded ALoaded) {
    Session().Schedules(WhenAnswered<TScheduleRecords>(
        [ALoaded](TScheduleRecords Schedules) { ALoaded(Managed(std::move(Schedules))); }));
}

std::vector<std::string> TScheduleManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TConsoleScheduleItem&>(AItem);
    // Three texts, for the Frequency, Target and Due columns; this method gives no text for the
    // Name column.
    return {Item.FrequencyString(), Item.TargetString(), Item.DueString()};
}

void TScheduleManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteSchedule(AID, std::move(ADone));
}

void TScheduleManagerForm::AddItem() {
    TConsoleScheduleItem Item;
    TCreateScheduleForm Dialog(this);
    Dialog.SetReports(FReportList);
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().AddSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TConsoleScheduleItem&>(AItem);
    TCreateScheduleForm Dialog(this);
    Dialog.SetReports(FReportList);
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleScheduleItem>(
                           [this](const TConsoleScheduleItem& Sent, TServerSession::TStatusDone Done) {
                               Session().EditSchedule(Sent, std::move(Done));
                           }));
}

void TScheduleManagerForm::RunNowCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // The empty handler ignores the answer, and the list is not reloaded here, so the row's due
    // time stays as shown until the next load.
    Session().RunSchedule(Item(Row).ItemID(), WhenAnswered<bool>({}));
}
