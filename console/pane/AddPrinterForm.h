#pragma once
// "Add Printer(s)": choosing local queues to monitor.
#include <string>
#include <vector>

#include "BaseDialogForm.h"

class QListWidget;

// "Add Printer(s)": the names in a sorted list with several selections.
class TAddPrinterForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TAddPrinterForm(QWidget* AParent, const std::vector<std::string>& ANames);
    // The selected names in list order.
    std::vector<std::string> SelectedNames() const;
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList;
};
