/*
 * Edits a printer's quota gate record. A checkbox turns the gate on, and two combo boxes choose
 * what happens while the service is down and when pages cannot be counted. Policy names travel as
 * strings and map to combo indices through parallel name tables: IndexOf on the way in, array
 * lookup in Gate() on the way out. Because of this, each table's order must match its combo's item
 * order. The two policy boxes are enabled only while the checkbox is checked.
 */
#include "EnforceQuotasForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

// Index order matches the items added to FDown: allow, hold and deny map to rows 0, 1 and 2.
constexpr const char* DownPolicies[] = {"allow", "hold", "deny"};
constexpr const char* CountFailurePolicies[] = {"charge-after", "deny"};

// Gives the position of Name in Names. A name not in the table falls back to 0: an empty or
// unknown Down policy shows "Print the job" and is saved back as "allow".
template <size_t N>
int IndexOf(const char* const (&Names)[N], const std::string& Name) {
    for (size_t I = 0; I < N; ++I)
        if (Name == Names[I]) return static_cast<int>(I);
    return 0;
}

}  // namespace

TEnforceQuotasForm::TEnforceQuotasForm(QWidget* Parent, const std::string& PrinterName,
                                       const TPrinterGateRecord& Gate)
    : TBaseDialogForm(Parent), FGate(Gate) {
    setWindowTitle(QString::fromStdString("Enforce Quotas on " + PrinterName));
    auto* Group = new QGroupBox("Quota gate", this);
    auto* Form = new QFormLayout(Group);
    auto* Text = new QLabel(
        "Under the gate every job of this queue is checked against the quotas and balances before it "
        "prints, and refused when it does not fit.",
        Group);
    Text->setWordWrap(true);
    // Sets a minimum width of about fifty 'x' widths so the wrapped text does not shrink into a
    // narrow column.
    Text->setMinimumWidth(Text->fontMetrics().horizontalAdvance('x') * 50);
    Form->addRow(Text);
    FGated = new QCheckBox("Enforce quotas on this printer", Group);
    FGated->setObjectName("Gated");
    FGated->setChecked(Gate.Gated);
    Form->addRow(FGated);
    FDown = new QComboBox(Group);
    FDown->setObjectName("Down");
    FDown->addItems({"Print the job", "Hold the job until the service is back", "Refuse the job"});
    FDown->setCurrentIndex(IndexOf(DownPolicies, Gate.Down));
    Form->addRow("While the service is down:", FDown);
    FCountFailure = new QComboBox(Group);
    FCountFailure->setObjectName("CountFailure");
    FCountFailure->addItems({"Print it and charge the pages printed", "Refuse the job"});
    FCountFailure->setCurrentIndex(IndexOf(CountFailurePolicies, Gate.CountFailure));
    Form->addRow("When pages cannot be counted:", FCountFailure);
    ContentLayout()->addWidget(Group);
    connect(FGated, &QCheckBox::toggled, this, [this] { GatedChanged(); });
    // Runs once here so the boxes' enabled state matches the loaded Gated flag before any toggle
    // happens.
    GatedChanged();
}

void TEnforceQuotasForm::GatedChanged() {
    FDown->setEnabled(FGated->isChecked());
    FCountFailure->setEnabled(FGated->isChecked());
}

TPrinterGateRecord TEnforceQuotasForm::Gate() const {
    // Starts from the record passed in, so fields this form does not edit, such as the printer id,
    // are carried over unchanged.
    TPrinterGateRecord Gate = FGate;
    Gate.Gated = FGated->isChecked();
    // The clamp keeps the index in range: -1 (no current item) maps to the first policy, and 2 is
    // the last index of DownPolicies.
    Gate.Down = DownPolicies[std::clamp(FDown->currentIndex(), 0, 2)];
    Gate.CountFailure = CountFailurePolicies[std::clamp(FCountFailure->currentIndex(), 0, 1)];
    return Gate;
}
