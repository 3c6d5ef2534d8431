#pragma once
// "Enforce Quotas": whether a printer's queue is under the quota gate, what
// the gate does while the service cannot be reached, and with a document
// whose pages cannot be counted.
#include <string>

#include "BaseDialogForm.h"
#include "CommonQuotaRecords.h"

class QCheckBox;
class QComboBox;

class TEnforceQuotasForm : public TBaseDialogForm {
    Q_OBJECT
public:
    TEnforceQuotasForm(QWidget* Parent, const std::string& PrinterName, const TPrinterGateRecord& Gate);

    // The gate as entered.
    TPrinterGateRecord Gate() const;

    QCheckBox* GatedCheck() const { return FGated; }
    QComboBox* DownBox() const { return FDown; }
    QComboBox* CountFailureBox() const { return FCountFailure; }

private:
    void GatedChanged();

    TPrinterGateRecord FGate;
    QCheckBox* FGated;
    QComboBox* FDown;
    QComboBox* FCountFailure;
};
