#include "FindDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "HistoryModel.h"

int FindTitleRow(const THistoryModel& AModel, int AAfter, const std::string& AText) {
    if (AText.empty()) return -1;
    const QString text = QString::fromStdString(AText);
    for (int row = std::max(AAfter + 1, 0); row < AModel.rowCount(); ++row)
        if (QString::fromStdString(AModel.Row(row).DocumentTitle()).contains(text, Qt::CaseInsensitive))
            return row;
    return -1;
}

std::string NotFoundText(const std::string& AText) { return "Text \"" + AText + "\" is not found"; }

TFindDialog::TFindDialog(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle("Find");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Fi&nd what:", this);
    FEdit = new QLineEdit(this);
    label->setBuddy(FEdit);
    row->addWidget(label);
    row->addWidget(FEdit, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    FFindNext = buttons->addButton("&Find Next", QDialogButtonBox::ActionRole);
    FFindNext->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(FFindNext, &QPushButton::clicked, this, &TFindDialog::FindNext);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FFindNext->setEnabled(false);
    connect(FEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { FFindNext->setEnabled(!t.isEmpty()); });
}

std::string TFindDialog::Text() const { return FEdit->text().toStdString(); }
