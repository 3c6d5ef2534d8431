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

#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "ConsoleTestSupport.h"
#include "DatabaseCleanupForm.h"
#include "EditDialogForms.h"
#include "EventLogViewForm.h"
#include "HistoryViews.h"
#include "ManagerForms.h"
#include "OptionsDialogForm.h"
#include "PaneForm.h"
#include "SamplePdf.h"
#include "ServiceDatabase.h"

using namespace guitest;

namespace {

std::string ReadBytes(const std::string& AFile) {
    std::ifstream in(AFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A client whose refusals show as error boxes, as the pane's does.
std::unique_ptr<TCommClient> ConsoleClient(const TServiceProcess& AService,
                                           const std::string& APassword = "") {
    auto c = std::make_unique<TCommClient>(AService.Port());
    c->SetPassword(APassword);
    c->SetOnServerError([](const std::string& m) { ShowErrorBox(m); });
    c->Connect("127.0.0.1");
    return c;
}

std::vector<std::unique_ptr<TPrinterEntry>> LoadPrinters(TCommClient& AClient) {
    std::vector<std::unique_ptr<TPrinterEntry>> printers;
    ExecCommand(AClient, XmlEnumMonPrinters);
    ForEachItem(AClient, [&](TCommandReader& r) {
        auto p = std::make_unique<TPrinterEntry>();
        ReadPrinterRecord(r, *p);
        printers.push_back(std::move(p));
    });
    return printers;
}

std::vector<TPrinterEntry*> Pointers(const std::vector<std::unique_ptr<TPrinterEntry>>& APrinters) {
    std::vector<TPrinterEntry*> p;
    for (const auto& x : APrinters) p.push_back(x.get());
    return p;
}

QStringList Rows(const TGenericManagerForm& AForm) {
    QStringList rows;
    for (int r = 0; r < AForm.Model()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < AForm.Model()->columnCount(); ++c)
            cells << QString::fromStdString(AForm.Model()->Text(r, c));
        rows << cells.join('|');
    }
    return rows;
}

int RowOf(const TGenericManagerForm& AForm, const std::string& AName) {
    for (int r = 0; r < AForm.Model()->rowCount(); ++r)
        if (AForm.Model()->Text(r) == AName) return r;
    return -1;
}

int32_t AddReport(TCommClient& AClient, const std::string& AName, TReportType AType, bool AFlat,
                  int32_t APrinter = -1) {
    ExecCommand(
        AClient, XmlAddReport,
        {"id", "name", "type", "period", "ungrouped", "sort", "rows", "date_from", "date_to", "printer_id"},
        {int32_t{0}, AName, int32_t{AType}, int32_t{rpAllTime}, AFlat, int32_t{stPages}, int32_t{rlNoLimit},
         TArgDateTime{0}, TArgDateTime{0}, APrinter});
    int32_t id = 0;
    ExecCommand(AClient, XmlGetReports);
    ForEachItem(AClient, [&](TCommandReader& r) {
        if (r.ReadString("name") == AName) id = r.ReadInteger("id");
    });
    return id;
}

std::unique_ptr<TPaneForm> OpenPane(const TServiceProcess& AService, const std::string& APrinter = "") {
    auto pane = std::make_unique<TPaneForm>(TConnParams{AService.HostText(), "", APrinter, true},
                                            TMainCommands{}, HistoryAndManagersPaneSetup());
    if (!pane->Open()) return nullptr;
    return pane;
}

}  // namespace

class ManagersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TCupsSandbox> FCups;
    std::unique_ptr<TServiceProcess> FService;
    std::unique_ptr<TServerSession> FSession;

    // The session the windows under test ask, as a pane's: refusals show as
    // error boxes.
    TServerSession& Session() {
        if (!FSession) {
            FSession = std::make_unique<TServerSession>(TServerSession::TOptions{});
            FSession->Connect(FService->HostText(), {});
        }
        return *FSession;
    }
    QTemporaryDir FFiles;

    void StartService(const std::vector<std::string>& AMonitored) {
        FSession.reset();
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        for (const auto& p : AMonitored) FService->Monitor(p);
    }

