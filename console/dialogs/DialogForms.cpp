/*
 * Keeps a registry of live session dialogs in the order they were constructed, so the open ones
 * can be found and closed when the session ends. It also keeps a count of outstanding requests,
 * which drives the busy cursor. The OK/Cancel base runs ValidateInput on OK, then either accepts
 * or hands the input to the submit callback.
 */
#include "DialogForms.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Messages.h"

namespace {

// A function-local static, so the list exists before the first dialog registers; the constructor
// appends to it and the destructor erases from it.
std::vector<TSessionDialogForm*>& Registry() {
    static std::vector<TSessionDialogForm*> Dialogs;
    return Dialogs;
}

}  // namespace

TSessionDialogForm::TSessionDialogForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(ProductName);
    Registry().push_back(this);
}

TSessionDialogForm::~TSessionDialogForm() {
    auto& R = Registry();
    R.erase(std::remove(R.begin(), R.end(), this), R.end());
}

void TSessionDialogForm::showEvent(QShowEvent* AEvent) {
    // Centred on the owner.
    if (QWidget* Owner = parentWidget()) {
        // Uses the owner's top-level window, so a dialog owned by a child widget still centres on
        // the whole window.
        const QRect Area = Owner->window()->geometry();
        move(Area.center() - rect().center());
    }
    QDialog::showEvent(AEvent);
}

void TSessionDialogForm::CloseSession() {
    // Set before reject, so code after exec and any late answer both see the session as closed.
    FSessionClosed = true;
    setEnabled(false);  // no command updates or runs any more
    reject();
}

void TSessionDialogForm::BeginWait() {
    // Counts nested waits, and only the first BeginWait and the last EndWait change anything. With
    // two requests out, the first answer takes the count from 2 to 1 and the cursor stays busy.
    if (FWaiting++ > 0) return;
    setCursor(Qt::BusyCursor);
    WaitingChanged();
}

void TSessionDialogForm::EndWait() {
    if (--FWaiting > 0) return;
    unsetCursor();
    WaitingChanged();
}

std::vector<TSessionDialogForm*> TSessionDialogForm::OpenDialogs() {
    std::vector<TSessionDialogForm*> Open;
    for (TSessionDialogForm* D : Registry())
        if (D->isVisible()) Open.push_back(D);
    return Open;
}

void TSessionDialogForm::CloseAllSessions() {
    // Loops over a snapshot, so dialogs leaving the registry while they close do not disturb the
    // loop.
    for (TSessionDialogForm* D : OpenDialogs()) D->CloseSession();
}

TBaseDialogForm::TBaseDialogForm(QWidget* AParent) : TSessionDialogForm(AParent) {
    auto* Layout = new QVBoxLayout(this);
    FContent = new QVBoxLayout;
    Layout->addLayout(FContent);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Ok)->setText("&OK");
    FButtons->button(QDialogButtonBox::Ok)->setDefault(true);
    FButtons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    Layout->addWidget(FButtons);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(FButtons, &QDialogButtonBox::accepted, this, &TBaseDialogForm::OnOK);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QPushButton* TBaseDialogForm::OKButton() const { return FButtons->button(QDialogButtonBox::Ok); }

void TBaseDialogForm::EnableOK(bool AEnabled) { OKButton()->setEnabled(AEnabled); }

void TBaseDialogForm::PressOK() {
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
    // The buttons stay disabled until Reply; a Reply that comes after the dialog is gone does
    // nothing.
    FButtons->setEnabled(false);
    FSubmit([Dialog = QPointer<TBaseDialogForm>(this)](bool Close) {
        if (!Dialog) return;
        Dialog->FButtons->setEnabled(true);
        if (Close) Dialog->accept();
    });
}
