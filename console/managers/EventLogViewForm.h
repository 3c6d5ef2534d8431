#pragma once
// "Event Log Viewer": the service's event log in a virtual list, newest or
// oldest first, all events or only warnings and errors, with clear and save.
#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleItems.h"
#include "DialogForms.h"

class QAction;
class QPushButton;
class QTreeView;
class TServerSession;

class TEventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TEventLogModel(QObject* AParent);
    void SetItems(std::vector<TMsgItem> AItems);
    const std::vector<TMsgItem>& Items() const { return FItems; }
    // The row's date text ("Today 10:15" ...).
    static std::string DateText(const TMsgItem& AItem);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    std::vector<TMsgItem> FItems;
};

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
