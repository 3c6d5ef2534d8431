// The server pane against the real QuorvelCore monitoring queues of a private
// print server: the printer list and its marks, the enabling rules, the
// printer commands and the Queue tab with real jobs.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>
#include <algorithm>

#include "AddPrinterForm.h"
#include "ChargingDialogForm.h"
#include "CommonFormat.h"
#include "ConsoleTestSupport.h"
#include "DocumentPropertiesForm.h"
#include "PaneForm.h"
#include "PrinterModel.h"
#include "QueueModel.h"

using namespace guitest;

namespace {

// Builds a pane on the given service's host with the given remembered printer name and opens it. A
// failed Open gives nullptr, which the tests check with QVERIFY before they use the pane.
std::unique_ptr<TPaneForm> OpenPane(const TServiceProcess& Service, const std::string& PrinterName = "") {
    auto Pane = std::make_unique<TPaneForm>(TConnParams{Service.HostText(), "", PrinterName, true},
                                            TMainCommands{}, TPaneSetup{});
    if (!Pane->Open()) return nullptr;
    return Pane;
}

// Collects the names of the pane's printer entries in the pane's own order, so a comparison also
// checks the order, with "All printers" first and then Null before Office.
QStringList Entries(const TPaneForm& Pane) {
    QStringList Names;
    for (TPrinterEntry* P : Pane.PrinterEntries()) Names << QString::fromStdString(P->PrinterName());
    return Names;
}

// findText gives -1 for a name the combo lacks, which clears the selection rather than picking
// another printer. RefreshView then runs so that later reads of actions and marks concern the
// newly chosen entry.
void Select(TPaneForm& Pane, const QString& Name) {
    Pane.PrinterCombo()->setCurrentIndex(Pane.PrinterCombo()->findText(Name));
    Pane.RefreshView();
}

// The service's own view of a printer's costs.
TCosts ServiceCosts(const TServiceProcess& Service, const std::string& Name) {
    // Asks through a client of its own rather than through the pane, so the result is what the
    // service stored. Each enumerated record is read, and the costs of the record whose name
    // matches are kept. A default TCosts comes back when no printer has that name.
    auto C = Service.Client();
    ExecCommand(*C, XmlEnumMonPrinters);
    TCosts Costs;
    ForEachItem(*C, [&](TCommandReader& R) {
        TPrinterEntry P;
        ReadPrinterRecord(R, P);
        if (P.PrinterName() == Name) Costs = P.Costs();
    });
    return Costs;
}

// Gives one title per row of the queue model, in model order, so comparisons check both which jobs
// show and their order.
QStringList QueueTitles(const TPaneForm& Pane) {
    QStringList Titles;
    for (int I = 0; I < Pane.QueueModel()->rowCount(); ++I)
        Titles << QString::fromStdString(Pane.QueueModel()->Job(I)->DocumentTitle());
    return Titles;
}

// ClearAndSelect with Rows replaces any earlier selection with the whole row of the job found by
// its title, so that job alone is current for the job commands.
void SelectJob(TPaneForm& Pane, const QString& Title) {
    const int Row = Pane.QueueModel()->IndexOfTitle(Title.toStdString());
    Pane.QueueView()->selectionModel()->setCurrentIndex(
        Pane.QueueModel()->index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

// Runs against one print server sandbox, made once in initTestCase. Each test starts its own
// service through StartService, and cleanup drops that service and then clears and re-enables the
// Office and Null queues, so no job or pause carries over from one test to the next.
class PaneFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TCupsSandbox> FCups;
    // Replaced by StartService in each test and reset in cleanup before the queues are cleared.
    std::unique_ptr<TServiceProcess> FService;

    // A fresh service for each test, monitoring the given queues.
    void StartService(const std::vector<std::string>& Monitored) {
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        // Only a request for "Ghost" creates that queue and later removes it; any other name must
        // already exist on the print server.
        const bool Ghost = std::find(Monitored.begin(), Monitored.end(), "Ghost") != Monitored.end();
        // The service only adds queues the print server has: Ghost is a queue
        // that goes away after it was added, and the restart finds it missing.
        if (Ghost) TCupsSandbox::Run("lpadmin -p Ghost -v file:///dev/null -E 2>&1");
        for (const auto& P : Monitored) FService->Monitor(P);
        // Stopping and restarting makes the service find the Ghost queue gone while Ghost is still
        // in its monitored list. That is the state EnablingRulesAndMarks checks as "Not
        // available".
        if (Ghost) {
            TCupsSandbox::Run("lpadmin -x Ghost 2>&1");
            FService->Stop();
            QVERIFY(FService->Start());
        }
    }

private slots:
    // If the print server fails to start, every test is skipped. The "." separator and two
    // currency decimals fix how costs are read and shown: "0.25" parses, "0,3" is refused, and 0.5
    // shows as "0.50".
    void initTestCase() {
        FCups = std::make_unique<TCupsSandbox>();
        if (!FCups->Started) QSKIP("the private print server did not start");
        TFormatSettings F = GetFormatSettings();
        F.DecimalSeparator = ".";
        F.CurrencyDecimals = 2;
        SetFormatSettings(F);
    }
    // The service goes first, so it is gone before the queues change. cancel -a -x removes all
    // jobs on Office and Null together with their files, and cupsenable lifts any pause a test
    // left. Errors are sent into the captured output rather than failing cleanup.
    void cleanup() {
        FService.reset();
        TCupsSandbox::Run("cancel -a -x Office Null 2>&1; cupsenable Office Null 2>&1");
    }
    void cleanupTestCase() { FCups.reset(); }

    // With only Office monitored, the pane lists Office alone. Once Null is monitored, each case
    // opens a new pane with a remembered name. "null" still selects Null, so the match ignores
    // case, while an unknown or empty name falls back to Office. The connection parameters then
    // carry the selected name.
    void PrinterListAndRememberedPrinter() {
        StartService({"Office"});
        TMessageRecorder Boxes;
        auto One = OpenPane(*FService);
        QVERIFY(One);
        QCOMPARE(Entries(*One), QStringList{"Office"});  // one printer: no "All printers"
        QCOMPARE(One->PrinterCount(), 1);
        FService->Monitor("Null");
        struct Case {
            const char* Remembered;
            const char* Selected;
        } Cases[] = {{"null", "Null"}, {"Gone", "Office"}, {"", "Office"}};
        for (const auto& C : Cases) {
            auto Pane = OpenPane(*FService, C.Remembered);
            QVERIFY(Pane);
            QCOMPARE(Entries(*Pane), (QStringList{"All printers", "Null", "Office"}));
            QCOMPARE(Pane->PrinterCount(), 2);
            // Row 0 is the "All printers" entry, and it is drawn in bold.
            QVERIFY(Pane->PrinterModel()->index(0).data(Qt::FontRole).value<QFont>().bold());
            QCOMPARE(Pane->PrinterCombo()->currentText(), QString(C.Selected));
            QCOMPARE(QString::fromStdString(Pane->ConnParams().PrinterName), QString(C.Selected));
        }
        // Opening with a missing or empty remembered printer raised no message box.
        QVERIFY(Boxes.Messages.empty());
    }

    // Null is paused through the pane before the table is checked. "All printers" enables no
    // printer command, and a working printer enables them all. Ghost can only be deleted, because
    // it has no queue to pause, purge or charge for. Add and Refresh stay enabled on every entry.
    void EnablingRulesAndMarks() {
        StartService({"Office", "Null", "Ghost"});  // Ghost is no queue: not active
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        Select(*Pane, "Null");
        Pane->ActionPrinterSuspendResume->trigger();  // Null paused
        struct Case {
            const char* Entry;
            bool Del, Pause, Paused, Purge, Charging;
            const char* Mark;
        } Cases[] = {
            {"All printers", false, false, false, false, false, ""},
            {"Office", true, true, false, true, true, ""},
            {"Null", true, true, true, true, true, "Paused"},
            {"Ghost", true, false, false, false, false, "Not available"},
        };
        for (const auto& C : Cases) {
            Select(*Pane, C.Entry);
            // Select refreshes the view, but the action states are recomputed here before they are
            // read.
            Pane->UpdateActions();
            QVERIFY2(Pane->ActionPrinterAdd->isEnabled(), C.Entry);
            QVERIFY2(Pane->ActionRefresh->isEnabled(), C.Entry);
            QCOMPARE(Pane->ActionPrinterDel->isEnabled(), C.Del);
            QCOMPARE(Pane->ActionPrinterSuspendResume->isEnabled(), C.Pause);
            QCOMPARE(Pane->ActionPrinterSuspendResume->isChecked(), C.Paused);
            QCOMPARE(Pane->ActionPrinterPurgeQueue->isEnabled(), C.Purge);
            QCOMPARE(Pane->ActionPrinterChargingOptions->isEnabled(), C.Charging);
            const QModelIndex Row = Pane->PrinterModel()->index(Pane->PrinterCombo()->currentIndex());
            QCOMPARE(Row.data(Qt::ToolTipRole).toString(), QString(C.Mark));
            // A row has an icon exactly when its mark text is non-empty, so the plain rows carry
            // neither a tooltip nor an icon.
            QCOMPARE(Row.data(Qt::DecorationRole).isValid(), *C.Mark != 0);
            // No job row selected: the job commands wait.
            QVERIFY(!Pane->ActionQueueCancel->isEnabled());
        }
    }

    // The pause is checked on the print server itself: lpstat reports Office as disabled while it
    // is paused, and no longer after it resumes. Jobs sent while paused stay queued, which gives
    // the purge something to remove.
    void PausePrintingTogglesTheQueueAndPurgeEmptiesIt() {
        StartService({"Office"});
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        TMessageRecorder Boxes;
        Pane->ActionPrinterSuspendResume->trigger();
        QVERIFY(Pane->SelectedPrinter()->Paused());
        QVERIFY(Pane->ActionPrinterSuspendResume->isChecked());
        QVERIFY(TCupsSandbox::Run("lpstat -p Office").find("disabled") != std::string::npos);

        const std::string File = FCups->SampleFile();
        QVERIFY(TCupsSandbox::Lp("-d Office -t One " + File));
        QVERIFY(TCupsSandbox::Lp("-d Office -t Two " + File));
        Boxes.Answer = false;  // Cancel keeps the jobs
        // The purge asks for confirmation and names the printer. With the recorder answering no,
        // lpstat still lists the jobs.
        Pane->ActionPrinterPurgeQueue->trigger();
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Are you sure you want to cancel all jobs for \"Office\"?"});
        QVERIFY(!TCupsSandbox::Run("lpstat -o Office").empty());
        Boxes.Answer = true;
        Pane->ActionPrinterPurgeQueue->trigger();
        // The purge is checked on the print server's own job list, waiting up to 10 seconds for
        // the list to empty.
        QTRY_VERIFY_WITH_TIMEOUT(TCupsSandbox::Run("lpstat -o Office").empty(), 10000);

        Pane->ActionPrinterSuspendResume->trigger();
        QVERIFY(!Pane->SelectedPrinter()->Paused());
        QVERIFY(!Pane->ActionPrinterSuspendResume->isChecked());
        QVERIFY(TCupsSandbox::Run("lpstat -p Office").find("disabled") == std::string::npos);
    }