    // Prints a job and waits until the service has recorded it and the queue is empty.
    void PrintAndWait(const std::string& APrinter, const std::string& AUser, const std::string& ATitle) {
        QVERIFY(TCupsSandbox::Lp("-d " + APrinter + " -U " + AUser + " -t " + ATitle + " " +
                                 WriteSamplePdf(FFiles.path().toStdString(), 2)));
        auto c = FService->Client();
        auto done = [&] {
            ExecCommand(*c, XmlSelHistory, {"printer_id", "rows", "date_from", "date_to"},
                        {int32_t{-1}, int32_t{-1}, TArgDateTime{0}, TArgDateTime{0}});
            bool found = false;
            ForEachItem(*c, [&](TCommandReader& r) {
                if (r.ReadString("title") == ATitle && r.ReadInteger("pages") > 0) found = true;
            });
            ExecCommand(*c, XmlGetQueue, {"printer_id"}, {int32_t{-1}});
            int jobs = 0;
            ForEachItem(*c, [&](TCommandReader& r) {
                if (!r.HasNode("jobs")) return;
                TXMLSavePointGuard restore(r);
                r.SelectNode("jobs");
                jobs += r.ItemCount();
            });
            return found && jobs == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
        QTest::qWait(1500);  // the last page counts settle
    }

private slots:
    void initTestCase() {
        FCups = std::make_unique<TCupsSandbox>();
        if (!FCups->Started) QSKIP("the private print server did not start");
        OpenSandboxFolder(*FCups);
        // The service reads the same locale as this process: reports match.
        SetFormatSettings(ReadLocaleFormatSettings());
        QVERIFY(FFiles.isValid());
        UsePrivateSettings(FFiles.path() + "/settings");
    }
    void cleanup() {
        TReportManagerForm::SetSaveDialogHook({});
        TEventLogViewForm::SetSaveDialogHook({});
        FSession.reset();
        FService.reset();
        TCupsSandbox::Run("cancel -a -x Office Null 2>&1");
    }
    void cleanupTestCase() { FCups.reset(); }

    void ReportManagerListsAddsModifiesDeletes() {
        StartService({"Office"});
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        const auto printers = LoadPrinters(*client);
        TReportManagerForm form(nullptr, Session(), Pointers(printers));
        form.show();
        QCOMPARE(form.windowTitle(), QString("Report Manager"));
        QCOMPARE(form.ItemCount(), 0);
        QVERIFY(form.ActionAdd->isEnabled() && !form.ActionDelete->isEnabled() &&
                !form.ActionRun->isEnabled());

        bool defaultsChecked = false;
        WhenDialogShows<TCreateReportForm>([&](TCreateReportForm* d) {
            QCOMPARE(d->windowTitle(), QString("Add/Edit Report"));
            QCOMPARE(d->PrinterBox()->currentText(), QString("All printers"));
            QCOMPARE(d->TypeBox()->currentText(), QString("Detailed"));
            QCOMPARE(d->Period()->Period(), rpAllTime);
            QCOMPARE(d->MoreSort(), stPages);
            QCOMPARE(d->MoreLimit(), rlNoLimit);
            QVERIFY(!d->MoreNotGrouped());
            defaultsChecked = true;
            d->NameEdit()->setText("Zeta");
            d->TypeBox()->setCurrentIndex(rtGroupUsers);
            d->PressOK();
        });
        form.AddCommand();
        QVERIFY(defaultsChecked);
        const std::string odd = "Alpha \"<b>&amp;, x\x01";
        WhenDialogShows<TCreateReportForm>([&](TCreateReportForm* d) {
            d->NameEdit()->setText(QString::fromStdString(odd));
            d->PrinterBox()->setCurrentIndex(d->PrinterBox()->findText("Office"));
            d->PressOK();
        });
        form.AddCommand();
        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* d) { d->reject(); });
        form.AddCommand();  // Cancel sends nothing
        // Intercom documents are XML 1.0, which cannot carry U+0001: it comes
        // back as U+FFFD, everything else as typed.
        const QString oddShown = QString::fromStdString(odd).replace(QChar(1), QChar(0xFFFD));
        QCOMPARE(Rows(form), (QStringList{oddShown + "|Office|Detailed|All time",
                                          "Zeta|All printers|Grouped by users|All time"}));

