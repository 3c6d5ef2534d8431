/*
 * Asks for a printer and a last day of jobs to delete, and hands both back through Execute. The
 * combo box lists the entries in the same order as FPrinters, so its index picks the entry whose
 * identifier ChosenPrinterID returns.
 */
#include "DatabaseCleanupForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>

#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "RowTexts.h"

TDatabaseCleanupForm::TDatabaseCleanupForm(QWidget* AParent, const std::vector<TPrinterEntry*>& APrinters)
    : TBaseDialogForm(AParent) {
    setWindowTitle("Database Maintenance");
    FPrinters.assign(APrinters.begin(), APrinters.end());
    // The all-printers entry is inserted at index 0, which is also the entry selected below.
    if (!HasAllPrintersItem(FPrinters)) FPrinters.insert(FPrinters.begin(), &AllPrintersItem());
    auto* Group = new QGroupBox("Database cleanup", this);
    auto* Form = new QFormLayout(Group);
    // Starts at today and uses the short date pattern of the format settings.
    FDate = new QDateEdit(QDate::currentDate(), Group);
    FDate->setObjectName("Date");
    FDate->setCalendarPopup(true);
    FDate->setDisplayFormat(QtDateFormat(GetFormatSettings().ShortDatePattern));
    // The chosen day's jobs go too: the label says so.
    Form->addRow("Delete jobs printed up to and including:", FDate);
    FPrinter = new QComboBox(Group);
    FPrinter->setObjectName("Printer");
    for (const TPrinterEntry* P : FPrinters) FPrinter->addItem(QString::fromStdString(P->PrinterName()));
    FPrinter->setCurrentIndex(0);
    Form->addRow("For the following printers:", FPrinter);
    ContentLayout()->addWidget(Group);
}

int32_t TDatabaseCleanupForm::ChosenPrinterID() const {
    const int I = FPrinter->currentIndex();
    // An index outside the list, such as -1 when nothing is selected, falls back to AllPrinters.
    return I >= 0 && I < static_cast<int>(FPrinters.size()) ? FPrinters[static_cast<size_t>(I)]->PrinterID()
                                                            : AllPrinters;
}

TDateTime TDatabaseCleanupForm::ChosenDate() const { return QDateToDateTime(FDate->date()); }

bool TDatabaseCleanupForm::Execute(QWidget* AParent, const std::vector<TPrinterEntry*>& APrinters,
                                   int32_t& APrinterID, TDateTime& ADate) {
    TDatabaseCleanupForm Dialog(AParent, APrinters);
    // After Cancel or a closed session, APrinterID and ADate are left untouched.
    if (Dialog.exec() != QDialog::Accepted || Dialog.SessionClosed()) return false;
    APrinterID = Dialog.ChosenPrinterID();
    ADate = Dialog.ChosenDate();
    return true;
}
