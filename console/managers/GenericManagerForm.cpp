/*
 * Implements the manager window shared by every kind: a single-selection tree view over a
 * TManagedItemsModel, Add, Modify and Delete actions in its context menu, and a row of buttons.
 * Data flows from the kind's LoadData through Reload, which keeps the items in FItems and turns
 * each one into a row of its name plus the FillSubItems texts. Every command runs through
 * RunCommand and ends by recomputing which actions are enabled. Add, Modify and Delete reload the
 * list once their dialog or request is done.
 */
#include "GenericManagerForm.h"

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
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "ReplyReaders.h"

TGenericManagerForm::TGenericManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                                         const std::vector<TManagerColumn>& AColumns)
    : TSessionDialogForm(AParent), FSession(ASession) {
    setWindowTitle(ACaption);
    std::vector<std::string> Headers;
    for (const auto& C : AColumns) Headers.emplace_back(C.Caption);
    FModel = new TManagedItemsModel(Headers, this);
    FView = new QTreeView(this);
    FView->setObjectName("Items");
    FView->setModel(FModel);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A width of 0 or less leaves that column at the header's default size; only positive widths
    // are applied.
    for (size_t I = 0; I < AColumns.size(); ++I)
        if (AColumns[I].Width > 0) FView->header()->resizeSection(static_cast<int>(I), AColumns[I].Width);
    FView->setMinimumSize(460, 220);
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);

    ActionAdd = new QAction("&Add", this);
    ActionModify = new QAction("&Modify", this);
    ActionDelete = new QAction("&Delete", this);
    // Each action goes through RunCommand, so its failures are handled and the enabled states are
    // refreshed afterwards.
    connect(ActionAdd, &QAction::triggered, this, [this] { RunCommand([this] { AddCommand(); }); });
    connect(ActionModify, &QAction::triggered, this, [this] { RunCommand([this] { ModifyCommand(); }); });
    connect(ActionDelete, &QAction::triggered, this, [this] { RunCommand([this] { DeleteItemCommand(); }); });
    for (QAction* A : {ActionAdd, ActionModify, ActionDelete}) FView->addAction(A);
    FRowActions = {ActionModify, ActionDelete};
    // Double-click obeys the same enabled state as Modify, so it does nothing while a request is
    // outstanding or no row is selected.
    connect(FView, &QTreeView::doubleClicked, this, [this] {
        if (ActionModify->isEnabled()) ActionModify->trigger();
    });
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FView, 1);
    FButtons = new QHBoxLayout;
    // Makes a button that triggers the action and follows its enabled state through
    // QAction::changed; Modify gets no button and is reached through the menu or a double-click.
    auto Button = [this](QAction* AAction) {
        auto* B = new QPushButton(AAction->text(), this);
        connect(B, &QPushButton::clicked, AAction, &QAction::trigger);
        connect(AAction, &QAction::changed, B, [B, AAction] { B->setEnabled(AAction->isEnabled()); });
        FButtons->addWidget(B);
    };
    Button(ActionAdd);
    Button(ActionDelete);
    FButtons->addStretch(1);
    auto* Close = new QPushButton("&Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);  // also the cancel key
    FButtons->addWidget(Close);
    Layout->addLayout(FButtons);
    UpdateActions();
}

TGenericManagerForm::~TGenericManagerForm() = default;

QAction* TGenericManagerForm::AddRowCommand(const char* ACaption, std::function<void()> AHandler) {
    auto* Action = new QAction(ACaption, this);
    connect(Action, &QAction::triggered, this, [this, AHandler] { RunCommand(AHandler); });
    FView->addAction(Action);
    auto* B = new QPushButton(ACaption, this);
    connect(B, &QPushButton::clicked, Action, &QAction::trigger);
    connect(Action, &QAction::changed, B, [B, Action] { B->setEnabled(Action->isEnabled()); });
    // The row holds the buttons, then the stretch, then Close, so count() - 2 places the new
    // button just before the stretch: with Add, Delete, stretch, Close (4 items) it goes at index
    // 2, after Delete.
    FButtons->insertWidget(FButtons->count() - 2, B);
    FRowActions.push_back(Action);
    UpdateActions();
    return Action;
}

void TGenericManagerForm::showEvent(QShowEvent* AEvent) {
    TSessionDialogForm::showEvent(AEvent);
    RunCommand([this] { Reload(); });
}

void TGenericManagerForm::RunCommand(const std::function<void()>& ACommand) {
    RunGuarded(ACommand);
    if (!SessionClosed()) UpdateActions();
}

int TGenericManagerForm::SelectedRow() const {
    const QModelIndexList Rows = FView->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void TGenericManagerForm::SelectRow(int ARow) {
    if (ARow < 0 || ARow >= FModel->rowCount()) return;
    FView->selectionModel()->setCurrentIndex(FModel->index(ARow, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FView->setFocus();
}

void TGenericManagerForm::UpdateActions() {
    // Row commands need an idle window, loaded items and a selected row; Add only needs the window
    // to be idle.
    const bool Row = !Waiting() && !FItems.empty() && SelectedRow() >= 0;
    for (QAction* A : FRowActions) A->setEnabled(Row);
    ActionAdd->setEnabled(!Waiting());
}

void TGenericManagerForm::Reload(std::function<void()> Then) {
    // The rows go first: the items they describe are about to be replaced.
    FModel->SetRows({});
    FItems.clear();
    UpdateActions();
    // Rows are built in the order LoadData delivers the items, so row N describes FItems[N], which
    // Item(Row) relies on.
    LoadData([this, Then](TManagedItems Items) {
        FItems = std::move(Items);
        std::vector<std::vector<std::string>> Rows;
        for (const auto& Item : FItems) {
            std::vector<std::string> Row{DisplayName(Item->ItemName())};
            for (std::string& Text : FillSubItems(*Item)) Row.push_back(std::move(Text));
            Rows.push_back(std::move(Row));
        }
        FModel->SetRows(std::move(Rows));
        UpdateActions();
        if (Then) Then();
    });
}

void TGenericManagerForm::AddCommand() {
    AddItem();
    if (!SessionClosed()) Reload();
}

void TGenericManagerForm::ModifyCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    // The name column is kept before ModifyItem because Reload replaces every item and the row's
    // index may change.
    const std::string Text = FModel->Text(Row);
    ModifyItem(Item(Row));
    if (SessionClosed()) return;
    // The row modified stays selected.
    Reload([this, Text] {
        // Selects the first row whose name column matches the old one; if the edit changed the
        // name, nothing matches and no row is selected.
        for (int R = 0; R < FModel->rowCount(); ++R)
            if (FModel->Text(R) == Text) {
                SelectRow(R);
                break;
            }
    });
}

void TGenericManagerForm::DeleteItemCommand() {
    const int Row = SelectedRow();
    if (Row < 0 || Row >= ItemCount()) return;
    if (!AskOKCancel("OK to delete \"" + FModel->Text(Row) + "\"?")) return;
    // The reload happens whether or not the service accepted the deletion, so the list shows what
    // the service now holds.
    DeleteItem(Item(Row).ItemID(), WhenAnswered<bool>([this](bool) { Reload(); }));
}