        // Modify keeps the row selected.
        form.SelectRow(RowOf(form, "Zeta"));
        QVERIFY(form.ActionDelete->isEnabled() && form.ActionModify->isEnabled() &&
                form.ActionRun->isEnabled());
        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* d) {
            QCOMPARE(d->TypeBox()->currentIndex(), int(rtGroupUsers));
            d->Period()->SetPeriod(rpThisMonth);
            d->PressOK();
        });
        form.ModifyCommand();
        QCOMPARE(form.SelectedRow(), RowOf(form, "Zeta"));
        QCOMPARE(QString::fromStdString(form.Model()->Text(form.SelectedRow(), 3)), QString("This month"));

        // Delete asks first; Cancel keeps the item.
        boxes.Answer = false;
        form.DeleteItemCommand();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"OK to delete \"Zeta\"?"});
        QCOMPARE(form.ItemCount(), 2);
        boxes.Answer = true;
        form.SelectRow(RowOf(form, "Zeta"));
        form.DeleteItemCommand();
        QCOMPARE(form.ItemCount(), 1);
        QCOMPARE(RowOf(form, "Zeta"), -1);

        WhenDialogShows<TCreateReportForm>([](TCreateReportForm* d) { d->PressOK(); });
        form.AddCommand();
        QVERIFY(RowOf(form, "Unnamed") >= 0);
        QCOMPARE(boxes.Texts().size(), size_t{2});  // only the two questions
    }

    void AlertManagerListsAddsModifiesDeletes() {
        StartService({"Office"});
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        const auto printers = LoadPrinters(*client);
        TAlertManagerForm form(nullptr, Session(), Pointers(printers));
        form.show();
        QCOMPARE(form.windowTitle(), QString("Alert Manager"));
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* d) {
            QCOMPARE(d->PrinterBox()->currentText(), QString("All printers"));
            QCOMPARE(d->TypeBox()->currentText(), QString("Title contains"));
            QCOMPARE(d->ActionBox()->currentText(), QString("Send email"));
            d->NameEdit()->setText("Secret words");
            d->ValueEdit()->setText("secret, <b>&\"q\"");
            d->TargetEdit()->setText("ops@example.org");
            d->PrinterBox()->setCurrentIndex(d->PrinterBox()->findText("Office"));
            d->PressOK();
        });
        form.AddCommand();
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* d) {
            d->NameEdit()->setText("Big jobs");
            d->TypeBox()->setCurrentIndex(atPageCount);
            d->ValueEdit()->setText("many");
            d->ActionBox()->setCurrentIndex(aaCancelJob);
            d->PressOK();  // refused: the dialog stays
            QVERIFY(d->isVisible());
            d->ValueEdit()->setText("100");
            d->PressOK();
        });
        form.AddCommand();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Incorrect input: numeric value required"});
        QCOMPARE(Rows(form), (QStringList{"Big jobs|All printers|Page count exceeds|100|Cancel job",
                                          "Secret words|Office|Title contains|secret, <b>&\"q\"|Email"}));
        form.SelectRow(RowOf(form, "Secret words"));
        WhenDialogShows<TCreateAlertForm>([](TCreateAlertForm* d) {
            QCOMPARE(d->ValueEdit()->text(), QString("secret, <b>&\"q\""));
            d->ActionBox()->setCurrentIndex(aaExecApp);
            d->TargetEdit()->setText("/usr/bin/logger");
            d->PressOK();
        });
        form.ModifyCommand();
        QCOMPARE(form.SelectedRow(), RowOf(form, "Secret words"));
        QCOMPARE(QString::fromStdString(form.Model()->Text(form.SelectedRow(), 4)), QString("Launch"));
        boxes.Messages.clear();
        form.DeleteItemCommand();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"OK to delete \"Secret words\"?"});
        QCOMPARE(Rows(form), QStringList{"Big jobs|All printers|Page count exceeds|100|Cancel job"});
    }

    void ScheduleRunNowAndReportRunAreByteIdentical() {
        StartService({"Office"});
        PrintAndWait("Office", "alice", "Quarterly");
        PrintAndWait("Office", "bob", "Minutes");
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        const int32_t users = AddReport(*client, "Users", rtGroupUsers, false);
        AddReport(*client, "", rtDetailed, true);
        const auto printers = LoadPrinters(*client);
        const std::string dir = FFiles.path().toStdString();
        // As with the pane the manager is opened from: sizes in the service's format.
        ViewSizeFormatProvider = [] { return sfSizeMm; };

        struct Case {
            const char* report;
            TReportFormat format;
            const char* extension;
        } cases[] = {{"Users", rfCSV, ".csv"}, {"Unnamed", rfHTML, ".htm"}};
        for (const Case& c : cases) {
            const std::string serviceFile = dir + "/service-" + c.report + c.extension;
            const std::string consoleFile = dir + "/console-" + c.report + c.extension;
            {
                TScheduleManagerForm form(nullptr, Session());
                form.show();
                QCOMPARE(form.windowTitle(), QString("Scheduled Report Manager"));
                WhenDialogShows<TCreateScheduleForm>([&](TCreateScheduleForm* d) {
                    QCOMPARE(d->TypeBox()->currentText(), QString("Email"));
                    QCOMPARE(d->FrequencyBox()->currentText(), QString("Daily"));
                    QCOMPARE(d->FormatBox()->currentText(), QString("CSV"));
                    // A new schedule offers the first report.
                    QCOMPARE(d->ReportBox()->currentIndex(), 0);
                    QCOMPARE(d->MoreDay(), dwMon);
                    d->NameEdit()->setText(c.report);
                    d->TypeBox()->setCurrentIndex(ttFile);
                    d->FormatBox()->setCurrentIndex(c.format);
                    d->TargetEdit()->setText(QString::fromStdString(serviceFile));
                    d->ReportBox()->setCurrentIndex(d->ReportBox()->findText(c.report));
                    d->PressOK();
                });
                form.AddCommand();
                const int row = RowOf(form, c.report);
                QVERIFY(row >= 0);
                QCOMPARE(QString::fromStdString(form.Model()->Text(row, 2)),
                         QString::fromStdString("File: " + serviceFile));
                QCOMPARE(QString::fromStdString(form.Model()->Text(row, 3)),
                         QString::fromStdString(FormatDisplayDate(Today() + 1)));
                form.SelectRow(row);
                form.ActionRunNow->trigger();
                QVERIFY2(std::filesystem::exists(serviceFile), boxes.Joined().c_str());
            }
            TReportManagerForm reports(nullptr, Session(), Pointers(printers));
            reports.show();
            reports.SelectRow(RowOf(reports, c.report));
            TReportManagerForm::SetSaveDialogHook(
                [&] { return std::make_optional(std::make_pair(consoleFile, c.format == rfHTML ? 1 : 0)); });
            reports.ActionRun->trigger();
            QVERIFY2(boxes.Messages.empty(), boxes.Joined().c_str());
            const std::string service = ReadBytes(serviceFile);
            QVERIFY(service.find("alice") != std::string::npos && service.find("bob") != std::string::npos);
            QCOMPARE(QString::fromStdString(ReadBytes(consoleFile)), QString::fromStdString(service));
            QCOMPARE(ReadBytes(consoleFile).size(), service.size());
        }
        QVERIFY(boxes.Messages.empty());
        ViewSizeFormatProvider = nullptr;
        Q_UNUSED(users);
    }

    void RefusalsAndUnwritableReportFile() {
        StartService({"Office"});
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        const int32_t report = AddReport(*client, "Gone soon", rtGroupUsers, false);
        const auto printers = LoadPrinters(*client);

        // A report file that cannot be written shows the system's error and
        // leaves nothing behind; an existing file stays as it was.
        TReportManagerForm reports(nullptr, Session(), Pointers(printers));
        reports.show();
        reports.SelectRow(0);
        const std::string missing = FFiles.path().toStdString() + "/no-such-folder/r.csv";
        TReportManagerForm::SetSaveDialogHook([&] { return std::make_optional(std::make_pair(missing, 0)); });
        reports.ActionRun->trigger();
        QCOMPARE(boxes.Messages.size(), size_t{1});
        QVERIFY(boxes.Texts()[0].rfind(missing + ": ", 0) == 0);
        QVERIFY(!std::filesystem::exists(missing));

        // The schedule manager's report list is not refreshed: adding a
        // schedule for a report deleted meanwhile is refused by the service,
        // whose text shows over the dialog, which stays open; on Cancel the
        // manager reloads.
        TScheduleManagerForm form(nullptr, Session());
        form.show();
        auto other = FService->Client();
        ExecCommand(*other, XmlDelReport, {"id"}, {report});
        boxes.Messages.clear();
        WhenDialogShows<TCreateScheduleForm>([](TCreateScheduleForm* d) {
            d->TargetEdit()->setText("ops@example.org");
            d->ReportBox()->setCurrentIndex(0);
            d->PressOK();
            QVERIFY(d->isVisible() && d->OKButton()->isEnabled());
            d->reject();
        });
        form.AddCommand();
        QCOMPARE(boxes.Messages.size(), size_t{1});
        QVERIFY2(boxes.Texts()[0].find("constraint") != std::string::npos, boxes.Joined().c_str());
        QCOMPARE(form.ItemCount(), 0);

        // Run Now of a schedule deleted meanwhile shows the service's text.
        const int32_t again = AddReport(*other, "Again", rtGroupUsers, false);
        ExecCommand(*other, XmlAddSchedule,
                    {"id", "name", "freq", "type", "format", "target", "offset", "report_id"},
                    {int32_t{0}, std::string("Mail"), int32_t{0}, int32_t{0}, int32_t{0}, std::string("a@b"),
                     int32_t{0}, again});
        form.Reload();
        QCOMPARE(form.ItemCount(), 1);
        const int32_t id = form.Item(0).ItemID();
        ExecCommand(*other, XmlDelSchedule, {"id"}, {id});
        form.SelectRow(0);
        boxes.Messages.clear();
        form.ActionRunNow->trigger();
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Schedule ID = " + std::to_string(id) + " was not found"});
    }

    void OptionsThroughThePane() {
        StartService({"Office"});
        {
            auto c = FService->Client();
            ExecCommand(
                *c, XmlSetSettings,
                {"accesspassword", "pausequeuedjobs", "displayunfinished", "incprintersnojobs",
                 "viewsizeformat", "smtpserver", "smtpfromname", "smtpfromaddr", "smtpauthtype",
                 "smtpconntype", "smtpusername", "smtppassword"},
                {std::string(""), true, false, true, int32_t{sfSizeIn}, std::string("mail.example.org:587"),
                 std::string("Print room"), std::string("print@example.org"), int32_t{atAuthLogin},
                 int32_t{scStartTLS}, std::string("bob"), std::string("s3cret")});
        }
        auto settings = [&](const std::string& APassword) {
            auto c = ConsoleClient(*FService, APassword);
            ExecCommand(*c, XmlGetSettings);
            return c->Reader().Stream();
        };
        const std::string before = settings("");
        TMessageRecorder boxes;
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        WhenDialogShows<TOptionsDialogForm>([](TOptionsDialogForm* d) {
            QCOMPARE(d->SmtpPassword()->text(), QString("s3cret"));
            QCOMPARE(d->SmtpPassword()->echoMode(), QLineEdit::Password);
            d->PressOK();
        });
        pane->CommandAction(pcOptions)->trigger();
        QCOMPARE(QString::fromStdString(settings("")), QString::fromStdString(before));
        QCOMPARE(QString::fromStdString(pane->ConnParams().Password), QString(""));
        QVERIFY(pane->ConnParams().SavePassword);

        WhenDialogShows<TOptionsDialogForm>([](TOptionsDialogForm* d) {
            d->Password()->setText("n3w");
            d->ConfirmPassword()->setText("n3w");
            d->SizeFormat()->setCurrentIndex(sfAreaCm);
            d->PressOK();
        });
        pane->CommandAction(pcOptions)->trigger();
        QCOMPARE(QString::fromStdString(pane->ConnParams().Password), QString("n3w"));
        QVERIFY(!pane->ConnParams().SavePassword);
        QCOMPARE(pane->Config().ViewSizeFormat, sfAreaCm);
        auto c = ConsoleClient(*FService, "n3w");
        ExecCommand(*c, XmlGetSettings);
        QCOMPARE(QString::fromStdString(c->Reader().ReadString("accesspassword")), QString("n3w"));
        QCOMPARE(c->Reader().ReadInteger("viewsizeformat"), int(sfAreaCm));
        QCOMPARE(QString::fromStdString(c->Reader().ReadString("smtppassword")), QString("s3cret"));
        QVERIFY(boxes.Messages.empty());
    }

    void DatabaseCleanupAsksAndReloadsHistory() {
        StartService({"Office", "Null"});
        PrintAndWait("Office", "alice", "OfficeJob");
        PrintAndWait("Null", "bob", "NullJob");
        TMessageRecorder boxes;
        auto pane = OpenPane(*FService, "Office");
        QVERIFY(pane);
        pane->Tabs()->setCurrentIndex(0);
        pane->RefreshView();
        QCOMPARE(pane->HistoryRowCount(), 1);
        auto cleanup = [&](const QString& APrinter) {
            WhenDialogShows<TDatabaseCleanupForm>([=](TDatabaseCleanupForm* d) {
                QCOMPARE(d->windowTitle(), QString("Database Maintenance"));
                QCOMPARE(d->PrinterBox()->itemText(0), QString("All printers"));
                QCOMPARE(d->DatePicker()->date(), QDate::currentDate());
                bool saysWhat = false;
                for (const QLabel* label : d->findChildren<QLabel*>())
                    saysWhat = saysWhat || label->text().contains("up to and including");
                QVERIFY(saysWhat);
                d->PrinterBox()->setCurrentIndex(d->PrinterBox()->findText(APrinter));
                d->PressOK();
            });
            pane->CommandAction(pcDatabaseMaintenance)->trigger();
        };
        const std::string range = " printed up to and including " + FormatDisplayDate(Today());
        // Cancel deletes nothing.
        boxes.Answer = false;
        cleanup("Office");
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Delete 1 job of Office" + range + "?"});
        QCOMPARE(pane->HistoryRowCount(), 1);
        pane->RefreshView();
        QCOMPARE(pane->HistoryRowCount(), 1);
        boxes.Answer = true;
        cleanup("Null");  // another printer: the Office history stays as loaded
        QCOMPARE(boxes.Texts().back(), "Delete 1 job of Null" + range + "?");
        QCOMPARE(pane->HistoryRowCount(), 1);
        cleanup("Office");
        QCOMPARE(pane->HistoryRowCount(), 0);
        PrintAndWait("Office", "carol", "Later");
        PrintAndWait("Null", "dave", "LaterToo");
        pane->RefreshView();
        QCOMPARE(pane->HistoryRowCount(), 1);
        cleanup("All printers");
        QCOMPARE(boxes.Texts().back(), "Delete 2 jobs of all printers" + range + "?");
        QCOMPARE(pane->HistoryRowCount(), 0);
        // Nothing left: no question, nothing sent.
        cleanup("All printers");
        QCOMPARE(boxes.Texts().back(), "No jobs of all printers" + range + ".");
        QCOMPARE(boxes.Messages.size(), size_t{5});
        // The event log says what went and which console asked.
        const std::vector<std::string> cleanups = EventTextsStartingWith(
            *ConsoleClient(*FService), "Database maintenance by the console at 127.0.0.1");
        QCOMPARE(cleanups.size(), size_t{3});
        const std::string day = DateToISOText(Today());
        for (const auto& [text, what] :
             std::vector<std::pair<std::string, std::string>>{{cleanups[0], ": 2 jobs of all printers"},
                                                              {cleanups[1], ": 1 job of printer Office"},
                                                              {cleanups[2], ": 1 job of printer Null"}}) {
            QVERIFY2(
                text.find(what + " printed up to and including " + day + " deleted") != std::string::npos,
                text.c_str());
        }
    }

    void EventLogViewer() {
        StartService({});
        const std::string db = FService->DataFolder() + "/Quorvel.db";
        // Only these entries: the service's own start-up entries (the warning
        // about an empty access password among them) would date from today.
        ExecSQL(db,
                "DELETE FROM EVENT; "
                "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
                "('warn one', '2024-01-02 10:15:00', 1), ('info two', '2024-01-03 11:00:00', 0), "
                "('error \"three\" <&>', '2024-01-04 12:30:00', 2), ('warn four', '2024-01-05 08:05:00', 1)");
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        // The service's own order (newest first) and types.
        std::vector<std::pair<std::string, int>> all;
        ExecCommand(*client, XmlGetEventLog);
        ForEachItem(*client, [&](TCommandReader& r) {
            all.emplace_back(r.ReadString("text"), r.ReadInteger("type"));
        });
        QCOMPARE(all.size(), size_t(4));
        TEventLogViewForm viewer(nullptr, Session(), false, false);
        viewer.show();
        QCOMPARE(viewer.windowTitle(), QString("Event Log Viewer"));
        for (bool oldestFirst : {false, true})
            for (bool errorsOnly : {false, true}) {
                viewer.SetShowOldestFirst(oldestFirst);
                viewer.SetShowErrorsOnly(errorsOnly);
                viewer.LoadEvents();
                std::vector<std::string> expected;
                for (const auto& [text, type] : all)
                    if (!errorsOnly || type == 1 || type == 2) expected.push_back(text);
                if (oldestFirst) std::reverse(expected.begin(), expected.end());
                std::vector<std::string> shown;
                for (const TMsgItem& m : viewer.Model()->Items()) shown.push_back(m.Text);
                QCOMPARE(shown, expected);
            }
        // Warnings and errors, oldest first: saved byte for byte.
        const std::string file = FFiles.path().toStdString() + "/events.txt";
        TEventLogViewForm::SetSaveDialogHook([&] { return std::make_optional(file); });
        viewer.SaveLog();
        const std::string expected =
            "\xEF\xBB\xBF" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 2, 10, 15, 0, 0})) +
            "\twarn one\r\n" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 4, 12, 30, 0, 0})) +
            "\terror \"three\" <&>\r\n" + FormatDisplayDateTime(EncodeDateTime({2024, 1, 5, 8, 5, 0, 0})) +
            "\twarn four\r\n";
        QCOMPARE(QString::fromStdString(ReadBytes(file)), QString::fromStdString(expected));

        boxes.Answer = false;
        viewer.ClearLog();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Delete all entries from the event log?"});
        QCOMPARE(viewer.Model()->Items().size(), size_t{3});
        boxes.Answer = true;
        viewer.ClearLog();
        QCOMPARE(viewer.Model()->Items().size(), size_t{0});
        ExecCommand(*client, XmlGetEventLog);
        QCOMPARE(client->Reader().ItemCount(), 0);
    }

    void EventLogSavesTheDatesThemselves() {
        StartService({});
        const TDateTime at = Today() + EncodeTime(9, 15, 0);
        ExecSQL(FService->DataFolder() + "/Quorvel.db",
                "DELETE FROM EVENT; INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_DATE, MESSAGE_TYPE) VALUES "
                "('this morning', '" +
                    DateTimeToISOText(at) + "', 0)");
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        TEventLogViewForm viewer(nullptr, Session(), false, false);
        viewer.show();
        QCOMPARE(viewer.Model()->data(viewer.Model()->index(0, 0), Qt::DisplayRole).toString().left(6),
                 QString("Today "));
        const std::string file = FFiles.path().toStdString() + "/today.txt";
        TEventLogViewForm::SetSaveDialogHook([&] { return std::make_optional(file); });
        viewer.SaveLog();
        QCOMPARE(QString::fromStdString(ReadBytes(file)),
                 QString::fromStdString("\xEF\xBB\xBF" + FormatDisplayDateTime(at) + "\tthis morning\r\n"));
        QVERIFY(boxes.Messages.empty());
    }

    void ReportRunFollowsTheNameTyped() {
        StartService({"Office"});
        PrintAndWait("Office", "alice", "Typed");
        TMessageRecorder boxes;
        auto client = ConsoleClient(*FService);
        AddReport(*client, "By user", rtGroupUsers, false);
        const auto printers = LoadPrinters(*client);
        TReportManagerForm reports(nullptr, Session(), Pointers(printers));
        reports.show();
        reports.SelectRow(0);
        const std::string folder = FFiles.path().toStdString();
        const struct {
            const char* Typed;
            int Filter;  // 0 CSV, 1 HTML
            const char* Written;
            bool Html;
        } cases[] = {
            {"/bare", 1, "/bare.htm", true},
            {"/plain", 0, "/plain.csv", false},
            {"/typed.html", 0, "/typed.html", true},
            {"/typed.csv", 1, "/typed.csv", false},
        };
        for (const auto& c : cases) {
            TReportManagerForm::SetSaveDialogHook(
                [&] { return std::make_optional(std::make_pair(folder + c.Typed, c.Filter)); });
            reports.ActionRun->trigger();
            const std::string written = ReadBytes(folder + c.Written);
            QVERIFY2(written.find("alice") != std::string::npos, c.Written);
            QCOMPARE(written.find("<html>") != std::string::npos, c.Html);
        }
        QVERIFY(!std::filesystem::exists(folder + "/bare"));
        QVERIFY2(boxes.Messages.empty(), boxes.Joined().c_str());
    }

    void EventLogChoicesGoBackToThePane() {
        StartService({"Office"});
        TMessageRecorder boxes;
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        THistoryViews& views = THistoryViews::Of(*pane);
        QVERIFY(!views.ShowOldestFirst() && !views.ShowErrorsOnly());
        WhenDialogShows<TEventLogViewForm>([](TEventLogViewForm* v) {
            QVERIFY(v->ActionOldestLast->isChecked() && v->ActionAllEvents->isChecked());
            v->ActionOldestFirst->trigger();
            v->ActionErrorsOnly->trigger();
            v->reject();
        });
        pane->CommandAction(pcEventLog)->trigger();
        QVERIFY(views.ShowOldestFirst() && views.ShowErrorsOnly());
    }

    void LostConnectionClosesManagersAndDialogs() {
        struct Case {
            TPaneCommand command;
            std::function<void(std::function<void()>)> whenShown;
        } cases[] = {
            {pcReportManager,
             [](std::function<void()> f) { WhenDialogShows<TReportManagerForm>([f](auto*) { f(); }); }},
            {pcScheduleManager,
             [](std::function<void()> f) { WhenDialogShows<TScheduleManagerForm>([f](auto*) { f(); }); }},
            {pcOptions,
             [](std::function<void()> f) { WhenDialogShows<TOptionsDialogForm>([f](auto*) { f(); }); }},
        };
        for (const Case& c : cases) {
            StartService({"Office"});
            TMessageRecorder boxes;
            auto pane = OpenPane(*FService);
            QVERIFY(pane);
            pane->Tabs()->setCurrentIndex(1);  // the Queue tab asks every tick
            bool stillOpen = true;
            c.whenShown([&] {
                FService->Stop();
                pane->Tick();
                stillOpen = QApplication::activeModalWidget() != nullptr;
            });
            pane->CommandAction(c.command)->trigger();
            QVERIFY(!stillOpen);
            QVERIFY(pane->Closing());
            QCOMPARE(boxes.Messages.size(), size_t{1});
            QCOMPARE(boxes.Messages[0].first, TMessageKind::Error);
            FService.reset();
        }
    }
};

QTEST_MAIN(ManagersTest)
#include "ManagersTest.moc"
