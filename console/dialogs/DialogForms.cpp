#include "DialogForms.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Messages.h"

namespace {

std::vector<TSessionDialogForm*>& Registry() {
    static std::vector<TSessionDialogForm*> dialogs;
    return dialogs;
}

}  // namespace

TSessionDialogForm::TSessionDialogForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(ProductName);
    Registry().push_back(this);
}

TSessionDialogForm::~TSessionDialogForm() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void TSessionDialogForm::showEvent(QShowEvent* AEvent) {
    // Centred on the owner.
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->geometry();
        move(area.center() - rect().center());
    }
    QDialog::showEvent(AEvent);
}

void TSessionDialogForm::CloseSession() {
    FSessionClosed = true;
    setEnabled(false);  // no command updates or runs any more
    reject();
}

void TSessionDialogForm::BeginWait() {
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
    std::vector<TSessionDialogForm*> open;
    for (TSessionDialogForm* d : Registry())
        if (d->isVisible()) open.push_back(d);
    return open;
}

void TSessionDialogForm::CloseAllSessions() {
    for (TSessionDialogForm* d : OpenDialogs()) d->CloseSession();
}

TBaseDialogForm::TBaseDialogForm(QWidget* AParent) : TSessionDialogForm(AParent) {
    auto* layout = new QVBoxLayout(this);
    FContent = new QVBoxLayout;
    layout->addLayout(FContent);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Ok)->setText("&OK");
    FButtons->button(QDialogButtonBox::Ok)->setDefault(true);
    FButtons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    layout->addWidget(FButtons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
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
    } catch (const std::exception& e) {
        ShowErrorBox(std::string("Incorrect input: ") + e.what());
        return;
    }
    if (!FSubmit) {
        accept();
        return;
    }
    FButtons->setEnabled(false);
    FSubmit([Dialog = QPointer<TBaseDialogForm>(this)](bool Close) {
        if (!Dialog) return;
        Dialog->FButtons->setEnabled(true);
        if (Close) Dialog->accept();
    });
}
