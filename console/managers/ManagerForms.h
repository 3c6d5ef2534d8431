#pragma once
// The report, alert and schedule managers: modal windows that list a
// service's items of one kind, add, modify and delete them through the kind's
// add/edit dialog and, for reports and schedules, run them. They ask the pane's
// session and wait for its answers without blocking: while a request of
// theirs is outstanding their commands are disabled.
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleItems.h"
#include "DialogForms.h"
#include "EditDialogForms.h"
#include "PaneSetup.h"
#include "ServerSession.h"

class QAction;
class QPushButton;
class QTreeView;

// The manager's rows: the item's name (or "Unnamed") and its further columns.
class TManagedItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TManagedItemsModel(std::vector<std::string> AHeaders, QObject* AParent);
    void SetRows(std::vector<std::vector<std::string>> ARows);
    std::string Text(int ARow, int AColumn = 0) const;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    std::vector<std::string> FHeaders;
    std::vector<std::vector<std::string>> FRows;
};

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

// A manager whose items name a printer.
class TAttachedManagerForm : public TGenericManagerForm {
    Q_OBJECT
public:
    TAttachedManagerForm(QWidget* AParent, TServerSession& ASession, const char* ACaption,
                         const std::vector<TManagerColumn>& AColumns,
                         const std::vector<TPrinterEntry*>& APrinters);
    const std::vector<const TPrinterEntry*>& PrinterList() const { return FPrinterList; }

protected:
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;

private:
    std::vector<const TPrinterEntry*> FPrinterList;
};

class TReportManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TReportManagerForm(QWidget* AParent, TServerSession& ASession,
                       const std::vector<TPrinterEntry*>& APrinters);
    static void Invoke(QWidget* AParent, TServerSession& ASession,
                       const std::vector<TPrinterEntry*>& APrinters);

    void RunReportCommand();
    QAction* ActionRun;

    // Tests answer the save dialog: a file name and the filter chosen
    // (0 CSV, 1 HTML), or nothing for Cancel.
    using TSaveDialogHook = std::function<std::optional<std::pair<std::string, int>>()>;
    static void SetSaveDialogHook(TSaveDialogHook AHook);
    // Has the session run the report and writes it into the file,
    // replacing it; nothing is left behind when generating or writing fails.
    void RunReport(const TConsoleReportItem& AReport, TReportFormat AFormat, const std::string& AFileName);

protected:
    void LoadData(TLoaded ALoaded) override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    void DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) override;
};

class TAlertManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TAlertManagerForm(QWidget* AParent, TServerSession& ASession,
                      const std::vector<TPrinterEntry*>& APrinters);
    static void Invoke(QWidget* AParent, TServerSession& ASession,
                       const std::vector<TPrinterEntry*>& APrinters);

protected:
    void LoadData(TLoaded ALoaded) override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    void DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) override;
};

class TScheduleManagerForm : public TGenericManagerForm {
    Q_OBJECT
public:
    TScheduleManagerForm(QWidget* AParent, TServerSession& ASession);
    static void Invoke(QWidget* AParent, TServerSession& ASession);

    void RunNowCommand();
    QAction* ActionRunNow;
    const std::vector<std::pair<std::string, int32_t>>& ReportList() const { return FReportList; }

protected:
    void LoadData(TLoaded ALoaded) override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    void DeleteItem(int32_t AID, std::function<void(bool Accepted)> ADone) override;

private:
    void LoadReports();
    std::vector<std::pair<std::string, int32_t>> FReportList;
};

// The File menu's managers, settings and maintenance dialogs and the event log.
void AddManagerCommands(TPaneSetup& Setup);
