#pragma once
// The Report Manager: reports listed, added, edited, deleted and run into a file.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AttachedManagerForm.h"
#include "ConsoleReportItem.h"
#include "PrinterEntry.h"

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
