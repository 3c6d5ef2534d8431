#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GenericCreateDialogForm.h"
#include "PrinterEntry.h"

class QComboBox;
class QGroupBox;

// A dialog whose item names a printer ("All printers" is -1).
class TAttachedCreateDialogForm : public TGenericCreateDialogForm {
    Q_OBJECT
public:
    TAttachedCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                              const std::vector<std::string>& ATypes);

    // The entries offered (not owned).
    void SetPrinters(const std::vector<const TPrinterEntry*>& APrinters);
    QComboBox* PrinterBox() const { return FPrinter; }
    // The chosen entry, or none.
    const TPrinterEntry* ChosenPrinter() const;

    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

protected:
    void TypeChanged() override;
    virtual bool PrinterChoiceEnabled() { return true; }
    // Adds the printer group; called by descendants where it belongs.
    void AddPrinterGroup();

private:
    QComboBox* FPrinter;
    QGroupBox* FPrinterGroup;
    std::vector<const TPrinterEntry*> FPrinters;
};
