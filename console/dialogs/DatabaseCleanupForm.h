#pragma once
// "Database Maintenance": delete the jobs printed up to and including a day,
// for one printer or for all of them.
#include <vector>

#include "BaseDialogForm.h"
#include "PrinterEntry.h"

class QComboBox;
class QDateEdit;

class TDatabaseCleanupForm : public TBaseDialogForm {
    Q_OBJECT
public:
    // The entries offered (not owned); "All printers" goes first when missing.
    TDatabaseCleanupForm(QWidget* AParent, const std::vector<TPrinterEntry*>& APrinters);

    // On OK: the chosen printer's identifier (-1 for all) and the date.
    static bool Execute(QWidget* AParent, const std::vector<TPrinterEntry*>& APrinters, int32_t& APrinterID,
                        TDateTime& ADate);

    int32_t ChosenPrinterID() const;
    TDateTime ChosenDate() const;
    QComboBox* PrinterBox() const { return FPrinter; }
    QDateEdit* DatePicker() const { return FDate; }

private:
    std::vector<const TPrinterEntry*> FPrinters;
    QComboBox* FPrinter;
    QDateEdit* FDate;
};
