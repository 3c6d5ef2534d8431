/*
 * Builds the Top Up or Adjust Balance dialog for one user and keeps the request it produces. The
 * constructor fills in the user and the console user that the request carries. ValidateInput
 * parses and checks the amount and reason fields, then stores them in the request.
 */
#include "AdjustBalanceForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ChargingDialogForm.h"

TAdjustBalanceForm::TAdjustBalanceForm(QWidget* Parent, TKind Kind, const std::string& User,
                                       const std::string& ConsoleUser)
    : TBaseDialogForm(Parent), FKind(Kind) {
    FRequest.User = User;
    FRequest.ConsoleUser = ConsoleUser;
    const bool TopUp = Kind == TKind::TopUp;
    setWindowTitle(QString::fromStdString((TopUp ? "Top Up " : "Adjust Balance of ") + User));
    auto* Group = new QGroupBox(TopUp ? "Top-up" : "Adjustment", this);
    auto* Form = new QFormLayout(Group);
    auto* Text = new QLabel(TopUp ? "The amount is added to the balance."
                                  : "A positive amount is added to the balance, a negative one taken away.",
                            Group);
    Text->setWordWrap(true);
    Form->addRow(Text);
    FAmount = new QLineEdit(Group);
    FAmount->setObjectName("Amount");
    Form->addRow("Amount:", FAmount);
    // A top-up starts with its reason already filled in. An adjustment starts empty, so its reason
    // must be typed.
    FReason = new QLineEdit(TopUp ? "Top-up" : "", Group);
    FReason->setObjectName("Reason");
    FReason->setMinimumWidth(FReason->fontMetrics().horizontalAdvance('x') * 40);
    Form->addRow("Reason:", FReason);
    Form->addRow("Entered by:", new QLabel(QString::fromStdString(ConsoleUser), Group));
    ContentLayout()->addWidget(Group);
    FAmount->setFocus();
}

void TAdjustBalanceForm::ValidateInput() {
    TCurrency Amount;
    if (!TChargingDialogForm::ParseCost(FAmount->text().toStdString(), Amount))
        FailInput(FAmount, "the amount must be a sum of money");
    // A top-up must be positive, so "-5" fails here while an adjustment of "-5" passes. The zero
    // check after it then stops an adjustment of 0.
    if (FKind == TKind::TopUp && Amount.Raw() <= 0) FailInput(FAmount, "a top-up must be more than 0");
    if (Amount.Raw() == 0) FailInput(FAmount, "the amount must not be 0");
    const std::string Reason = FReason->text().trimmed().toStdString();
    if (Reason.empty()) FailInput(FReason, "a reason is required");
    FRequest.Amount = Amount;
    FRequest.Reason = Reason;
}
