#pragma once
// The add/edit dialogs' base: the kind's group with "Type", its description
// and "Name (optional)"; each kind adds its own fields, its input checks and
// how it reads and writes an item.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BaseDialogForm.h"
#include "PrinterEntry.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class TGenericCreateDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TGenericCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                             const std::vector<std::string>& ATypes);

    QComboBox* TypeBox() const { return FType; }
    QLabel* Description() const { return FDescription; }
    QLineEdit* NameEdit() const { return FName; }
    QPushButton* MoreButton() const { return FMore; }

    // Copies the name from and to the item; descendants add their fields.
    virtual void LoadFromItem(const TGenericManagedItem& AItem);
    virtual void SaveToItem(TGenericManagedItem& AItem);
    // Runs the input checks as OK does; the message is empty when they pass.
    std::string CheckInput();

protected:
    // Runs after every change of the type.
    virtual void TypeChanged() {}
    virtual void ShowMore() {}
    virtual std::string GetTypeInfo() = 0;
    virtual bool HasMore() { return false; }

    // Shows the More button when the kind has one and applies the type; the
    // descendants' constructors call it once their controls exist.
    void Prepare();
    void ApplyType();
    int TypeIndex() const;
    // Where a descendant puts its own groups (below the kind's group).
    QVBoxLayout* Body() const { return FBody; }
    // The kind's group, for fields that belong in it.
    QGroupBox* KindGroup() const { return FGroup; }
    class QFormLayout* KindForm() const {
        return FForm;
    }

private:
    QGroupBox* FGroup;
    QFormLayout* FForm;
    QComboBox* FType;
    QLabel* FDescription;
    QLineEdit* FName;
    QVBoxLayout* FBody;
    QPushButton* FMore;
};

// Sends the item a dialog filled to a service; Reply as for
// TBaseDialogForm::SetSubmit.
using TItemSubmit = std::function<void(const TGenericManagedItem& Item, TBaseDialogForm::TReply Reply)>;

// Runs a dialog on an item: loads it, shows the dialog modally and, on OK
// only, saves it back. With Submit, OK saves it and the dialog closes only
// once the service took it. True when the dialog closed with OK.
bool InvokeCreateDialog(TGenericCreateDialogForm& ADialog, TGenericManagedItem& AItem,
                        TItemSubmit Submit = {});

// "Unnamed" for an empty name.
std::string DisplayName(const std::string& AName);
