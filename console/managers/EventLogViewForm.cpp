/*
 * The viewer shows the service's events through a TEventLogModel in a tree view, with a Display
 * menu of two exclusive pairs of choices and a row of command buttons. Each command runs through
 * RunGuarded, and while a request is outstanding WaitingChanged disables the buttons. The list
 * reloads when the dialog is shown and on every menu choice. Saving writes SavedText through
 * QSaveFile, and Execute hands the final menu state back to the caller.
 */
#include "EventLogViewForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "CutTextTips.h"
#include "Export.h"
#include "Messages.h"
#include "ReplyReaders.h"
#include "RowTexts.h"
#include "ServerSession.h"

namespace {

// Empty unless tests set it, in which case SaveLog shows the real file dialog.
TEventLogViewForm::TSaveDialogHook& SaveHook() {
    static TEventLogViewForm::TSaveDialogHook Hook;
    return Hook;
}

}  // namespace

TEventLogViewForm::TEventLogViewForm(QWidget* AParent, TServerSession& ASession, bool AShowOldestFirst,
                                     bool AShowErrorsOnly)
    : TSessionDialogForm(AParent), FSession(ASession) {
    setWindowTitle("Event Log Viewer");
    FModel = new TEventLogModel(this);
    FView = new QTreeView(this);
    FView->setObjectName("Events");
    FView->setModel(FModel);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->header()->resizeSection(0, 150);
    FView->header()->resizeSection(1, 306);
    FView->setMinimumSize(480, 260);
    // The date column fits its texts; the event text takes the rest, cut
    // texts show whole as a tooltip.
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);

    auto* Display = new QMenu(this);
    // Each pair goes into an exclusive QActionGroup, so one of the two stays checked, and
    // triggering either one reloads the list.
    auto Group = [this, Display](const char* AFirst, const char* ASecond, QAction*& AOne, QAction*& ATwo) {
        auto* G = new QActionGroup(this);
        AOne = Display->addAction(AFirst);
        ATwo = Display->addAction(ASecond);
        for (QAction* A : {AOne, ATwo}) {
            A->setCheckable(true);
            G->addAction(A);
            connect(A, &QAction::triggered, this, [this] { Run([this] { LoadEvents(); }); });
        }
    };
    Group("Oldest &first", "Oldest &last", ActionOldestFirst, ActionOldestLast);
    Display->addSeparator();
    Group("&All Events", "&Warnings and Errors", ActionAllEvents, ActionErrorsOnly);
    // These run after both groups exist because the setters dereference the action pointers.
    SetShowOldestFirst(AShowOldestFirst);
    SetShowErrorsOnly(AShowErrorsOnly);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FView, 1);
    auto* Buttons = new QHBoxLayout;
    // Every button goes into FCommands so WaitingChanged can disable it; with a null handler the
    // button gets no click handler, as the Display button only opens its menu.
    auto Button = [this, Buttons](const char* ACaption, std::function<void()> AHandler) {
        auto* B = new QPushButton(ACaption, this);
        if (AHandler) connect(B, &QPushButton::clicked, this, [this, AHandler] { Run(AHandler); });
        Buttons->addWidget(B);
        FCommands.push_back(B);
        return B;
    };
    Button("&Refresh", [this] { LoadEvents(); });
    Button("&Clear", [this] { ClearLog(); });
    QPushButton* DisplayButton = Button("&Display", nullptr);
    DisplayButton->setMenu(Display);
    Button("&Save...", [this] { SaveLog(); });
    Buttons->addStretch(1);
    // Close is kept out of FCommands, so the viewer can be closed while it waits.
    auto* Close = new QPushButton("&Close", this);
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(Close);
    Layout->addLayout(Buttons);
}

void TEventLogViewForm::SetSaveDialogHook(TSaveDialogHook AHook) { SaveHook() = std::move(AHook); }

// The checked actions are the only store of the two choices.
bool TEventLogViewForm::ShowOldestFirst() const { return ActionOldestFirst->isChecked(); }
bool TEventLogViewForm::ShowErrorsOnly() const { return ActionErrorsOnly->isChecked(); }
void TEventLogViewForm::SetShowOldestFirst(bool AValue) {
    (AValue ? ActionOldestFirst : ActionOldestLast)->setChecked(true);
}
void TEventLogViewForm::SetShowErrorsOnly(bool AValue) {
    (AValue ? ActionErrorsOnly : ActionAllEvents)->setChecked(true);
}

