/*
 * Declares the Scheduled Report Manager form, which keeps the names and IDs of the service's
 * reports for its create-schedule dialog.
 */
#pragma once
// The Scheduled Report Manager: schedules listed, added, edited, deleted and run now.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GenericManagerForm.h"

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
    // Pairs of display name and report ID, requested once from the constructor and handed to each
    // add or edit dialog.
    std::vector<std::pair<std::string, int32_t>> FReportList;
};
