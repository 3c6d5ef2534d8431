/*
 * Adds a printer choice to the generic add/edit dialog: a combo of printer entries that loads from
 * and saves to an item's printer ID. SetPrinters must run before LoadFromItem, because the item's
 * printer is looked up in the list that SetPrinters set. Descendants place the group with
 * AddPrinterGroup after their own groups.
 */
#include "AttachedCreateDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ChoosePeriod.h"
#include "EditDialogSupport.h"
#include "PrinterEntry.h"

using namespace editform;

TAttachedCreateDialogForm::TAttachedCreateDialogForm(QWidget* AParent, const char* ACaption,
                                                     const char* AGroup,
                                                     const std::vector<std::string>& ATypes)
    : TGenericCreateDialogForm(AParent, ACaption, AGroup, ATypes) {
    FPrinterGroup = new QGroupBox("Choose printer", this);
    auto* Layout = new QVBoxLayout(FPrinterGroup);
    FPrinter = new QComboBox(FPrinterGroup);
    FPrinter->setObjectName("Printer");
    Layout->addWidget(FPrinter);
}

void TAttachedCreateDialogForm::AddPrinterGroup() { Body()->addWidget(FPrinterGroup); }

void TAttachedCreateDialogForm::SetPrinters(const std::vector<const TPrinterEntry*>& APrinters) {
    FPrinters = APrinters;
    FPrinter->clear();
    for (const TPrinterEntry* P : FPrinters) FPrinter->addItem(Q(P->PrinterName()));
    // Index -1 leaves no printer chosen until an item is loaded or the user picks one.
    FPrinter->setCurrentIndex(-1);
}

const TPrinterEntry* TAttachedCreateDialogForm::ChosenPrinter() const {
    const int I = FPrinter->currentIndex();
    // Any index out of range, including -1 for none, gives null.
    return I >= 0 && I < static_cast<int>(FPrinters.size()) ? FPrinters[static_cast<size_t>(I)] : nullptr;
}

// The whole printer group follows PrinterChoiceEnabled, which descendants override per type.
void TAttachedCreateDialogForm::TypeChanged() { FPrinterGroup->setEnabled(PrinterChoiceEnabled()); }

void TAttachedCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::LoadFromItem(AItem);
    const auto& Item = dynamic_cast<const TAttachedManagedItem&>(AItem);
    int Row = -1;
    for (size_t I = 0; I < FPrinters.size(); ++I)
        if (FPrinters[I]->PrinterID() == Item.PrinterID()) {
            Row = static_cast<int>(I);
            break;
        }
    // An ID that is not in the list leaves the index at -1, so SaveToItem then keeps the item's
    // own printer.
    FPrinter->setCurrentIndex(Row);
}

void TAttachedCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::SaveToItem(AItem);
    // Without a chosen entry the item keeps its printer.
    if (const TPrinterEntry* P = ChosenPrinter())
        dynamic_cast<TAttachedManagedItem&>(AItem).SetPrinterID(P->PrinterID());
}
