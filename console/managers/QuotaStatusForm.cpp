/*
 * Shows, for each user that the answers name, every quota's standing and the user's balance. The
 * constructor builds a tree view over a TQuotaStatusModel, which names printers from the given
 * list, and adds Refresh and Close buttons; the first show calls Reload. Reload gathers user names
 * from three session requests into one shared set, and the usage answer passes that set to
 * LoadUsers. LoadUsers asks for each user's quota usage and fills the model once every answer of
 * the latest load is in.
 */
#include "QuotaStatusForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "CutTextTips.h"
#include "Messages.h"
#include "QuotaStatusModel.h"
#include "UsageModel.h"

TQuotaStatusForm::TQuotaStatusForm(QWidget* Parent, TServerSession& Session,
                                   const std::vector<TPrinterEntry*>& Printers)
    : TSessionDialogForm(Parent), FSession(Session), FPrinters(Printers) {
    setWindowTitle("Quota Status");
    FModel = new TQuotaStatusModel(
        [this](int32_t ID) {
            // This is a linear search of the printer list. An ID with no matching printer shows as
            // its number, so ID 7 reads "7".
            for (const TPrinterEntry* P : FPrinters)
                if (P->PrinterID() == ID) return P->PrinterName();
            return std::to_string(ID);
        },
        this);
    FView = new QTreeView(this);
    FView->setObjectName("Status");
    FView->setModel(FModel);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setMinimumSize(760, 260);
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FView, 1);
    auto* Buttons = new QHBoxLayout;
    RefreshButton = new QPushButton("&Refresh", this);
    connect(RefreshButton, &QPushButton::clicked, this, [this] { Reload(); });
    Buttons->addWidget(RefreshButton);
    Buttons->addStretch(1);
    auto* Close = new QPushButton("&Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(Close);
    Layout->addLayout(Buttons);
}

void TQuotaStatusForm::Invoke(QWidget* Parent, TServerSession& Session,
                              const std::vector<TPrinterEntry*>& Printers) {
    TQuotaStatusForm Form(Parent, Session, Printers);
    Form.exec();
}

void TQuotaStatusForm::showEvent(QShowEvent* Event) {
    TSessionDialogForm::showEvent(Event);
    // Only the first show loads; showing the window again keeps its rows until Refresh is pressed.
    if (FShownOnce) return;
    FShownOnce = true;
    Reload();
}

void TQuotaStatusForm::WaitingChanged() { RefreshButton->setEnabled(!Waiting() && !SessionClosed()); }

void TQuotaStatusForm::Reload() {
    if (SessionClosed()) return;
    // The users: those with an account, a quota of their own, or a job.
    auto Users = std::make_shared<std::set<std::string>>();
    // The set is shared so that it outlives Reload for the callbacks. It also merges a user named
    // by several answers and keeps the names sorted.
    FSession.Accounts(WhenAnswered<TAccountRecords>([Users](TAccountRecords Accounts) {
        for (const TAccountRecord& A : Accounts) Users->insert(A.User);
    }));
    FSession.Quotas(WhenAnswered<TQuotaRecords>([Users](TQuotaRecords Quotas) {
        for (const TQuotaRecord& Q : Quotas)
            if (Q.Scope == "user" && !Q.Target.empty()) Users->insert(Q.Target);
    }));
    // This asks for page usage grouped by user across all printers, and each group's field is
    // taken as a user name.
    FSession.GroupedUsage(AllPrinters, -1, ukUsers, stPages, 0, 0,
                          WhenAnswered<TUsageRecords>([this, Users](TUsageRecords Groups) {
                              for (const auto& G : Groups) Users->insert(G->GroupField());
                              LoadUsers(*Users);
                          }));
}

void TQuotaStatusForm::LoadUsers(const std::set<std::string>& Users) {
    struct TCollected {
        std::vector<std::vector<TQuotaStatusRow>> PerUser;
        size_t Answered = 0;
    };
    auto Collected = std::make_shared<TCollected>();
    // Each user gets one slot, at the user's place in the sorted set, so answers arriving in any
    // order still come out in name order.
    Collected->PerUser.resize(Users.size());
    // Each load takes a new number. An answer from an older load still counts toward that load's
    // own total, but it never sets the rows once a newer load has begun.
    const unsigned Load = ++FLoad;
    // With no users there are no requests and so no callback to fill the model, which is why it is
    // cleared here.
    if (Users.empty()) FModel->SetRecords({});
    size_t Index = 0;
    for (const std::string& User : Users) {
        FSession.QuotaUsage(
            User, WhenAnswered<TQuotaUsage>(
                      [this, Collected, Load, User, Index, Count = Users.size()](TQuotaUsage Usage) {
                          std::vector<TQuotaStatusRow>& Rows = Collected->PerUser[Index];
                          for (const TQuotaUsageRecord& U : Usage.Rows)
                              Rows.push_back({User, true, U, Usage.HasAccount, Usage.Account.Balance});
                          // A user without quota or account still shows, with nothing to tell.
                          if (Usage.Rows.empty())
                              Rows.push_back({User, false, {}, Usage.HasAccount, Usage.Account.Balance});
                          // Every answer but the last returns here. With three users the counter
                          // reaches 1 and then 2 and returns; only the third answer, at 3, builds
                          // the rows.
                          if (++Collected->Answered < Count || Load != FLoad) return;
                          // Users in name order, each with their quotas as the service gave them.
                          std::vector<TQuotaStatusRow> All;
                          for (auto& PerUser : Collected->PerUser)
                              for (TQuotaStatusRow& Row : PerUser) All.push_back(std::move(Row));
                          FModel->SetRecords(std::move(All));
                      }));
        ++Index;
    }
}
