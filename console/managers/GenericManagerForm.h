#pragma once
// A manager: a modal window that lists a service's items of one kind, adds,
// modifies and deletes them through the kind's add/edit dialog. It asks the
// pane's session and waits for its answers without blocking: while a request
// of its own is outstanding its commands are disabled.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseDialogForm.h"
#include "GenericCreateDialogForm.h"
#include "ManagedItemsModel.h"
#include "PrinterEntry.h"
#include "ServerSession.h"

class QAction;
class QHBoxLayout;
class QTreeView;

struct TManagerColumn {
    const char* Caption;
    int Width;
};

class TGenericManagerForm : public TSessionDialogForm {
    Q_OBJECT
public:
    TGenericManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                        const std::vector<TManagerColumn>& AColumns);
    ~TGenericManagerForm() override;

    QTreeView* View() const { return FView; }
    TManagedItemsModel* Model() const { return FModel; }
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    TGenericManagedItem& Item(int ARow) const { return *FItems[static_cast<size_t>(ARow)]; }
    // The selected row, -1 for none.
    int SelectedRow() const;
    void SelectRow(int ARow);

    // The window's commands. Reload calls Then once the rows are in place.
    void Reload(std::function<void()> Then = {});
    void AddCommand();
    void ModifyCommand();
    void DeleteItemCommand();

    QAction* ActionAdd;
    QAction* ActionModify;
    QAction* ActionDelete;

protected:
    using TManagedItems = std::vector<std::unique_ptr<TGenericManagedItem>>;
    using TLoaded = std::function<void(TManagedItems Items)>;
    // Asks the service for the items; Loaded gets them.
    virtual void LoadData(TLoaded Loaded) = 0;
    virtual void AddItem() = 0;
    virtual void ModifyItem(TGenericManagedItem& AItem) = 0;
    virtual std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) = 0;
    virtual void DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) = 0;
    // Sends an item an edit dialog filled: the dialog closes when the
    // service took it and stays open with the service's text when not.
    template <class TItem>
    static TItemSubmit Submitter(std::function<void(const TItem&, TServerSession::TStatusDone)> ASend) {
        return [ASend](const TGenericManagedItem& AItem, TBaseDialogForm::TReply AReply) {
            const auto& Item = dynamic_cast<const TItem&>(AItem);
            ASend(Item, [AReply](bool Accepted) { AReply(Accepted); });
        };
    }
    // Moves the records of a reply into the manager's items.
    template <class TRecords>
    static TManagedItems Managed(TRecords ARecords) {
        TManagedItems Items;
        for (auto& Record : ARecords) Items.push_back(std::move(Record));
        return Items;
    }

    void showEvent(QShowEvent* AEvent) override;
    void WaitingChanged() override { UpdateActions(); }
    // A command of the kind: enabled with Modify and Delete, button and menu entry.
    QAction* AddRowCommand(const char* ACaption, std::function<void()> AHandler);
    // Runs a command: a silent abort (the pane is closing) ends it quietly,
    // other failures are shown.
    void RunCommand(const std::function<void()>& ACommand);
    void UpdateActions();
    TServerSession& Session() const { return FSession; }
    TManagedItems FItems;

private:
    TServerSession& FSession;
    QTreeView* FView;
    TManagedItemsModel* FModel;
    class QHBoxLayout* FButtons;
    std::vector<QAction*> FRowActions;
};
