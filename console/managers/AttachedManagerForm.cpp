/*
 * Gives a manager a printer list that has an all-printers entry, and puts the printer name in each
 * row's first sub-item.
 */
#include "AttachedManagerForm.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "PrinterEntry.h"
#include "ReplyReaders.h"

TAttachedManagerForm::TAttachedManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                                           const std::vector<TManagerColumn>& AColumns,
                                           const std::vector<TPrinterEntry*>& APrinters)
    : TGenericManagerForm(AParent, ASession, ACaption, AColumns) {
    FPrinterList.assign(APrinters.begin(), APrinters.end());
    // The entry goes in front only when it is missing, so an item set to all printers finds a
    // name.
    if (!HasAllPrintersItem(FPrinterList)) FPrinterList.insert(FPrinterList.begin(), &AllPrintersItem());
}

std::vector<std::string> TAttachedManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    const int32_t Id = dynamic_cast<const TAttachedManagedItem&>(AItem).PrinterID();
    for (const TPrinterEntry* P : FPrinterList)
        if (P->PrinterID() == Id) return {P->PrinterName()};
    // An unknown ID shows as one empty text, so the count of texts stays the same for every row.
    return {""};
}
