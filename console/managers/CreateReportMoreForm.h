#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BaseDialogForm.h"
#include "CommonReports.h"

class QCheckBox;
class QComboBox;
class QLabel;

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
