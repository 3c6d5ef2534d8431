// The quota windows against the real QuorvelCore monitoring a queue of the
// private print server: the Quota Manager and its dialog, the Accounts
// window with its ledger, Quota Status, and Enforce Quotas.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "AccountDialogForm.h"
#include "AccountModel.h"
#include "AccountsForm.h"
#include "AdjustBalanceForm.h"
#include "CommonFormat.h"
#include "CommonRecordIO.h"
#include "ConsoleQuotaItem.h"
#include "ConsoleTestSupport.h"
#include "CreateQuotaForm.h"
#include "EnforceQuotasForm.h"
#include "FixedFormats.h"
#include "LedgerModel.h"
#include "LocalUser.h"
#include "PaneForm.h"
#include "QuotaManagerForm.h"
#include "QuotaStatusForm.h"
#include "QuotaStatusModel.h"
#include "SamplePdf.h"

using namespace guitest;

namespace {

// Printers hands the records to the callback, which moves them out. The vector is used right after
// the call, so the records are expected before Printers returns. An empty vector comes back if the
// callback never runs.
std::vector<std::unique_ptr<TPrinterEntry>> LoadPrinters(TServerSession& Session) {
    std::vector<std::unique_ptr<TPrinterEntry>> Printers;
    Session.Printers([&](TPrinterRecords Read) { Printers = std::move(Read); });
    return Printers;
}

// Returns non-owning pointers for the forms. The vector of unique_ptr they point into must stay
// alive while a form uses them, and each test keeps that vector in its own scope for this reason.
std::vector<TPrinterEntry*> Pointers(const std::vector<std::unique_ptr<TPrinterEntry>>& Printers) {
    std::vector<TPrinterEntry*> P;
    for (const auto& X : Printers) P.push_back(X.get());
    return P;
}

// Joins each row's cell texts with "|", so an empty cell shows as two bars side by side. In "User
// alice|Office|100||Week|Hard", for example, the money limit is blank.
template <class TModel>
QStringList Rows(const TModel& Model) {
    QStringList Rows;
    for (int R = 0; R < Model.rowCount(); ++R) {
        QStringList Cells;
        for (int C = 0; C < Model.columnCount(); ++C) Cells << QString::fromStdString(Model.Text(R, C));
        Rows << Cells.join('|');
    }
    return Rows;
}

// Matches the row's default-column text, such as "Group staff". -1 means there is no such row,
// which the delete check relies on.
int RowOf(const TGenericManagerForm& Form, const std::string& AppliesTo) {
    for (int R = 0; R < Form.Model()->rowCount(); ++R)
        if (Form.Model()->Text(R) == AppliesTo) return R;
    return -1;
}

}  // namespace

// The print server sandbox, the fixed formats and the private settings are set up once. Each test
// starts a new service that monitors Office, and the session is made on first use against that
// service. cleanup drops the session before the service.
class QuotasTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TCupsSandbox> FCups;
    std::unique_ptr<TServiceProcess> FService;
    // Created lazily by Session and dropped whenever the service is replaced, so it never talks to
    // a service that has been stopped.
    std::unique_ptr<TServerSession> FSession;
    // Holds the private settings folder for the whole run.
    QTemporaryDir FFiles;

    // The session the windows under test ask, as a pane's: refusals show as
    // error boxes.
    TServerSession& Session() {
        // Connects on first use to the host of the current service.
        if (!FSession) {
            FSession = std::make_unique<TServerSession>(TServerSession::TOptions{});
            FSession->Connect(FService->HostText(), {});
        }
        return *FSession;
    }

    // An account without a top-up, and a first deposit into it.
    TAccountRecord AddAccount(const std::string& User, double Deposit) {
        // Stores an account with top-up period "none" first and then adds the deposit to it. The
        // tests then expect the balance to equal the deposit, such as $4.00 for a deposit of 4.
        // The returned record is the one sent, and a later test uses it to fill a standalone
        // model.
        TAccountRecord Account;
        Account.User = User;
        Account.TopUpPeriod = "none";
        Session().SetAccount(Account, {});
        Session().AdjustBalance({User, TCurrency::FromDouble(Deposit), "Deposit", "tester"}, {});
        return Account;
    }

    // The old session is dropped first, because it was connected to the previous service's host.
    void StartService() {
        FSession.reset();
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        FService->Monitor("Office");
    }

