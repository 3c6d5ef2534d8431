/*
 * Declares the base for managers whose items each name a printer.
 */
#pragma once
#include <string>
#include <vector>

#include "GenericManagerForm.h"
#include "PrinterEntry.h"

// A manager whose items name a printer.
class TAttachedManagerForm : public TGenericManagerForm {
    Q_OBJECT
public:
    TAttachedManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                         const std::vector<TManagerColumn>& AColumns,
                         const std::vector<TPrinterEntry*>& APrinters);
    // The given printers, with an all-printers entry in front when they had none; dialogs take
    // this list through SetPrinters.
    const std::vector<const TPrinterEntry*>& PrinterList() const { return FPrinterList; }

protected:
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;

private:
    std::vector<const TPrinterEntry*> FPrinterList;
};