    // The add dialog offers only printers that are not yet monitored, with the first one selected
    // and OK enabled. Once Null is added nothing is left, so the next dialog shows an empty list
    // with OK disabled.
    void AddAndDeletePrinters() {
        StartService({"Office"});
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        QStringList Offered;
        WhenDialogShows<TAddPrinterForm>([&](TAddPrinterForm* D) {
            for (int I = 0; I < D->List()->count(); ++I) Offered << D->List()->item(I)->text();
            QVERIFY(D->OKButton()->isEnabled());
            QVERIFY(D->List()->item(0)->isSelected());
            D->PressOK();
        });
        Pane->ActionPrinterAdd->trigger();
        QCOMPARE(Offered, QStringList{"Null"});  // Office is monitored already
        QCOMPARE(Entries(*Pane), (QStringList{"All printers", "Null", "Office"}));

        bool OkEnabled = true;
        int Count = -1;
        WhenDialogShows<TAddPrinterForm>([&](TAddPrinterForm* D) {
            OkEnabled = D->OKButton()->isEnabled();
            Count = D->List()->count();
            D->reject();
        });
        Pane->ActionPrinterAdd->trigger();
        QCOMPARE(Count, 0);
        QVERIFY(!OkEnabled);

        TMessageRecorder Boxes;
        Select(*Pane, "Null");
        // The delete prompt names the printer and warns that its records go too. The recorder's
        // answer lets the deletion proceed, and with only Office left the "All printers" entry
        // disappears.
        Pane->ActionPrinterDel->trigger();
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Are you sure you want to stop monitoring of \"Null\"?\r\n\r\n"
                                          "All records for this printer will also be deleted."});
        QCOMPARE(Entries(*Pane), QStringList{"Office"});
        // A second pane on the same service shows that the deletion reached the service, not only
        // this pane's list.
        auto Other = OpenPane(*FService);
        QCOMPARE(Entries(*Other), QStringList{"Office"});
    }

    void ChargingOptionsForOneAndForAll() {
        StartService({"Office", "Null"});
        auto Pane = OpenPane(*FService);
        QVERIFY(Pane);
        Select(*Pane, "Office");
        // Fill sets up a handler for the next charging dialog: it fills the four cost fields in
        // order and then the AssignTo choice. Index 0 changes only the selected printer, as the
        // Null check right after shows, and index 1 changes every printer.
        auto Fill = [](const std::vector<QString>& Values, int Assign) {
            WhenDialogShows<TChargingDialogForm>([=](TChargingDialogForm* D) {
                for (int I = 0; I < 4; ++I) D->CostEdit(I)->setText(Values[static_cast<size_t>(I)]);
                D->AssignTo()->setCurrentIndex(Assign);
                D->PressOK();
            });
        };
        TMessageRecorder Boxes;
        Fill({"0.25", "0.1", "0", "0.05"}, 0);
        Pane->ActionPrinterChargingOptions->trigger();
        // Raw values are in ten-thousandths: the base cost "0.25" is stored as 2500 for Office
        // while Null stays at 0, and the fourth field "0.05" is the duplex cost, stored as 500.
        QCOMPARE(ServiceCosts(*FService, "Office").BaseCost.Raw(), int64_t{2500});
        QCOMPARE(ServiceCosts(*FService, "Null").BaseCost.Raw(), int64_t{0});
        QCOMPARE(Pane->SelectedPrinter()->Costs().DuplexCost.Raw(), int64_t{500});

        // Bad input keeps the dialog open with the field's caption.
        QString CaptionShown;
        WhenDialogShows<TChargingDialogForm>([&](TChargingDialogForm* D) {
            // A comma is not the decimal separator set in initTestCase, so "0,3" is refused for
            // the second field.
            D->CostEdit(1)->setText("0,3");
            D->PressOK();
            // Read while the dialog is still up, right after the refused OK, to get the caption
            // that the refusal named.
            CaptionShown = QString::fromStdString(Boxes.Texts().back());
            QVERIFY(D->isVisible());
            D->reject();
        });
        Pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(CaptionShown, QString("Incorrect input: Colour job surcharge"));

        Boxes.Messages.clear();
        // Assigning to every printer asks one confirmation and then sets Null's base cost to 0.5,
        // stored as 5000.
        Fill({"0.5", "0.2", "0.1", "0"}, 1);
        Pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Do you really want to update costs on all printers?"});
        QCOMPARE(ServiceCosts(*FService, "Null").BaseCost.Raw(), int64_t{5000});
        // Shown again without a reload: the dialog for Null starts from the new costs.
        Select(*Pane, "Null");
        QString Shown;
        WhenDialogShows<TChargingDialogForm>([&](TChargingDialogForm* D) {
            Shown = D->CostEdit(0)->text();
            D->reject();
        });
        Pane->ActionPrinterChargingOptions->trigger();
        // With two currency decimals, 0.5 shows as "0.50".
        QCOMPARE(Shown, QString("0.50"));
    }

    // Office is paused first so both jobs stay waiting, and -U sets the owner that each job shows.
    // Tab index 1 is the Queue tab, and the titles are read from it once the jobs arrive.
    void QueueOfAPausedPrinter() {
        StartService({"Office", "Null"});
        auto Pane = OpenPane(*FService, "Office");
        QVERIFY(Pane);
        Pane->ActionPrinterSuspendResume->trigger();
        const std::string File = FCups->SampleFile();
        QVERIFY(TCupsSandbox::Lp("-d Office -U alice -t Alpha " + File));
        QVERIFY(TCupsSandbox::Lp("-d Office -U bob -t Beta " + File));
        Pane->Tabs()->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(QueueTitles(*Pane), (QStringList{"Alpha", "Beta"}), 10000);
        QVERIFY(!Pane->ActionQueueCancel->isEnabled());  // no row selected yet

        SelectJob(*Pane, "Beta");
        Pane->Tick();
        Pane->Tick();
        QVERIFY(Pane->SelectedJob());
        QCOMPARE(Pane->SelectedJob()->DocumentTitle(), std::string("Beta"));
        QVERIFY(Pane->ActionQueueCancel->isEnabled());
        const TQueueModel& Model = *Pane->QueueModel();
        QCOMPARE(Model.CellText(*Pane->SelectedJob(), TQueueModel::colPrinter), std::string("Office"));
        // A job printed on the server itself: the user alone. A waiting job has a status.
        QCOMPARE(Model.CellText(*Pane->SelectedJob(), TQueueModel::colOwner), std::string("bob"));
        // The status text is kept so it can be compared with the properties dialog below. If the
        // column is empty, the job's raw status is printed in the failure.
        const std::string Status = Model.CellText(*Pane->SelectedJob(), TQueueModel::colStatus);
        QVERIFY2(!Status.empty(), Pane->SelectedJob()->Status().c_str());

        std::map<std::string, std::string> Fields;
        // The handler reads the named fields, the title and the title of each group box, joined
        // with ";", and then closes the dialog.
        WhenDialogShows<TDocumentPropertiesForm>([&](TDocumentPropertiesForm* D) {
            for (const char* F : {"Printer name", "User name", "Pages", "Position", "Status"})
                Fields[F] = D->FieldText(F);
            Fields["title"] = D->TitleText();
            for (const QGroupBox* Group : D->findChildren<QGroupBox*>())
                Fields["groups"] += Group->title().toStdString() + ";";
            D->accept();
        });
        Pane->ActionQueueProperties->trigger();
        QCOMPARE(Fields["title"], std::string("Beta"));
        QCOMPARE(Fields["groups"], std::string("Job information;Place in the queue;"));
        // Each field value starts with a single space. "Printed 0 of" holds because the paused
        // printer printed nothing.
        QCOMPARE(Fields["Printer name"], std::string(" Office"));
        QCOMPARE(Fields["User name"], std::string(" bob"));
        QVERIFY2(Fields["Pages"].rfind(" Printed 0 of ", 0) == 0, Fields["Pages"].c_str());
        QCOMPARE(Fields["Status"], " " + Status);

        // Job commands through "All printers" act on the job's own printer.
        Select(*Pane, "All printers");
        // Under "All printers" the same two jobs show; QTRY_COMPARE waits for them with its
        // default timeout.
        QTRY_COMPARE(QueueTitles(*Pane), (QStringList{"Alpha", "Beta"}));
        SelectJob(*Pane, "Alpha");
        Pane->UpdateActions();
        QVERIFY(Pane->ActionQueuePause->isEnabled());
        // The status before pausing is kept, so the pause shows as a change of text and the resume
        // as a return to the same text.
        const std::string Before = Pane->SelectedJob()->Status();
        Pane->ActionQueuePause->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Pane->SelectedJob() && Pane->SelectedJob()->Status() != Before, 5000);
        Pane->ActionQueueResume->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Pane->SelectedJob() && Pane->SelectedJob()->Status() == Before, 5000);
        SelectJob(*Pane, "Beta");
        Pane->ActionQueueCancel->trigger();
        // Cancelling Beta leaves only Alpha in the queue view.
        QTRY_COMPARE_WITH_TIMEOUT(QueueTitles(*Pane), QStringList{"Alpha"}, 5000);
        // The job left the queue behind the pane's back: the service says so, the queue reloads.
        SelectJob(*Pane, "Alpha");
        TCupsSandbox::Run("cancel -a -x Office");
        TMessageRecorder Boxes;
        // Restart on a job already cancelled on the print server brings exactly one message box.
        // The queue then reloads empty, and the pane stays connected.
        Pane->ActionQueueRestart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QueueTitles(*Pane).isEmpty(), 5000);
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        QVERIFY(Pane->Connected());
    }
};

// QTEST_MAIN supplies main for these slots. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(PaneFormTest)
#include "PaneFormTest.moc"
