/*
 * Lists the service's quotas in six columns and lets the user add, change and delete them.
 * LoadData wraps each quota record from the session in a TConsoleQuotaItem, and FillSubItems reads
 * those items back as column texts after the attached base's own. Adding and modifying share Edit,
 * which fills the create dialog with the printer list and sends the item through AddQuota or
 * EditQuota. Deleting sends only the ID to DeleteQuota.
 */
#include "QuotaManagerForm.h"

#include <QTreeView>

#include "ConsoleQuotaItem.h"
#include "CreateQuotaForm.h"

TQuotaManagerForm::TQuotaManagerForm(QWidget* Parent, TServerSession& Session,
                                     const std::vector<TPrinterEntry*>& Printers)
    : TAttachedManagerForm(Parent, Session, "Quota Manager",
                           {{"Applies to", 120},
                            {"Printer", 90},
                            {"Page limit", 80},
                            {"Money limit", 90},
                            {"Period", 0},
                            {"Limit", 60}},
                           Printers) {
    // Room for a semester's days.
    View()->setMinimumWidth(720);
}

void TQuotaManagerForm::Invoke(QWidget* Parent, TServerSession& Session,
                               const std::vector<TPrinterEntry*>& Printers) {
    // The form lives on the stack and exec runs it modally, so Invoke returns only once the window
    // has been closed.
    TQuotaManagerForm Form(Parent, Session, Printers);
    Form.exec();
}

void TQuotaManagerForm::LoadData(TLoaded Loaded) {
    Session().Quotas(WhenAnswered<TQuotaRecords>([Loaded](TQuotaRecords Quotas) {
        TManagedItems Items;
        for (const TQuotaRecord& Quota : Quotas) Items.push_back(std::make_unique<TConsoleQuotaItem>(Quota));
        Loaded(std::move(Items));
    }));
}

std::vector<std::string> TQuotaManagerForm::FillSubItems(const TGenericManagedItem& Item) {
    // The cast throws std::bad_cast for any item that is not a quota item; LoadData only ever
    // makes quota items, so every row qualifies.
    const auto& Quota = dynamic_cast<const TConsoleQuotaItem&>(Item);
    // The attached base's texts come first, so the four appended below must keep the order of the
    // page limit, money limit, period and limit headers.
    std::vector<std::string> Texts = TAttachedManagerForm::FillSubItems(Item);
    Texts.push_back(Quota.PageLimitText());
    Texts.push_back(Quota.MoneyLimitText());
    Texts.push_back(Quota.PeriodText());
    Texts.push_back(Quota.KindText());
    return Texts;
}

void TQuotaManagerForm::DeleteItem(int32_t ID, std::function<void(bool Accepted)> Done) {
    Session().DeleteQuota(ID, std::move(Done));
}

void TQuotaManagerForm::AddItem() {
    // A default quota item starts the dialog empty; Edit with Adding true sends it as a new quota.
    TConsoleQuotaItem Item;
    Edit(Item, true);
}

void TQuotaManagerForm::ModifyItem(TGenericManagedItem& Item) { Edit(Item, false); }

void TQuotaManagerForm::Edit(TGenericManagedItem& Item, bool Adding) {
    TCreateQuotaForm Dialog(this);
    Dialog.SetPrinters(PrinterList());
    InvokeCreateDialog(Dialog, Item,
                       Submitter<TConsoleQuotaItem>(
                           [this, Adding](const TConsoleQuotaItem& Sent, TServerSession::TStatusDone Done) {
                               // Adding is captured by value, so the one submitter chooses between
                               // creating and replacing the quota for as long as the dialog is
                               // open.
                               if (Adding)
                                   Session().AddQuota(Sent.Record(), std::move(Done));
                               else
                                   Session().EditQuota(Sent.Record(), std::move(Done));
                           }));
}