private slots:
    // The gate backend executable is handed to the sandbox; if the server fails to start, every
    // test is skipped with its start log. Fixed formats let texts such as "$12.50" and the
    // semester range compare exactly. The private settings path keeps the console's settings
    // inside the temporary folder.
    void initTestCase() {
        FCups = std::make_unique<TCupsSandbox>(QUORVEL_GATE_BACKEND_EXE);
        if (!FCups->Started) QSKIP(("the private print server did not start: " + FCups->StartLog).c_str());
        OpenSandboxFolder(*FCups);
        guitest::UseFixedFormats();
        UsePrivateSettings(FFiles.path() + "/settings");
    }
    // The session goes before the service, so no session outlives the service it is connected to.
    void cleanup() {
        FSession.reset();
        FService.reset();
    }
    void cleanupTestCase() { FCups.reset(); }

    // Add, modify and delete through the dialog, each read back from the
    // service; the semester's days show only for a semester.
    void QuotaManagerAddsModifiesDeletes() {
        // The form gets the session and the printer pointers, and it starts empty on a new
        // service.
        StartService();
        TMessageRecorder Boxes;
        const auto Printers = LoadPrinters(Session());
        TQuotaManagerForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        QCOMPARE(Form.windowTitle(), QString("Quota Manager"));
        QCOMPARE(Form.ItemCount(), 0);

        bool DefaultsChecked = false;
        // The first dialog's defaults are checked once: user type, all printers, month, a page
        // limit only, no semester dates and no name field.
        WhenDialogShows<TCreateQuotaForm>([&](TCreateQuotaForm* D) {
            QCOMPARE(D->TypeBox()->currentText(), QString("User"));
            QCOMPARE(D->PrinterBox()->currentText(), QString("All printers"));
            QCOMPARE(D->PeriodBox()->currentText(), QString("Month"));
            QVERIFY(D->PageLimitCheck()->isChecked() && !D->MoneyLimitCheck()->isChecked());
            QVERIFY(!D->SemesterShown());
            QVERIFY(!D->NameEdit()->isVisible());
            DefaultsChecked = true;
            D->TargetEdit()->setText("alice");
            D->PageLimitEdit()->setText("100");
            D->PeriodBox()->setCurrentIndex(QuotaPeriodIndex("week"));
            D->PrinterBox()->setCurrentIndex(D->PrinterBox()->findText("Office"));
            D->PressOK();
        });
        Form.AddCommand();
        QVERIFY(DefaultsChecked);
        // Adds a group quota with a money limit only, over a semester. The date fields show only
        // after the semester period is chosen, and kind index 1 is stored as Soft.
        WhenDialogShows<TCreateQuotaForm>([](TCreateQuotaForm* D) {
            D->TypeBox()->setCurrentIndex(QuotaScopeIndex("group"));
            D->TargetEdit()->setText("staff");
            D->PageLimitCheck()->setChecked(false);
            D->MoneyLimitCheck()->setChecked(true);
            D->MoneyLimitEdit()->setText("12.5");
            D->PeriodBox()->setCurrentIndex(QuotaPeriodIndex("semester"));
            QVERIFY(D->SemesterShown());
            D->DateFromEdit()->setDate(QDate(2026, 9, 1));
            D->DateToEdit()->setDate(QDate(2027, 1, 31));
            D->KindBox()->setCurrentIndex(1);
            D->PressOK();
        });
        Form.AddCommand();
        WhenDialogShows<TCreateQuotaForm>([](TCreateQuotaForm* D) {
            // Everyone needs no target, so the field is disabled. A page limit of 0 is accepted,
            // and no period is stored.
            D->TypeBox()->setCurrentIndex(QuotaScopeIndex("everyone"));
            QVERIFY(!D->TargetEdit()->isEnabled());
            D->PageLimitEdit()->setText("0");
            D->PeriodBox()->setCurrentIndex(QuotaPeriodIndex("none"));
            D->PressOK();
        });
        Form.AddCommand();
        WhenDialogShows<TCreateQuotaForm>([](TCreateQuotaForm* D) { D->reject(); });
        Form.AddCommand();  // Cancel sends nothing
        // The rows come back in the order they were added. A limit that is not set leaves its
        // column empty, and the semester row carries its date range.
        QCOMPARE(Rows(*Form.Model()),
                 (QStringList{"User alice|Office|100||Week|Hard",
                              "Group staff|All printers||$12.50|Semester 01.09.2026 - 31.01.2027|Soft",
                              "Everyone|All printers|0||No period|Hard"}));

        // The dialog opens on what the service stored; Modify keeps the row selected.
        Form.SelectRow(RowOf(Form, "Group staff"));
        // The dialog loads from the stored quota: the money limit as "12.50" at two decimals, the
        // semester dates and Soft. Switching to month hides the dates again.
        WhenDialogShows<TCreateQuotaForm>([](TCreateQuotaForm* D) {
            QCOMPARE(D->TypeBox()->currentText(), QString("Group"));
            QCOMPARE(D->MoneyLimitEdit()->text(), QString("12.50"));
            QCOMPARE(D->DateToEdit()->date(), QDate(2027, 1, 31));
            QVERIFY(D->SemesterShown());
            QCOMPARE(D->KindBox()->currentIndex(), 1);
            D->MoneyLimitEdit()->setText("20");
            D->PageLimitCheck()->setChecked(true);
            D->PageLimitEdit()->setText("300");
            D->PeriodBox()->setCurrentIndex(QuotaPeriodIndex("month"));
            QVERIFY(!D->SemesterShown());
            D->PressOK();
        });
        Form.ModifyCommand();
        // Modify keeps the same row selected after the reload, and that row shows the new limits.
        QCOMPARE(Form.SelectedRow(), RowOf(Form, "Group staff"));
        QCOMPARE(Rows(*Form.Model())[Form.SelectedRow()],
                 QString("Group staff|All printers|300|$20.00|Month|Soft"));
        // A month quota keeps no dates.
        TQuotaRecords Stored;
        // Read straight from the service, so the check covers what was stored rather than what the
        // form shows.
        Session().Quotas([&](TQuotaRecords Q) { Stored = std::move(Q); });
        QCOMPARE(Stored.size(), size_t{3});
        for (const TQuotaRecord& Q : Stored)
            if (Q.Target == "staff") QVERIFY(Q.DateFrom == 0 && Q.DateTo == 0 && Q.HasPageLimit);

        // Delete asks first; Cancel keeps the quota.
        Form.SelectRow(RowOf(Form, "User alice"));
        // Answering no keeps all three quotas. A second delete, after answering yes, removes only
        // alice's quota, and both attempts asked the same question.
        Boxes.Answer = false;
        Form.DeleteItemCommand();
        QCOMPARE(Form.ItemCount(), 3);
        Boxes.Answer = true;
        Form.SelectRow(RowOf(Form, "User alice"));
        Form.DeleteItemCommand();
        QCOMPARE(Form.ItemCount(), 2);
        QCOMPARE(RowOf(Form, "User alice"), -1);
        QCOMPARE(Boxes.Texts(),
                 (std::vector<std::string>{"OK to delete \"User alice\"?", "OK to delete \"User alice\"?"}));
    }

    // The dialog's own checks: each refusal names what is wrong and keeps
    // the dialog; a service refusal shows the service's text and keeps it too.
    void QuotaDialogRefusesBadInput() {
        // Each case starts a fresh dialog from a default quota item and fills in user "alice" and
        // a page limit of 10, so only the case's own fault is wrong. It then compares what
        // CheckInput returns; an empty result means the input passes.
        const struct {
            const char* Name;
            std::function<void(TCreateQuotaForm&)> Enter;
            const char* Refusal;
        } Cases[] = {
            {"no user", [](TCreateQuotaForm&) {}, "user name is required"},
            {"blank group",
             [](TCreateQuotaForm& D) {
                 // Type index 1 is the group type, so a blank name is refused as a missing group
                 // name.
                 D.TypeBox()->setCurrentIndex(1);
                 D.TargetEdit()->setText("  ");
             },
             "group name is required"},
            {"no limit",
             [](TCreateQuotaForm& D) {
                 // Type index 2 needs no name, so with the page limit unchecked the only thing
                 // left wrong is the missing limit.
                 D.TypeBox()->setCurrentIndex(2);
                 D.PageLimitCheck()->setChecked(false);
             },
             "a page limit or a money limit is required"},
            {"negative pages", [](TCreateQuotaForm& D) { D.PageLimitEdit()->setText("-1"); },
             "the page limit must be a whole number, 0 or more"},
            {"fractional pages", [](TCreateQuotaForm& D) { D.PageLimitEdit()->setText("2.5"); },
             "the page limit must be a whole number, 0 or more"},
            {"empty pages", [](TCreateQuotaForm& D) { D.PageLimitEdit()->setText(""); },
             "the page limit must be a whole number, 0 or more"},
            {"money not a number",
             [](TCreateQuotaForm& D) {
                 D.MoneyLimitCheck()->setChecked(true);
                 D.MoneyLimitEdit()->setText("ten");
             },
             "the money limit must be an amount, 0 or more"},
            {"negative money",
             [](TCreateQuotaForm& D) {
                 D.MoneyLimitCheck()->setChecked(true);
                 D.MoneyLimitEdit()->setText("-3");
             },
             "the money limit must be an amount, 0 or more"},
            {"semester ends first",
             [](TCreateQuotaForm& D) {
                 D.PeriodBox()->setCurrentIndex(QuotaPeriodIndex("semester"));
                 D.DateFromEdit()->setDate(QDate(2026, 9, 1));
                 D.DateToEdit()->setDate(QDate(2026, 8, 31));
             },
             "the last day must not be before the first day"},
        };
        for (const auto& Case : Cases) {
            TCreateQuotaForm Dialog(nullptr);
            TConsoleQuotaItem Item;
            Dialog.LoadFromItem(Item);
            // Valid but for what the case enters.
            if (Case.Refusal != std::string("user name is required")) Dialog.TargetEdit()->setText("alice");
            Dialog.PageLimitEdit()->setText("10");
            Case.Enter(Dialog);
            QCOMPARE(QString::fromStdString(Dialog.CheckInput()), QString(Case.Refusal));
        }
        // The same values without the fault pass.
        TCreateQuotaForm Dialog(nullptr);
        // Type index 2 needs no target, and a page limit of 0 is in range, so CheckInput returns
        // an empty string.
        Dialog.LoadFromItem(TConsoleQuotaItem());
        Dialog.TypeBox()->setCurrentIndex(2);
        Dialog.PageLimitEdit()->setText("0");
        QCOMPARE(QString::fromStdString(Dialog.CheckInput()), QString());
    }

    void ServiceRefusalKeepsTheQuotaDialogOpen() {
        // 2000000000 passes the dialog's own check, being a whole number of 0 or more, but the
        // service accepts page limits only from 0 to 1000000000. The service's refusal shows in a
        // box and the dialog stays open. The second OK, with 1000000000, then stores the quota,
        // which becomes the only row.
        StartService();
        TMessageRecorder Boxes;
        const auto Printers = LoadPrinters(Session());
        TQuotaManagerForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        bool StayedOpen = false;
        WhenDialogShows<TCreateQuotaForm>([&](TCreateQuotaForm* D) {
            D->TargetEdit()->setText("alice");
            D->PageLimitEdit()->setText("2000000000");  // a whole number beyond the service's range
            D->PressOK();
            StayedOpen = D->isVisible();
            D->PageLimitEdit()->setText("1000000000");
            D->PressOK();
        });
        Form.AddCommand();
        QVERIFY(StayedOpen);
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"PageLimit: must be a whole number from 0 to 1000000000"});
        QCOMPARE(Rows(*Form.Model()), QStringList{"User alice|All printers|1000000000||Month|Hard"});
    }

    // A new account, a top-up and an adjustment: the ledger shows both rows
    // with the local account as the console user, the list the balance.
    void LedgerShowsAnAdjustmentWithTheConsoleUser() {
        StartService();
        TMessageRecorder Boxes;
        const auto Printers = LoadPrinters(Session());
        TAccountsForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        // A new service has no accounts. New is enabled, while Top Up waits for a selected
        // account.
        QCOMPARE(Form.Accounts()->rowCount(), 0);
        QVERIFY(Form.NewButton->isEnabled() && !Form.TopUpButton->isEnabled());
        WhenDialogShows<TAccountDialogForm>([](TAccountDialogForm* D) {
            D->UserEdit()->setText("alice");
            // AmountEdit(0) is the overdraft field, so -5 gets the overdraft refusal, the first of
            // the two boxes checked below.
            D->AmountEdit(0)->setText("-5");
            D->PressOK();  // refused here: the dialog stays
            QVERIFY(D->isVisible());
            D->AmountEdit(0)->setText("5");
            // Top-up period index 3 shows as "Monthly". Fields 2 and 3 appear as $10.00 and $30.00
            // around it in the new row, and the overdraft appears as $5.00.
            D->TopUpPeriodBox()->setCurrentIndex(3);
            D->AmountEdit(2)->setText("10");
            D->AmountEdit(3)->setText("30");
            D->PressOK();
        });
        Form.NewAccountCommand();
        QCOMPARE(Rows(*Form.Accounts()), QStringList{"alice|$0.00|$5.00|$0.00|$10.00|Monthly|$30.00|"});
        QCOMPARE(Form.SelectedUser(), std::string("alice"));

        WhenDialogShows<TAdjustBalanceForm>([](TAdjustBalanceForm* D) {
            QCOMPARE(D->windowTitle(), QString("Top Up alice"));
            D->AmountEdit()->setText("12");
            D->PressOK();
        });
        // A top-up of 12 is stored as an adjustment with reason "Top-up".
        Form.TopUpCommand();
        WhenDialogShows<TAdjustBalanceForm>([](TAdjustBalanceForm* D) {
            // An amount of 0 is refused with the second box. -2.5 with a reason then goes through
            // as a negative adjustment.
            D->AmountEdit()->setText("0");
            D->PressOK();  // refused here
            D->AmountEdit()->setText("-2.5");
            D->ReasonEdit()->setText("Jammed page reprinted");
            D->PressOK();
        });
        Form.AdjustCommand();
        QCOMPARE(Boxes.Texts(),
                 (std::vector<std::string>{"Incorrect input: Overdraft must be an amount, 0 or more",
                                           "Incorrect input: the amount must not be 0"}));
        // Tracing the balance from the new row's $0.00: 0 + 12 − 2.50 = $9.50.
        QCOMPARE(QString::fromStdString(Form.Accounts()->Text(0, acBalance)), QString("$9.50"));
        QCOMPARE(Form.LedgerCaption()->text(), QString("Ledger of alice"));
        // The console user in each ledger row is the local account name. It must be non-empty, or
        // the comparison would prove nothing.
        const std::string Me = LocalUserName();
        QVERIFY(!Me.empty());
        QStringList Ledger;
        for (int R = 0; R < Form.Ledger()->rowCount(); ++R)
            for (int C : {lcKind, lcAmount, lcReason, lcConsoleUser})
                Ledger << QString::fromStdString(Form.Ledger()->Text(R, C));
        const QString Who = QString::fromStdString(Me);
        QCOMPARE(Ledger, (QStringList{"adjustment", "$12.00", "Top-up", Who, "adjustment", "-$2.50",
                                      "Jammed page reprinted", Who}));
    }

    // With a central store the list shows each account's balance over the
    // site: this server's ledger and what the other servers shipped. Without
    // one the column is hidden; while the store is away the other servers'
    // part is the one the quota gate last knew, with its date, and nothing
    // for a user it knew nothing of.
    void SiteBalanceFollowsTheCentralStore() {
        // Without PostgreSQL this test is skipped, while a sandbox that fails to start fails it.
        // alice first gets a local balance of $4.00, and without a central store the Site balance
        // column is hidden.
        if (!guitest::TPgSandboxFolder::Available()) QSKIP("PostgreSQL 15 is not installed");
        guitest::TPgSandboxFolder Pg;
        QVERIFY2(Pg.Started(), "the PostgreSQL sandbox did not start");
        StartService();
        TMessageRecorder Boxes;
        const TAccountRecord Account = AddAccount("alice", 4);
        const auto Printers = LoadPrinters(Session());
        TAccountsForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        QCOMPARE(Form.Accounts()->rowCount(), 1);
        QVERIFY(Form.AccountsView()->isColumnHidden(acSiteBalance));

        TServiceConfig Before;
        // UseCentralStore keeps the previous service settings in Before for the restore at the
        // end.
        QVERIFY(UseCentralStore(Session(), Pg, &Before));
        // Inserts one ledger row for alice from another server. Psql returns its output: empty
        // output counts as success, and anything else is shown in the failure.
        const QString Inserted = Pg.Psql(
            "INSERT INTO server (server_id, name) VALUES ('11111111-1111-4111-8111-111111111111', 'north');"
            "INSERT INTO ledger (server_id, local_id, entry_date, user_name, kind, amount, pages) VALUES "
            "('11111111-1111-4111-8111-111111111111', 1, '2026-12-01 08:00:00', 'alice', 'top-up', 15000, "
            "0);");
        QVERIFY2(Inserted.trimmed().isEmpty(), qPrintable(Inserted));
        Form.Reload();
        QVERIFY(!Form.AccountsView()->isColumnHidden(acSiteBalance));
        QCOMPARE(Form.Accounts()->headerData(acSiteBalance, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("Site balance"));
        QCOMPARE(QString::fromStdString(Form.Accounts()->Text(0, acBalance)), QString("$4.00"));
        // The site balance adds the other server's top-up to this server's ledger: $4.00 here plus
        // the inserted 15000 shows as $5.50.
        QCOMPARE(QString::fromStdString(Form.Accounts()->Text(0, acSiteBalance)), QString("$5.50"));

        // Away, knowing nothing of alice's part elsewhere: no site balance.
        Pg.Stop();
        // After the store stops, the column stays visible, but alice's cell is empty.
        Form.Reload();
        QVERIFY(!Form.AccountsView()->isColumnHidden(acSiteBalance));
        QCOMPARE(QString::fromStdString(Form.Accounts()->Text(0, acSiteBalance)), QString());
        // A model filled by hand shows the other form: an amount known at a given time is shown
        // with that time, formatted by FormatDisplayDateTime.
        TAccountModel Known(nullptr);
        Known.SetRecords({Account});
        const TDateTime At = EncodeDate(2026, 12, 1) + EncodeTime(8, 30, 0);
        Known.SetSiteBalances({{"alice", TCurrency::FromDouble(6.2), false, At}});
        QCOMPARE(QString::fromStdString(Known.Text(0, acSiteBalance)),
                 QString::fromStdString("$6.20 (known " + FormatDisplayDateTime(At) + ")"));

        // No central store: hidden again.
        Session().SetSettings(Before, {});
        Form.Reload();
        QVERIFY(Form.AccountsView()->isColumnHidden(acSiteBalance));
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // Each user with a quota of their own, an account or a job, with their
    // limits, what is used and left, and their balance.
    void QuotaStatusListsUsersWithLimitsUsedLeftAndBalance() {
        // alice has a weekly page quota of her own, and bob has only an account with a deposit of
        // 4, so two rows appear. QTRY_COMPARE waits for the model to fill.
        StartService();
        TMessageRecorder Boxes;
        TQuotaRecord Quota;
        Quota.Scope = "user";
        Quota.Target = "alice";
        Quota.HasPageLimit = true;
        Quota.PageLimit = 100;
        Quota.Period = "week";
        Session().AddQuota(Quota, {});
        AddAccount("bob", 4);
        const auto Printers = LoadPrinters(Session());
        TQuotaStatusForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        QTRY_COMPARE(Form.Model()->rowCount(), 2);
        const QStringList Shown = Rows(*Form.Model());
        // alice's row begins with her quota, the printers, the period, the limit of 100, 0 used
        // and 100 left. bob's row holds only his name and the $4.00 balance in the last column.
        QVERIFY2(Shown[0].startsWith("alice|User alice|All printers|Week|100|0|100||||"),
                 qPrintable(Shown[0]));
        QCOMPARE(Shown[1], QString("bob||||||||||$4.00"));
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // Enforce Quotas reads the printer's gate and sends the one entered; the
    // service puts the queue under the gate. The request's document is
    // checked on a stand-in service.
    void EnforceQuotasSendsThePrintersGate() {
        StartService();
        TMessageRecorder Boxes;
        // A pane with HistoryAndManagersPaneSetup and Office remembered offers the enforce command
        // for Office.
        auto Pane = std::make_unique<TPaneForm>(TConnParams{FService->HostText(), "", "Office", true},
                                                TMainCommands{}, HistoryAndManagersPaneSetup());
        QVERIFY(Pane->Open());
        Pane->UpdateActions();
        QVERIFY(Pane->ActionPrinterEnforceQuotas->isEnabled());
        bool Shown = false;
        WhenDialogShows<TEnforceQuotasForm>([&](TEnforceQuotasForm* D) {
            Shown = true;
            QCOMPARE(D->windowTitle(), QString("Enforce Quotas on Office"));
            // Down index 1 reads back from the service as "hold", and count-failure index 1 as
            // "deny".
            D->GatedCheck()->setChecked(true);
            D->DownBox()->setCurrentIndex(1);
            D->CountFailureBox()->setCurrentIndex(1);
            D->PressOK();
        });
        Pane->ActionPrinterEnforceQuotas->trigger();
        QVERIFY(Shown);
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
        TPrinterGates Read;
        Session().PrinterGates([&](TPrinterGates G) { Read = std::move(G); });
        bool Found = false;
        // Found takes its value from the last gated gate, so the check holds only if that gate
        // carries what was sent.
        for (const TPrinterGateRecord& G : Read.Gates)
            if (G.Gated) Found = G.Down == "hold" && G.CountFailure == "deny";
        QVERIFY(Found);
        Pane.reset();

        // The documents on a stand-in: the gates read, and the one sent.
        TStandInService StandIn;
        std::string SetRequest;
        // The handler answers the gates request with one record for printer id 7, gated, with
        // "deny" for both choices. It keeps the raw request of the set command for comparison.
        StandIn.Handler = [&](TCommandReader& Reader, TCommandWriter& Writer) {
            if (Reader.Command() == XmlGetPrinterGates)
                WriteRecord(Writer, PrinterGateElement, PrinterGateFields,
                            TPrinterGateRecord{7, true, "deny", "deny"});
            if (Reader.Command() == XmlSetPrinterGate) SetRequest = Reader.Stream();
        };
        TServerSession StandInSession(TServerSession::TOptions{});
        StandInSession.Connect(StandIn.HostText(), {});
        TPrinterGates Gates;
        StandInSession.PrinterGates([&](TPrinterGates G) { Gates = std::move(G); });
        QVERIFY(Gates.Answered);
        QCOMPARE(Gates.Gates.size(), size_t{1});
        TEnforceQuotasForm Dialog(nullptr, "Office", Gates.Gates[0]);
        QVERIFY(Dialog.GatedCheck()->isChecked());
        // The stored "deny" for down appears as index 2, so down runs allow, hold, deny at indexes
        // 0 to 2. Count-failure index 0 is "charge-after", as the expected request shows.
        QCOMPARE(Dialog.DownBox()->currentIndex(), 2);
        Dialog.DownBox()->setCurrentIndex(0);
        Dialog.CountFailureBox()->setCurrentIndex(0);
        StandInSession.SetPrinterGate(Dialog.Gate(), {});
        // The request carries printer id 7 from the gate that was read, gated as 1, and the two
        // choices, followed by a zero status and an empty message.
        QCOMPARE(
            QString::fromStdString(SetRequest),
            QString("<root><args><printer_id>7</printer_id><gated>1</gated><down>allow</down>"
                    "<count_failure>charge-after</count_failure></args><command>XmlSetPrinterGate</command>"
                    "<status><value>0</value><message/></status></root>"));
        // Unchecking the gate disables both choices.
        Dialog.GatedCheck()->setChecked(false);
        QVERIFY(!Dialog.DownBox()->isEnabled() && !Dialog.CountFailureBox()->isEnabled());
    }
};

// QTEST_MAIN supplies main for these slots. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(QuotasTest)
#include "QuotasTest.moc"
