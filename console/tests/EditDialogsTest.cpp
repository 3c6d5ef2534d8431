// The add/edit dialogs and the settings dialogs without a service: the input
// checks as tables (the first failing rule wins), what the report dialog
// stores, the More dialogs' enabling, and the options dialog's SMTP port.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "ChargingDialogForm.h"
#include "ChoosePeriod.h"
#include "CommonFormat.h"
#include "CommonRecordIO.h"
#include "ConsoleTestSupport.h"
#include "CreateAlertForm.h"
#include "CreateReportForm.h"
#include "CreateReportMoreForm.h"
#include "CreateScheduleForm.h"
#include "CreateScheduleMoreForm.h"
#include "EditDialogSupport.h"
#include "GenericCreateDialogForm.h"
#include "OptionsDialogForm.h"
#include "ReplyReaders.h"

using namespace guitest;

namespace {

// Each test slot builds a dialog with a null parent and fills its widgets through the form's
// accessors. It then calls CheckInput, SaveToItem, Config, ShowMore or PressOK and compares the
// result with a table of cases. The printer list is the shared "all printers" entry followed by
// one office printer with ID 7, so index 1 of any printer box selects ID 7. More dialogs run
// through SetMoreDialogHook, whose callback inspects and changes the nested form and returns
// whether it counts as accepted. Message boxes are read back through a TMessageRecorder, and slots
// that change the global format settings put the saved ones back before returning.
TPrinterEntry& Office() {
    static TPrinterEntry P(TPrinterInfo{7, "Office", {}});
    return P;
}

// Index 0 is the all-printers entry and index 1 is the office printer. Both point to statics, so
// they outlive every dialog that is given this list.
std::vector<const TPrinterEntry*> Entries() { return {&AllPrintersItem(), &Office()}; }

}  // namespace

class EditDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after every slot. Clearing the hook keeps a later ShowMore from running a
    // lambda that captured the finished slot's locals by reference.
    void cleanup() { SetMoreDialogHook({}); }

    // The rows are ordered so that each one shows which rule wins. For example, the page-count row
    // with an empty value and an empty target gets the value's message, not the target's. An empty
    // expected message means the input passes.
    void AlertInputRulesInOrder() {
        // Type and Action are written straight into combo box indices, so these enum values must
        // match the order of the items in the boxes.
        struct Case {
            TAlertType Type;
            const char* Value;
            TAlertAction Action;
            const char* Target;
            const char* Message;
        } Cases[] = {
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
        for (const Case& C : Cases) {
            // A fresh dialog for every row keeps one case's text from carrying into the next.
            TCreateAlertForm D(nullptr);
            D.SetPrinters(Entries());
            D.TypeBox()->setCurrentIndex(C.Type);
            D.ValueEdit()->setText(C.Value);
            D.ActionBox()->setCurrentIndex(C.Action);
            D.TargetEdit()->setText(C.Target);
            // CheckInput returns std::string. It is compared as QString so a failure prints both
            // texts.
            QCOMPARE(QString::fromStdString(D.CheckInput()), QString(C.Message));
        }
        // OK shows the message after "Incorrect input: " and keeps the dialog.
        TMessageRecorder Boxes;
        // An untouched dialog starts on the first type with an empty value, so the first rule in
        // the table fires.
        TCreateAlertForm D(nullptr);
        D.PressOK();
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{
                                    "Incorrect input: one or more words (comma separated) is required"});
        // A result of 0 is QDialog::Rejected, so the failed check did not accept the dialog.
        QCOMPARE(D.result(), 0);
    }

    void AlertCaptionsAndEnabling() {
        TCreateAlertForm D(nullptr);
        // Indexed by type, so the order must match the type box: words, pages, queue time, user,
        // computer.
        const char* Descriptions[] = {
            "Goes off on occurrence of a word", "Goes off on jobs with a large number of pages",
            "Goes off on jobs held in queue for a long time", "Goes off on jobs submitted by a specific user",
            "Goes off on jobs submitted by a specific computer"};
        // Assumes exactly five alert types.
        for (int T = 0; T < 5; ++T) {
            D.TypeBox()->setCurrentIndex(T);
            QCOMPARE(D.Description()->text(), QString(Descriptions[T]));
        }
        struct Case {
            int Action;
            const char* Caption;
            bool Enabled;
        } Actions[] = {{0, "Email:", true}, {1, "File name:", true}, {2, "Target:", false}};
        for (const auto& A : Actions) {
            D.ActionBox()->setCurrentIndex(A.Action);
            QCOMPARE(D.TargetLabel()->text(), QString(A.Caption));
            QCOMPARE(D.TargetEdit()->isEnabled(), A.Enabled);
        }
        // The target is stored also for "Cancel job"; the value as typed.
        D.SetPrinters(Entries());
        // Index 1 in Entries is the office printer, giving PrinterID 7 below.
        D.PrinterBox()->setCurrentIndex(1);
        D.TypeBox()->setCurrentIndex(atPageCount);
        // Leading zeros test that the value is stored as text, not parsed to 42.
        D.ValueEdit()->setText("0042");
        D.TargetEdit()->setText("kept");
        TConsoleAlertItem Item;
        D.SaveToItem(Item);
        QCOMPARE(Item.PrinterID(), 7);
        QCOMPARE(QString::fromStdString(Item.AlertValue()), QString("0042"));
        // The action box was left at index 2 by the loop above, which is aaCancelJob.
        QCOMPARE(Item.AlertAction(), aaCancelJob);
        // The target edit is disabled for this action, yet its text is still saved.
        QCOMPARE(QString::fromStdString(Item.AlertTarget()), QString("kept"));
        // isVisibleTo works before the dialog is shown, and it shows the alert dialog offers no
        // More button.
        QVERIFY(!D.MoreButton()->isVisibleTo(&D));
    }

    // Report -1 means no report is selected. The rows show that the extension check ignores case,
    // treats .htm as HTML, lets any other extension pass, and accepts date placeholders in the
    // name.
    void ScheduleInputRulesInOrder() {
        struct Case {
            int Report;
            TScheduleTargetType Type;
            TReportFormat Format;
            const char* Target;
            const char* Message;
        } Cases[] = {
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
        for (const Case& C : Cases) {
            TCreateScheduleForm D(nullptr);
            // One report, so index 0 is "Monthly" with ID 3.
            D.SetReports({{"Monthly", 3}});
            D.ReportBox()->setCurrentIndex(C.Report);
            D.TypeBox()->setCurrentIndex(C.Type);
            D.FormatBox()->setCurrentIndex(C.Format);
            D.TargetEdit()->setText(C.Target);
            QCOMPARE(QString::fromStdString(D.CheckInput()), QString(C.Message));
        }
        // With no report on the service a schedule cannot pass.
        TCreateScheduleForm Empty(nullptr);
        // An empty list leaves the report box at -1, so a valid target alone does not pass.
        Empty.SetReports({});
        Empty.TargetEdit()->setText("a@b");
        QCOMPARE(QString::fromStdString(Empty.CheckInput()), QString("report name is required"));
    }

    void ScheduleLoadSaveAndMoreDay() {
        TCreateScheduleForm D(nullptr);
        // ID 5 sits at index 1, so loading has to find the report by ID, not by position.
        D.SetReports({{"Unnamed", 2}, {"Weekly", 5}});
        TConsoleScheduleItem Item;
        Item.SetReportID(5);
        Item.SetTargetType(ttFile);
        Item.SetFrequency(sfFortnighly);
        Item.SetOffset(dwThu);
        Item.SetTargetData("/srv/r.htm");
        Item.SetReportFormat(rfHTML);
        // Loading a file target sets the target caption and description to the file variants.
        D.LoadFromItem(Item);
        QCOMPARE(D.ReportBox()->currentText(), QString("Weekly"));
        QCOMPARE(D.TargetLabel()->text(), QString("File name:"));
        QCOMPARE(D.Description()->text(), QString("Saves report to a specified file"));
        bool DayEnabled = false;
        int ShownDay = -1;
        // The hook runs in place of the More dialog. Returning true acts as OK, so the Saturday it
        // picks is taken back.
        SetMoreDialogHook([&](TBaseDialogForm& More) {
            auto& M = dynamic_cast<TCreateScheduleMoreForm&>(More);
            DayEnabled = M.DayBox()->isEnabled();
            ShownDay = M.DayBox()->currentIndex();
            M.DayBox()->setCurrentIndex(dwSat);
            return true;
        });
        // With a fortnightly frequency the day box is enabled and shows the loaded Thursday.
        D.ShowMore();
        QVERIFY(DayEnabled);
        QCOMPARE(ShownDay, int(dwThu));
        // Monthly: the day cannot be chosen but is still stored.
        D.FrequencyBox()->setCurrentIndex(sfMonthly);
        // Returning false acts as Cancel, so the Saturday from the accepted More above must
        // survive.
        SetMoreDialogHook([&](TBaseDialogForm& More) {
            DayEnabled = dynamic_cast<TCreateScheduleMoreForm&>(More).DayBox()->isEnabled();
            return false;
        });
        D.ShowMore();
        QVERIFY(!DayEnabled);
        TConsoleScheduleItem Saved;
        D.SaveToItem(Saved);
        // The offset stays Saturday even though a monthly schedule disables the day box.
        QCOMPARE(Saved.Offset(), dwSat);
        QCOMPARE(Saved.Frequency(), sfMonthly);
        QCOMPARE(Saved.ReportID(), 5);
        QCOMPARE(Saved.ReportFormat(), rfHTML);

        // A report that no longer exists leaves the choice empty.
        Item.SetReportID(99);
        // ID 99 matches no report. The box goes to -1 instead of keeping "Weekly" from the last
        // load.
        D.LoadFromItem(Item);
        QCOMPARE(D.ReportBox()->currentIndex(), -1);
    }

    // Changing the type leaves the dialog as large as it was (no jumping
    // buttons), in either direction and again.
    void DialogsKeepTheirSizeAcrossTypes() {
        // All three forms derive from TGenericCreateDialogForm, which provides TypeBox.
        TCreateReportForm Report(nullptr);
        TCreateAlertForm Alert(nullptr);
        TCreateScheduleForm Schedule(nullptr);
        Schedule.SetReports({{"Monthly", 3}});
        // The static_casts give the initializer list a single element type.
        for (TGenericCreateDialogForm* D :
             {static_cast<TGenericCreateDialogForm*>(&Report), static_cast<TGenericCreateDialogForm*>(&Alert),
              static_cast<TGenericCreateDialogForm*>(&Schedule)}) {
            D->show();
            // Waits until the window is exposed so the first size is the one the layout settled
            // on.
            QVERIFY(QTest::qWaitForWindowExposed(D));
            const QSize First = D->size();
            // Round 0 walks the types from last to first. Round 1 shifts each index by one, modulo
            // the count; with five types that gives 0, 4, 3, 2, 1, which adds the jump from the
            // first type to the last.
            for (int Round = 0; Round < 2; ++Round)
                for (int T = D->TypeBox()->count() - 1; T >= 0; --T) {
                    D->TypeBox()->setCurrentIndex((T + Round) % D->TypeBox()->count());
                    // Lets pending layout and resize events run before the size is compared.
                    QApplication::processEvents();
                    // On failure the message names the dialog's title and the type that changed
                    // its size.
                    QVERIFY2(D->size() == First,
                             qPrintable(D->windowTitle() + " type " + D->TypeBox()->currentText()));
                }
            D->hide();
        }
    }

    // The schedule dialog shows a whole file name and its title; a new
    // schedule starts with the first report chosen.
    void ScheduleDialogRoomAndFirstReport() {
        TCreateScheduleForm D(nullptr);
        D.SetReports({{"Monthly", 3}, {"Weekly", 5}});
        // A default item carries no report ID that is in the list, yet a new schedule selects the
        // first report.
        D.LoadFromItem(TConsoleScheduleItem());
        QCOMPARE(D.ReportBox()->currentText(), QString("Monthly"));
        D.TypeBox()->setCurrentIndex(ttFile);
        D.show();
        QVERIFY(QTest::qWaitForWindowExposed(&D));
        const QFontMetrics Metrics = D.TargetEdit()->fontMetrics();
        // The target edit must be wider than a long path with placeholders, measured in the edit's
        // own font.
        QVERIFY(D.TargetEdit()->width() >
                Metrics.horizontalAdvance("/var/lib/quorvel/reports/users-%yyyy%-%mm%.html"));
        // The dialog must leave 150 pixels beyond the width of its title text.
        QVERIFY(D.width() > Metrics.horizontalAdvance(D.windowTitle()) + 150);
        // No report on the service: nothing to choose.
        TCreateScheduleForm None(nullptr);
        None.SetReports({});
        None.LoadFromItem(TConsoleScheduleItem());
        // With no reports, a new schedule has nothing to select.
        QCOMPARE(None.ReportBox()->currentIndex(), -1);
    }

    // Each row lists the widget input (type, printer entry, sort, limit, flat) followed by what
    // must be stored. By printer always stores AllPrinters, a name sort drops the limit, flat
    // survives only with all printers, and the quota status drops both.
    void ReportSaveRules() {
        struct Case {
            TReportType Type;
            int PrinterEntry;
            TSortType Sort;
            TRowsLimit Limit;
            bool Flat;
            int32_t PrinterID;
            bool NotGrouped;
            TRowsLimit StoredLimit;
        } Cases[] = {
            {rtGroupPrinters, 1, stCost, rlTen, true, AllPrinters, false, rlTen},  // By printer stores -1
            {rtGroupUsers, 0, stName, rlTen, true, AllPrinters, true, rlNoLimit},  // a name sort has no limit
            {rtGroupUsers, 0, stPages, rlTen, true, AllPrinters, true, rlTen},
            {rtGroupComputers, 1, stJobs, rlFifty, true, 7, false, rlFifty},  // flat only with All printers
            {rtDetailed, 0, stCost, rlTen, true, AllPrinters, true, rlNoLimit},
            {rtDetailed, 1, stPages, rlNoLimit, false, 7, false, rlNoLimit},
            // The quota status is of every printer, never flat nor limited.
            {rtQuotaStatus, 1, stCost, rlTen, true, AllPrinters, false, rlNoLimit},
        };
        for (const Case& C : Cases) {
            TCreateReportForm D(nullptr);
            D.SetPrinters(Entries());
            TConsoleReportItem Item;
            // Loading a default item first puts the dialog in a known state before the row's
            // values are applied.
            D.LoadFromItem(Item);
            D.TypeBox()->setCurrentIndex(C.Type);
            D.PrinterBox()->setCurrentIndex(C.PrinterEntry);
            // SetMoreValues sets the More values without opening the More dialog.
            D.SetMoreValues(C.Sort, C.Limit, C.Flat);
            D.SaveToItem(Item);
            QCOMPARE(Item.PrinterID(), C.PrinterID);
            QCOMPARE(Item.NotGrouped(), C.NotGrouped);
            QCOMPARE(Item.RowsLimit(), C.StoredLimit);
            // The sort is stored as chosen even in rows where the limit is dropped.
            QCOMPARE(Item.SortType(), C.Sort);
            QCOMPARE(Item.ReportType(), C.Type);
        }
    }

    // "Whole site" is shown as stored and stored only for a type the central store can answer.
    void ReportDialogWholeSite() {
        // Checked is what the box holds before saving, and Stored is what must reach the item.
        const struct {
            TReportType Type;
            bool Checked, Stored;
        } Cases[] = {
            {rtDetailed, true, true},     {rtGroupUsers, true, true},   {rtGroupPrinters, true, true},
            {rtGroupUsers, false, false}, {rtQuotaStatus, true, false}, {rtPaper, true, false},
        };
        for (const auto& C : Cases) {
            TCreateReportForm D(nullptr);
            D.SetPrinters(Entries());
            TConsoleReportItem Item;
            // The item loads the opposite state, so the load check is separate from the later
            // setChecked.
            Item.SetSite(!C.Checked);
            D.LoadFromItem(Item);
            QCOMPARE(D.SiteBox()->isChecked(), !C.Checked);
            D.TypeBox()->setCurrentIndex(C.Type);
            // The box is disabled for quota status and paper. In those rows it is still checked,
            // but false is saved.
            QCOMPARE(D.SiteBox()->isEnabled(), C.Type != rtQuotaStatus && C.Type != rtPaper);
            D.SiteBox()->setChecked(C.Checked);
            D.SaveToItem(Item);
            QCOMPARE(Item.Site(), C.Stored);
            // The item's accessor and its underlying record must agree.
            QCOMPARE(Item.Record().Site, C.Stored);
        }
    }

    // The report list as the console reads it keeps every option the service
    // gave, so that editing a report does not drop one.
    void ReportItemsReadBackEveryOption() {
        // Chart and Site are set away from their defaults, so a reader that drops either field
        // fails the comparison.
        TReportRecord Record;
        Record.ID = 4;
        Record.Name = "Paper";
        Record.Type = rtPaper;
        Record.Chart = true;
        Record.Site = true;
        std::string Reply;
        {
            // Builds a GetReports reply holding this one record in Reply, in the shape the reader
            // is then given.
            TCommandWriter Writer(Reply);
            Writer.SetCommand(XmlGetReports);
            Writer.SetStatus(true);
            Writer.SelectRoot();
            Writer.AddDataNode();
            WriteReport(Writer, Record);
            Writer.SaveToStream();
        }
        TCommandReader Reader(Reply);
        Reader.LoadFromStream();
        // Moves the reader onto the data node before the items are read.
        Reader.SelectData();
        std::vector<std::unique_ptr<TConsoleReportItem>> Items;
        ReadReportItems(Reader, Items);
        QCOMPARE(Items.size(), size_t(1));
        // Compares the whole record, so losing any field on the way back fails.
        QCOMPARE(Items[0]->Record(), Record);
    }

    // The chart of HTML reports: kept for the types that draw one, loaded
    // back, and the paper report is offered.
    void ReportDialogChart() {
        // Stored is true for the types whose chart box stays enabled and whose chart flag is
        // saved.
        const struct {
            TReportType Type;
            bool Stored;
        } Cases[] = {{rtDetailed, false},
                     {rtGroupUsers, true},
                     {rtGroupPrinters, true},
                     {rtQuotaStatus, false},
                     {rtPaper, true}};
        for (const auto& C : Cases) {
            TCreateReportForm D(nullptr);
            D.SetPrinters(Entries());
            TConsoleReportItem Item;
            // Every item starts with the chart on, so the rows check that disabled types clear it
            // when saving.
            Item.SetChart(true);
            D.LoadFromItem(Item);
            QVERIFY(D.ChartBox()->isChecked());
            D.TypeBox()->setCurrentIndex(C.Type);
            // Proves the paper type is offered, since setCurrentIndex leaves the index unchanged
            // when it is out of range.
            QCOMPARE(D.TypeBox()->currentIndex(), int(C.Type));
            QCOMPARE(D.ChartBox()->isEnabled(), C.Stored);
            D.SaveToItem(Item);
            QCOMPARE(Item.Record().Chart, C.Stored);
        }
    }

    void ReportDialogEnablingAndMore() {
        TCreateReportForm D(nullptr);
        D.SetPrinters(Entries());
        TConsoleReportItem Item;
        Item.SetReportPeriod(rpCustom);
        Item.SetCustomDateFrom(EncodeDate(2024, 1, 2));
        Item.SetCustomDateTo(EncodeDate(2024, 3, 4));
        D.LoadFromItem(Item);
        // Loading rpCustom keeps the item's start date instead of recomputing it.
        QCOMPARE(D.Period()->DateFrom(), EncodeDate(2024, 1, 2));  // a custom period keeps its dates
        // Unlike the alert dialog, the report dialog offers More.
        QVERIFY(D.MoreButton()->isVisibleTo(&D));
        const char* Descriptions[] = {
            "Includes details about every job printed", "Sums up and groups printed jobs by user",
            "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer",
            "Where each user with a quota or an account stands now: quotas, used, left and balance"};
        // The printer entry is chosen after the type, then its enabling is checked. By printer and
        // quota status disable the printer box.
        struct Case {
            TReportType Type;
            int PrinterEntry;
            bool PrinterEnabled, SortEnabled, FlatEnabled;
        } Cases[] = {
            {rtDetailed, 0, true, false, true},      {rtGroupUsers, 1, true, true, false},
            {rtGroupComputers, 0, true, true, true}, {rtGroupPrinters, 0, false, true, false},
            {rtQuotaStatus, 0, false, false, false},
        };
        for (const Case& C : Cases) {
            D.TypeBox()->setCurrentIndex(C.Type);
            D.PrinterBox()->setCurrentIndex(C.PrinterEntry);
            QCOMPARE(D.Description()->text(), QString(Descriptions[C.Type]));
            // isEnabledTo checks enabling relative to the dialog, which is never shown here.
            QCOMPARE(D.PrinterBox()->isEnabledTo(&D), C.PrinterEnabled);
            bool SortEnabled = false, FlatEnabled = false;
            std::vector<bool> OutputEnabled;
            // Records the enabling of the sort and flat controls, then walks every sort entry and
            // notes whether Output is enabled for it.
            SetMoreDialogHook([&](TBaseDialogForm& More) {
                auto& M = dynamic_cast<TCreateReportMoreForm&>(More);
                SortEnabled = M.SortBox()->isEnabled() && M.SortLabel()->isEnabled();
                FlatEnabled = M.FlatBox()->isEnabled();
                // "Output" follows what will be stored: only a grouped report
                // sorted by something other than the name keeps its limit.
                for (int S = 0; S < M.SortBox()->count(); ++S) {
                    M.SortBox()->setCurrentIndex(S);
                    OutputEnabled.push_back(M.OutputBox()->isEnabled());
                }
                M.SortBox()->setCurrentIndex(5);  // Cost
                M.OutputBox()->setCurrentIndex(rlTwentyFive);
                return true;
            });
            // The hook accepts, so Cost and a limit of 25 are copied back into the report dialog.
            D.ShowMore();
            QCOMPARE(SortEnabled, C.SortEnabled);
            QCOMPARE(FlatEnabled, C.FlatEnabled);
            // Only the detailed and quota status types are ungrouped here.
            const bool Grouped = C.Type != rtDetailed && C.Type != rtQuotaStatus;
            // Expects six sort entries. The first one disables Output for every type, and the rest
            // enable it only for grouped types.
            QCOMPARE(OutputEnabled, (std::vector<bool>{false, Grouped, Grouped, Grouped, Grouped, Grouped}));
            QCOMPARE(D.MoreSort(), stCost);
            QCOMPARE(D.MoreLimit(), rlTwentyFive);
        }
        // Cancel in More keeps the values the report dialog had.
        SetMoreDialogHook([](TBaseDialogForm& More) {
            dynamic_cast<TCreateReportMoreForm&>(More).SortBox()->setCurrentIndex(0);
            return false;
        });
        D.ShowMore();
        QCOMPARE(D.MoreSort(), stCost);
    }

    // Auth index 2 needs an SMTP user and password, while index 0 needs neither. An empty server
    // skips every mail rule, so the decimal check is reached. An empty or doubled decimal symbol
    // fails, and "," or "." passes.
    void OptionsInputRulesInOrder() {
        struct Case {
            const char* Password;
            const char* Confirm;
            const char* Server;
            const char* From;
            int Auth;
            const char* User;
            const char* SmtpPassword;
            const char* Decimal;
            const char* Message;
        } Cases[] = {
            {"a", "b", "smtp", "", 2, "", "", "", "passwords do not match"},
            {"a", "a", "smtp", "", 2, "", "", "", "email from address is required"},
            {"", "", "smtp", "q@x", 2, "", "", "", "SMTP user name is required"},
            {"", "", "smtp", "q@x", 2, "u", "", "", "SMTP password is required"},
            {"", "", "smtp", "q@x", 0, "", "", "", "valid decimal symbol is required"},
            {"", "", "", "", 2, "", "", ",,", "valid decimal symbol is required"},
            {"", "", "", "", 2, "", "", ",", ""},  // no server: no mail rules
            {"s\"<&", "s\"<&", "smtp:25", "q@x", 3, "u", "p", ".", ""},
        };
        for (const Case& C : Cases) {
            // Every row starts from a default configuration, so only the fields set here count.
            TOptionsDialogForm D(nullptr, TServiceConfig{});
            D.Password()->setText(C.Password);
            D.ConfirmPassword()->setText(C.Confirm);
            D.SmtpServer()->setText(C.Server);
            D.FromAddress()->setText(C.From);
            D.AuthType()->setCurrentIndex(C.Auth);
            D.SmtpUser()->setText(C.User);
            D.SmtpPassword()->setText(C.SmtpPassword);
            D.DecimalSymbol()->setText(C.Decimal);
            TMessageRecorder Boxes;
            D.PressOK();
            // A passing row expects no message at all.
            const std::string Expected = *C.Message ? std::string("Incorrect input: ") + C.Message : "";
            QCOMPARE(QString::fromStdString(Boxes.Joined()),
                     QString::fromStdString(Expected.empty() ? "" : Expected + "\n"));
            // The dialog is accepted exactly when no message was shown.
            QCOMPARE(D.result() == QDialog::Accepted, Expected.empty());
        }
    }

    void OptionsFieldsPortAndMasking() {
        TServiceConfig Config;
        Config.AccessPassword = "door";
        Config.SmtpParams.SmtpServer = "mail.example.org";
        Config.SmtpParams.SmtpPassword = "hush";
        Config.SmtpParams.SmtpAuthType = atAuthNone;
        Config.ViewSizeFormat = sfAreaCm;
        TOptionsDialogForm D(nullptr, Config);
        // Four tabs, with E-mail at index 2 and the central store at index 3.
        QCOMPARE(D.Tabs()->count(), 4);
        QCOMPARE(D.Tabs()->tabText(2), QString("E-mail"));
        QCOMPARE(D.Tabs()->tabText(3), QString("Central store"));
        for (QLineEdit* Masked : {D.Password(), D.ConfirmPassword(), D.SmtpPassword()})
            QCOMPARE(Masked->echoMode(), QLineEdit::Password);
        // The stored sfAreaCm is shown as its display text in the size box.
        QCOMPARE(D.SizeFormat()->currentText(), QString("Area (cm2)"));
        // atAuthNone disables the SMTP user and password, and atAuthLogin enables both.
        QVERIFY(!D.SmtpUser()->isEnabled() && !D.SmtpPassword()->isEnabled());
        D.AuthType()->setCurrentIndex(atAuthLogin);
        QVERIFY(D.SmtpUser()->isEnabled() && D.SmtpPassword()->isEnabled());

        // The steps run in order on one dialog, so each starts from the previous result. TLS sets
        // port 465, while regular and StartTLS set 25. Any existing port and everything after it
        // is replaced, so "relay:587:junk" becomes "relay:465", and an empty server becomes ":25".
        struct Step {
            const char* Server;  // typed before the choice; null keeps the text
            int Connection;
            const char* Result;
        } Steps[] = {
            {nullptr, scTLS, "mail.example.org:465"},
            {nullptr, scRegular, "mail.example.org:25"},
            {nullptr, scStartTLS, "mail.example.org:25"},
            {"relay:587:junk", scTLS, "relay:465"},
            {"", scRegular, ":25"},
        };
        for (const Step& S : Steps) {
            if (S.Server) D.SmtpServer()->setText(S.Server);
            D.ChooseConnection(S.Connection);
            QCOMPARE(D.SmtpServer()->text(), QString(S.Result));
        }
        // Unchanged fields come back as they were (the loaded connection type
        // does not rewrite the server).
        TOptionsDialogForm Same(nullptr, Config);
        const TServiceConfig Back = Same.Config();
        QCOMPARE(QString::fromStdString(Back.AccessPassword), QString("door"));
        QCOMPARE(QString::fromStdString(Back.SmtpParams.SmtpServer), QString("mail.example.org"));
        // Passwords from the configuration come back unchanged when their fields are untouched.
        QCOMPARE(QString::fromStdString(Back.SmtpParams.SmtpPassword), QString("hush"));
        QCOMPARE(Back.ViewSizeFormat, sfAreaCm);
    }

    // The paper factors: shown as entered, the CO2 in grams with one decimal,
    // and back in the settings' units (tenths of a gram).
    void OptionsPaperFactors() {
        TServiceConfig Config;
        // Co2PerSheet is held in tenths of a gram, so 45 is shown as 4.5.
        Config.SheetsPerTree = 9000;
        Config.Co2PerSheet = 45;
        TOptionsDialogForm D(nullptr, Config);
        QCOMPARE(D.SheetsPerTree()->value(), 9000);
        QCOMPARE(D.Co2PerSheet()->value(), 4.5);
        D.SheetsPerTree()->setValue(8333);
        // 12.7 grams goes back as 127 tenths.
        D.Co2PerSheet()->setValue(12.7);
        const TServiceConfig Back = D.Config();
        QCOMPARE(Back.SheetsPerTree, uint16_t(8333));
        QCOMPARE(Back.Co2PerSheet, uint16_t(127));
    }

    // The central store's settings: loaded, entered, checked before they go.
    void OptionsCentralStore() {
        TServiceConfig Config;
        Config.CentralStore = "host=db dbname=quorvel";
        Config.CentralPasswordFile = "/etc/quorvel/pw";
        Config.ServerName = "print-1";
        Config.OfflineLimit = "2.50";
        Config.CentralLagWarning = 30;
        // ServerID is not set through any widget here, but Config must still return it.
        Config.ServerID = "kept-as-it-is";
        {
            // Scoped so this dialog is gone before the case table reuses the name.
            TOptionsDialogForm D(nullptr, Config);
            QCOMPARE(D.CentralStore()->text(), QString("host=db dbname=quorvel"));
            QCOMPARE(D.CentralLagWarning()->value(), 30);
            const TServiceConfig Back = D.Config();
            QCOMPARE(QString::fromStdString(Back.CentralPasswordFile), QString("/etc/quorvel/pw"));
            QCOMPARE(QString::fromStdString(Back.ServerName), QString("print-1"));
            QCOMPARE(QString::fromStdString(Back.OfflineLimit), QString("2.50"));
            QCOMPARE(QString::fromStdString(Back.ServerID), QString("kept-as-it-is"));
        }
        // Passwords are rejected both as a key=value pair and inside a URI's user part. The
        // offline limit fails when negative or with more than two decimals. An empty connection
        // string and an empty limit are both accepted.
        struct Case {
            const char* ConnInfo;
            const char* Limit;
            const char* Message;
        } Cases[] = {
            {"host=db password=x", "",
             "put the central store's password in the password file, not in the "
             "connection string"},
            {"postgresql://q:secret@db/quorvel", "",
             "put the central store's password in the password file, "
             "not in the connection string"},
            {"host=db", "-1", "offline limit must be an amount such as 5.00, or empty"},
            {"host=db", "5.12345", "offline limit must be an amount such as 5.00, or empty"},
            {"host=db passfile=/x", " 5.5 ", ""},
            {"", "", ""},
        };
        for (const Case& C : Cases) {
            // A default configuration per row, so only the connection string and the limit vary.
            TOptionsDialogForm D(nullptr, TServiceConfig{});
            D.CentralStore()->setText(C.ConnInfo);
            D.OfflineLimit()->setText(C.Limit);
            TMessageRecorder Boxes;
            D.PressOK();
            const std::string Expected =
                *C.Message ? std::string("Incorrect input: ") + C.Message + "\n" : "";
            QCOMPARE(QString::fromStdString(Boxes.Joined()), QString::fromStdString(Expected));
            QCOMPARE(D.result() == QDialog::Accepted, !*C.Message);
            // For accepted rows the limit is stored trimmed, so " 5.5 " becomes "5.5".
            if (!*C.Message)
                QCOMPARE(QString::fromStdString(D.Config().OfflineLimit), QString(C.Limit).trimmed());
        }
    }

    void OptionsMoneyDisplayTakesEffect() {
        // Format settings are global. The copy is restored at the end so later slots see the
        // original.
        const TFormatSettings Saved = GetFormatSettings();
        TOptionsDialogForm D(nullptr, TServiceConfig{});
        D.CurrencySymbol()->setText("EUR");
        D.DecimalSymbol()->setText(",");
        D.CurrencyDecimals()->setValue(3);
        // Pushes the currency symbol, decimal symbol and currency decimals into the global format
        // settings.
        D.ApplyDisplaySettings();
        const TFormatSettings Now = GetFormatSettings();
        QCOMPARE(QString::fromStdString(Now.CurrencyString), QString("EUR"));
        QCOMPARE(QString::fromStdString(Now.DecimalSeparator), QString(","));
        QCOMPARE(Now.CurrencyDecimals, 3);
        SetFormatSettings(Saved);
    }

    void ChargingWithTheConsolesDecimalSeparator() {
        const TFormatSettings Saved = GetFormatSettings();
        TFormatSettings F = Saved;
        F.DecimalSeparator = ",";
        F.CurrencyDecimals = 2;
        // A comma separator with two decimals makes the base cost of 1.5 show as "1,50".
        SetFormatSettings(F);
        // Only the base page charge is set. The three surcharges keep their defaults.
        TPrinterEntry Printer(TPrinterInfo{7, "Office", {TCurrency::FromDouble(1.5), {}, {}, {}}});
        // The captions follow CostEdit indices 0 to 3, and the error names the field that failed.
        const char* Captions[] = {"Base page charge", "Colour job surcharge", "Large job surcharge (over A4)",
                                  "Duplex job surcharge"};
        for (int Wrong = 0; Wrong < 4; ++Wrong) {
            TChargingDialogForm D(nullptr, Printer);
            QCOMPARE(D.CostEdit(0)->text(), QString("1,50"));
            // A point is the wrong separator under these settings, so it must be rejected in each
            // field in turn.
            D.CostEdit(Wrong)->setText("0.25");  // the other separator
            TMessageRecorder Boxes;
            D.PressOK();
            QCOMPARE(Boxes.Texts(),
                     std::vector<std::string>{std::string("Incorrect input: ") + Captions[Wrong]});
            QVERIFY(D.result() != QDialog::Accepted);
        }
        TChargingDialogForm D(nullptr, Printer);
        D.CostEdit(1)->setText("0,25");
        // Index 1 applies the costs to all printers, which asks for confirmation.
        D.AssignTo()->setCurrentIndex(1);
        TMessageRecorder Boxes;
        // Declining the confirmation keeps the dialog open and keeps the typed text.
        Boxes.Answer = false;
        D.PressOK();
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Do you really want to update costs on all printers?"});
        QVERIFY(D.result() != QDialog::Accepted);
        QCOMPARE(D.CostEdit(1)->text(), QString("0,25"));
        Boxes.Answer = true;
        D.PressOK();
        QCOMPARE(D.result(), int(QDialog::Accepted));
        QCOMPARE(D.ChosenPrinterID(), AllPrinters);
        // 0,25 is held as 2500 raw units, a scale of 10000 to one.
        QCOMPARE(D.Costs().ColorCost.Raw(), int64_t{2500});
        // Puts back the global format settings changed at the start of this slot.
        SetFormatSettings(Saved);
    }
};

// Creates the application and runs each private slot in turn, calling cleanup after each one.
QTEST_MAIN(EditDialogsTest)
#include "EditDialogsTest.moc"
