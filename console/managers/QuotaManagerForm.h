/*
 * An attached manager whose rows are quota items. It supplies the hooks that the generic manager
 * calls to load, add, modify, fill and delete, and sends both adding and modifying through the one
 * private Edit.
 */
#pragma once
// The Quota Manager: the service's quotas listed, added, edited and deleted.
#include <functional>
#include <string>
#include <vector>

#include "AttachedManagerForm.h"
#include "PrinterEntry.h"

class TQuotaManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TQuotaManagerForm(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);
    static void Invoke(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);

protected:
    void LoadData(TLoaded Loaded) override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& Item) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& Item) override;
    void DeleteItem(int32_t ID, std::function<void(bool Accepted)> Done) override;

private:
    // Adding picks whether the service is asked to add or to edit.
    void Edit(TGenericManagedItem& Item, bool Adding);
};
