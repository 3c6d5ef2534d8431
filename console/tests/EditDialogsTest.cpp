// The add/edit dialogs and the settings dialogs without a service: the input
// checks as tables (the first failing rule wins), what the report dialog
// stores, the More dialogs' enabling, and the options dialog's SMTP port.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "ChargingDialogForm.h"
#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "ConsoleTestSupport.h"
#include "EditDialogForms.h"
#include "OptionsDialogForm.h"

using namespace guitest;

namespace {

TPrinterEntry& Office() {
    static TPrinterEntry p(TPrinterInfo{7, "Office", {}});
    return p;
}

std::vector<const TPrinterEntry*> Entries() { return {&AllPrintersItem(), &Office()}; }

}  // namespace

class EditDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SetMoreDialogHook({}); }

    void AlertInputRulesInOrder() {
        struct Case {
            TAlertType type;
            const char* value;
            TAlertAction action;
            const char* target;
            const char* message;
        } cases[] = {
            {atTitleText, "", aaEmail, "a@b", "one or more words (comma separated) is required"},
            {atPageCount, "", aaEmail, "", "number of pages is required"},  // before the target's rule
            {atQueueTime, "", aaExecApp, "", "number of seconds is required"},
            {atSpecUser, "", aaEmail, "a@b", "one or more user names (comma separated) is required"},
            {atSpecComp, "", aaEmail, "a@b", "one or more computer names (comma separated) is required"},
            {atQueueTime, "ten", aaEmail, "nobody", "numeric value required"},
            {atPageCount, "12x", aaCancelJob, "", "numeric value required"},
            {atPageCount, "99999999999", aaCancelJob, "", "numeric value required"},
            {atTitleText, "ten", aaEmail, "nobody", "email address is required"},  // a word is fine here
            {atPageCount, "50", aaExecApp, "", "executable file name is required"},
            {atPageCount, "50", aaCancelJob, "", ""},
            {atQueueTime, "-5", aaEmail, "ops@example.org", ""},
            {atTitleText, "\"secret\", <b>&amp;", aaExecApp, "/usr/bin/logger -t \"q\"", ""},
        };
        for (const Case& c : cases) {
            TCreateAlertForm d(nullptr);
            d.SetPrinters(Entries());
            d.TypeBox()->setCurrentIndex(c.type);
            d.ValueEdit()->setText(c.value);
            d.ActionBox()->setCurrentIndex(c.action);
            d.TargetEdit()->setText(c.target);
            QCOMPARE(QString::fromStdString(d.CheckInput()), QString(c.message));
        }
        // OK shows the message after "Incorrect input: " and keeps the dialog.
        TMessageRecorder boxes;
        TCreateAlertForm d(nullptr);
        d.PressOK();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{
                                    "Incorrect input: one or more words (comma separated) is required"});
        QCOMPARE(d.result(), 0);
    }

    void AlertCaptionsAndEnabling() {
        TCreateAlertForm d(nullptr);
        const char* descriptions[] = {
            "Goes off on occurrence of a word", "Goes off on jobs with a large number of pages",
            "Goes off on jobs held in queue for a long time", "Goes off on jobs submitted by a specific user",
            "Goes off on jobs submitted by a specific computer"};
        for (int t = 0; t < 5; ++t) {
            d.TypeBox()->setCurrentIndex(t);
            QCOMPARE(d.Description()->text(), QString(descriptions[t]));
        }
        struct Case {
            int action;
            const char* caption;
            bool enabled;
        } actions[] = {{0, "Email:", true}, {1, "File name:", true}, {2, "Target:", false}};
        for (const auto& a : actions) {
            d.ActionBox()->setCurrentIndex(a.action);
            QCOMPARE(d.TargetLabel()->text(), QString(a.caption));
            QCOMPARE(d.TargetEdit()->isEnabled(), a.enabled);
        }
        // The target is stored also for "Cancel job"; the value as typed.
        d.SetPrinters(Entries());
        d.PrinterBox()->setCurrentIndex(1);
        d.TypeBox()->setCurrentIndex(atPageCount);
        d.ValueEdit()->setText("0042");
        d.TargetEdit()->setText("kept");
        TConsoleAlertItem item;
        d.SaveToItem(item);
        QCOMPARE(item.PrinterID(), 7);
        QCOMPARE(QString::fromStdString(item.AlertValue()), QString("0042"));
        QCOMPARE(item.AlertAction(), aaCancelJob);
        QCOMPARE(QString::fromStdString(item.AlertTarget()), QString("kept"));
        QVERIFY(!d.MoreButton()->isVisibleTo(&d));
    }

    void ScheduleInputRulesInOrder() {
        struct Case {
            int report;
            TScheduleTargetType type;
            TReportFormat format;
            const char* target;
            const char* message;
        } cases[] = {
            {-1, ttEMail, rfCSV, "", "report name is required"},
            {0, ttEMail, rfCSV, "", "email is required"},
            {0, ttFile, rfCSV, "", "file name is required"},
            {0, ttEMail, rfCSV, "nobody", "email address is required"},
            {0, ttEMail, rfHTML, "a@b.csv", ""},  // mail targets have no extension rule
            {0, ttFile, rfCSV, "/tmp/r.html", "file format and extension mismatch"},
            {0, ttFile, rfCSV, "/tmp/R.HTML", "file format and extension mismatch"},
            {0, ttFile, rfCSV, "/tmp/r.Htm", "file format and extension mismatch"},
            {0, ttFile, rfHTML, "/tmp/r.CSV", "file format and extension mismatch"},
            {0, ttFile, rfCSV, "/tmp/r.txt", ""},
            {0, ttFile, rfHTML, "/tmp/r.txt", ""},
            {0, ttFile, rfHTML, "/tmp/r.htm", ""},
            {0, ttFile, rfCSV, "/tmp/%yyyy%-%mm%.csv", ""},
        };
        for (const Case& c : cases) {
            TCreateScheduleForm d(nullptr);
            d.SetReports({{"Monthly", 3}});
            d.ReportBox()->setCurrentIndex(c.report);
            d.TypeBox()->setCurrentIndex(c.type);
            d.FormatBox()->setCurrentIndex(c.format);
            d.TargetEdit()->setText(c.target);
            QCOMPARE(QString::fromStdString(d.CheckInput()), QString(c.message));
        }
        // With no report on the service a schedule cannot pass.
        TCreateScheduleForm empty(nullptr);
        empty.SetReports({});
        empty.TargetEdit()->setText("a@b");
        QCOMPARE(QString::fromStdString(empty.CheckInput()), QString("report name is required"));
    }

    void ScheduleLoadSaveAndMoreDay() {
        TCreateScheduleForm d(nullptr);
        d.SetReports({{"Unnamed", 2}, {"Weekly", 5}});
        TConsoleScheduleItem item;
        item.SetReportID(5);
        item.SetTargetType(ttFile);
        item.SetFrequency(sfFortnighly);
        item.SetOffset(dwThu);
        item.SetTargetData("/srv/r.htm");
        item.SetReportFormat(rfHTML);
        d.LoadFromItem(item);
        QCOMPARE(d.ReportBox()->currentText(), QString("Weekly"));
        QCOMPARE(d.TargetLabel()->text(), QString("File name:"));
        QCOMPARE(d.Description()->text(), QString("Saves report to a specified file"));
        bool dayEnabled = false;
        int shownDay = -1;
        SetMoreDialogHook([&](TBaseDialogForm& more) {
            auto& m = dynamic_cast<TCreateScheduleMoreForm&>(more);
            dayEnabled = m.DayBox()->isEnabled();
            shownDay = m.DayBox()->currentIndex();
            m.DayBox()->setCurrentIndex(dwSat);
            return true;
        });
        d.ShowMore();
        QVERIFY(dayEnabled);
        QCOMPARE(shownDay, int(dwThu));
        // Monthly: the day cannot be chosen but is still stored.
        d.FrequencyBox()->setCurrentIndex(sfMonthly);
        SetMoreDialogHook([&](TBaseDialogForm& more) {
            dayEnabled = dynamic_cast<TCreateScheduleMoreForm&>(more).DayBox()->isEnabled();
            return false;
        });
        d.ShowMore();
        QVERIFY(!dayEnabled);
        TConsoleScheduleItem saved;
        d.SaveToItem(saved);
        QCOMPARE(saved.Offset(), dwSat);
        QCOMPARE(saved.Frequency(), sfMonthly);
        QCOMPARE(saved.ReportID(), 5);
        QCOMPARE(saved.ReportFormat(), rfHTML);

        // A report that no longer exists leaves the choice empty.
        item.SetReportID(99);
        d.LoadFromItem(item);
        QCOMPARE(d.ReportBox()->currentIndex(), -1);
    }

    // Changing the type leaves the dialog as large as it was (no jumping
    // buttons), in either direction and again.
    void DialogsKeepTheirSizeAcrossTypes() {
        TCreateReportForm report(nullptr);
        TCreateAlertForm alert(nullptr);
        TCreateScheduleForm schedule(nullptr);
        schedule.SetReports({{"Monthly", 3}});
        for (TGenericCreateDialogForm* d :
             {static_cast<TGenericCreateDialogForm*>(&report), static_cast<TGenericCreateDialogForm*>(&alert),
              static_cast<TGenericCreateDialogForm*>(&schedule)}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            const QSize first = d->size();
            for (int round = 0; round < 2; ++round)
                for (int t = d->TypeBox()->count() - 1; t >= 0; --t) {
                    d->TypeBox()->setCurrentIndex((t + round) % d->TypeBox()->count());
                    QApplication::processEvents();
                    QVERIFY2(d->size() == first,
                             qPrintable(d->windowTitle() + " type " + d->TypeBox()->currentText()));
                }
            d->hide();
        }
    }

    // The schedule dialog shows a whole file name and its title; a new
    // schedule starts with the first report chosen.
    void ScheduleDialogRoomAndFirstReport() {
        TCreateScheduleForm d(nullptr);
        d.SetReports({{"Monthly", 3}, {"Weekly", 5}});
        d.LoadFromItem(TConsoleScheduleItem());
        QCOMPARE(d.ReportBox()->currentText(), QString("Monthly"));
        d.TypeBox()->setCurrentIndex(ttFile);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QFontMetrics metrics = d.TargetEdit()->fontMetrics();
        QVERIFY(d.TargetEdit()->width() >
                metrics.horizontalAdvance("/var/lib/quorvel/reports/users-%yyyy%-%mm%.html"));
        QVERIFY(d.width() > metrics.horizontalAdvance(d.windowTitle()) + 150);
        // No report on the service: nothing to choose.
        TCreateScheduleForm none(nullptr);
        none.SetReports({});
        none.LoadFromItem(TConsoleScheduleItem());
        QCOMPARE(none.ReportBox()->currentIndex(), -1);
    }

    void ReportSaveRules() {
        struct Case {
            TReportType type;
            int printerEntry;
            TSortType sort;
            TRowsLimit limit;
            bool flat;
            int32_t printerID;
            bool notGrouped;
            TRowsLimit storedLimit;
        } cases[] = {
            {rtGroupPrinters, 1, stCost, rlTen, true, AllPrinters, false, rlTen},  // By printer stores -1
            {rtGroupUsers, 0, stName, rlTen, true, AllPrinters, true, rlNoLimit},  // a name sort has no limit
            {rtGroupUsers, 0, stPages, rlTen, true, AllPrinters, true, rlTen},
            {rtGroupComputers, 1, stJobs, rlFifty, true, 7, false, rlFifty},  // flat only with All printers
            {rtDetailed, 0, stCost, rlTen, true, AllPrinters, true, rlNoLimit},
            {rtDetailed, 1, stPages, rlNoLimit, false, 7, false, rlNoLimit},
        };
        for (const Case& c : cases) {
            TCreateReportForm d(nullptr);
            d.SetPrinters(Entries());
            TConsoleReportItem item;
            d.LoadFromItem(item);
            d.TypeBox()->setCurrentIndex(c.type);
            d.PrinterBox()->setCurrentIndex(c.printerEntry);
            d.SetMoreValues(c.sort, c.limit, c.flat);
            d.SaveToItem(item);
            QCOMPARE(item.PrinterID(), c.printerID);
            QCOMPARE(item.NotGrouped(), c.notGrouped);
            QCOMPARE(item.RowsLimit(), c.storedLimit);
            QCOMPARE(item.SortType(), c.sort);
            QCOMPARE(item.ReportType(), c.type);
        }
    }

    void ReportDialogEnablingAndMore() {
        TCreateReportForm d(nullptr);
        d.SetPrinters(Entries());
        TConsoleReportItem item;
        item.SetReportPeriod(rpCustom);
        item.SetCustomDateFrom(EncodeDate(2024, 1, 2));
        item.SetCustomDateTo(EncodeDate(2024, 3, 4));
        d.LoadFromItem(item);
        QCOMPARE(d.Period()->DateFrom(), EncodeDate(2024, 1, 2));  // a custom period keeps its dates
        QVERIFY(d.MoreButton()->isVisibleTo(&d));
        const char* descriptions[] = {
            "Includes details about every job printed", "Sums up and groups printed jobs by user",
            "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer"};
        struct Case {
            TReportType type;
            int printerEntry;
            bool printerEnabled, sortEnabled, flatEnabled;
        } cases[] = {
            {rtDetailed, 0, true, false, true},
            {rtGroupUsers, 1, true, true, false},
            {rtGroupComputers, 0, true, true, true},
            {rtGroupPrinters, 0, false, true, false},
        };
        for (const Case& c : cases) {
            d.TypeBox()->setCurrentIndex(c.type);
            d.PrinterBox()->setCurrentIndex(c.printerEntry);
            QCOMPARE(d.Description()->text(), QString(descriptions[c.type]));
            QCOMPARE(d.PrinterBox()->isEnabledTo(&d), c.printerEnabled);
            bool sortEnabled = false, flatEnabled = false;
            std::vector<bool> outputEnabled;
            SetMoreDialogHook([&](TBaseDialogForm& more) {
                auto& m = dynamic_cast<TCreateReportMoreForm&>(more);
                sortEnabled = m.SortBox()->isEnabled() && m.SortLabel()->isEnabled();
                flatEnabled = m.FlatBox()->isEnabled();
                // "Output" follows what will be stored: only a grouped report
                // sorted by something other than the name keeps its limit.
                for (int s = 0; s < m.SortBox()->count(); ++s) {
                    m.SortBox()->setCurrentIndex(s);
                    outputEnabled.push_back(m.OutputBox()->isEnabled());
                }
                m.SortBox()->setCurrentIndex(5);  // Cost
                m.OutputBox()->setCurrentIndex(rlTwentyFive);
                return true;
            });
            d.ShowMore();
            QCOMPARE(sortEnabled, c.sortEnabled);
            QCOMPARE(flatEnabled, c.flatEnabled);
            const bool grouped = c.type != rtDetailed;
            QCOMPARE(outputEnabled, (std::vector<bool>{false, grouped, grouped, grouped, grouped, grouped}));
            QCOMPARE(d.MoreSort(), stCost);
            QCOMPARE(d.MoreLimit(), rlTwentyFive);
        }
        // Cancel in More keeps the values the report dialog had.
        SetMoreDialogHook([](TBaseDialogForm& more) {
            dynamic_cast<TCreateReportMoreForm&>(more).SortBox()->setCurrentIndex(0);
            return false;
        });
        d.ShowMore();
        QCOMPARE(d.MoreSort(), stCost);
    }

    void OptionsInputRulesInOrder() {
        struct Case {
            const char* password;
            const char* confirm;
            const char* server;
            const char* from;
            int auth;
            const char* user;
            const char* smtpPassword;
            const char* decimal;
            const char* message;
        } cases[] = {
            {"a", "b", "smtp", "", 2, "", "", "", "passwords do not match"},
            {"a", "a", "smtp", "", 2, "", "", "", "email from address is required"},
            {"", "", "smtp", "q@x", 2, "", "", "", "SMTP user name is required"},
            {"", "", "smtp", "q@x", 2, "u", "", "", "SMTP password is required"},
            {"", "", "smtp", "q@x", 0, "", "", "", "valid decimal symbol is required"},
            {"", "", "", "", 2, "", "", ",,", "valid decimal symbol is required"},
            {"", "", "", "", 2, "", "", ",", ""},  // no server: no mail rules
            {"s\"<&", "s\"<&", "smtp:25", "q@x", 3, "u", "p", ".", ""},
        };
        for (const Case& c : cases) {
            TOptionsDialogForm d(nullptr, TServiceConfig{});
            d.Password()->setText(c.password);
            d.ConfirmPassword()->setText(c.confirm);
            d.SmtpServer()->setText(c.server);
            d.FromAddress()->setText(c.from);
            d.AuthType()->setCurrentIndex(c.auth);
            d.SmtpUser()->setText(c.user);
            d.SmtpPassword()->setText(c.smtpPassword);
            d.DecimalSymbol()->setText(c.decimal);
            TMessageRecorder boxes;
            d.PressOK();
            const std::string expected = *c.message ? std::string("Incorrect input: ") + c.message : "";
            QCOMPARE(QString::fromStdString(boxes.Joined()),
                     QString::fromStdString(expected.empty() ? "" : expected + "\n"));
            QCOMPARE(d.result() == QDialog::Accepted, expected.empty());
        }
    }

    void OptionsFieldsPortAndMasking() {
        TServiceConfig config;
        config.AccessPassword = "door";
        config.SmtpParams.SmtpServer = "mail.example.org";
        config.SmtpParams.SmtpPassword = "hush";
        config.SmtpParams.SmtpAuthType = atAuthNone;
        config.ViewSizeFormat = sfAreaCm;
        TOptionsDialogForm d(nullptr, config);
        QCOMPARE(d.Tabs()->count(), 3);
        QCOMPARE(d.Tabs()->tabText(2), QString("E-mail"));
        for (QLineEdit* masked : {d.Password(), d.ConfirmPassword(), d.SmtpPassword()})
            QCOMPARE(masked->echoMode(), QLineEdit::Password);
        QCOMPARE(d.SizeFormat()->currentText(), QString("Area (cm2)"));
        QVERIFY(!d.SmtpUser()->isEnabled() && !d.SmtpPassword()->isEnabled());
        d.AuthType()->setCurrentIndex(atAuthLogin);
        QVERIFY(d.SmtpUser()->isEnabled() && d.SmtpPassword()->isEnabled());

        struct Step {
            const char* server;  // typed before the choice; null keeps the text
            int connection;
            const char* result;
        } steps[] = {
            {nullptr, scTLS, "mail.example.org:465"},
            {nullptr, scRegular, "mail.example.org:25"},
            {nullptr, scStartTLS, "mail.example.org:25"},
            {"relay:587:junk", scTLS, "relay:465"},
            {"", scRegular, ":25"},
        };
        for (const Step& s : steps) {
            if (s.server) d.SmtpServer()->setText(s.server);
            d.ChooseConnection(s.connection);
            QCOMPARE(d.SmtpServer()->text(), QString(s.result));
        }
        // Unchanged fields come back as they were (the loaded connection type
        // does not rewrite the server).
        TOptionsDialogForm same(nullptr, config);
        const TServiceConfig back = same.Config();
        QCOMPARE(QString::fromStdString(back.AccessPassword), QString("door"));
        QCOMPARE(QString::fromStdString(back.SmtpParams.SmtpServer), QString("mail.example.org"));
        QCOMPARE(QString::fromStdString(back.SmtpParams.SmtpPassword), QString("hush"));
        QCOMPARE(back.ViewSizeFormat, sfAreaCm);
    }

    void OptionsMoneyDisplayTakesEffect() {
        const TFormatSettings saved = GetFormatSettings();
        TOptionsDialogForm d(nullptr, TServiceConfig{});
        d.CurrencySymbol()->setText("EUR");
        d.DecimalSymbol()->setText(",");
        d.CurrencyDecimals()->setValue(3);
        d.ApplyDisplaySettings();
        const TFormatSettings now = GetFormatSettings();
        QCOMPARE(QString::fromStdString(now.CurrencyString), QString("EUR"));
        QCOMPARE(QString::fromStdString(now.DecimalSeparator), QString(","));
        QCOMPARE(now.CurrencyDecimals, 3);
        SetFormatSettings(saved);
    }

    void ChargingWithTheConsolesDecimalSeparator() {
        const TFormatSettings saved = GetFormatSettings();
        TFormatSettings f = saved;
        f.DecimalSeparator = ",";
        f.CurrencyDecimals = 2;
        SetFormatSettings(f);
        TPrinterEntry printer(TPrinterInfo{7, "Office", {TCurrency::FromDouble(1.5), {}, {}, {}}});
        const char* captions[] = {"Base page charge", "Colour job surcharge", "Large job surcharge (over A4)",
                                  "Duplex job surcharge"};
        for (int wrong = 0; wrong < 4; ++wrong) {
            TChargingDialogForm d(nullptr, printer);
            QCOMPARE(d.CostEdit(0)->text(), QString("1,50"));
            d.CostEdit(wrong)->setText("0.25");  // the other separator
            TMessageRecorder boxes;
            d.PressOK();
            QCOMPARE(boxes.Texts(),
                     std::vector<std::string>{std::string("Incorrect input: ") + captions[wrong]});
            QVERIFY(d.result() != QDialog::Accepted);
        }
        TChargingDialogForm d(nullptr, printer);
        d.CostEdit(1)->setText("0,25");
        d.AssignTo()->setCurrentIndex(1);
        TMessageRecorder boxes;
        boxes.Answer = false;
        d.PressOK();
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Do you really want to update costs on all printers?"});
        QVERIFY(d.result() != QDialog::Accepted);
        QCOMPARE(d.CostEdit(1)->text(), QString("0,25"));
        boxes.Answer = true;
        d.PressOK();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.ChosenPrinterID(), AllPrinters);
        QCOMPARE(d.Costs().ColorCost.Raw(), int64_t{2500});
        SetFormatSettings(saved);
    }
};

QTEST_MAIN(EditDialogsTest)
#include "EditDialogsTest.moc"
