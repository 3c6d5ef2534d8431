/*
 * Declares the report edit dialog, which puts a period chooser and the inherited printer choice in
 * its body. It also keeps the sort, row-limit and flat-output values that the More dialog edits;
 * these reach the item only in SaveToItem. LoadFromItem fills these values from the item, and
 * ShowMore replaces them only when the More dialog is accepted.
 */
#pragma once
// Add/Edit Report.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AttachedCreateDialogForm.h"

class QCheckBox;
class TChoosePeriod;

class TCreateReportForm : public TAttachedCreateDialogForm {
    Q_OBJECT
public:
    explicit TCreateReportForm(QWidget* AParent);

    TChoosePeriod* Period() const { return FPeriod; }
    QCheckBox* SiteBox() const { return FSite; }
    QCheckBox* ChartBox() const { return FChart; }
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
    void TypeChanged() override;

private:
    TChoosePeriod* FPeriod = nullptr;
    QCheckBox* FSite = nullptr;
    QCheckBox* FChart = nullptr;
    // Defaults used until LoadFromItem or SetMoreValues supplies the item's own values.
    TSortType FSort = stPages;
    TRowsLimit FLimit = rlNoLimit;
    bool FNotGrouped = false;
};
