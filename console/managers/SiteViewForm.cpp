/*
 * Builds and drives the Site View dialog: a status line, a choice between jobs and usage by user,
 * computer or printer, a date range, and one tree view that switches between four table models.
 * The form owns one model per choice. Reload asks the session for the central status and for the
 * chosen rows, and each answer fills its model when it arrives. The first showing triggers the
 * first load, and Refresh stays disabled while a request waits.
 */
#include "SiteViewForm.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ColumnFit.h"
#include "CommonDateTime.h"
#include "CommonReports.h"
#include "CutTextTips.h"
#include "SiteModels.h"

namespace {

// Only the date fields are used, so any time of day in the value is dropped.
QDate ToQDate(TDateTime Value) {
    const TDateTimeFields F = DecodeDateTime(Value);
    return QDate(F.Year, F.Month, F.Day);
}

TDateTime FromQDate(const QDate& Date) { return EncodeDate(Date.year(), Date.month(), Date.day()); }

}  // namespace

TSiteViewForm::TSiteViewForm(QWidget* Parent, TServerSession& Session)
    : TSessionDialogForm(Parent), FSession(Session) {
    setWindowTitle("Site View");
    FJobs = new TSiteHistoryModel(this);
    FUsers = new TSiteUsageModel("User", this);
    FComputers = new TSiteUsageModel("Computer", this);
    FPrinters = new TSiteUsageModel("Printer", this);

    FStatus = new QLabel(this);
    FStatus->setObjectName("CentralStatus");
    FStatus->setWordWrap(true);
    FShown = new QComboBox(this);
    FShown->setObjectName("Shown");
    FShown->addItems({"Jobs", "Usage by user", "Usage by computer", "Usage by printer"});
    const QDate Today = QDate::currentDate();
    // The default range runs from the first day of the current month through today.
    FFrom = new QDateEdit(QDate(Today.year(), Today.month(), 1), this);
    FFrom->setObjectName("From");
    FFrom->setCalendarPopup(true);
    FTo = new QDateEdit(Today, this);
    FTo->setObjectName("To");
    FTo->setCalendarPopup(true);
    FRefresh = new QPushButton("&Refresh", this);

    auto* Choices = new QHBoxLayout;
    Choices->addWidget(new QLabel("Show:", this));
    Choices->addWidget(FShown);
    Choices->addSpacing(12);
    Choices->addWidget(new QLabel("From:", this));
    Choices->addWidget(FFrom);
    Choices->addWidget(new QLabel("To:", this));
    Choices->addWidget(FTo);
    Choices->addStretch(1);
    Choices->addWidget(FRefresh);

    FView = new QTreeView(this);
    FView->setObjectName("Site");
    FView->setModel(FJobs);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setMinimumSize(860, 300);
    TColumnFit::Install(FView, FView->header());
    TCutTextTips::Install(FView);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(FStatus);
    Layout->addLayout(Choices);
    Layout->addWidget(FView, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    auto* Close = new QPushButton("&Close", this);
    Close->setObjectName("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    Buttons->addWidget(Close);
    Layout->addLayout(Buttons);

    connect(FRefresh, &QPushButton::clicked, this, [this] { Reload(); });
    connect(FShown, QOverload<int>::of(&QComboBox::activated), this,
            [this](int Index) { Show(static_cast<TSiteShown>(Index)); });
}

void TSiteViewForm::Invoke(QWidget* Parent, TServerSession& Session) {
    TSiteViewForm Form(Parent, Session);
    Form.exec();
}

void TSiteViewForm::showEvent(QShowEvent* Event) {
    TSessionDialogForm::showEvent(Event);
    // Loading waits for the first showing; later showings do not reload.
    if (FShownOnce) return;
    FShownOnce = true;
    Reload();
}

// Keeping Refresh disabled while a request waits prevents overlapping reloads, and it stays
// disabled once the session is closed.
void TSiteViewForm::WaitingChanged() { FRefresh->setEnabled(!Waiting() && !SessionClosed()); }

TSiteUsageModel* TSiteViewForm::Usage(TSiteShown Shown) const {
    switch (Shown) {
        case ssUsers:
            return FUsers;
        case ssComputers:
            return FComputers;
        case ssPrinters:
            return FPrinters;
        default:
            // The jobs choice has no usage model, so it gives null.
            return nullptr;
    }
}

void TSiteViewForm::SetRange(TDateTime From, TDateTime To) {
    FFrom->setDate(ToQDate(From));
    FTo->setDate(ToQDate(To));
}

TSiteRequest TSiteViewForm::Request() const {
    TSiteRequest Request;
    Request.DateFrom = FromQDate(FFrom->date());
    Request.DateTo = FromQDate(FTo->date());
    // The sort is fixed at pages, and Type keeps its constructed value; Reload sets Type only for
    // the usage choices.
    Request.Sort = stPages;
    return Request;
}

void TSiteViewForm::Show(TSiteShown Shown) {
    // setCurrentIndex does not emit activated, so this explicit Reload is the only load.
    FShown->setCurrentIndex(Shown);
    Reload();
}

void TSiteViewForm::Reload() {
    if (SessionClosed()) return;
    // The status is requested on every reload, separately from the rows, and an empty text from
    // CentralStatusText becomes a hint to set a store in the Options.
    FSession.CentralStatus(WhenAnswered<TCentralStatusRecord>([this](TCentralStatusRecord Status) {
        const std::string Text = CentralStatusText(Status);
        FStatus->setText(QString::fromStdString(
            Text.empty() ? std::string("This service has no central store: set one in the Options") : Text));
    }));
    const auto Shown = static_cast<TSiteShown>(FShown->currentIndex());
    TSiteRequest Asked = Request();
    if (Shown == ssJobs) {
        // The view switches model before the answer arrives, so until then it shows the rows this
        // model last held.
        FView->setModel(FJobs);
        FSession.SiteHistory(Asked, WhenAnswered<TSiteHistoryRecords>([this](TSiteHistoryRecords Rows) {
                                 FJobs->SetRecords(std::move(Rows));
                             }));
        return;
    }
    // Users, computers and printers map to the three grouped report types; ssJobs has already
    // returned above.
    Asked.Type = Shown == ssUsers ? rtGroupUsers : Shown == ssComputers ? rtGroupComputers : rtGroupPrinters;
    TSiteUsageModel* Model = Usage(Shown);
    FView->setModel(Model);
    FSession.SiteUsage(Asked, WhenAnswered<TSiteUsageRecords>(
                                  [Model](TSiteUsageRecords Rows) { Model->SetRecords(std::move(Rows)); }));
}
