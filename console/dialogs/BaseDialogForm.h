#pragma once
// A session dialog with the OK/Cancel pair and input checking.
#include <functional>
#include <string>

#include "SessionDialogForm.h"

class QDialogButtonBox;
class QPushButton;
class QVBoxLayout;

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
