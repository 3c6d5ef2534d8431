/*
 * Accounts window: the account list above the ledger of the selected user, with buttons to create,
 * edit, top up or adjust an account. Every button and selection change runs through RunCommand,
 * which guards the call and then refreshes the buttons. Reload fetches the accounts, restores the
 * selection, loads the ledger unless the selection already did, then asks for site balances, each
 * answer arriving through a WhenAnswered callback. FLedgerUser names whose ledger was last
 * requested; it carries the selection across reloads and lets late ledger replies be dropped.
 */
#include "AccountsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "AccountDialogForm.h"
#include "AccountModel.h"
#include "AdjustBalanceForm.h"
#include "ColumnFit.h"
#include "CutTextTips.h"
#include "LedgerModel.h"
#include "LocalUser.h"
#include "Messages.h"

namespace {

// Both lists share this setup: flat rows, single-row selection, columns fitted to their contents
// and tooltips for cut text.
QTreeView* ListView(QWidget* Parent, QAbstractItemModel* Model, const char* Name) {
    auto* View = new QTreeView(Parent);
    View->setObjectName(Name);
    View->setModel(Model);
    View->setRootIsDecorated(false);
    View->setUniformRowHeights(true);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Amounts stand right: the last column keeps its width by them.
    View->header()->setStretchLastSection(false);
    TColumnFit::Install(View, View->header());
    TCutTextTips::Install(View);
    return View;
}

}  // namespace

TAccountsForm::TAccountsForm(QWidget* Parent, TServerSession& Session,
                             const std::vector<TPrinterEntry*>& Printers)
    : TSessionDialogForm(Parent), FSession(Session), FPrinters(Printers) {
    setWindowTitle("Accounts");
    FAccounts = new TAccountModel(this);
    FLedger = new TLedgerModel(
        [this](int32_t ID) {
            for (const TPrinterEntry* P : FPrinters)
                if (P->PrinterID() == ID) return P->PrinterName();
            return std::to_string(ID);
        },
        this);
    FAccountsView = ListView(this, FAccounts, "Accounts");
    // Shown once the service says it has a central store.
    FAccountsView->setColumnHidden(acSiteBalance, true);
    FAccountsView->setMinimumSize(760, 150);
    FLedgerView = ListView(this, FLedger, "Ledger");
    FLedgerView->setMinimumSize(760, 200);
    FLedgerView->setSelectionMode(QAbstractItemView::NoSelection);
    FLedgerCaption = new QLabel("Ledger", this);
    FLedgerCaption->setObjectName("LedgerCaption");

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FAccountsView, 2);
    Layout->addWidget(FLedgerCaption);
    Layout->addWidget(FLedgerView, 3);
    auto* Buttons = new QHBoxLayout;
    // Each button runs its member command through RunCommand, so the call is guarded and the
    // button states refresh afterwards.
    const auto Button = [this, Buttons](const char* Caption, void (TAccountsForm::*Command)()) {
        auto* B = new QPushButton(Caption, this);
        connect(B, &QPushButton::clicked, this,
                [this, Command] { RunCommand([this, Command] { (this->*Command)(); }); });
        Buttons->addWidget(B);
        return B;
    };
    NewButton = Button("&New Account...", &TAccountsForm::NewAccountCommand);
    EditButton = Button("&Edit Account...", &TAccountsForm::EditAccountCommand);
    TopUpButton = Button("&Top Up...", &TAccountsForm::TopUpCommand);
    AdjustButton = Button("&Adjust...", &TAccountsForm::AdjustCommand);
    Buttons->addStretch(1);
    auto* Close = new QPushButton("&Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(Close);
    Layout->addLayout(Buttons);

    connect(FAccountsView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateButtons();
        // Fires also when Reload selects a row itself; a ledger is requested only when the
        // selection differs from the user whose ledger was last asked for.
        if (SelectedUser() != FLedgerUser) RunCommand([this] { LoadLedger(); });
    });
    connect(FAccountsView, &QTreeView::doubleClicked, this, [this] {
        // Double-click edits only when the Edit button is enabled, which needs a selected row and
        // no request waiting.
        if (EditButton->isEnabled()) EditButton->click();
    });
    UpdateButtons();
}

void TAccountsForm::Invoke(QWidget* Parent, TServerSession& Session,
                           const std::vector<TPrinterEntry*>& Printers) {
    // The form lives on the stack and this returns only when the modal dialog closes.
    TAccountsForm Form(Parent, Session, Printers);
    Form.exec();
}

void TAccountsForm::showEvent(QShowEvent* Event) {
    TSessionDialogForm::showEvent(Event);
    // Only the first show loads the accounts; later shows keep what is listed.
    if (FShownOnce) return;
    FShownOnce = true;
    RunCommand([this] { Reload(); });
}

void TAccountsForm::RunCommand(const std::function<void()>& Command) {
    RunGuarded(Command);
    // Skipped once the session has closed.
    if (!SessionClosed()) UpdateButtons();
}

std::string TAccountsForm::SelectedUser() const {
    const QModelIndexList Rows = FAccountsView->selectionModel()->selectedRows();
    // No selection, or a row without a record, gives an empty name, which the form treats as
    // nothing selected.
    const TAccountRecord* Account = Rows.isEmpty() ? nullptr : FAccounts->Record(Rows.first().row());
    return Account ? Account->User : "";
}

