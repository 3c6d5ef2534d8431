/*
 * Builds the More dialog for reports and converts between its controls and the sort, row-limit and
 * flat values. The caller passes whether the report is grouped and whether flat output is allowed,
 * fills the controls with SetValues, and after acceptance reads Sort, Limit and NotGrouped. A
 * change of sort reruns UpdateOutput, so the limit box follows the chosen sort.
 */
#include "CreateReportMoreForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ChoosePeriod.h"
#include "EditDialogSupport.h"

using namespace editform;

const std::vector<std::pair<std::string, TSortType>>& TCreateReportMoreForm::SortEntries() {
    static const std::vector<std::pair<std::string, TSortType>> Entries = {
        {"Name", stName},     {"Jobs", stJobs},   {"Colour", stColor},
        {"Duplex", stDuplex}, {"Pages", stPages}, {"Cost", stCost}};
    return Entries;
}

TCreateReportMoreForm::TCreateReportMoreForm(QWidget* AParent, bool AGrouped, bool AFlatAllowed)
    : TBaseDialogForm(AParent), FGrouped(AGrouped) {
    setWindowTitle("More Report Parameters");
    auto* Group = new QGroupBox("Output preferences", this);
    auto* Form = new QFormLayout(Group);
    FSort = new QComboBox(Group);
    FSort->setObjectName("SortBy");
    // Rows follow SortEntries order, so a row number indexes that list in SetValues and Sort.
    for (const auto& [caption, sort] : SortEntries()) FSort->addItem(Q(caption));
    FSortLabel = new QLabel("Sort by:", Group);
    FSortLabel->setBuddy(FSort);
    Form->addRow(FSortLabel, FSort);
    FOutput = new QComboBox(Group);
    FOutput->setObjectName("Output");
    // Each limit's row number equals its value, which Limit relies on when it casts the row back.
    for (int L = rlNoLimit; L <= rlFiveHundred; ++L)
        FOutput->addItem(Q(RowsLimitToString(static_cast<TRowsLimit>(L))));
    FOutputLabel = new QLabel("Output:", Group);
    FOutputLabel->setBuddy(FOutput);
    Form->addRow(FOutputLabel, FOutput);
    FFlat = new QCheckBox("Do not group records by printer (produce a flat report)", Group);
    FFlat->setObjectName("Flat");
    Form->addRow(FFlat);
    ContentLayout()->addWidget(Group);
    FSort->setEnabled(AGrouped);
    FSortLabel->setEnabled(AGrouped);
    FFlat->setEnabled(AFlatAllowed);
    // The sort box was filled before this connection, so the explicit call below sets the initial
    // enabled state.
    connect(FSort, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateOutput(); });
    UpdateOutput();
}

// The limit is editable exactly when it will be stored: a grouped report
// sorted by anything but the name.
void TCreateReportMoreForm::UpdateOutput() {
    const bool Enabled = FGrouped && Sort() != stName;
    FOutput->setEnabled(Enabled);
    FOutputLabel->setEnabled(Enabled);
}

void TCreateReportMoreForm::SetValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    // A sort missing from the list selects row 0, the Name entry.
    int Row = 0;
    for (size_t I = 0; I < SortEntries().size(); ++I)
        if (SortEntries()[I].second == ASort) Row = static_cast<int>(I);
    FSort->setCurrentIndex(Row);
    // A limit outside the rows clears the selection, which Limit reads back as no limit.
    SetComboIndex(FOutput, ALimit);
    FFlat->setChecked(ANotGrouped);
    UpdateOutput();
}

TSortType TCreateReportMoreForm::Sort() const {
    const int I = FSort->currentIndex();
    // With no row chosen (index -1) the sort falls back to the name.
    return I >= 0 && I < static_cast<int>(SortEntries().size()) ? SortEntries()[static_cast<size_t>(I)].second
                                                                : stName;
}

TRowsLimit TCreateReportMoreForm::Limit() const {
    const int I = FOutput->currentIndex();
    return I >= rlNoLimit && I <= rlFiveHundred ? static_cast<TRowsLimit>(I) : rlNoLimit;
}

bool TCreateReportMoreForm::NotGrouped() const { return FFlat->isChecked(); }
