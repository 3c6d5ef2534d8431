/*
 * Builds the account editor from a TAccountRecord and writes the entered values back into a copy
 * of it when the input checks run. The four amount edits are created in FCaptions order, and
 * ValidateInput relies on that order to map Values[0..3] onto overdraft, low threshold, top-up
 * amount and cap. The period combo's item index matches TopUpPeriods, so the stored word and the
 * shown label translate by position.
 */
#include "AccountDialogForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>

#include "ChargingDialogForm.h"

namespace {

// The stored period words, in the same order as the combo items added below; index 0 means no
// top-up.
constexpr const char* TopUpPeriods[] = {"none", "day", "week", "month", "year"};

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TAccountDialogForm::TAccountDialogForm(QWidget* Parent, const TAccountRecord& Account)
    : TBaseDialogForm(Parent), FAccount(Account) {
    const bool New = Account.User.empty();
    setWindowTitle(New ? "New Account" : Q("Account of " + Account.User));
    auto* Group = new QGroupBox("Account", this);
    auto* Form = new QFormLayout(Group);
    FUser = new QLineEdit(Q(Account.User), Group);
    FUser->setObjectName("User");
    FUser->setEnabled(New);
    Form->addRow("User name:", FUser);
    // The captions also serve as the edits' object names and as the subject of the validation
    // messages.
    FCaptions = {"Overdraft", "Low balance notice below", "Top-up amount", "Top-up cap"};
    const TCurrency Values[] = {Account.Overdraft, Account.LowThreshold, Account.TopUpAmount,
                                Account.TopUpCap};
    for (size_t I = 0; I < FCaptions.size(); ++I) {
        auto* Edit = new QLineEdit(Q(TChargingDialogForm::FormatCost(Values[I])), Group);
        Edit->setObjectName(Q(FCaptions[I]));
        FAmounts.push_back(Edit);
    }
    Form->addRow("Overdraft:", FAmounts[0]);
    Form->addRow("Low balance notice below:", FAmounts[1]);
    FPeriod = new QComboBox(Group);
    FPeriod->setObjectName("TopUpPeriod");
    FPeriod->addItems({"No top-up", "Daily", "Weekly", "Monthly", "Yearly"});
    // An unknown or empty stored period leaves index 0, "No top-up".
    int Period = 0;
    for (size_t I = 0; I < std::size(TopUpPeriods); ++I)
        if (Account.TopUpPeriod == TopUpPeriods[I]) Period = static_cast<int>(I);
    FPeriod->setCurrentIndex(Period);
    Form->addRow("Top-up:", FPeriod);
    Form->addRow("Top-up amount:", FAmounts[2]);
    Form->addRow("Top up to at most:", FAmounts[3]);
    ContentLayout()->addWidget(Group);
    const auto PeriodChanged = [this] {
        const bool TopUp = FPeriod->currentIndex() > 0;
        FAmounts[2]->setEnabled(TopUp);
        FAmounts[3]->setEnabled(TopUp);
    };
    connect(FPeriod, QOverload<int>::of(&QComboBox::currentIndexChanged), this, PeriodChanged);
    // Called once so the top-up amount and cap start enabled or disabled to match the loaded
    // period.
    PeriodChanged();
    (New ? FUser : FAmounts[0])->setFocus();
}

void TAccountDialogForm::ValidateInput() {
    const std::string User = FUser->text().trimmed().toStdString();
    if (User.empty()) FailInput(FUser, "user name is required");
    TCurrency Values[4];
    // Each amount must parse as a cost and be 0 or more: "-1" parses but is refused on Raw() < 0.
    for (size_t I = 0; I < FAmounts.size(); ++I)
        if (!TChargingDialogForm::ParseCost(FAmounts[I]->text().toStdString(), Values[I]) ||
            Values[I].Raw() < 0)
            FailInput(FAmounts[I], FCaptions[I] + " must be an amount, 0 or more");
    FAccount.User = User;
    FAccount.Overdraft = Values[0];
    FAccount.LowThreshold = Values[1];
    // The index is clamped to the table's 0..4, so a current index of -1 stores "none".
    FAccount.TopUpPeriod = TopUpPeriods[std::clamp(FPeriod->currentIndex(), 0, 4)];
    FAccount.TopUpAmount = Values[2];
    FAccount.TopUpCap = Values[3];
}
