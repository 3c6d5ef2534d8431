#pragma once
// "Charging Options": the page costs of a printer.
#include <string>
#include <vector>

#include "BaseDialogForm.h"
#include "PrinterEntry.h"

class QComboBox;
class QLineEdit;

// "Charging Options for <printer>": four costs and whether they go to the
// printer or to all printers.
class TChargingDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TChargingDialogForm(QWidget* AParent, const TPrinterEntry& APrinter);

    // Valid after OK.
    const TCosts& Costs() const { return FCosts; }
    int32_t ChosenPrinterID() const { return FChosenID; }

    QLineEdit* CostEdit(int AIndex) const { return FEdits[static_cast<size_t>(AIndex)]; }
    QComboBox* AssignTo() const { return FAssign; }

    // A cost as the dialog shows it: fixed point with the console's money
    // decimals and decimal separator, no symbol, no thousands separators.
    static std::string FormatCost(TCurrency AValue);
    // The text as money with the console's decimal separator; false when it is not.
    static bool ParseCost(const std::string& AText, TCurrency& AValue);

protected:
    void ValidateInput() override;

private:
    int32_t FPrinterID;
    std::vector<QLineEdit*> FEdits;
    std::vector<std::string> FCaptions;
    QComboBox* FAssign;
    TCosts FCosts;
    int32_t FChosenID = 0;
};
