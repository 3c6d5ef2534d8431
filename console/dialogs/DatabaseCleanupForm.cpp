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
    if (!HasAllPrintersItem(FPrinters)) FPrinters.insert(FPrinters.begin(), &AllPrintersItem());
    auto* group = new QGroupBox("Database cleanup", this);
    auto* form = new QFormLayout(group);
    FDate = new QDateEdit(QDate::currentDate(), group);
    FDate->setObjectName("Date");
    FDate->setCalendarPopup(true);
    FDate->setDisplayFormat(QtDateFormat(GetFormatSettings().ShortDatePattern));
    // The chosen day's jobs go too: the label says so.
    form->addRow("Delete jobs printed up to and including:", FDate);
    FPrinter = new QComboBox(group);
    FPrinter->setObjectName("Printer");
    for (const TPrinterEntry* p : FPrinters) FPrinter->addItem(QString::fromStdString(p->PrinterName()));
    FPrinter->setCurrentIndex(0);
    form->addRow("For the following printers:", FPrinter);
    ContentLayout()->addWidget(group);
}

int32_t TDatabaseCleanupForm::ChosenPrinterID() const {
    const int i = FPrinter->currentIndex();
    return i >= 0 && i < static_cast<int>(FPrinters.size()) ? FPrinters[static_cast<size_t>(i)]->PrinterID()
                                                            : AllPrinters;
}

TDateTime TDatabaseCleanupForm::ChosenDate() const { return QDateToDateTime(FDate->date()); }

bool TDatabaseCleanupForm::Execute(QWidget* AParent, const std::vector<TPrinterEntry*>& APrinters,
                                   int32_t& APrinterID, TDateTime& ADate) {
    TDatabaseCleanupForm dialog(AParent, APrinters);
    if (dialog.exec() != QDialog::Accepted || dialog.SessionClosed()) return false;
    APrinterID = dialog.ChosenPrinterID();
    ADate = dialog.ChosenDate();
    return true;
}
