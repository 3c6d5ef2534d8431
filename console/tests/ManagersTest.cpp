// The managers and the settings and maintenance dialogs against the real
// QuorvelCore monitoring a queue of the private print server.
#include <sqlite3.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AccountsForm.h"
#include "AlertManagerForm.h"
#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "ConsoleTestSupport.h"
#include "CreateAlertForm.h"
#include "CreateReportForm.h"
#include "CreateScheduleForm.h"
#include "DatabaseCleanupForm.h"
#include "EventLogViewForm.h"
#include "GenericManagerForm.h"
#include "HistoryViews.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "QuotaManagerForm.h"
#include "ReportManagerForm.h"
#include "SamplePdf.h"
#include "ScheduleManagerForm.h"
#include "ServiceDatabase.h"

using namespace guitest;

namespace {

// Reads the whole file in binary mode, so byte comparisons see line endings and leading marker
// bytes untranslated; a file that cannot be opened yields an empty string.
std::string ReadBytes(const std::string& AFile) {
    std::ifstream In(AFile, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// A client whose refusals show as error boxes, as the pane's does.
std::unique_ptr<TCommClient> ConsoleClient(const TServiceProcess& AService,
                                           const std::string& APassword = "") {
    auto C = std::make_unique<TCommClient>(AService.Port());
    C->SetPassword(APassword);
    // Routing server refusals to ShowErrorBox lets a TMessageRecorder in the calling test capture
    // them like any other box.
    C->SetOnServerError([](const std::string& M) { ShowErrorBox(M); });
    C->Connect("127.0.0.1");
    return C;
}

// Returns owning pointers; the forms get raw pointers through Pointers, so the returned vector
// must be declared before, and outlive, any form built from it.
std::vector<std::unique_ptr<TPrinterEntry>> LoadPrinters(TCommClient& AClient) {
    std::vector<std::unique_ptr<TPrinterEntry>> Printers;
    ExecCommand(AClient, XmlEnumMonPrinters);
    ForEachItem(AClient, [&](TCommandReader& R) {
        auto P = std::make_unique<TPrinterEntry>();
        ReadPrinterRecord(R, *P);
        Printers.push_back(std::move(P));
    });
    return Printers;
}

// Non-owning view of APrinters; each pointer is valid only while that vector lives.
std::vector<TPrinterEntry*> Pointers(const std::vector<std::unique_ptr<TPrinterEntry>>& APrinters) {
    std::vector<TPrinterEntry*> P;
    for (const auto& X : APrinters) P.push_back(X.get());
    return P;
}

// Joins each row's cells with '|' so one comparison checks a whole row, e.g. name "Zeta", printer
// "All printers", type "Grouped by users", period "All time" gives "Zeta|All printers|Grouped by
// users|All time".
QStringList Rows(const TGenericManagerForm& AForm) {
    QStringList Rows;
    for (int R = 0; R < AForm.Model()->rowCount(); ++R) {
        QStringList Cells;
        for (int C = 0; C < AForm.Model()->columnCount(); ++C)
            Cells << QString::fromStdString(AForm.Model()->Text(R, C));
        Rows << Cells.join('|');
    }
    return Rows;
}

// Matches column 0 only and returns the first matching row, or -1 when no row has that name.
int RowOf(const TGenericManagerForm& AForm, const std::string& AName) {
    for (int R = 0; R < AForm.Model()->rowCount(); ++R)
        if (AForm.Model()->Text(R) == AName) return R;
    return -1;
}

// Sends id 0 to add a new report for all time with no date range, then learns its id by reading
// every report back and matching the name; with duplicate names the last match wins, and 0 comes
// back if none matches.
int32_t AddReport(TCommClient& AClient, const std::string& AName, TReportType AType, bool AFlat,
                  int32_t APrinter = -1) {
    ExecCommand(
        AClient, XmlAddReport,
        {"id", "name", "type", "period", "ungrouped", "sort", "rows", "date_from", "date_to", "printer_id"},
        {int32_t{0}, AName, int32_t{AType}, int32_t{rpAllTime}, AFlat, int32_t{stPages}, int32_t{rlNoLimit},
         TArgDateTime{0}, TArgDateTime{0}, APrinter});
    int32_t Id = 0;
    ExecCommand(AClient, XmlGetReports);
    ForEachItem(AClient, [&](TCommandReader& R) {
        if (R.ReadString("name") == AName) Id = R.ReadInteger("id");
    });
    return Id;
}

// Returns nullptr when Open fails, so every caller checks the pointer with QVERIFY before use.
std::unique_ptr<TPaneForm> OpenPane(const TServiceProcess& AService, const std::string& APrinter = "") {
    auto Pane = std::make_unique<TPaneForm>(TConnParams{AService.HostText(), "", APrinter, true},
                                            TMainCommands{}, HistoryAndManagersPaneSetup());
    if (!Pane->Open()) return nullptr;
    return Pane;
}

}  // namespace

// Each test starts its own service through StartService; cleanup tears it down and cancels
// leftover print jobs, while the print sandbox, temporary folder and private settings live for the
// whole test case.
class ManagersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TCupsSandbox> FCups;
    // Replaced by each StartService call and reset by cleanup, so no test sees another test's
    // service.
    std::unique_ptr<TServiceProcess> FService;
    // Created lazily by Session() and reset before the service is replaced, so the session never
    // points at a stopped service.
    std::unique_ptr<TServerSession> FSession;

    // The session the windows under test ask, as a pane's: refusals show as
    // error boxes.
    TServerSession& Session() {
        // The first call after StartService connects to the current service; later calls reuse
        // that connection.
        if (!FSession) {
            FSession = std::make_unique<TServerSession>(TServerSession::TOptions{});
            FSession->Connect(FService->HostText(), {});
        }
        return *FSession;
    }
    // Holds sample PDFs, report and log files and the private settings; it is removed with the
    // test object.
    QTemporaryDir FFiles;

    void StartService(const std::vector<std::string>& AMonitored) {
        // The old session belongs to the previous service, so it goes before the new service
        // starts.
        FSession.reset();
        FService = std::make_unique<TServiceProcess>();
        // A failed QVERIFY here records the failure and returns from this helper only; the calling
        // test continues.
        QVERIFY(FService->Start());
        for (const auto& P : AMonitored) FService->Monitor(P);
    }

    // Prints a job and waits until the service has recorded it and the queue is empty.
    void PrintAndWait(const std::string& APrinter, const std::string& AUser, const std::string& ATitle) {
        // Submits a two-page sample PDF to APrinter with the given user and title.
        QVERIFY(TCupsSandbox::Lp("-d " + APrinter + " -U " + AUser + " -t " + ATitle + " " +
                                 WriteSamplePdf(FFiles.path().toStdString(), 2)));
        auto C = FService->Client();
        // True when the history holds a record with this title and a positive page count and no
        // printer (id -1) still has queued jobs.
        auto Done = [&] {
            ExecCommand(*C, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                        {int32_t{-1}, int32_t{-1}, TArgDateTime{0}, TArgDateTime{0}});
            bool Found = false;
            ForEachItem(*C, [&](TCommandReader& R) {
                if (R.ReadString("title") == ATitle && R.ReadInteger("pages") > 0) Found = true;
            });
            ExecCommand(*C, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
            int Jobs = 0;
            ForEachItem(*C, [&](TCommandReader& R) {
                // A printer entry without a jobs node adds nothing to the count.
                if (!R.HasNode("jobs")) return;
                // Restores the reader position after descending into the jobs node, so ForEachItem
                // can move on to the next printer.
                TXMLSavePointGuard Restore(R);
                R.SelectNode("jobs");
                Jobs += R.ItemCount();
            });
            return Found && Jobs == 0;
        };
        // Polls until the job is recorded and the queue drains, failing after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(Done(), 30000);
        QTest::qWait(1500);  // the last page counts settle
    }

private slots:
    void initTestCase() {
        FCups = std::make_unique<TCupsSandbox>();
        // Without the sandbox no test here can run, so the whole case is skipped.
        if (!FCups->Started) QSKIP("the private print server did not start");
        OpenSandboxFolder(*FCups);
        // The service reads the same locale as this process: reports match.
        SetFormatSettings(ReadLocaleFormatSettings());
        QVERIFY(FFiles.isValid());
        // Settings written by the pane and dialogs go into the temporary folder.
        UsePrivateSettings(FFiles.path() + "/settings");
    }
    // Runs after each test: the hooks are cleared so a lambda capturing a finished test's locals
    // is not called later, and the session goes before the service it talks to.
    void cleanup() {
        TReportManagerForm::SetSaveDialogHook({});
        TEventLogViewForm::SetSaveDialogHook({});
        FSession.reset();
        FService.reset();
        // Cancels and purges every job on both test printers so the next test starts with empty
        // queues; error output is merged into the command's output.
        TCupsSandbox::Run("cancel -a -x Office Null 2>&1");
    }
    void cleanupTestCase() { FCups.reset(); }

    // Covers the report manager's add, cancel, modify and delete paths and what the list shows
    // after each round trip through the service.
    void ReportManagerListsAddsModifiesDeletes() {
        StartService({"Office"});
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        const auto Printers = LoadPrinters(*Client);
        TReportManagerForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        QCOMPARE(Form.windowTitle(), QString("Report Manager"));
        QCOMPARE(Form.ItemCount(), 0);
        QVERIFY(Form.ActionAdd->isEnabled() && !Form.ActionDelete->isEnabled() &&
                !Form.ActionRun->isEnabled());

        // Set inside the hook so the test can prove the dialog actually appeared and its defaults
        // were checked.
        bool DefaultsChecked = false;
        WhenDialogShows<TCreateReportForm>([&](TCreateReportForm* D) {
            QCOMPARE(D->windowTitle(), QString("Add/Edit Report"));
            QCOMPARE(D->PrinterBox()->currentText(), QString("All printers"));
            QCOMPARE(D->TypeBox()->currentText(), QString("Detailed"));
            QCOMPARE(D->Period()->Period(), rpAllTime);
            QCOMPARE(D->MoreSort(), stPages);
            QCOMPARE(D->MoreLimit(), rlNoLimit);
            QVERIFY(!D->MoreNotGrouped());
            DefaultsChecked = true;
            D->NameEdit()->setText("Zeta");
            D->TypeBox()->setCurrentIndex(rtGroupUsers);
            D->PressOK();
        });
        // Blocks until the hook presses OK on the modal dialog.
        Form.AddCommand();
        QVERIFY(DefaultsChecked);
        // Mixes quotes, markup characters and a control character to test escaping on the way to
        // the service and back.
        const std::string Odd = "Alpha \"<b>&amp;, x\x01";
        WhenDialogShows<TCreateReportForm>([&](TCreateReportForm* D) {
            D->NameEdit()->setText(QString::fromStdString(Odd));
            D->PrinterBox()->setCurrentIndex(D->PrinterBox()->findText("Office"));
            D->PressOK();
        });
        Form.AddCommand();
        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* D) { D->reject(); });
        Form.AddCommand();  // Cancel sends nothing
        // Intercom documents are XML 1.0, which cannot carry U+0001: it comes
        // back as U+FFFD, everything else as typed.
        const QString OddShown = QString::fromStdString(Odd).replace(QChar(1), QChar(0xFFFD));
        // Alpha is listed before Zeta although it was added after it; columns are name, printer,
        // type and period.
        QCOMPARE(Rows(Form), (QStringList{OddShown + "|Office|Detailed|All time",
                                          "Zeta|All printers|Grouped by users|All time"}));

        // Modify keeps the row selected.
        Form.SelectRow(RowOf(Form, "Zeta"));
        // Selecting a row enables Delete, Modify and Run, which were disabled while nothing was
        // selected.
        QVERIFY(Form.ActionDelete->isEnabled() && Form.ActionModify->isEnabled() &&
                Form.ActionRun->isEnabled());
        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* D) {
            QCOMPARE(D->TypeBox()->currentIndex(), int(rtGroupUsers));
            D->Period()->SetPeriod(rpThisMonth);
            D->PressOK();
        });
        Form.ModifyCommand();
        // The modified item is found again by name and stays selected.
        QCOMPARE(Form.SelectedRow(), RowOf(Form, "Zeta"));
        // Column 3 is the period, changed in the dialog to this month.
        QCOMPARE(QString::fromStdString(Form.Model()->Text(Form.SelectedRow(), 3)), QString("This month"));

        // Delete asks first; Cancel keeps the item.
        Boxes.Answer = false;
        Form.DeleteItemCommand();
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"OK to delete \"Zeta\"?"});
        QCOMPARE(Form.ItemCount(), 2);
        Boxes.Answer = true;
        // Selected again because the declined delete is not relied on to keep the selection.
        Form.SelectRow(RowOf(Form, "Zeta"));
        Form.DeleteItemCommand();
        QCOMPARE(Form.ItemCount(), 1);
        QCOMPARE(RowOf(Form, "Zeta"), -1);

        // OK with an empty name still adds the report, listed as Unnamed.
        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* D) { D->PressOK(); });
        Form.AddCommand();
        QVERIFY(RowOf(Form, "Unnamed") >= 0);
        // Only the two delete questions were shown, so no step raised an error box.
        QCOMPARE(Boxes.Texts().size(), size_t{2});  // only the two questions
    }

    // Covers the alert manager, including input refused inside the dialog and the column texts for
    // each action.
    void AlertManagerListsAddsModifiesDeletes() {
        StartService({"Office"});
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        const auto Printers = LoadPrinters(*Client);
        TAlertManagerForm Form(nullptr, Session(), Pointers(Printers));
        Form.show();
        QCOMPARE(Form.windowTitle(), QString("Alert Manager"));
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* D) {
            QCOMPARE(D->PrinterBox()->currentText(), QString("All printers"));
            QCOMPARE(D->TypeBox()->currentText(), QString("Title contains"));
            QCOMPARE(D->ActionBox()->currentText(), QString("Send email"));
            D->NameEdit()->setText("Secret words");
            // Markup and quote characters must come back unchanged in the value column and in the
            // edit dialog.
            D->ValueEdit()->setText("secret, <b>&\"q\"");
            D->TargetEdit()->setText("ops@example.org");
            D->PrinterBox()->setCurrentIndex(D->PrinterBox()->findText("Office"));
            D->PressOK();
        });
        Form.AddCommand();
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* D) {
            D->NameEdit()->setText("Big jobs");
            // A page-count alert needs a number, so the value "many" is refused first.
            D->TypeBox()->setCurrentIndex(atPageCount);
            D->ValueEdit()->setText("many");
            D->ActionBox()->setCurrentIndex(aaCancelJob);
            // The refusal shows one error box and leaves the dialog open so the value can be
            // corrected.
            D->PressOK();  // refused: the dialog stays
            QVERIFY(D->isVisible());
            D->ValueEdit()->setText("100");
            D->PressOK();
        });
        Form.AddCommand();
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Incorrect input: numeric value required"});
        // Rows are listed by name; the action combo's "Send email" shows as "Email" in the list.
        QCOMPARE(Rows(Form), (QStringList{"Big jobs|All printers|Page count exceeds|100|Cancel job",
                                          "Secret words|Office|Title contains|secret, <b>&\"q\"|Email"}));
        Form.SelectRow(RowOf(Form, "Secret words"));
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* D) {
            QCOMPARE(D->ValueEdit()->text(), QString("secret, <b>&\"q\""));
            // Switching the action to launching a program shows as "Launch" in column 4.
            D->ActionBox()->setCurrentIndex(aaExecApp);
            D->TargetEdit()->setText("/usr/bin/logger");
            D->PressOK();
        });
        Form.ModifyCommand();
        QCOMPARE(Form.SelectedRow(), RowOf(Form, "Secret words"));
        QCOMPARE(QString::fromStdString(Form.Model()->Text(Form.SelectedRow(), 4)), QString("Launch"));
        // Cleared so only the delete question is checked next.
        Boxes.Messages.clear();
        // Secret words stays selected from the modify step; Answer was not set here, and the
        // deletion goes through.
        Form.DeleteItemCommand();
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"OK to delete \"Secret words\"?"});
        QCOMPARE(Rows(Form), QStringList{"Big jobs|All printers|Page count exceeds|100|Cancel job"});
    }

    // A scheduled report written by the service and the same report run from the console must
    // produce identical files.
    void ScheduleRunNowAndReportRunAreByteIdentical() {
        StartService({"Office"});
        PrintAndWait("Office", "alice", "Quarterly");
        PrintAndWait("Office", "bob", "Minutes");
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        // Only created so the "Users" report exists; the id itself is not used.
        const int32_t Users = AddReport(*Client, "Users", rtGroupUsers, false);
        // An empty name is listed as Unnamed, the name the HTML case selects.
        AddReport(*Client, "", rtDetailed, true);
        const auto Printers = LoadPrinters(*Client);
        const std::string Dir = FFiles.path().toStdString();
        // As with the pane the manager is opened from: sizes in the service's format.
        ViewSizeFormatProvider = [] { return sfSizeMm; };

        // One CSV and one HTML run; Extension names both output files.
        struct Case {
            const char* Report;
            TReportFormat Format;
            const char* Extension;
        } Cases[] = {{"Users", rfCSV, ".csv"}, {"Unnamed", rfHTML, ".htm"}};
        for (const Case& C : Cases) {
            const std::string ServiceFile = Dir + "/service-" + C.Report + C.Extension;
            const std::string ConsoleFile = Dir + "/console-" + C.Report + C.Extension;
            {
                TScheduleManagerForm Form(nullptr, Session());
                Form.show();
                QCOMPARE(Form.windowTitle(), QString("Scheduled Report Manager"));
                WhenDialogShows<TCreateScheduleForm>([&](TCreateScheduleForm* D) {
                    QCOMPARE(D->TypeBox()->currentText(), QString("Email"));
                    QCOMPARE(D->FrequencyBox()->currentText(), QString("Daily"));
                    QCOMPARE(D->FormatBox()->currentText(), QString("CSV"));
                    // A new schedule offers the first report.
                    QCOMPARE(D->ReportBox()->currentIndex(), 0);
                    // A new schedule defaults to Monday for its weekday.
                    QCOMPARE(D->MoreDay(), dwMon);
                    D->NameEdit()->setText(C.Report);
                    D->TypeBox()->setCurrentIndex(ttFile);
                    // The format combo's index is used as the TReportFormat value.
                    D->FormatBox()->setCurrentIndex(C.Format);
                    D->TargetEdit()->setText(QString::fromStdString(ServiceFile));
                    D->ReportBox()->setCurrentIndex(D->ReportBox()->findText(C.Report));
                    D->PressOK();
                });
                Form.AddCommand();
                const int Row = RowOf(Form, C.Report);
                QVERIFY(Row >= 0);
                // Column 2 shows the delivery target as "File: " followed by the path.
                QCOMPARE(QString::fromStdString(Form.Model()->Text(Row, 2)),
                         QString::fromStdString("File: " + ServiceFile));
                // A new daily schedule's next run is shown as tomorrow.
                QCOMPARE(QString::fromStdString(Form.Model()->Text(Row, 3)),
                         QString::fromStdString(FormatDisplayDate(Today() + 1)));
                Form.SelectRow(Row);
                // Run Now has the service write the file at once; any boxes shown become the
                // failure text.
                Form.ActionRunNow->trigger();
                QVERIFY2(std::filesystem::exists(ServiceFile), Boxes.Joined().c_str());
            }
            TReportManagerForm Reports(nullptr, Session(), Pointers(Printers));
            Reports.show();
            Reports.SelectRow(RowOf(Reports, C.Report));
            // Replaces the save dialog: returns the console file path and filter index 1 for HTML,
            // 0 for CSV.
            TReportManagerForm::SetSaveDialogHook(
                [&] { return std::make_optional(std::make_pair(ConsoleFile, C.Format == rfHTML ? 1 : 0)); });
            Reports.ActionRun->trigger();
            QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
            const std::string Service = ReadBytes(ServiceFile);
            // Both users' jobs must appear, so the file is not empty or header-only.
            QVERIFY(Service.find("alice") != std::string::npos && Service.find("bob") != std::string::npos);
            QCOMPARE(QString::fromStdString(ReadBytes(ConsoleFile)), QString::fromStdString(Service));
            // Compared by size as well, since decoding to QString could make different bytes look
            // like equal text.
            QCOMPARE(ReadBytes(ConsoleFile).size(), Service.size());
        }
        QVERIFY(Boxes.Messages.empty());
        ViewSizeFormatProvider = nullptr;
        Q_UNUSED(Users);
    }

    // Covers errors shown by the console: a report file that cannot be created, and service
    // refusals for items deleted behind a manager's back.
    void RefusalsAndUnwritableReportFile() {
        StartService({"Office"});
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        // Its id is kept so another client can delete the report while the schedule manager is
        // open.
        const int32_t Report = AddReport(*Client, "Gone soon", rtGroupUsers, false);
        const auto Printers = LoadPrinters(*Client);

        // A report file that cannot be written shows the system's error and
        // leaves nothing behind; an existing file stays as it was.
        TReportManagerForm Reports(nullptr, Session(), Pointers(Printers));
        Reports.show();
        Reports.SelectRow(0);
        const std::string Missing = FFiles.path().toStdString() + "/no-such-folder/r.csv";
        TReportManagerForm::SetSaveDialogHook([&] { return std::make_optional(std::make_pair(Missing, 0)); });
        Reports.ActionRun->trigger();
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        // The error text must start with the path followed by ": ".
        QVERIFY(Boxes.Texts()[0].rfind(Missing + ": ", 0) == 0);
        QVERIFY(!std::filesystem::exists(Missing));

        // The schedule manager's report list is not refreshed: adding a
        // schedule for a report deleted meanwhile is refused by the service,
        // whose text shows over the dialog, which stays open; on Cancel the
        // manager reloads.
        TScheduleManagerForm Form(nullptr, Session());
        Form.show();
        // A second connection changes the database without the open manager knowing.
        auto Other = FService->Client();
        ExecCommand(*Other, XmlDelReport, {"id"}, {Report});
        Boxes.Messages.clear();
        WhenDialogShows<TCreateScheduleForm>([](TCreateScheduleForm* D) {
            D->TargetEdit()->setText("ops@example.org");
            // Index 0 is the report that was just deleted.
            D->ReportBox()->setCurrentIndex(0);
            D->PressOK();
            // After the refusal the dialog stays open with OK still enabled.
            QVERIFY(D->isVisible() && D->OKButton()->isEnabled());
            D->reject();
        });
        Form.AddCommand();
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        // The refusal is expected to mention a constraint.
        QVERIFY2(Boxes.Texts()[0].find("constraint") != std::string::npos, Boxes.Joined().c_str());
        // After Cancel the manager reloads and shows no schedule.
        QCOMPARE(Form.ItemCount(), 0);

        // Run Now of a schedule deleted meanwhile shows the service's text.
        const int32_t Again = AddReport(*Other, "Again", rtGroupUsers, false);
        ExecCommand(*Other, XmlAddSchedule,
                    {"id", "name", "freq", "type", "format", "target", "offset", "report_id"},
                    {int32_t{0}, std::string("Mail"), int32_t{0}, int32_t{0}, int32_t{0}, std::string("a@b"),
                     int32_t{0}, Again});
        // Reloaded by hand since the form is not told about the schedule added through the other
        // client.
        Form.Reload();
        QCOMPARE(Form.ItemCount(), 1);
        const int32_t Id = Form.Item(0).ItemID();
        // Deleted behind the form, which still lists it.
        ExecCommand(*Other, XmlDelSchedule, {"id"}, {Id});
        Form.SelectRow(0);
        Boxes.Messages.clear();
        Form.ActionRunNow->trigger();
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Schedule ID = " + std::to_string(Id) + " was not found"});
    }

    // Covers the options dialog opened from the pane: an unchanged OK must change nothing, and a
    // new access password must reach both the service and the pane's connection.
    void OptionsThroughThePane() {
        StartService({"Office"});
        {
            auto C = FService->Client();
            // Seeds settings with an empty access password, so clients can still connect without
            // one, plus SMTP values to check they survive.
            ExecCommand(
                *C, XmlSetSettings,
                {"accesspassword", "pausequeuedjobs", "displayunfinished", "incprintersnojobs",
                 "viewsizeformat", "smtpserver", "smtpfromname", "smtpfromaddr", "smtpauthtype",
                 "smtpconntype", "smtpusername", "smtppassword"},
                {std::string(""), true, false, true, int32_t{sfSizeIn}, std::string("mail.example.org:587"),
                 std::string("Print room"), std::string("print@example.org"), int32_t{atAuthLogin},
                 int32_t{scStartTLS}, std::string("bob"), std::string("s3cret")});
        }
        // Returns the raw settings response so two reads can be compared byte for byte; the
        // password lets it connect after the access password changes.
        auto Settings = [&](const std::string& APassword) {
            auto C = ConsoleClient(*FService, APassword);
            ExecCommand(*C, XmlGetSettings);
            return C->Reader().Stream();
        };
        const std::string Before = Settings("");
        TMessageRecorder Boxes;
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        // The stored SMTP password is loaded into a masked field.
        WhenDialogShows<TOptionsDialogForm>([](TOptionsDialogForm* D) {
            QCOMPARE(D->SmtpPassword()->text(), QString("s3cret"));
            QCOMPARE(D->SmtpPassword()->echoMode(), QLineEdit::Password);
            D->PressOK();
        });
        Pane->CommandAction(pcOptions)->trigger();
        // Pressing OK without edits leaves the service's settings byte-identical.
        QCOMPARE(QString::fromStdString(Settings("")), QString::fromStdString(Before));
        QCOMPARE(QString::fromStdString(Pane->ConnParams().Password), QString(""));
        QVERIFY(Pane->ConnParams().SavePassword);

        // Sets a new access password, confirmed, and a new size format.
        WhenDialogShows<TOptionsDialogForm>([](TOptionsDialogForm* D) {
            D->Password()->setText("n3w");
            D->ConfirmPassword()->setText("n3w");
            D->SizeFormat()->setCurrentIndex(sfAreaCm);
            D->PressOK();
        });
        Pane->CommandAction(pcOptions)->trigger();
        // The pane's connection takes the new password, and SavePassword turns off.
        QCOMPARE(QString::fromStdString(Pane->ConnParams().Password), QString("n3w"));
        QVERIFY(!Pane->ConnParams().SavePassword);
        QCOMPARE(Pane->Config().ViewSizeFormat, sfAreaCm);
        // The old empty password would no longer be accepted, so this client connects with the new
        // one.
        auto C = ConsoleClient(*FService, "n3w");
        ExecCommand(*C, XmlGetSettings);
        QCOMPARE(QString::fromStdString(C->Reader().ReadString("accesspassword")), QString("n3w"));
        QCOMPARE(C->Reader().ReadInteger("viewsizeformat"), int(sfAreaCm));
        // Changing the access password leaves the SMTP password as seeded.
        QCOMPARE(QString::fromStdString(C->Reader().ReadString("smtppassword")), QString("s3cret"));
        QVERIFY(Boxes.Messages.empty());
    }

    // Covers database maintenance from a pane opened on one printer: the question texts, when the
    // pane's history reloads, and the event log entries.
    void DatabaseCleanupAsksAndReloadsHistory() {
        StartService({"Office", "Null"});
        PrintAndWait("Office", "alice", "OfficeJob");
        PrintAndWait("Null", "bob", "NullJob");
        TMessageRecorder Boxes;
        auto Pane = OpenPane(*FService, "Office");
        QVERIFY(Pane);
        // Tab 0 is the history tab; the pane was opened on Office, so only Office's job is listed.
        Pane->Tabs()->setCurrentIndex(0);
        Pane->RefreshView();
        QCOMPARE(Pane->HistoryRowCount(), 1);
        // APrinter is captured by value because the dialog hook runs after this call sets it up.
        auto Cleanup = [&](const QString& APrinter) {
            WhenDialogShows<TDatabaseCleanupForm>([=](TDatabaseCleanupForm* D) {
                QCOMPARE(D->windowTitle(), QString("Database Maintenance"));
                QCOMPARE(D->PrinterBox()->itemText(0), QString("All printers"));
                QCOMPARE(D->DatePicker()->date(), QDate::currentDate());
                bool SaysWhat = false;
                // Looks through every label for the text that states the date cutoff.
                for (const QLabel* Label : D->findChildren<QLabel*>())
                    SaysWhat = SaysWhat || Label->text().contains("up to and including");
                QVERIFY(SaysWhat);
                D->PrinterBox()->setCurrentIndex(D->PrinterBox()->findText(APrinter));
                D->PressOK();
            });
            Pane->CommandAction(pcDatabaseMaintenance)->trigger();
        };
        // Suffix every question shares, with today's date as the cutoff.
        const std::string Range = " printed up to and including " + FormatDisplayDate(Today());
        // Cancel deletes nothing.
        Boxes.Answer = false;
        Cleanup("Office");
        // One job gives the singular "job", with the printer's name.
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Delete 1 job of Office" + Range + "?"});
        QCOMPARE(Pane->HistoryRowCount(), 1);
        Pane->RefreshView();
        QCOMPARE(Pane->HistoryRowCount(), 1);
        Boxes.Answer = true;
        Cleanup("Null");  // another printer: the Office history stays as loaded
        QCOMPARE(Boxes.Texts().back(), "Delete 1 job of Null" + Range + "?");
        QCOMPARE(Pane->HistoryRowCount(), 1);
        // A confirmed delete on the pane's own printer reloads the history, which empties.
        Cleanup("Office");
        QCOMPARE(Pane->HistoryRowCount(), 0);
        PrintAndWait("Office", "carol", "Later");
        PrintAndWait("Null", "dave", "LaterToo");
        Pane->RefreshView();
        // Only the new Office job is shown; Null's job is in the database but not in this pane.
        QCOMPARE(Pane->HistoryRowCount(), 1);
        Cleanup("All printers");
        // All printers gives the plural and two jobs: one left on each printer.
        QCOMPARE(Boxes.Texts().back(), "Delete 2 jobs of all printers" + Range + "?");
        QCOMPARE(Pane->HistoryRowCount(), 0);
        // Nothing left: no question, nothing sent.
        Cleanup("All printers");
        QCOMPARE(Boxes.Texts().back(), "No jobs of all printers" + Range + ".");
        // Five boxes: four questions and the final notice.
        QCOMPARE(Boxes.Messages.size(), size_t{5});
        // The event log says what went and which console asked.
        const std::vector<std::string> Cleanups = EventTextsStartingWith(
            *ConsoleClient(*FService), "Database maintenance by the console at 127.0.0.1");
        QCOMPARE(Cleanups.size(), size_t{3});
        // The log shows the cutoff date as ISO text, unlike the display format in the questions.
        const std::string Day = DateToISOText(Today());
        // The log lists newest first, so the all-printers cleanup comes first.
        for (const auto& [text, what] :
             std::vector<std::pair<std::string, std::string>>{{Cleanups[0], ": 2 jobs of all printers"},
                                                              {Cleanups[1], ": 1 job of printer Office"},
                                                              {Cleanups[2], ": 1 job of printer Null"}}) {
            QVERIFY2(
                text.find(what + " printed up to and including " + Day + " deleted") != std::string::npos,
                text.c_str());
        }
    }

    // Covers the event log viewer's ordering and filter, saving what is shown, and clearing the
    // log.
    void EventLogViewer() {
        StartService({});
        // The service's database file, written to directly with SQL below.
        const std::string Db = FService->DataFolder() + "/Quorvel.db";
        // Only these entries: the service's own start-up entries (the warning
        // about an empty access password among them) would date from today.
        ExecSQL(Db,
                "DELETE FROM EVENT; "
                "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
                "('warn one', '2024-01-02 10:15:00', 1), ('info two', '2024-01-03 11:00:00', 0), "
                "('error \"three\" <&>', '2024-01-04 12:30:00', 2), ('warn four', '2024-01-05 08:05:00', 1)");
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        // The service's own order (newest first) and types.
        std::vector<std::pair<std::string, int>> All;
        // The service's own list fixes the expected order and types, so the viewer is checked
        // against it.
        ExecCommand(*Client, XmlGetEventLog);
        ForEachItem(*Client, [&](TCommandReader& R) {
            All.emplace_back(R.ReadString("text"), R.ReadInteger("type"));
        });
        QCOMPARE(All.size(), size_t(4));
        TEventLogViewForm Viewer(nullptr, Session(), false, false);
        Viewer.show();
        QCOMPARE(Viewer.windowTitle(), QString("Event Log Viewer"));
        // Tries all four combinations; the last one, oldest first with warnings and errors only,
        // stays in effect for the save below.
        for (bool OldestFirst : {false, true})
            for (bool ErrorsOnly : {false, true}) {
                Viewer.SetShowOldestFirst(OldestFirst);
                Viewer.SetShowErrorsOnly(ErrorsOnly);
                Viewer.LoadEvents();
                std::vector<std::string> Expected;
                for (const auto& [text, type] : All)
                    if (!ErrorsOnly || type == 1 || type == 2) Expected.push_back(text);
                if (OldestFirst) std::reverse(Expected.begin(), Expected.end());
                std::vector<std::string> Shown;
                for (const TMsgItem& M : Viewer.Model()->Items()) Shown.push_back(M.Text);
                QCOMPARE(Shown, Expected);
            }
        // Warnings and errors, oldest first: saved byte for byte.
        const std::string File = FFiles.path().toStdString() + "/events.txt";
        TEventLogViewForm::SetSaveDialogHook([&] { return std::make_optional(File); });
        Viewer.SaveLog();
        // A fixed three-byte prefix, then one line per shown entry: display date and time, a tab,
        // the text unescaped, CRLF.
        const std::string Expected =
            "\xEF\xBB\xBF" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 2, 10, 15, 0, 0})) +
            "\twarn one\r\n" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 4, 12, 30, 0, 0})) +
            "\terror \"three\" <&>\r\n" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 5, 8, 5, 0, 0})) +
            "\twarn four\r\n";
        QCOMPARE(QString::fromStdString(ReadBytes(File)), QString::fromStdString(Expected));

        Boxes.Answer = false;
        Viewer.ClearLog();
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Delete all entries from the event log?"});
        // Declining keeps the three entries shown.
        QCOMPARE(Viewer.Model()->Items().size(), size_t{3});
        Boxes.Answer = true;
        Viewer.ClearLog();
        QCOMPARE(Viewer.Model()->Items().size(), size_t{0});
        // The service's log is empty too, not only the view.
        ExecCommand(*Client, XmlGetEventLog);
        QCOMPARE(Client->Reader().ItemCount(), 0);
    }

    // An entry from today is shown as "Today ..." in the view but saved with its full date and
    // time.
    void EventLogSavesTheDatesThemselves() {
        StartService({});
        // A fixed time of 9:15 today, so the entry dates from today whenever the test runs.
        const TDateTime At = Today() + EncodeTime(9, 15, 0);
        ExecSQL(FService->DataFolder() + "/Quorvel.db",
                "DELETE FROM EVENT; INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
                "('this morning', '" +
                    DateTimeToISOText(At) + "', 0)");
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        TEventLogViewForm Viewer(nullptr, Session(), false, false);
        Viewer.show();
        // The first six characters of the date cell.
        QCOMPARE(Viewer.Model()->data(Viewer.Model()->index(0, 0), Qt::DisplayRole).toString().left(6),
                 QString("Today "));
        const std::string File = FFiles.path().toStdString() + "/today.txt";
        TEventLogViewForm::SetSaveDialogHook([&] { return std::make_optional(File); });
        Viewer.SaveLog();
        QCOMPARE(QString::fromStdString(ReadBytes(File)),
                 QString::fromStdString("\xEF\xBB\xBF" + FormatDisplayDateTime(At) + "\tthis morning\r\n"));
        QVERIFY(Boxes.Messages.empty());
    }

    // The report's format follows the extension typed, and the chosen filter only applies when no
    // extension is typed.
    void ReportRunFollowsTheNameTyped() {
        StartService({"Office"});
        PrintAndWait("Office", "alice", "Typed");
        TMessageRecorder Boxes;
        auto Client = ConsoleClient(*FService);
        AddReport(*Client, "By user", rtGroupUsers, false);
        const auto Printers = LoadPrinters(*Client);
        TReportManagerForm Reports(nullptr, Session(), Pointers(Printers));
        Reports.show();
        Reports.SelectRow(0);
        const std::string Folder = FFiles.path().toStdString();
        // Filter is the save dialog's filter index; Written is the file expected; Html says
        // whether an HTML file is expected.
        const struct {
            const char* Typed;
            int Filter;  // 0 CSV, 1 HTML
            const char* Written;
            bool Html;
        } Cases[] = {
            {"/bare", 1, "/bare.htm", true},
            {"/plain", 0, "/plain.csv", false},
            {"/typed.html", 0, "/typed.html", true},
            {"/typed.csv", 1, "/typed.csv", false},
        };
        for (const auto& C : Cases) {
            TReportManagerForm::SetSaveDialogHook(
                [&] { return std::make_optional(std::make_pair(Folder + C.Typed, C.Filter)); });
            Reports.ActionRun->trigger();
            const std::string Written = ReadBytes(Folder + C.Written);
            QVERIFY2(Written.find("alice") != std::string::npos, C.Written);
            // The presence of "<html>" tells which format was written.
            QCOMPARE(Written.find("<html>") != std::string::npos, C.Html);
        }
        // A name typed without an extension gets one added, and no file with the bare name is
        // created.
        QVERIFY(!std::filesystem::exists(Folder + "/bare"));
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }

    // Filter and order choices made in the event log viewer are kept by the pane's history views
    // after the viewer closes.
    void EventLogChoicesGoBackToThePane() {
        StartService({"Office"});
        TMessageRecorder Boxes;
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        THistoryViews& Views = THistoryViews::Of(*Pane);
        QVERIFY(!Views.ShowOldestFirst() && !Views.ShowErrorsOnly());
        WhenDialogShows<TEventLogViewForm>([](TEventLogViewForm* V) {
            QVERIFY(V->ActionOldestLast->isChecked() && V->ActionAllEvents->isChecked());
            V->ActionOldestFirst->trigger();
            V->ActionErrorsOnly->trigger();
            // The choices stick even when the viewer is closed with reject.
            V->reject();
        });
        Pane->CommandAction(pcEventLog)->trigger();
        QVERIFY(Views.ShowOldestFirst() && Views.ShowErrorsOnly());
    }

    // Losing the service while any manager or dialog is open closes that window, shows one error
    // and starts closing the pane.
    void LostConnectionClosesManagersAndDialogs() {
        struct Case {
            TPaneCommand Command;
            std::function<void(std::function<void()>)> WhenShown;
        } Cases[] = {
            {pcReportManager,
             [](std::function<void()> F) { WhenDialogShows<TReportManagerForm>([F](auto*) { F(); }); }},
            {pcScheduleManager,
             [](std::function<void()> F) { WhenDialogShows<TScheduleManagerForm>([F](auto*) { F(); }); }},
            {pcOptions,
             [](std::function<void()> F) { WhenDialogShows<TOptionsDialogForm>([F](auto*) { F(); }); }},
            {pcQuotaManager,
             [](std::function<void()> F) { WhenDialogShows<TQuotaManagerForm>([F](auto*) { F(); }); }},
            {pcAccounts,
             [](std::function<void()> F) { WhenDialogShows<TAccountsForm>([F](auto*) { F(); }); }},
        };
        // Each case starts a fresh service, since the previous one was stopped.
        for (const Case& C : Cases) {
            StartService({"Office"});
            TMessageRecorder Boxes;
            auto Pane = OpenPane(*FService);
            QVERIFY(Pane);
            // The Queue tab queries the service on each tick, so one Tick notices the lost
            // connection.
            Pane->Tabs()->setCurrentIndex(1);  // the Queue tab asks every tick
            bool StillOpen = true;
            // Runs inside the modal window: stops the service, ticks the pane, and records whether
            // a modal window is still active.
            C.WhenShown([&] {
                FService->Stop();
                Pane->Tick();
                StillOpen = QApplication::activeModalWidget() != nullptr;
            });
            // Returns once the modal window has closed; StillOpen says whether the tick closed it.
            Pane->CommandAction(C.Command)->trigger();
            QVERIFY(!StillOpen);
            QVERIFY(Pane->Closing());
            QCOMPARE(Boxes.Messages.size(), size_t{1});
            QCOMPARE(Boxes.Messages[0].first, TMessageKind::Error);
            // Dropped so the stopped service is gone before the next case starts another.
            FService.reset();
        }
    }
};

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(ManagersTest)
#include "ManagersTest.moc"
