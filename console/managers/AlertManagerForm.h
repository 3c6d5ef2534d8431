/*
 * Declares the Alert Manager, an attached manager that lists alerts and adds, edits and deletes
 * them through the server session.
 */
#pragma once
// The Alert Manager: alerts listed, added, edited and deleted.
#include <functional>
#include <string>
#include <vector>

#include "AttachedManagerForm.h"
#include "PrinterEntry.h"

class TAlertManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TAlertManagerForm(QWidget* AParent, TServerSession& ASession,
                      const std::vector<TPrinterEntry*>& APrinters);
    // Opens the manager modally on the given printers and returns when it closes.
    static void Invoke(QWidget* AParent, TServerSession& ASession,
                       const std::vector<TPrinterEntry*>& APrinters);

protected:
    void LoadData(TLoaded ALoaded) override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    void DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) override;
};
