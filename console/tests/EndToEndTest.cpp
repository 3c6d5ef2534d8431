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
#include "ConsoleTestSupport.h"
#include "EditDialogForms.h"
#include "HistoryViews.h"
#include "ManagerForms.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "SamplePdf.h"
#include "SmtpTestServer.h"

using namespace guitest;

namespace {

// Runs the pane's command and, once its modal window shows, the action in it.
template <class T>
void RunInWindow(TPaneForm& APane, TPaneCommand ACommand, std::function<void(T*)> AAction) {
    WhenDialogShows<T>([AAction](T* w) {
        AAction(w);
        w->reject();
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
        TCupsSandbox cups;
        if (!cups.Started) QSKIP("the private print server did not start");
        OpenSandboxFolder(cups);
        QTemporaryDir settings;
        UsePrivateSettings(settings.path());
        automation_test::TSmtpTestServer smtp("plain");
        TServiceProcess service;
        QVERIFY(service.Start());
        TMessageRecorder boxes;

        auto pane = std::make_unique<TPaneForm>(TConnParams{service.HostText(), "", "", true},
                                                TMainCommands{}, HistoryAndManagersPaneSetup());
        QVERIFY(pane->Open());
        QCOMPARE(pane->PrinterCount(), 0);

        // Add the sandbox's queue.
        WhenDialogShows<TAddPrinterForm>([](TAddPrinterForm* d) {
            const auto found = d->List()->findItems("Office", Qt::MatchExactly);
            QVERIFY(!found.isEmpty());
            d->List()->clearSelection();
            found.first()->setSelected(true);
            d->PressOK();
        });
        pane->ActionPrinterAdd->trigger();
        QCOMPARE(pane->PrinterCount(), 1);

        // The mail server.
        const std::string server = "127.0.0.1:" + std::to_string(smtp.Port());
        WhenDialogShows<TOptionsDialogForm>([&](TOptionsDialogForm* d) {
            d->SmtpServer()->setText(QString::fromStdString(server));
            d->FromName()->setText("Print room");
            d->FromAddress()->setText("quorvel@example.org");
            d->PressOK();
        });
        pane->CommandAction(pcOptions)->trigger();

        // The alert: "Title contains" with "Send email".
        RunInWindow<TAlertManagerForm>(*pane, pcAlertManager, [](TAlertManagerForm* m) {
            WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* d) {
                d->NameEdit()->setText("Confidential prints");
                d->ValueEdit()->setText("budget, confidential");
                d->TargetEdit()->setText("security@example.org");
                d->PressOK();
            });
            m->AddCommand();
        });
        // The report and the schedule that mails it.
        RunInWindow<TReportManagerForm>(*pane, pcReportManager, [](TReportManagerForm* m) {
            WhenDialogShows<TCreateReportForm>([](TCreateReportForm* d) {
                d->NameEdit()->setText("Pages by user");
                d->TypeBox()->setCurrentIndex(rtGroupUsers);
                d->PressOK();
            });
            m->AddCommand();
        });
        RunInWindow<TScheduleManagerForm>(*pane, pcScheduleManager, [](TScheduleManagerForm* m) {
            WhenDialogShows<TCreateScheduleForm>([](TCreateScheduleForm* d) {
                d->NameEdit()->setText("Weekly usage");
                d->FrequencyBox()->setCurrentIndex(sfWeekly);
                d->FormatBox()->setCurrentIndex(rfHTML);
                d->TargetEdit()->setText("boss@example.org");
                d->ReportBox()->setCurrentIndex(d->ReportBox()->findText("Pages by user"));
                d->PressOK();
            });
            m->AddCommand();
        });
        QVERIFY2(boxes.Messages.empty(), boxes.Joined().c_str());

        // A job whose title holds one of the words.
        QVERIFY(TCupsSandbox::Lp("-d Office -U alice -t 'Confidential budget 2027' " +
                                 WriteSamplePdf(settings.path().toStdString(), 1)));
        QTRY_VERIFY_WITH_TIMEOUT(smtp.LogHas("RCPT security@example.org"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(smtp.Mails().size(), size_t{1}, 20000);
        QVERIFY(Contains(smtp.Mails()[0], "Confidential budget 2027"));

        // Wait until the job is recorded as printed, then run the schedule now.
        auto client = service.Client();
        auto printed = [&] {
            ExecCommand(*client, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                        {int32_t{-1}, int32_t{-1}, TArgDateTime{0}, TArgDateTime{0}});
            bool done = false;
            ForEachItem(*client, [&](TCommandReader& r) { done = done || r.ReadInteger("pages") > 0; });
            return done;
        };
        QTRY_VERIFY_WITH_TIMEOUT(printed(), 30000);
        RunInWindow<TScheduleManagerForm>(*pane, pcScheduleManager, [](TScheduleManagerForm* m) {
            m->SelectRow(0);
            m->RunNowCommand();
        });
        QTRY_VERIFY_WITH_TIMEOUT(smtp.LogHas("RCPT boss@example.org"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(smtp.Mails().size(), size_t{2}, 20000);
        const std::string report = smtp.Mails()[1];
        QVERIFY2(Contains(report, "Weekly usage"), report.c_str());
        QVERIFY2(Contains(report, "attachment"), report.c_str());
        QVERIFY2(boxes.Messages.empty(), boxes.Joined().c_str());
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
