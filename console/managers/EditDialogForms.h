#pragma once
// The add/edit dialogs of reports, alerts and schedules. One base lays out
// the kind's group with "Type", its description and "Name (optional)"; the
// attached form adds the printer choice; each kind adds its own fields, its
// input checks and how it reads and writes an item. Reports and schedules
// have a "More" dialog for their less used parameters.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleItems.h"
#include "DialogForms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TChoosePeriod;

class TGenericCreateDialogForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TGenericCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                             const std::vector<std::string>& ATypes);

    QComboBox* TypeBox() const { return FType; }
    QLabel* Description() const { return FDescription; }
    QLineEdit* NameEdit() const { return FName; }
    QPushButton* MoreButton() const { return FMore; }

    // Copies the name from and to the item; descendants add their fields.
    virtual void LoadFromItem(const TGenericManagedItem& AItem);
    virtual void SaveToItem(TGenericManagedItem& AItem);
    // Runs the input checks as OK does; the message is empty when they pass.
    std::string CheckInput();

protected:
    // Runs after every change of the type.
    virtual void TypeChanged() {}
    virtual void ShowMore() {}
    virtual std::string GetTypeInfo() = 0;
    virtual bool HasMore() { return false; }

    // Shows the More button when the kind has one and applies the type; the
    // descendants' constructors call it once their controls exist.
    void Prepare();
    void ApplyType();
    int TypeIndex() const;
    // Where a descendant puts its own groups (below the kind's group).
    QVBoxLayout* Body() const { return FBody; }
    // The kind's group, for fields that belong in it.
    QGroupBox* KindGroup() const { return FGroup; }
    class QFormLayout* KindForm() const {
        return FForm;
    }

private:
    QGroupBox* FGroup;
    QFormLayout* FForm;
    QComboBox* FType;
    QLabel* FDescription;
    QLineEdit* FName;
    QVBoxLayout* FBody;
    QPushButton* FMore;
};

// A dialog whose item names a printer ("All printers" is -1).
class TAttachedCreateDialogForm : public TGenericCreateDialogForm {
    Q_OBJECT
public:
    TAttachedCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                              const std::vector<std::string>& ATypes);

    // The entries offered (not owned).
    void SetPrinters(const std::vector<const TPrinterEntry*>& APrinters);
    QComboBox* PrinterBox() const { return FPrinter; }
    // The chosen entry, or none.
    const TPrinterEntry* ChosenPrinter() const;

    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

protected:
    void TypeChanged() override;
    virtual bool PrinterChoiceEnabled() { return true; }
    // Adds the printer group; called by descendants where it belongs.
    void AddPrinterGroup();

private:
    QComboBox* FPrinter;
    QGroupBox* FPrinterGroup;
    std::vector<const TPrinterEntry*> FPrinters;
};

// "More Report Parameters": order, limit and flat output of a report.
class TCreateReportMoreForm : public TBaseDialogForm {
    Q_OBJECT
public:
    // AGrouped enables "Sort by"; AFlatAllowed enables the check box.
    TCreateReportMoreForm(QWidget* AParent, bool AGrouped, bool AFlatAllowed);

    void SetValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped);
    TSortType Sort() const;
    TRowsLimit Limit() const;
    bool NotGrouped() const;

    QComboBox* SortBox() const { return FSort; }
    QComboBox* OutputBox() const { return FOutput; }
    QCheckBox* FlatBox() const { return FFlat; }
    QLabel* SortLabel() const { return FSortLabel; }
    QLabel* OutputLabel() const { return FOutputLabel; }

    // The "Sort by" entries in order, and the sort type of each.
    static const std::vector<std::pair<std::string, TSortType>>& SortEntries();

private:
    void UpdateOutput();

    bool FGrouped;
    QComboBox* FSort;
    QComboBox* FOutput;
    QCheckBox* FFlat;
    QLabel* FSortLabel;
    QLabel* FOutputLabel;
};

class TCreateReportForm : public TAttachedCreateDialogForm {
    Q_OBJECT
public:
    explicit TCreateReportForm(QWidget* AParent);

    TChoosePeriod* Period() const { return FPeriod; }
    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

    // The values kept from "More" until OK.
    TSortType MoreSort() const { return FSort; }
    TRowsLimit MoreLimit() const { return FLimit; }
    bool MoreNotGrouped() const { return FNotGrouped; }
    void SetMoreValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped);
    // True while "All printers" is chosen and the printer choice is enabled.
    bool FlatAllowed() const;
    void ShowMore() override;

protected:
    std::string GetTypeInfo() override;
    bool HasMore() override { return true; }
    bool PrinterChoiceEnabled() override;

private:
    TChoosePeriod* FPeriod;
    TSortType FSort = stPages;
    TRowsLimit FLimit = rlNoLimit;
    bool FNotGrouped = false;
};

class TCreateAlertForm : public TAttachedCreateDialogForm {
    Q_OBJECT
public:
    explicit TCreateAlertForm(QWidget* AParent);

    QLineEdit* ValueEdit() const { return FValue; }
    QLabel* ValueLabel() const { return FValueLabel; }
    QComboBox* ActionBox() const { return FAction; }
    QLineEdit* TargetEdit() const { return FTarget; }
    QLabel* TargetLabel() const { return FTargetLabel; }

    void LoadFromItem(const TGenericManagedItem& AItem) override;
    void SaveToItem(TGenericManagedItem& AItem) override;

protected:
    void ValidateInput() override;
    void TypeChanged() override;
    std::string GetTypeInfo() override;

private:
    void ActionChanged();

    QLabel* FValueLabel;
    QLineEdit* FValue;
    QComboBox* FAction;
    QLabel* FTargetLabel;
    QLineEdit* FTarget;
};

// "More Schedule Parameters": the weekday of weekly and fortnightly schedules.
class TCreateScheduleMoreForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TCreateScheduleMoreForm(QWidget* AParent, bool AWeekly, TDayOfWeek ADay);
    TDayOfWeek Day() const;
    QComboBox* DayBox() const { return FDay; }

private:
    QComboBox* FDay;
};

// A file name the schedule dialog's target field shows whole.
constexpr const char* SchedulePathSample = "/var/lib/quorvel/reports/usage-%yyyy%-%mm%-%dd%.html";

class TCreateScheduleForm : public TGenericCreateDialogForm {
    Q_OBJECT
public:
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
    std::vector<std::pair<std::string, int32_t>> FReports;
    TDayOfWeek FDay = dwMon;
};

// Tests answer the "More" dialogs: called with the dialog instead of showing
// it; the dialog is accepted when the hook returns true.
using TMoreDialogHook = std::function<bool(TBaseDialogForm&)>;
void SetMoreDialogHook(TMoreDialogHook AHook);

// Sends the item a dialog filled to a service; Reply as for
// TBaseDialogForm::SetSubmit.
using TItemSubmit = std::function<void(const TGenericManagedItem& Item, TBaseDialogForm::TReply Reply)>;

// Runs a dialog on an item: loads it, shows the dialog modally and, on OK
// only, saves it back. With Submit, OK saves it and the dialog closes only
// once the service took it. True when the dialog closed with OK.
bool InvokeCreateDialog(TGenericCreateDialogForm& ADialog, TGenericManagedItem& AItem,
                        TItemSubmit Submit = {});

// "Unnamed" for an empty name.
std::string DisplayName(const std::string& AName);
