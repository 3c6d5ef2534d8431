// The whole product as an administrator uses it: the console adds the print
// server's queue, sets the mail server, defines an alert that mails on a
// word in the title and a schedule that mails a grouped report; a job
// printed with lp sets off the alert mail and "Run Now" delivers the report,
// both received by the project's SMTP test server.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include "AddPrinterForm.h"
#include "AlertManagerForm.h"
#include "ConsoleTestSupport.h"
#include "CreateAlertForm.h"
#include "CreateReportForm.h"
#include "CreateScheduleForm.h"
#include "HistoryViews.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "ReportManagerForm.h"
#include "SamplePdf.h"
#include "ScheduleManagerForm.h"
#include "SmtpTestServer.h"

using namespace guitest;

namespace {

// Runs the pane's command and, once its modal window shows, the action in it.
template <class T>
void RunInWindow(TPaneForm& APane, TPaneCommand ACommand, std::function<void(T*)> AAction) {
    WhenDialogShows<T>([AAction](T* W) {
        AAction(W);
        W->reject();
    });
    APane.CommandAction(ACommand)->trigger();
}

bool Contains(const std::string& AText, const std::string& APart) {
    return AText.find(APart) != std::string::npos;
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void AlertMailAndScheduledReportMail() {
        TCupsSandbox Cups;
        if (!Cups.Started) QSKIP("the private print server did not start");
        OpenSandboxFolder(Cups);
        QTemporaryDir Settings;
        UsePrivateSettings(Settings.path());
        automation_test::TSmtpTestServer Smtp("plain");
        TServiceProcess Service;
        QVERIFY(Service.Start());
        TMessageRecorder Boxes;

        auto Pane = std::make_unique<TPaneForm>(TConnParams{Service.HostText(), "", "", true},
                                                TMainCommands{}, HistoryAndManagersPaneSetup());
        QVERIFY(Pane->Open());
        QCOMPARE(Pane->PrinterCount(), 0);

        // Add the sandbox's queue.
        WhenDialogShows<TAddPrinterForm>([](TAddPrinterForm* D) {
            const auto Found = D->List()->findItems("Office", Qt::MatchExactly);
            QVERIFY(!Found.isEmpty());
            D->List()->clearSelection();
            Found.first()->setSelected(true);
            D->PressOK();
        });
        Pane->ActionPrinterAdd->trigger();
        QCOMPARE(Pane->PrinterCount(), 1);

        // The mail server.
        const std::string Server = "127.0.0.1:" + std::to_string(Smtp.Port());
        WhenDialogShows<TOptionsDialogForm>([&](TOptionsDialogForm* D) {
            D->SmtpServer()->setText(QString::fromStdString(Server));
            D->FromName()->setText("Print room");
            D->FromAddress()->setText("quorvel@example.org");
            D->PressOK();
        });
        Pane->CommandAction(pcOptions)->trigger();

        // The alert: "Title contains" with "Send email".
        RunInWindow<TAlertManagerForm>(*Pane, pcAlertManager, [](TAlertManagerForm* M) {
            WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* D) {
                D->NameEdit()->setText("Confidential prints");
                D->ValueEdit()->setText("budget, confidential");
                D->TargetEdit()->setText("security@example.org");
                D->PressOK();
            });
            M->AddCommand();
        });
        // The report and the schedule that mails it.
        RunInWindow<TReportManagerForm>(*Pane, pcReportManager, [](TReportManagerForm* M) {
            WhenDialogShows<TCreateReportForm>([](TCreateReportForm* D) {
                D->NameEdit()->setText("Pages by user");
                D->TypeBox()->setCurrentIndex(rtGroupUsers);
                D->PressOK();
            });
            M->AddCommand();
        });
        RunInWindow<TScheduleManagerForm>(*Pane, pcScheduleManager, [](TScheduleManagerForm* M) {
            WhenDialogShows<TCreateScheduleForm>([](TCreateScheduleForm* D) {
                D->NameEdit()->setText("Weekly usage");
                D->FrequencyBox()->setCurrentIndex(sfWeekly);
                D->FormatBox()->setCurrentIndex(rfHTML);
                D->TargetEdit()->setText("boss@example.org");
                D->ReportBox()->setCurrentIndex(D->ReportBox()->findText("Pages by user"));
                D->PressOK();
            });
            M->AddCommand();
        });
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());

        // A job whose title holds one of the words.
        QVERIFY(TCupsSandbox::Lp("-d Office -U alice -t 'Confidential budget 2027' " +
                                 WriteSamplePdf(Settings.path().toStdString(), 1)));
        QTRY_VERIFY_WITH_TIMEOUT(Smtp.LogHas("RCPT security@example.org"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Smtp.Mails().size(), size_t{1}, 20000);
        QVERIFY(Contains(Smtp.Mails()[0], "Confidential budget 2027"));

        // Wait until the job is recorded as printed, then run the schedule now.
        auto Client = Service.Client();
        auto Printed = [&] {
            ExecCommand(*Client, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                        {int32_t{-1}, int32_t{-1}, TArgDateTime{0}, TArgDateTime{0}});
            bool Done = false;
            ForEachItem(*Client, [&](TCommandReader& R) { Done = Done || R.ReadInteger("pages") > 0; });
            return Done;
        };
        QTRY_VERIFY_WITH_TIMEOUT(Printed(), 30000);
        RunInWindow<TScheduleManagerForm>(*Pane, pcScheduleManager, [](TScheduleManagerForm* M) {
            M->SelectRow(0);
            M->RunNowCommand();
        });
        QTRY_VERIFY_WITH_TIMEOUT(Smtp.LogHas("RCPT boss@example.org"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Smtp.Mails().size(), size_t{2}, 20000);
        const std::string Report = Smtp.Mails()[1];
        QVERIFY2(Contains(Report, "Weekly usage"), Report.c_str());
        QVERIFY2(Contains(Report, "attachment"), Report.c_str());
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
