#pragma once
// Base classes of the console's dialogs. A session dialog works on one
// server connection and closes itself when that connection fails
// (CloseSession); a base dialog adds the OK/Cancel pair and input checking.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "CommonException.h"

class QDialogButtonBox;
class QPushButton;
class QVBoxLayout;

class TSessionDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TSessionDialogForm(QWidget* AParent);
    ~TSessionDialogForm() override;

    // Suspends the dialog's commands and closes it.
    virtual void CloseSession();
    bool SessionClosed() const { return FSessionClosed; }

    // The session dialogs open now, oldest first.
    static std::vector<TSessionDialogForm*> OpenDialogs();
    // CloseSession on every open session dialog.
    static void CloseAllSessions();

    // A request of the dialog is outstanding: a busy cursor shows over it
    // and its commands are disabled (WaitingChanged).
    bool Waiting() const { return FWaiting > 0; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    virtual void WaitingChanged() {}
    // The Done of a session call the dialog waits for: the dialog waits from
    // now until the answer, which goes to Then unless the dialog has gone or
    // its session closed meanwhile.
    template <class T>
    std::function<void(T)> WhenAnswered(std::function<void(T)> Then) {
        BeginWait();
        return [Self = QPointer<TSessionDialogForm>(this), Then = std::move(Then)](T Value) {
            if (!Self) return;
            Self->EndWait();
            if (!Self->SessionClosed() && Then) Then(std::move(Value));
        };
    }

private:
    void BeginWait();
    void EndWait();

    bool FSessionClosed = false;
    int FWaiting = 0;
};

class TBaseDialogForm : public TSessionDialogForm {
    Q_OBJECT
public:
    // Rejects the input without a message.
    class ESilentAbort : public Exception {
    public:
        ESilentAbort() : Exception("") {}
    };

    explicit TBaseDialogForm(QWidget* AParent);

    // The dialog's own controls go here; the OK/Cancel pair stays below.
    QVBoxLayout* ContentLayout() const { return FContent; }
    QPushButton* OKButton() const;
    void EnableOK(bool AEnabled);
    // As if the user pressed OK (double-clicks in lists).
    void PressOK();
    // For a dialog whose input a service must take before it closes: OK
    // checks the input, disables the buttons and calls Submit, which calls
    // Reply once the service answered: true closes the dialog, false keeps
    // it open (the service's text has been shown).
    using TReply = std::function<void(bool Close)>;
    void SetSubmit(std::function<void(TReply Reply)> Submit) { FSubmit = std::move(Submit); }

protected:
    // Checks the input when OK is pressed; raising keeps the dialog open.
    virtual void ValidateInput() {}
    // Focuses the control and rejects the input with the message.
    [[noreturn]] void FailInput(QWidget* AControl, const std::string& AMessage);
    [[noreturn]] void AbortSilently();

private:
    void OnOK();

    QVBoxLayout* FContent;
    QDialogButtonBox* FButtons;
    std::function<void(TReply)> FSubmit;
};