void TEventLogViewForm::showEvent(QShowEvent* AEvent) {
    TSessionDialogForm::showEvent(AEvent);
    // Loads after the base class has handled the event, so the list is fetched each time the
    // dialog appears.
    Run([this] { LoadEvents(); });
}

void TEventLogViewForm::Run(const std::function<void()>& ACommand) { RunGuarded(ACommand); }

void TEventLogViewForm::WaitingChanged() {
    for (QWidget* Command : FCommands) Command->setEnabled(!Waiting());
}

void TEventLogViewForm::LoadEvents() {
    // Emptied first, so the old list is gone while the answer is awaited.
    FModel->SetItems({});
    // Captured now, so the answer is arranged by the choices in force when it was requested.
    const bool OldestFirst = ShowOldestFirst();
    const bool ErrorsOnly = ShowErrorsOnly();
    // What was received stays shown when reading fails part way.
    FSession.EventLog(WhenAnswered<TEventRecords>([this, OldestFirst, ErrorsOnly](TEventRecords Received) {
        std::vector<TMsgItem> Items;
        // Each item is moved out of Received; with OldestFirst, newest-first input 3, 2, 1 becomes
        // 1, 2, 3 because every item goes to the front.
        for (TMsgItem& Item : Received) {
            // Only types 1 and 2, the warning and critical icons, pass the filter.
            if (ErrorsOnly && Item.MsgType != 1 && Item.MsgType != 2) continue;
            // The service sends the newest first.
            if (OldestFirst)
                Items.insert(Items.begin(), std::move(Item));
            else
                Items.push_back(std::move(Item));
        }
        FModel->SetItems(std::move(Items));
    }));
}

void TEventLogViewForm::ClearLog() {
    // Nothing is sent unless the user confirms; once the service answers, the list reloads,
    // whatever the answer.
    if (!AskOKCancel("Delete all entries from the event log?")) return;
    FSession.ClearEventLog(WhenAnswered<bool>([this](bool) { LoadEvents(); }));
}

std::string TEventLogViewForm::SavedText() const {
    std::string Text = "\xEF\xBB\xBF";
    // A file keeps the dates themselves: "Today" would be wrong tomorrow.
    for (const TMsgItem& Item : FModel->Items()) Text += FileDateText(Item.Date) + "\t" + Item.Text + "\r\n";
    return Text;
}

void TEventLogViewForm::SaveLog() {
    // Stays empty on Cancel, or when the hook returns nothing, and then no file is written.
    std::optional<std::string> Name;
    if (SaveHook()) {
        Name = SaveHook()();
    } else {
        QFileDialog Dialog(this);
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setNameFilter("Text files (*.txt)");
        Dialog.setDefaultSuffix("txt");
        Dialog.setDirectory(QString::fromStdString(LastSaveFolder()));
        if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
            Name = Dialog.selectedFiles().first().toStdString();
    }
    // Also writes nothing when the session closed while the file dialog was open.
    if (!Name || SessionClosed()) return;
    const std::string Bytes = SavedText();
    QSaveFile File(QString::fromStdString(*Name));
    // Without the fallback, QSaveFile writes only through a temporary file that replaces the
    // target on commit, so an existing file is not left half written.
    File.setDirectWriteFallback(false);
    if (!File.open(QIODevice::WriteOnly) ||
        File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()) ||
        !File.commit()) {
        // The message is read before cancelWriting discards the temporary file.
        const std::string Error = File.errorString().toStdString();
        File.cancelWriting();
        throw Exception(*Name + ": " + Error);
    }
    // The folder is remembered only after a successful commit.
    RememberSaveFolder(*Name);
}

void TEventLogViewForm::Execute(QWidget* AParent, TServerSession& ASession, bool& AShowOldestFirst,
                                bool& AShowErrorsOnly) {
    TEventLogViewForm Viewer(AParent, ASession, AShowOldestFirst, AShowErrorsOnly);
    // The choices are read after exec returns, while the viewer still exists on the stack.
    Viewer.exec();
    AShowOldestFirst = Viewer.ShowOldestFirst();
    AShowErrorsOnly = Viewer.ShowErrorsOnly();
}
