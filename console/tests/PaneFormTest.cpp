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

std::unique_ptr<TPaneForm> OpenPane(const TServiceProcess& service, const std::string& printerName = "") {
    auto pane = std::make_unique<TPaneForm>(TConnParams{service.HostText(), "", printerName, true},
                                            TMainCommands{}, TPaneSetup{});
    if (!pane->Open()) return nullptr;
    return pane;
}

QStringList Entries(const TPaneForm& pane) {
    QStringList names;
    for (TPrinterEntry* p : pane.PrinterEntries()) names << QString::fromStdString(p->PrinterName());
    return names;
}

void Select(TPaneForm& pane, const QString& name) {
    pane.PrinterCombo()->setCurrentIndex(pane.PrinterCombo()->findText(name));
    pane.RefreshView();
}

// The service's own view of a printer's costs.
TCosts ServiceCosts(const TServiceProcess& service, const std::string& name) {
    auto c = service.Client();
    ExecCommand(*c, XmlEnumMonPrinters);
    TCosts costs;
    ForEachItem(*c, [&](TCommandReader& r) {
        TPrinterEntry p;
        ReadPrinterRecord(r, p);
        if (p.PrinterName() == name) costs = p.Costs();
    });
    return costs;
}

QStringList QueueTitles(const TPaneForm& pane) {
    QStringList titles;
    for (int i = 0; i < pane.QueueModel()->rowCount(); ++i)
        titles << QString::fromStdString(pane.QueueModel()->Job(i)->DocumentTitle());
    return titles;
}

