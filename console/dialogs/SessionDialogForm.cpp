/*
 * Keeps a process-wide list of live session dialogs so that all open ones can be closed together,
 * and counts the requests each dialog is waiting for. The constructor registers a dialog and the
 * destructor unregisters it, so OpenDialogs and CloseAllSessions only see dialogs that still
 * exist. BeginWait and EndWait nest: only the first begin and the last end change the cursor and
 * call WaitingChanged.
 */
#include "SessionDialogForm.h"

#include <algorithm>

#include "BaseDialogForm.h"
#include "Client.h"
#include "Messages.h"

namespace {

// A function-local static, so the list exists before the first dialog is built, whatever order
// static objects are initialised in.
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
    FSessionClosed = true;
    setEnabled(false);  // no command updates or runs any more
    reject();
}

void TSessionDialogForm::BeginWait() {
    // With two overlapping requests FWaiting goes 0, 1, 2, and the cursor stays busy until both
    // EndWait calls bring it back to 0.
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
    // Registry order is construction order, which gives oldest first; dialogs that are built but
    // hidden are left out.
    for (TSessionDialogForm* D : Registry())
        if (D->isVisible()) Open.push_back(D);
    return Open;
}

void TSessionDialogForm::CloseAllSessions() {
    // Loops over a copy, so a dialog leaving the registry while it closes does not disturb the
    // loop.
    for (TSessionDialogForm* D : OpenDialogs()) D->CloseSession();
}

void TSessionDialogForm::RunGuarded(const std::function<void()>& Command) {
    if (SessionClosed()) return;
    try {
        Command();
    } catch (const ESilentAbort&) {
    } catch (const TBaseDialogForm::ESilentAbort&) {
    } catch (const std::exception& E) {
        // Exceptions that do not derive from std::exception are not caught here and reach the
        // caller.
        ShowErrorBox(E.what());
    }
}
