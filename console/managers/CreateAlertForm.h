/*
 * Declares the Add/Edit Alert dialog, which adds a condition value, an action and its target to
 * the printer-attached create dialog.
 */
#pragma once
// Add/Edit Alert.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AttachedCreateDialogForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TCreateAlertForm : public TAttachedCreateDialogForm {
    Q_OBJECT
public:
    explicit TCreateAlertForm(QWidget* AParent);

    // These accessors expose the dialog's fields so callers can fill and read them directly.
    QLineEdit* ValueEdit() const { return FValue; }
    QLabel* ValueLabel() const { return FValueLabel; }
    QComboBox* ActionBox() const { return FAction; }
    QLineEdit* TargetEdit() const { return FTarget; }
    QLabel* TargetLabel() const { return FTargetLabel; }

    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

protected:
    void ValidateInput() override;
    void TypeChanged() override;
    std::string GetTypeInfo() override;

private:
    // Relabels the target and enables it only for actions that use one.
    void ActionChanged();

    QLabel* FValueLabel;
    QLineEdit* FValue;
    QComboBox* FAction;
    QLabel* FTargetLabel;
    QLineEdit* FTarget;
};
