#pragma once
// Quota Status: every user who printed, has an account or a quota of their
// own, with where they stand against each quota that applies now (limit,
// used, left) and their balance. The window asks the session for the users
// and then each user's standing, and waits without blocking.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PrinterEntry.h"
#include "ServerSession.h"
#include "SessionDialogForm.h"

class QPushButton;
class QTreeView;
class TQuotaStatusModel;
struct TQuotaStatusRow;

class TQuotaStatusForm : public TSessionDialogForm {
    Q_OBJECT
public:
    TQuotaStatusForm(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);
    static void Invoke(QWidget* Parent, TServerSession& Session, const std::vector<TPrinterEntry*>& Printers);

    TQuotaStatusModel* Model() const { return FModel; }
    QTreeView* View() const { return FView; }
    void Reload();

    QPushButton* RefreshButton;

protected:
    void showEvent(QShowEvent* Event) override;
    void WaitingChanged() override;

private:
    // Asks for each user's standing; the rows go in once all have answered.
    void LoadUsers(const std::set<std::string>& Users);

    TServerSession& FSession;
    std::vector<TPrinterEntry*> FPrinters;
    TQuotaStatusModel* FModel;
    QTreeView* FView;
    bool FShownOnce = false;
    unsigned FLoad = 0;
};
