/*
 * Builds the OK/Cancel frame around a content layout. OK runs ValidateInput, then either accepts
 * at once or hands the input to the submit callback and waits for its reply.
 */
#include "BaseDialogForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Messages.h"

TBaseDialogForm::TBaseDialogForm(QWidget* AParent) : TSessionDialogForm(AParent) {
    auto* Layout = new QVBoxLayout(this);
    FContent = new QVBoxLayout;
    Layout->addLayout(FContent);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Ok)->setText("&OK");
    FButtons->button(QDialogButtonBox::Ok)->setDefault(true);
    FButtons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    Layout->addWidget(FButtons);
    // The dialog takes its content's size and cannot be resized.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    // OK goes to OnOK rather than accept, so the input is checked first.
    connect(FButtons, &QDialogButtonBox::accepted, this, &TBaseDialogForm::OnOK);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QPushButton* TBaseDialogForm::OKButton() const { return FButtons->button(QDialogButtonBox::Ok); }

void TBaseDialogForm::EnableOK(bool AEnabled) { OKButton()->setEnabled(AEnabled); }

void TBaseDialogForm::PressOK() {
    // A disabled OK stays in force here, so a double-click cannot get past EnableOK(false).
    if (OKButton()->isEnabled()) OnOK();
}

void TBaseDialogForm::FailInput(QWidget* AControl, const std::string& AMessage) {
    if (AControl) AControl->setFocus();
    throw Exception(AMessage);
}

void TBaseDialogForm::AbortSilently() { throw ESilentAbort(); }

void TBaseDialogForm::OnOK() {
    try {
        ValidateInput();
    } catch (const ESilentAbort&) {
        return;
    } catch (const std::exception& E) {
        ShowErrorBox(std::string("Incorrect input: ") + E.what());
        return;
    }
    if (!FSubmit) {
        accept();
        return;
    }
    // The buttons stay disabled until Reply, so neither a second submit nor Cancel can run
    // meanwhile; a Reply after the dialog is gone does nothing.
    FButtons->setEnabled(false);
    FSubmit([Dialog = QPointer<TBaseDialogForm>(this)](bool Close) {
        if (!Dialog) return;
        Dialog->FButtons->setEnabled(true);
        if (Close) Dialog->accept();
    });
}
