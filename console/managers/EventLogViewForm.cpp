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

TEventLogViewForm::TSaveDialogHook& SaveHook() {
    static TEventLogViewForm::TSaveDialogHook hook;
    return hook;
}

QIcon TypeIcon(uint8_t AType) {
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
                                              QStyle::SP_MessageBoxCritical};
    return QApplication::style()->standardIcon(pixmaps[AType <= 2 ? AType : 0]);
}

}  // namespace

TEventLogModel::TEventLogModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TEventLogModel::SetItems(std::vector<TMsgItem> AItems) {
    beginResetModel();
    FItems = std::move(AItems);
    endResetModel();
}

std::string TEventLogModel::DateText(const TMsgItem& AItem) { return FormatListDate(AItem.Date, Today()); }

int TEventLogModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : static_cast<int>(FItems.size());
}

int TEventLogModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : 2; }

QVariant TEventLogModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid() || AIndex.row() >= rowCount()) return {};
    const TMsgItem& item = FItems[static_cast<size_t>(AIndex.row())];
    if (ARole == Qt::DisplayRole)
        return QString::fromStdString(AIndex.column() == 0 ? DateText(item) : CutForDisplay(item.Text));
    if (ARole == Qt::DecorationRole && AIndex.column() == 0) return TypeIcon(item.MsgType);
    return {};
}

QVariant TEventLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    return ASection == 0 ? QString("Date & Time") : QString("Event Text");
}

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

    auto* display = new QMenu(this);
    auto group = [this, display](const char* AFirst, const char* ASecond, QAction*& AOne, QAction*& ATwo) {
        auto* g = new QActionGroup(this);
        AOne = display->addAction(AFirst);
        ATwo = display->addAction(ASecond);
        for (QAction* a : {AOne, ATwo}) {
            a->setCheckable(true);
            g->addAction(a);
            connect(a, &QAction::triggered, this, [this] { Run([this] { LoadEvents(); }); });
        }
    };
    group("Oldest &first", "Oldest &last", ActionOldestFirst, ActionOldestLast);
    display->addSeparator();
    group("&All Events", "&Warnings and Errors", ActionAllEvents, ActionErrorsOnly);
    SetShowOldestFirst(AShowOldestFirst);
    SetShowErrorsOnly(AShowErrorsOnly);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FView, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* ACaption, std::function<void()> AHandler) {
        auto* b = new QPushButton(ACaption, this);
        if (AHandler) connect(b, &QPushButton::clicked, this, [this, AHandler] { Run(AHandler); });
        buttons->addWidget(b);
        FCommands.push_back(b);
        return b;
    };
    button("&Refresh", [this] { LoadEvents(); });
    button("&Clear", [this] { ClearLog(); });
    QPushButton* displayButton = button("&Display", nullptr);
    displayButton->setMenu(display);
    button("&Save...", [this] { SaveLog(); });
    buttons->addStretch(1);
    auto* close = new QPushButton("&Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void TEventLogViewForm::SetSaveDialogHook(TSaveDialogHook AHook) { SaveHook() = std::move(AHook); }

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
    Run([this] { LoadEvents(); });
}

void TEventLogViewForm::Run(const std::function<void()>& ACommand) {
    if (SessionClosed()) return;
    try {
        ACommand();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void TEventLogViewForm::WaitingChanged() {
    for (QWidget* Command : FCommands) Command->setEnabled(!Waiting());
}

void TEventLogViewForm::LoadEvents() {
    FModel->SetItems({});
    const bool oldestFirst = ShowOldestFirst();
    const bool errorsOnly = ShowErrorsOnly();
    // What was received stays shown when reading fails part way.
    FSession.EventLog(WhenAnswered<TEventRecords>([this, oldestFirst, errorsOnly](TEventRecords Received) {
        std::vector<TMsgItem> items;
        for (TMsgItem& Item : Received) {
            if (errorsOnly && Item.MsgType != 1 && Item.MsgType != 2) continue;
            // The service sends the newest first.
            if (oldestFirst)
                items.insert(items.begin(), std::move(Item));
            else
                items.push_back(std::move(Item));
        }
        FModel->SetItems(std::move(items));
    }));
}

void TEventLogViewForm::ClearLog() {
    if (!AskOKCancel("Delete all entries from the event log?")) return;
    FSession.ClearEventLog(WhenAnswered<bool>([this](bool) { LoadEvents(); }));
}

std::string TEventLogViewForm::SavedText() const {
    std::string text = "\xEF\xBB\xBF";
    // A file keeps the dates themselves: "Today" would be wrong tomorrow.
    for (const TMsgItem& item : FModel->Items()) text += FileDateText(item.Date) + "\t" + item.Text + "\r\n";
    return text;
}

void TEventLogViewForm::SaveLog() {
    std::optional<std::string> name;
    if (SaveHook()) {
        name = SaveHook()();
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("Text files (*.txt)");
        dialog.setDefaultSuffix("txt");
        dialog.setDirectory(QString::fromStdString(LastSaveFolder()));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().first().toStdString();
    }
    if (!name || SessionClosed()) return;
    const std::string bytes = SavedText();
    QSaveFile file(QString::fromStdString(*name));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        const std::string error = file.errorString().toStdString();
        file.cancelWriting();
        throw Exception(*name + ": " + error);
    }
    RememberSaveFolder(*name);
}

void TEventLogViewForm::Execute(QWidget* AParent, TServerSession& ASession, bool& AShowOldestFirst,
                                bool& AShowErrorsOnly) {
    TEventLogViewForm viewer(AParent, ASession, AShowOldestFirst, AShowErrorsOnly);
    viewer.exec();
    AShowOldestFirst = viewer.ShowOldestFirst();
    AShowErrorsOnly = viewer.ShowErrorsOnly();
}
