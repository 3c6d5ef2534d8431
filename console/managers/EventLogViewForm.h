#pragma once
// "Event Log Viewer": the service's event log in a virtual list, newest or
// oldest first, all events or only warnings and errors, with clear and save.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EventLogModel.h"
#include "MsgItem.h"
#include "SessionDialogForm.h"

class QAction;
class QTreeView;
class TServerSession;

class TEventLogViewForm : public TSessionDialogForm {
    Q_OBJECT
public:
    TEventLogViewForm(QWidget* AParent, TServerSession& ASession, bool AShowOldestFirst,
                      bool AShowErrorsOnly);

    // Shows the viewer; the two choices take its state at closing.
    static void Execute(QWidget* AParent, TServerSession& ASession, bool& AShowOldestFirst,
                        bool& AShowErrorsOnly);

    bool ShowOldestFirst() const;
    bool ShowErrorsOnly() const;
    void SetShowOldestFirst(bool AValue);
    void SetShowErrorsOnly(bool AValue);

    // The commands.
    void LoadEvents();
    void ClearLog();
    void SaveLog();
    // The list as shown, as the saved file holds it: UTF-8 with a byte-order
    // mark, "date<TAB>text" lines ended by CR LF.
    std::string SavedText() const;

    TEventLogModel* Model() const { return FModel; }
    QTreeView* View() const { return FView; }
    QAction* ActionOldestFirst;
    QAction* ActionOldestLast;
    QAction* ActionAllEvents;
    QAction* ActionErrorsOnly;

    // Tests answer the save prompt: a file name, or nothing for Cancel.
    using TSaveDialogHook = std::function<std::optional<std::string>()>;
    static void SetSaveDialogHook(TSaveDialogHook AHook);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void WaitingChanged() override;

private:
    void Run(const std::function<void()>& ACommand);

    TServerSession& FSession;
    // Disabled while the viewer waits for the service.
    std::vector<QWidget*> FCommands;
    TEventLogModel* FModel;
    QTreeView* FView;
};
