#pragma once
// Site View: the jobs and the usage of every print server that ships to the
// same central store as this pane's service, for a date range, with the
// shipping status of this service on top. Printers are named
// "server/printer". The window asks the session and waits without blocking.
#include <string>

#include "ServerSession.h"
#include "SessionDialogForm.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeView;
class TSiteHistoryModel;
class TSiteUsageModel;

class TSiteViewForm : public TSessionDialogForm {
    Q_OBJECT
public:
    // What the window shows, in the order of its choice box.
    enum TSiteShown { ssJobs, ssUsers, ssComputers, ssPrinters };

    TSiteViewForm(QWidget* Parent, TServerSession& Session);
    static void Invoke(QWidget* Parent, TServerSession& Session);

    void Reload();
    void Show(TSiteShown Shown);
    // The range asked for: whole days, both included.
    void SetRange(TDateTime From, TDateTime To);

    QLabel* Status() const { return FStatus; }
    QComboBox* Shown() const { return FShown; }
    QTreeView* View() const { return FView; }
    TSiteHistoryModel* Jobs() const { return FJobs; }
    TSiteUsageModel* Usage(TSiteShown Shown) const;
    QPushButton* RefreshButton() const { return FRefresh; }

protected:
    void showEvent(QShowEvent* Event) override;
    void WaitingChanged() override;

private:
    TSiteRequest Request() const;

    TServerSession& FSession;
    QLabel* FStatus;
    QComboBox* FShown;
    QDateEdit* FFrom;
    QDateEdit* FTo;
    QPushButton* FRefresh;
    QTreeView* FView;
    TSiteHistoryModel* FJobs;
    TSiteUsageModel* FUsers;
    TSiteUsageModel* FComputers;
    TSiteUsageModel* FPrinters;
    bool FShownOnce = false;
};
