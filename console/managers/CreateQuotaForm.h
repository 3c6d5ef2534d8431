#pragma once
// Add/Edit Quota: whom it limits (a user, each member of a group, everyone),
// on which printer, its page and money limits, its period (a semester with
// its days) and whether it is hard or soft.
#include <string>

#include "AttachedCreateDialogForm.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;

class TCreateQuotaForm : public TAttachedCreateDialogForm {
    Q_OBJECT
public:
    explicit TCreateQuotaForm(QWidget* Parent);

    QLineEdit* TargetEdit() const { return FTarget; }
    QCheckBox* PageLimitCheck() const { return FHasPages; }
    QLineEdit* PageLimitEdit() const { return FPages; }
    QCheckBox* MoneyLimitCheck() const { return FHasMoney; }
    QLineEdit* MoneyLimitEdit() const { return FMoney; }
    QComboBox* PeriodBox() const { return FPeriod; }
    QDateEdit* DateFromEdit() const { return FFrom; }
    QDateEdit* DateToEdit() const { return FTo; }
    QComboBox* KindBox() const { return FKind; }
    // The semester's days are shown (only for a semester).
    bool SemesterShown() const;

    void LoadFromItem(const TGenericManagedItem& Item) override;
    void SaveToItem(TGenericManagedItem& Item) override;

protected:
    void ValidateInput() override;
    void TypeChanged() override;
    std::string GetTypeInfo() override;

private:
    void LimitsChanged();

    QLabel* FTargetLabel;
    QLineEdit* FTarget;
    QFormLayout* FLimits;
    QCheckBox* FHasPages;
    QLineEdit* FPages;
    QCheckBox* FHasMoney;
    QLineEdit* FMoney;
    QComboBox* FPeriod;
    QDateEdit* FFrom;
    QDateEdit* FTo;
    QComboBox* FKind;
};