void SelectJob(TPaneForm& pane, const QString& title) {
    const int row = pane.QueueModel()->IndexOfTitle(title.toStdString());
    pane.QueueView()->selectionModel()->setCurrentIndex(
        pane.QueueModel()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

class PaneFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TCupsSandbox> FCups;
    std::unique_ptr<TServiceProcess> FService;

    // A fresh service for each test, monitoring the given queues.
    void StartService(const std::vector<std::string>& monitored) {
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        const bool ghost = std::find(monitored.begin(), monitored.end(), "Ghost") != monitored.end();
        // The service only adds queues the print server has: Ghost is a queue
        // that goes away after it was added, and the restart finds it missing.
        if (ghost) TCupsSandbox::Run("lpadmin -p Ghost -v file:///dev/null -E 2>&1");
        for (const auto& p : monitored) FService->Monitor(p);
        if (ghost) {
            TCupsSandbox::Run("lpadmin -x Ghost 2>&1");
            FService->Stop();
            QVERIFY(FService->Start());
        }
    }

private slots:
    void initTestCase() {
        FCups = std::make_unique<TCupsSandbox>();
        if (!FCups->Started) QSKIP("the private print server did not start");
        TFormatSettings f = GetFormatSettings();
        f.DecimalSeparator = ".";
        f.CurrencyDecimals = 2;
        SetFormatSettings(f);
    }
    void cleanup() {
        FService.reset();
        TCupsSandbox::Run("cancel -a -x Office Null 2>&1; cupsenable Office Null 2>&1");
    }
    void cleanupTestCase() { FCups.reset(); }

    void PrinterListAndRememberedPrinter() {
        StartService({"Office"});
        TMessageRecorder boxes;
        auto one = OpenPane(*FService);
        QVERIFY(one);
        QCOMPARE(Entries(*one), QStringList{"Office"});  // one printer: no "All printers"
        QCOMPARE(one->PrinterCount(), 1);
        FService->Monitor("Null");
        struct Case {
            const char* remembered;
            const char* selected;
        } cases[] = {{"null", "Null"}, {"Gone", "Office"}, {"", "Office"}};
        for (const auto& c : cases) {
            auto pane = OpenPane(*FService, c.remembered);
            QVERIFY(pane);
            QCOMPARE(Entries(*pane), (QStringList{"All printers", "Null", "Office"}));
            QCOMPARE(pane->PrinterCount(), 2);
            QVERIFY(pane->PrinterModel()->index(0).data(Qt::FontRole).value<QFont>().bold());
            QCOMPARE(pane->PrinterCombo()->currentText(), QString(c.selected));
            QCOMPARE(QString::fromStdString(pane->ConnParams().PrinterName), QString(c.selected));
        }
        QVERIFY(boxes.Messages.empty());
    }

    void EnablingRulesAndMarks() {
        StartService({"Office", "Null", "Ghost"});  // Ghost is no queue: not active
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        Select(*pane, "Null");
        pane->ActionPrinterSuspendResume->trigger();  // Null paused
        struct Case {
            const char* entry;
            bool del, pause, paused, purge, charging;
            const char* mark;
        } cases[] = {
            {"All printers", false, false, false, false, false, ""},
            {"Office", true, true, false, true, true, ""},
            {"Null", true, true, true, true, true, "Paused"},
            {"Ghost", true, false, false, false, false, "Not available"},
        };
        for (const auto& c : cases) {
            Select(*pane, c.entry);
            pane->UpdateActions();
            QVERIFY2(pane->ActionPrinterAdd->isEnabled(), c.entry);
            QVERIFY2(pane->ActionRefresh->isEnabled(), c.entry);
            QCOMPARE(pane->ActionPrinterDel->isEnabled(), c.del);
            QCOMPARE(pane->ActionPrinterSuspendResume->isEnabled(), c.pause);
            QCOMPARE(pane->ActionPrinterSuspendResume->isChecked(), c.paused);
            QCOMPARE(pane->ActionPrinterPurgeQueue->isEnabled(), c.purge);
            QCOMPARE(pane->ActionPrinterChargingOptions->isEnabled(), c.charging);
            const QModelIndex row = pane->PrinterModel()->index(pane->PrinterCombo()->currentIndex());
            QCOMPARE(row.data(Qt::ToolTipRole).toString(), QString(c.mark));
            QCOMPARE(row.data(Qt::DecorationRole).isValid(), *c.mark != 0);
            // No job row selected: the job commands wait.
            QVERIFY(!pane->ActionQueueCancel->isEnabled());
        }
    }

    void PausePrintingTogglesTheQueueAndPurgeEmptiesIt() {
        StartService({"Office"});
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        TMessageRecorder boxes;
        pane->ActionPrinterSuspendResume->trigger();
        QVERIFY(pane->SelectedPrinter()->Paused());
        QVERIFY(pane->ActionPrinterSuspendResume->isChecked());
        QVERIFY(TCupsSandbox::Run("lpstat -p Office").find("disabled") != std::string::npos);

        const std::string file = FCups->SampleFile();
        QVERIFY(TCupsSandbox::Lp("-d Office -t One " + file));
        QVERIFY(TCupsSandbox::Lp("-d Office -t Two " + file));
        boxes.Answer = false;  // Cancel keeps the jobs
        pane->ActionPrinterPurgeQueue->trigger();
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Are you sure you want to cancel all jobs for \"Office\"?"});
        QVERIFY(!TCupsSandbox::Run("lpstat -o Office").empty());
        boxes.Answer = true;
        pane->ActionPrinterPurgeQueue->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(TCupsSandbox::Run("lpstat -o Office").empty(), 10000);

        pane->ActionPrinterSuspendResume->trigger();
        QVERIFY(!pane->SelectedPrinter()->Paused());
        QVERIFY(!pane->ActionPrinterSuspendResume->isChecked());
        QVERIFY(TCupsSandbox::Run("lpstat -p Office").find("disabled") == std::string::npos);
    }

    void AddAndDeletePrinters() {
        StartService({"Office"});
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        QStringList offered;
        WhenDialogShows<TAddPrinterForm>([&](TAddPrinterForm* d) {
            for (int i = 0; i < d->List()->count(); ++i) offered << d->List()->item(i)->text();
            QVERIFY(d->OKButton()->isEnabled());
            QVERIFY(d->List()->item(0)->isSelected());
            d->PressOK();
        });
        pane->ActionPrinterAdd->trigger();
        QCOMPARE(offered, QStringList{"Null"});  // Office is monitored already
        QCOMPARE(Entries(*pane), (QStringList{"All printers", "Null", "Office"}));

        bool okEnabled = true;
        int count = -1;
        WhenDialogShows<TAddPrinterForm>([&](TAddPrinterForm* d) {
            okEnabled = d->OKButton()->isEnabled();
            count = d->List()->count();
            d->reject();
        });
        pane->ActionPrinterAdd->trigger();
        QCOMPARE(count, 0);
        QVERIFY(!okEnabled);

        TMessageRecorder boxes;
        Select(*pane, "Null");
        pane->ActionPrinterDel->trigger();
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Are you sure you want to stop monitoring of \"Null\"?\r\n\r\n"
                                          "All records for this printer will also be deleted."});
        QCOMPARE(Entries(*pane), QStringList{"Office"});
        auto other = OpenPane(*FService);
        QCOMPARE(Entries(*other), QStringList{"Office"});
    }

    void ChargingOptionsForOneAndForAll() {
        StartService({"Office", "Null"});
        auto pane = OpenPane(*FService);
        QVERIFY(pane);
        Select(*pane, "Office");
        auto fill = [](const std::vector<QString>& values, int assign) {
            WhenDialogShows<TChargingDialogForm>([=](TChargingDialogForm* d) {
                for (int i = 0; i < 4; ++i) d->CostEdit(i)->setText(values[static_cast<size_t>(i)]);
                d->AssignTo()->setCurrentIndex(assign);
                d->PressOK();
            });
        };
        TMessageRecorder boxes;
        fill({"0.25", "0.1", "0", "0.05"}, 0);
        pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(ServiceCosts(*FService, "Office").BaseCost.Raw(), int64_t{2500});
        QCOMPARE(ServiceCosts(*FService, "Null").BaseCost.Raw(), int64_t{0});
        QCOMPARE(pane->SelectedPrinter()->Costs().DuplexCost.Raw(), int64_t{500});

        // Bad input keeps the dialog open with the field's caption.
        QString captionShown;
        WhenDialogShows<TChargingDialogForm>([&](TChargingDialogForm* d) {
            d->CostEdit(1)->setText("0,3");
            d->PressOK();
            captionShown = QString::fromStdString(boxes.Texts().back());
            QVERIFY(d->isVisible());
            d->reject();
        });
        pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(captionShown, QString("Incorrect input: Colour job surcharge"));

        boxes.Messages.clear();
        fill({"0.5", "0.2", "0.1", "0"}, 1);
        pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Do you really want to update costs on all printers?"});
        QCOMPARE(ServiceCosts(*FService, "Null").BaseCost.Raw(), int64_t{5000});
        // Shown again without a reload: the dialog for Null starts from the new costs.
        Select(*pane, "Null");
        QString shown;
        WhenDialogShows<TChargingDialogForm>([&](TChargingDialogForm* d) {
            shown = d->CostEdit(0)->text();
            d->reject();
        });
        pane->ActionPrinterChargingOptions->trigger();
        QCOMPARE(shown, QString("0.50"));
    }

    void QueueOfAPausedPrinter() {
        StartService({"Office", "Null"});
        auto pane = OpenPane(*FService, "Office");
        QVERIFY(pane);
        pane->ActionPrinterSuspendResume->trigger();
        const std::string file = FCups->SampleFile();
        QVERIFY(TCupsSandbox::Lp("-d Office -U alice -t Alpha " + file));
        QVERIFY(TCupsSandbox::Lp("-d Office -U bob -t Beta " + file));
        pane->Tabs()->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(QueueTitles(*pane), (QStringList{"Alpha", "Beta"}), 10000);
        QVERIFY(!pane->ActionQueueCancel->isEnabled());  // no row selected yet

        SelectJob(*pane, "Beta");
        pane->Tick();
        pane->Tick();
        QVERIFY(pane->SelectedJob());
        QCOMPARE(pane->SelectedJob()->DocumentTitle(), std::string("Beta"));
        QVERIFY(pane->ActionQueueCancel->isEnabled());
        const TQueueModel& model = *pane->QueueModel();
        QCOMPARE(model.CellText(*pane->SelectedJob(), TQueueModel::colPrinter), std::string("Office"));
        // A job printed on the server itself: the user alone. A waiting job has a status.
        QCOMPARE(model.CellText(*pane->SelectedJob(), TQueueModel::colOwner), std::string("bob"));
        const std::string status = model.CellText(*pane->SelectedJob(), TQueueModel::colStatus);
        QVERIFY2(!status.empty(), pane->SelectedJob()->Status().c_str());

        std::map<std::string, std::string> fields;
        WhenDialogShows<TDocumentPropertiesForm>([&](TDocumentPropertiesForm* d) {
            for (const char* f : {"Printer name", "User name", "Pages", "Position", "Status"})
                fields[f] = d->FieldText(f);
            fields["title"] = d->TitleText();
            for (const QGroupBox* group : d->findChildren<QGroupBox*>())
                fields["groups"] += group->title().toStdString() + ";";
            d->accept();
        });
        pane->ActionQueueProperties->trigger();
        QCOMPARE(fields["title"], std::string("Beta"));
        QCOMPARE(fields["groups"], std::string("Job information;Place in the queue;"));
        QCOMPARE(fields["Printer name"], std::string(" Office"));
        QCOMPARE(fields["User name"], std::string(" bob"));
        QVERIFY2(fields["Pages"].rfind(" Printed 0 of ", 0) == 0, fields["Pages"].c_str());
        QCOMPARE(fields["Status"], " " + status);

        // Job commands through "All printers" act on the job's own printer.
        Select(*pane, "All printers");
        QTRY_COMPARE(QueueTitles(*pane), (QStringList{"Alpha", "Beta"}));
        SelectJob(*pane, "Alpha");
        pane->UpdateActions();
        QVERIFY(pane->ActionQueuePause->isEnabled());
        const std::string before = pane->SelectedJob()->Status();
        pane->ActionQueuePause->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pane->SelectedJob() && pane->SelectedJob()->Status() != before, 5000);
        pane->ActionQueueResume->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(pane->SelectedJob() && pane->SelectedJob()->Status() == before, 5000);
        SelectJob(*pane, "Beta");
        pane->ActionQueueCancel->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(QueueTitles(*pane), QStringList{"Alpha"}, 5000);
        // The job left the queue behind the pane's back: the service says so, the queue reloads.
        SelectJob(*pane, "Alpha");
        TCupsSandbox::Run("cancel -a -x Office");
        TMessageRecorder boxes;
        pane->ActionQueueRestart->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QueueTitles(*pane).isEmpty(), 5000);
        QCOMPARE(boxes.Messages.size(), size_t{1});
        QVERIFY(pane->Connected());
    }
};

QTEST_MAIN(PaneFormTest)
#include "PaneFormTest.moc"
