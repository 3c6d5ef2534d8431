#pragma once
// New/Edit Account: a user's overdraft, low-balance notice and top-up. The
// balance is not edited here: it moves only by ledger rows.
#include <string>
#include <vector>

#include "BaseDialogForm.h"
#include "CommonQuotaRecords.h"

class QComboBox;
class QLineEdit;

class TAccountDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    // A new account when Account's user is empty; then the user is typed.
    TAccountDialogForm(QWidget* Parent, const TAccountRecord& Account);

    // The account as entered; valid after the input checks passed.
    const TAccountRecord& Account() const { return FAccount; }

    QLineEdit* UserEdit() const { return FUser; }
    QLineEdit* AmountEdit(int Index) const { return FAmounts[static_cast<size_t>(Index)]; }
    QComboBox* TopUpPeriodBox() const { return FPeriod; }

protected:
    void ValidateInput() override;

private:
    TAccountRecord FAccount;
    QLineEdit* FUser;
    // Overdraft, low-balance notice, top-up amount, top-up cap.
    std::vector<QLineEdit*> FAmounts;
    std::vector<std::string> FCaptions;
    QComboBox* FPeriod;
};
