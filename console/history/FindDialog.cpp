/*
 * Searches document titles downwards from a given row, ignoring case, and builds the small find
 * dialog. Find Next only emits the FindNext signal, so the code that handles it runs the search
 * with Text().
 */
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
    const QString Text = QString::fromStdString(AText);
    // std::max clamps the start at 0, so an AAfter of -1 searches from the first row; an AAfter on
    // the last row returns -1, because the search does not wrap.
    for (int Row = std::max(AAfter + 1, 0); Row < AModel.rowCount(); ++Row)
        if (QString::fromStdString(AModel.Row(Row).DocumentTitle()).contains(Text, Qt::CaseInsensitive))
            return Row;
    return -1;
}

std::string NotFoundText(const std::string& AText) { return "Text \"" + AText + "\" is not found"; }

TFindDialog::TFindDialog(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle("Find");
    auto* Layout = new QVBoxLayout(this);
    auto* Row = new QHBoxLayout;
    auto* Label = new QLabel("Fi&nd what:", this);
    FEdit = new QLineEdit(this);
    Label->setBuddy(FEdit);
    Row->addWidget(Label);
    Row->addWidget(FEdit, 1);
    Layout->addLayout(Row);
    auto* Buttons = new QDialogButtonBox(this);
    FFindNext = Buttons->addButton("&Find Next", QDialogButtonBox::ActionRole);
    // As the default button, Enter in the text field triggers Find Next.
    FFindNext->setDefault(true);
    Buttons->addButton(QDialogButtonBox::Cancel);
    Layout->addWidget(Buttons);
    connect(FFindNext, &QPushButton::clicked, this, &TFindDialog::FindNext);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Find Next is disabled until text is typed and disabled again when the text is cleared, so
    // the button cannot fire an empty search.
    FFindNext->setEnabled(false);
    connect(FEdit, &QLineEdit::textChanged, this,
            [this](const QString& T) { FFindNext->setEnabled(!T.isEmpty()); });
}

std::string TFindDialog::Text() const { return FEdit->text().toStdString(); }