void TAccountsForm::SelectUser(const std::string& User) {
    const int Row = FAccounts->RowOf(User);
    // A user not in the list, the empty name included, clears the selection instead.
    if (Row < 0) {
        FAccountsView->selectionModel()->clearSelection();
        return;
    }
    FAccountsView->selectionModel()->setCurrentIndex(
        FAccounts->index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TAccountsForm::UpdateButtons() {
    // Nothing is enabled while a request is waiting or after the session closed; Edit, Top Up and
    // Adjust also need a selected account.
    const bool Ready = !Waiting() && !SessionClosed();
    const bool Selected = Ready && !SelectedUser().empty();
    NewButton->setEnabled(Ready);
    for (QPushButton* B : {EditButton, TopUpButton, AdjustButton}) B->setEnabled(Selected);
}

void TAccountsForm::Reload() {
    // The selected user stays selected, and the ledger follows.
    const std::string Selected = FLedgerUser.empty() ? SelectedUser() : FLedgerUser;
    FSession.Accounts(WhenAnswered<TAccountRecords>([this, Selected](TAccountRecords Accounts) {
        // Cleared so that the SelectUser below counts as a change and the selection handler
        // requests that user's ledger.
        FLedgerUser.clear();
        FAccounts->SetRecords(std::move(Accounts));
        SelectUser(Selected);
        // When the remembered user is gone or nobody was selected, the first account is selected
        // instead.
        if (SelectedUser().empty() && FAccounts->rowCount() > 0) SelectUser(FAccounts->Record(0)->User);
        // A new selection has asked for its ledger already.
        if (SelectedUser().empty() || SelectedUser() != FLedgerUser) LoadLedger();
        LoadSiteBalances();
        UpdateButtons();
    }));
}

void TAccountsForm::LoadSiteBalances() {
    // Asked each time: the central store may have been set or cleared in the Options since.
    FSession.Settings(WhenAnswered<TServiceConfig>([this](TServiceConfig Settings) {
        // An empty CentralStore means no central store: the site balances are dropped and the
        // column hidden.
        if (Settings.CentralStore.empty()) {
            FAccounts->SetSiteBalances({});
            FAccountsView->setColumnHidden(acSiteBalance, true);
            return;
        }
        // The site balances are asked for only when a store is configured; the column is shown
        // once they arrive.
        FSession.SiteBalances(WhenAnswered<TSiteBalanceRecords>([this](TSiteBalanceRecords Balances) {
            FAccounts->SetSiteBalances(Balances);
            FAccountsView->setColumnHidden(acSiteBalance, false);
        }));
    }));
}

void TAccountsForm::LoadLedger() {
    FLedgerUser = SelectedUser();
    // The old ledger is emptied at once so another user's rows never stand under the new caption.
    FLedger->SetRecords({});
    if (FLedgerUser.empty()) {
        FLedgerCaption->setText("Ledger");
        return;
    }
    FLedgerCaption->setText(QString::fromStdString("Ledger of " + FLedgerUser));
    FSession.Ledger(FLedgerUser, 0, 0,
                    WhenAnswered<TLedgerRecords>([this, User = FLedgerUser](TLedgerRecords Rows) {
                        // A later selection asked for another user's.
                        if (User == FLedgerUser) FLedger->SetRecords(std::move(Rows));
                    }));
}

// An empty record opens the dialog in new-account mode, with the user name to be typed.
void TAccountsForm::NewAccountCommand() { EditAccount(TAccountRecord{}); }

void TAccountsForm::EditAccountCommand() {
    const int Row = FAccounts->RowOf(SelectedUser());
    // RowOf gives -1 when the selected user is no longer listed, and then no dialog opens.
    if (Row >= 0) EditAccount(*FAccounts->Record(Row));
}

void TAccountsForm::EditAccount(const TAccountRecord& Account) {
    TAccountDialogForm Dialog(this, Account);
    // Submitting sends the account to the service and answers the dialog with whether it was
    // accepted; Dialog is captured by reference, valid while exec runs.
    Dialog.SetSubmit([this, &Dialog](TBaseDialogForm::TReply Reply) {
        FSession.SetAccount(Dialog.Account(), [Reply](bool Accepted) { Reply(Accepted); });
    });
    if (Dialog.exec() != QDialog::Accepted || SessionClosed()) return;
    // Setting FLedgerUser before Reload keeps the saved account selected, a newly created one
    // included.
    FLedgerUser = Dialog.Account().User;
    Reload();
}

void TAccountsForm::TopUpCommand() { ChangeBalance(true); }

void TAccountsForm::AdjustCommand() { ChangeBalance(false); }

void TAccountsForm::ChangeBalance(bool TopUp) {
    const std::string User = SelectedUser();
    if (User.empty()) return;
    // One dialog serves both commands, differing by kind, and is also given the local user's name.
    TAdjustBalanceForm Dialog(this,
                              TopUp ? TAdjustBalanceForm::TKind::TopUp : TAdjustBalanceForm::TKind::Adjust,
                              User, LocalUserName());
    Dialog.SetSubmit([this, &Dialog](TBaseDialogForm::TReply Reply) {
        FSession.AdjustBalance(Dialog.Request(), [Reply](bool Accepted) { Reply(Accepted); });
    });
    if (Dialog.exec() != QDialog::Accepted || SessionClosed()) return;
    // As after an edit, the user just handled stays selected across the reload and their ledger is
    // fetched again.
    FLedgerUser = User;
    Reload();
}
