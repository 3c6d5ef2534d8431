/*
 * Declares the schedule edit dialog, which adds frequency, format, target and report choices to
 * the generic form and keeps the More dialog's weekday in FDay between openings.
 */
#pragma once
// Add/Edit Scheduled Report.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GenericCreateDialogForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

// A file name the schedule dialog's target field shows whole.
constexpr const char* SchedulePathSample = "/var/lib/quorvel/reports/usage-%yyyy%-%mm%-%dd%.html";

class TCreateScheduleForm : public TGenericCreateDialogForm {
    Q_OBJECT
public:
    // Leaves the report list empty until SetReports is called.
    explicit TCreateScheduleForm(QWidget* AParent);

    // The reports offered: names with their identifiers.
    void SetReports(const std::vector<std::pair<std::string, int32_t>>& AReports);

    QComboBox* FrequencyBox() const { return FFrequency; }
    QComboBox* FormatBox() const { return FFormat; }
    QLineEdit* TargetEdit() const { return FTarget; }
    QLabel* TargetLabel() const { return FTargetLabel; }
    QComboBox* ReportBox() const { return FReport; }
    TDayOfWeek MoreDay() const { return FDay; }
    void SetMoreDay(TDayOfWeek ADay) { FDay = ADay; }
    void ShowMore() override;

    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

protected:
    void ValidateInput() override;
    void TypeChanged() override;
    std::string GetTypeInfo() override;
    bool HasMore() override { return true; }

private:
    QComboBox* FFrequency;
    QComboBox* FFormat;
    QLabel* FTargetLabel;
    QLineEdit* FTarget;
    QComboBox* FReport;
    // Names and IDs as given to SetReports; a row of the report box is an index into this list.
    std::vector<std::pair<std::string, int32_t>> FReports;
    // Monday until LoadFromItem sets the item's offset; SetMoreDay and ShowMore also change it.
    TDayOfWeek FDay = dwMon;
};
