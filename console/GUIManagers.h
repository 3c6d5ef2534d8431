#pragma once
// The report, alert and schedule managers: modal windows that list a
// service's items of one kind, add, modify and delete them through the kind's
// add/edit dialog and, for reports and schedules, run them. They borrow the
// pane's client.
#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUIDialogs.h"
#include "GUIItems.h"
#include "PaneSetup.h"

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
    TGenericManagerForm(QWidget* AParent, TExchange AExchange, const char* ACaption,
                        const std::vector<TManagerColumn>& AColumns);
    ~TGenericManagerForm() override;

    QTreeView* View() const { return FView; }
    TManagedItemsModel* Model() const { return FModel; }
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    TGenericManagedItem& Item(int ARow) const { return *FItems[static_cast<size_t>(ARow)]; }
    // The selected row, -1 for none.
    int SelectedRow() const;
    void SelectRow(int ARow);

    // The window's commands.
    void Reload();
    void AddCommand();
    void ModifyCommand();
    void DeleteItemCommand();

    QAction* ActionAdd;
    QAction* ActionModify;
    QAction* ActionDelete;

protected:
    virtual void LoadData() { FItems.clear(); }
    virtual void AddItem() = 0;
    virtual void ModifyItem(TGenericManagedItem& AItem) = 0;
    virtual std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) = 0;
    virtual TXMLCommand DeleteCommand() = 0;

    void showEvent(QShowEvent* AEvent) override;
    // A command of the kind: enabled with Modify and Delete, button and menu entry.
    QAction* AddRowCommand(const char* ACaption, std::function<void()> AHandler);
    // Runs a command: a silent abort (the pane is closing) ends it quietly,
    // other failures are shown.
    void RunCommand(const std::function<void()>& ACommand);
    void UpdateActions();
    // Runs work with the service's connection, in turn with the pane's requests.
    void Exchange(const TClientWork& Work) const { FExchange(Work); }
    std::vector<std::unique_ptr<TGenericManagedItem>> FItems;

private:
    TExchange FExchange;
    QTreeView* FView;
    TManagedItemsModel* FModel;
    class QHBoxLayout* FButtons;
    std::vector<QAction*> FRowActions;
};

// A manager whose items name a printer.
class TAttachedManagerForm : public TGenericManagerForm {
    Q_OBJECT
public:
    TAttachedManagerForm(QWidget* AParent, TExchange AExchange, const char* ACaption,
                         const std::vector<TManagerColumn>& AColumns,
                         const std::vector<TGUIPrinter*>& APrinters);
    const std::vector<const TGUIPrinter*>& PrinterList() const { return FPrinterList; }

protected:
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;

private:
    std::vector<const TGUIPrinter*> FPrinterList;
};

class TReportManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TReportManagerForm(QWidget* AParent, TExchange AExchange, const std::vector<TGUIPrinter*>& APrinters);
    TReportManagerForm(QWidget* AParent, TCommClient& AClient, const std::vector<TGUIPrinter*>& APrinters)
        : TReportManagerForm(AParent, DirectExchange(AClient), APrinters) {}
    static void Invoke(QWidget* AParent, TExchange AExchange, const std::vector<TGUIPrinter*>& APrinters);

    void RunReportCommand();
    QAction* ActionRun;

    // Tests answer the save dialog: a file name and the filter chosen
    // (0 CSV, 1 HTML), or nothing for Cancel.
    using TSaveDialogHook = std::function<std::optional<std::pair<std::string, int>>()>;
    static void SetSaveDialogHook(TSaveDialogHook AHook);
    // Writes the report into the file, replacing it; nothing is left behind
    // when generating or writing fails.
    void RunReport(TGUIReportItem& AReport, TReportFormat AFormat, const std::string& AFileName) const;

protected:
    void LoadData() override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    TXMLCommand DeleteCommand() override { return XmlDelReport; }

private:
    void Send(TXMLCommand ACommand, const TGUIReportItem& AItem);
};

class TAlertManagerForm : public TAttachedManagerForm {
    Q_OBJECT
public:
    TAlertManagerForm(QWidget* AParent, TExchange AExchange, const std::vector<TGUIPrinter*>& APrinters);
    TAlertManagerForm(QWidget* AParent, TCommClient& AClient, const std::vector<TGUIPrinter*>& APrinters)
        : TAlertManagerForm(AParent, DirectExchange(AClient), APrinters) {}
    static void Invoke(QWidget* AParent, TExchange AExchange, const std::vector<TGUIPrinter*>& APrinters);

protected:
    void LoadData() override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    TXMLCommand DeleteCommand() override { return XmlDelAlert; }

private:
    void Send(TXMLCommand ACommand, const TGUIAlertItem& AItem);
};

class TScheduleManagerForm : public TGenericManagerForm {
    Q_OBJECT
public:
    TScheduleManagerForm(QWidget* AParent, TExchange AExchange);
    TScheduleManagerForm(QWidget* AParent, TCommClient& AClient)
        : TScheduleManagerForm(AParent, DirectExchange(AClient)) {}
    static void Invoke(QWidget* AParent, TExchange AExchange);

    void RunNowCommand();
    QAction* ActionRunNow;
    const std::vector<std::pair<std::string, int32_t>>& ReportList() const { return FReportList; }

protected:
    void LoadData() override;
    void AddItem() override;
    void ModifyItem(TGenericManagedItem& AItem) override;
    std::vector<std::string> FillSubItems(const TGenericManagedItem& AItem) override;
    TXMLCommand DeleteCommand() override { return XmlDelSchedule; }

private:
    void LoadReports();
    void Send(TXMLCommand ACommand, const TGUIScheduleItem& AItem);
    std::vector<std::pair<std::string, int32_t>> FReportList;
};

// The File menu's managers, settings and maintenance dialogs and the event log.
void AddManagerCommands(TPaneSetup& Setup);
