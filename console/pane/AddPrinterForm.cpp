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
    FList->setSortingEnabled(true);
    for (const std::string& n : ANames) FList->addItem(QString::fromStdString(n));
    FList->setMinimumSize(280, 180);
    ContentLayout()->addWidget(FList);
    auto* note = new QLabel("Note: only local printers attached to this computer can be monitored", this);
    note->setWordWrap(true);
    ContentLayout()->addWidget(note);
    EnableOK(FList->count() > 0);
    if (FList->count() > 0) FList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { PressOK(); });
}

std::vector<std::string> TAddPrinterForm::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->isSelected()) names.push_back(FList->item(i)->text().toStdString());
    return names;
}
