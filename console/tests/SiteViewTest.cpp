// The Site View against a running service: without a central store it says
// so and the service's refusal shows; with one (a private PostgreSQL started
// by scripts/pg-sandbox, rows of two servers written into its job table) it
// lists the site's jobs with their servers and printers named
// "server/printer", sums them per printer, and shows the shipping status.
#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include "CommonFormat.h"
#include "ConsoleTestSupport.h"
#include "FixedFormats.h"
#include "SiteModels.h"
#include "SiteViewForm.h"

using namespace guitest;

// Each test starts a fresh service process in init and drops it in cleanup. The session to that
// service is opened only when a test first needs one.
class SiteViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TServiceProcess> FService;
    std::unique_ptr<TServerSession> FSession;
    QTemporaryDir FFiles;

    // The session connects lazily to the service started in init. In cleanup the session is
    // dropped before the service process it is connected to.
    TServerSession& Session() {
        if (!FSession) {
            FSession = std::make_unique<TServerSession>(TServerSession::TOptions{});
            FSession->Connect(FService->HostText(), {});
        }
        return *FSession;
    }
    // Flattens each row into its cells joined by '|', for example "south|south/Hall|…", so the
    // checks can match on prefixes and substrings.
    static QStringList Rows(const QAbstractItemModel& Model) {
        QStringList Result;
        for (int R = 0; R < Model.rowCount(); ++R) {
            QStringList Cells;
            for (int C = 0; C < Model.columnCount(); ++C) Cells << Model.index(R, C).data().toString();
            Result << Cells.join('|');
        }
        return Result;
    }

private slots:
    // Fixed formats make dates and numbers render the same on every machine. Settings go to the
    // temporary folder so the user's own settings are never read or written.
    void initTestCase() {
        guitest::UseFixedFormats();
        UsePrivateSettings(FFiles.path() + "/settings");
        TServerSession::SetAnswerBeforeReturn(true);
    }
    void init() {
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
    }
    void cleanup() {
        FSession.reset();
        FService.reset();
    }

    void WithoutACentralStore() {
        TMessageRecorder Boxes;
        TSiteViewForm Form(nullptr, Session());
        Form.show();
        // The form loads asynchronously, so QTRY_VERIFY keeps processing events until the refusal
        // appears in the status or the timeout is reached. The same text must also reach a message
        // box.
        QTRY_VERIFY(Form.Status()->text().startsWith("This service has no central store"));
        QTRY_VERIFY(!Boxes.Messages.empty());
        QVERIFY2(Boxes.Joined().find("This service has no central store") != std::string::npos,
                 Boxes.Joined().c_str());
        QCOMPARE(Form.Jobs()->rowCount(), 0);
    }

    void JobsAndUsageOfTheSite() {
        // Without PostgreSQL installed the test is skipped rather than failed.
        if (!guitest::TPgSandboxFolder::Available()) QSKIP("PostgreSQL 15 is not installed");
        const guitest::TPgSandboxFolder Pg;
        QVERIFY2(Pg.Started(), "the PostgreSQL sandbox did not start");

        QVERIFY(UseCentralStore(Session(), Pg));
        TServiceConfig Config;
        // The settings are read back to check that the central store's connection text was stored
        // exactly as given.
        Session().Settings([&](TServiceConfig Settings) { Config = Settings; });
        QCOMPARE(QString::fromStdString(Config.CentralStore), QString::fromStdString(Pg.ConnInfo()));

        TMessageRecorder Boxes;
        TSiteViewForm Form(nullptr, Session());
        Form.SetRange(EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31));
        Form.show();
        QTRY_VERIFY2(Form.Status()->text().contains("Shipping to the central store as here: connected"),
                     qPrintable(Form.Status()->text()));
        // Any output from psql is treated as an error and shown as the failure message.
        const QString Inserted = Pg.Psql(TwoServersJobsSql);
        QVERIFY2(Inserted.trimmed().isEmpty(), qPrintable(Inserted));
        // The rows were written after the form loaded, so it must fetch again to see them.
        Form.Reload();
        QTRY_COMPARE(Form.Jobs()->rowCount(), 2);
        const QStringList Jobs = Rows(*Form.Jobs());
        // The south job comes first. Its checked cells lie past the start and end columns, and
        // their exact texts depend on the fixed formats.
        QVERIFY2(Jobs[0].startsWith("south|south/Hall|") && Jobs[0].contains("|bob|pc2|Map|4|2|Yes|No|"),
                 qPrintable(Jobs[0]));
        QVERIFY2(Jobs[1].startsWith("north|north/Hall|"), qPrintable(Jobs[1]));

        Form.Show(TSiteViewForm::ssPrinters);
        QTRY_COMPARE(Form.Usage(TSiteViewForm::ssPrinters)->rowCount(), 2);
        const QStringList Printers = Rows(*Form.Usage(TSiteViewForm::ssPrinters));
        // One usage row per printer, named server/printer, with the per-printer sums in the
        // following cells.
        QVERIFY2(Printers[0].startsWith("south/Hall|1|8|1|0|"), qPrintable(Printers.join(" / ")));
        QVERIFY2(Printers[1].startsWith("north/Hall|1|2|0|1|"), qPrintable(Printers.join(" / ")));
        // With a central store connected, no message box may appear.
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
    }
};

QTEST_MAIN(SiteViewTest)
#include "SiteViewTest.moc"
