/*
 * Lets the user pick several of the given printer names from a sorted list and returns the names
 * picked.
 */
#include "AddPrinterForm.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TAddPrinterForm::TAddPrinterForm(QWidget* AParent, const std::vector<std::string>& ANames)
    : TBaseDialogForm(AParent) {
    setWindowTitle("Add Printer(s)");
    FList = new QListWidget(this);
    FList->setObjectName("Printers");
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With sorting on, the rows and SelectedNames follow alphabetical order, not the order of
    // ANames.
    FList->setSortingEnabled(true);
    for (const std::string& N : ANames) FList->addItem(QString::fromStdString(N));
    FList->setMinimumSize(280, 180);
    ContentLayout()->addWidget(FList);
    auto* Note = new QLabel("Note: only local printers attached to this computer can be monitored", this);
    Note->setWordWrap(true);
    ContentLayout()->addWidget(Note);
    // OK stays disabled when there is nothing to add; otherwise the first row is preselected, so
    // OK works at once.
    EnableOK(FList->count() > 0);
    if (FList->count() > 0) FList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // A double-click on a row confirms the dialog.
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { PressOK(); });
}

std::vector<std::string> TAddPrinterForm::SelectedNames() const {
    std::vector<std::string> Names;
    for (int I = 0; I < FList->count(); ++I)
        if (FList->item(I)->isSelected()) Names.push_back(FList->item(I)->text().toStdString());
    return Names;
}
