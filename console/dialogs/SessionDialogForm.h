#pragma once
// The base of the console's dialogs: a session dialog works on one server
// connection and closes itself when that connection fails (CloseSession).
#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "CommonException.h"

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
    // Runs one of the window's commands unless the session has closed: a
    // silent abort (the user said no) ends it quietly, any other failure is
    // shown in an error box.
    void RunGuarded(const std::function<void()>& Command);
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
