/*
 * Runs the Alert Manager window: it loads the alert list from the session, shows each alert in
 * five columns, and sends adds, edits and deletes to the session. The attached-manager base
 * supplies the printer column and a printer list that includes an all-printers entry. The add and
 * edit dialogs are given that list before they open.
 */
#include "AlertManagerForm.h"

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
#include "ConsoleAlertItem.h"
#include "CreateAlertForm.h"
#include "CutTextTips.h"
#include "Export.h"
#include "GenericCreateDialogForm.h"
#include "Messages.h"
#include "PrinterEntry.h"
#include "ReplyReaders.h"

TAlertManagerForm::TAlertManagerForm(QWidget* AParent, TServerSession& ASession,
                                     const std::vector<TPrinterEntry*>& APrinters)
    : TAttachedManagerForm(AParent, ASession, "Alert Manager",
                           {{"Name", 80}, {"Printer", 80}, {"Type", 80}, {"Value", 0}, {"Action", 80}},
                           APrinters) {}

void TAlertManagerForm::Invoke(QWidget* AParent, TServerSession& ASession,
                               const std::vector<TPrinterEntry*>& APrinters) {
    // The form lives on the stack, so Invoke returns only when the modal window closes.
    TAlertManagerForm Form(AParent, ASession, APrinters);
    Form.exec();
}

void TAlertManagerForm::LoadData(TLoaded ALoaded) {
    // WhenAnswered wraps the reply handler, and the records become managed items before they reach
    // ALoaded.
    Session().Alerts(WhenAnswered<TAlertRecords>(
        [ALoaded](TAlertRecords Alerts) { ALoaded(Managed(std::move(Alerts))); }));
}

std::vector<std::string> TAlertManagerForm::FillSubItems(const TGenericManagedItem& AItem) {
    // The base gives the printer name; the three texts added here fill the Type, Value and Action
    // columns in that order.
    auto Texts = TAttachedManagerForm::FillSubItems(AItem);
    const auto& Item = dynamic_cast<const TConsoleAlertItem&>(AItem);
    Texts.push_back(Item.AlertTypeAsString());
    Texts.push_back(Item.AlertValueAsString());
    Texts.push_back(Item.AlertActionAsString());
    return Texts;
}

void TAlertManagerForm::DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) {
    Session().DeleteAlert(AID, std::move(ADone));
}

void TAlertManagerForm::AddItem() {
    TConsoleAlertItem Item;
    // A new alert starts on the all-printers entry.
    Item.SetPrinterID(AllPrinters);
    TCreateAlertForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        Dialog, Item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().AddAlert(Sent, std::move(Done));
        }));
}

void TAlertManagerForm::ModifyItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TConsoleAlertItem&>(AItem);
    TCreateAlertForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(
        Dialog, Item,
        Submitter<TConsoleAlertItem>([this](const TConsoleAlertItem& Sent, TServerSession::TStatusDone Done) {
            Session().EditAlert(Sent, std::move(Done));
        }));
}
