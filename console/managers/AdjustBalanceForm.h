#pragma once
// Top Up / Adjust Balance: an amount and a reason for one user's balance. A
// top-up adds; an adjustment may add or take away.
#include <string>

#include "BaseDialogForm.h"
#include "CommonQuotaRecords.h"

class QLineEdit;

class TAdjustBalanceForm : public TBaseDialogForm {
    Q_OBJECT
public:
    enum class TKind { TopUp, Adjust };
    // ConsoleUser: the name the request carries for the ledger.
    TAdjustBalanceForm(QWidget* Parent, TKind Kind, const std::string& User, const std::string& ConsoleUser);

    // The request as entered; valid after the input checks passed.
    const TAdjustRequest& Request() const { return FRequest; }

    QLineEdit* AmountEdit() const { return FAmount; }
    QLineEdit* ReasonEdit() const { return FReason; }

protected:
    void ValidateInput() override;

private:
    TKind FKind;
    TAdjustRequest FRequest;
    QLineEdit* FAmount;
    QLineEdit* FReason;
};
