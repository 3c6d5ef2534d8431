#pragma once
// The Accounts window: the service's money accounts with their balances
// (with a central store, each one's balance over the site too), and the
// ledger of the selected user. New and Edit Account set an account;
// Top Up and Adjust add a ledger row in the name of the local account. It
// asks the pane's session and waits without blocking: while a request of its
// own is outstanding its commands are disabled.
#include <string>
#include <vector>

#include "PrinterEntry.h"
#include "ServerSession.h"
#include "SessionDialogForm.h"

class QLabel;
class QPushButton;
class QTreeView;
class TAccountModel;
class TLedgerModel;

class TAccountsForm : public TSessionDialogForm {
    Q_OBJECT
public:
    TAccountsForm(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);
    static void Invoke(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);

    TAccountModel* Accounts() const { return FAccounts; }
    TLedgerModel* Ledger() const { return FLedger; }
    QTreeView* AccountsView() const { return FAccountsView; }
    QTreeView* LedgerView() const { return FLedgerView; }
    QLabel* LedgerCaption() const { return FLedgerCaption; }
    // The selected account's user, empty for none.
    std::string SelectedUser() const;
    void SelectUser(const std::string& User);

    // The window's commands; the dialogs they open are modal.
    void Reload();
    void NewAccountCommand();
    void EditAccountCommand();
    void TopUpCommand();
    void AdjustCommand();

    QPushButton* NewButton;
    QPushButton* EditButton;
    QPushButton* TopUpButton;
    QPushButton* AdjustButton;

protected:
    void showEvent(QShowEvent* Event) override;
    void WaitingChanged() override { UpdateButtons(); }

private:
    void EditAccount(const TAccountRecord& Account);
    void ChangeBalance(bool TopUp);
    void LoadLedger();
    void LoadSiteBalances();
    void UpdateButtons();
    void RunCommand(const std::function<void()>& Command);

    TServerSession& FSession;
    std::vector<TPrinterEntry*> FPrinters;
    TAccountModel* FAccounts;
    TLedgerModel* FLedger;
    QTreeView* FAccountsView;
    QTreeView* FLedgerView;
    QLabel* FLedgerCaption;
    // The user whose ledger the window shows or is asking for.
    std::string FLedgerUser;
    bool FShownOnce = false;
};
