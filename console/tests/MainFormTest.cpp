// The main window against the real QuorvelCore: remembered connections, the
// connect dialog, window state, failures that close a pane while the others
// go on, and the console's settings reading rules.
#include <fcntl.h>
#include <sys/file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <map>
#include <set>

#include "AboutDialogForm.h"
#include "ConnectDialogForm.h"
#include "ConsoleSettings.h"
#include "ConsoleTestSupport.h"
#include "InstallMutex.h"
#include "MainForm.h"
#include "ManualViewer.h"

using namespace guitest;

namespace {

// The options the windows' panes are opened with.
TPaneOptions& PaneOptions() {
    static TPaneOptions Options;
    return Options;
}

std::unique_ptr<TMainForm> NewWindow() {
    TPaneSetup Setup;
    Setup.Options = PaneOptions();
    return std::make_unique<TMainForm>(std::move(Setup), CreateNoKeyringStore());
}

std::vector<std::string> HostsOf(const TMainForm& w) {
    std::vector<std::string> hosts;
    for (TPaneForm* p : w.Panes())
        if (!p->Closing()) hosts.push_back(p->ConnParams().HostName);
    return hosts;
}

// Accepts the dialog with a host text, a password and the check box.
void AnswerConnectDialog(const std::string& host, const std::string& password = "", bool save = false) {
    WhenDialogShows<TConnectDialogForm>([=](TConnectDialogForm* d) {
        d->HostNameBox()->setEditText(QString::fromStdString(host));
        d->PasswordEdit()->setText(QString::fromStdString(password));
        d->SavePasswordBox()->setChecked(save);
        d->PressOK();
    });
}

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    std::unique_ptr<TServiceProcess> FService;

private slots:
    void initTestCase() {
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        PaneOptions().DefaultPort = FService->Port();
        // No unit is active here; the service answers on the default port.
        TMainForm::SetLocalUnitCheck([] { return false; });
    }
    void init() { UsePrivateSettings(FSettingsDir.path()); }
    void cleanupTestCase() { FService.reset(); }

    void FirstStartOpensLocalhost() {
        TMessageRecorder boxes;
        auto w = NewWindow();
        w->ShowAsSaved();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Panes().empty() && w->Panes()[0]->Connected(), 10000);
        QCOMPARE(HostsOf(*w), std::vector<std::string>{"localhost"});
        QCOMPARE(w->MRUServers(), std::vector<std::string>{"localhost"});
        // No unit is active, but the service answers on the port: no false hint.
        QVERIFY2(boxes.Messages.empty(), boxes.Joined().c_str());
        QVERIFY(w->MdiArea()->subWindowList()[0]->isMaximized());
        // The pane's menus are merged in by group, the toolbar follows the pane.
        QTRY_COMPARE(w->menuBar()->actions().size(), 7);
        QStringList titles;
        for (QAction* a : w->menuBar()->actions()) titles << a->text();
        QCOMPARE(titles,
                 (QStringList{"&File", "&Edit", "&View", "&Printer", "&Document", "&Window", "&Help"}));
        QCOMPARE(w->ToolButton("&Add Printer...")->defaultAction(), w->Panes()[0]->ActionPrinterAdd);
        QVERIFY(w->ToolButton("&Add Printer...")->isEnabled());
        QCOMPARE(w->StatusPanel(1)->text(), QString("0"));
        w->close();
        QCOMPARE(ReadMainWindowSetting("Servers").toString(), QString(DefaultServersText));
    }

    // "QuorvelGUI HOST" (as scripts/run starts it): on a first start only HOST
    // opens, not the default "localhost" besides; later the remembered ones too.
    void HostNamedAtFirstStartReplacesTheDefault() {
        const std::string host = FService->HostText();
        {
            auto w = NewWindow();
            w->OpenAtStart({host, "", "", true});
            w->show();
            QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*w) == std::vector<std::string>{host}, 10000);
            QTest::qWait(300);
            QCOMPARE(HostsOf(*w), std::vector<std::string>{host});
            w->close();
        }
        auto w = NewWindow();
        w->OpenAtStart({"localhost", "", "", true});
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*w) == (std::vector<std::string>{host, "localhost"}), 10000);
    }

    // Every menu command that opens a dialog says so with "..."; Refresh has F5.
    void MenuCaptionsAndKeys() {
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        w->show();
        w->OpenConnection({FService->HostText(), "", "", false});
        QTRY_VERIFY_WITH_TIMEOUT(!w->Panes().empty() && w->Panes()[0]->Connected(), 10000);
        QTRY_COMPARE(w->menuBar()->actions().size(), 7);
        std::map<QString, QAction*> commands;
        std::function<void(QMenu*)> collect = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu())
                    collect(a->menu());
                else if (!a->isSeparator())
                    commands[a->text()] = a;
            }
        };
        for (QAction* a : w->menuBar()->actions()) {
            if (a->menu() == nullptr) continue;
            // The Window menu lists the panes when it opens.
            if (a->text() == "&Window") emit a->menu()->aboutToShow();
            collect(a->menu());
        }
        const QStringList dialogs{"&Connect to Server...",
                                  "&Event Log Viewer...",
                                  "Database &Maintenance...",
                                  "&Save to a File...",
                                  "Report &Manager...",
                                  "&Alert Manager...",
                                  "&Schedule Manager...",
                                  "&Find...",
                                  "&Options...",
                                  "&Add Printer...",
                                  "&Charging Options...",
                                  "Propertie&s...",
                                  "&About...",
                                  "&User Manual..."};
        for (const QString& caption : dialogs) QVERIFY2(commands.count(caption), qPrintable(caption));
        // Commands that act at once (a question at most) carry no dots.
        for (const char* caption : {"&Refresh", "&Exit", "&Delete Printer", "&Purge Queue", "&Cancel",
                                    "Find &Next", "Display &Totals", "C&lose", "&Cascade"})
            QVERIFY2(commands.count(caption), qPrintable(caption));
        QCOMPARE(commands["&Refresh"]->shortcut(), QKeySequence(Qt::Key_F5));
        std::set<QKeySequence> keys;
        for (const auto& [caption, action] : commands)
            if (!action->shortcut().isEmpty())
                QVERIFY2(keys.insert(action->shortcut()).second, qPrintable(caption));
    }

    void RemembersConnectionsAndReopensThem() {
        WriteMainWindowSettings({{"Servers", ""}});
        {
            TMessageRecorder boxes;
            auto w = NewWindow();
            w->show();
            QCoreApplication::processEvents();
            QVERIFY(w->Panes().empty());
            // No pane: the toolbar is unbound and the status bar empty.
            QCOMPARE(w->ToolButton("&Pause")->defaultAction(), nullptr);
            QVERIFY(!w->ToolButton("&Pause")->isEnabled());
            QVERIFY(!w->ActionCascade->isEnabled());
            QStringList titles;
            for (QAction* a : w->menuBar()->actions()) titles << a->text();
            QCOMPARE(titles, (QStringList{"&File", "&Window", "&Help"}));

            AnswerConnectDialog("\\\\" + FService->HostText(), "", false);
            w->ActionConnect->trigger();
            QTRY_COMPARE(HostsOf(*w), std::vector<std::string>{FService->HostText()});
            // The same host again (any case) brings that pane to the front.
            AnswerConnectDialog("LOCALHOST:" + std::to_string(FService->Port()));
            w->ActionConnect->trigger();
            QTRY_COMPARE(HostsOf(*w).size(), size_t{2});
            AnswerConnectDialog("localhost:" + std::to_string(FService->Port()));
            w->ActionConnect->trigger();
            QTest::qWait(200);
            QCOMPARE(HostsOf(*w).size(), size_t{2});
            QCOMPARE(w->MRUServers().front(), "LOCALHOST:" + std::to_string(FService->Port()));
            QVERIFY(boxes.Messages.empty());
            w->close();
        }
        // Both reopen at the next start, without asking (empty password).
        auto w = NewWindow();
        w->show();
        QTRY_COMPARE(HostsOf(*w).size(), size_t{2});
        QCOMPARE(HostsOf(*w)[0], FService->HostText());
    }

    void UnsavedPasswordAsksAndCancelSkipsOnlyThatConnection() {
        const std::string host = FService->HostText();
        WriteMainWindowSettings({{"Servers", QString::fromStdString(TConnParamsList{
                                                 {{"nonexistent.invalid", "pw", "", false},
                                                  {"127.0.0.1:1", "x", "", true},
                                                  {host, "", "", true}}}.ToText())}});
        TMessageRecorder boxes;
        // The first is asked for (and cancelled), the second cannot connect,
        // the third still opens.
        WhenDialogShows<TConnectDialogForm>([](TConnectDialogForm* d) {
            QCOMPARE(d->HostNameBox()->currentText(), QString("nonexistent.invalid"));
            d->reject();
        });
        auto w = NewWindow();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*w) == std::vector<std::string>{host}, 10000);
        // The error says where it tried.
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"Cannot connect: Connection refused (10061) to 127.0.0.1 port 1"});
    }

    // "Not running" is said only when the unit is inactive and nothing
    // answers on the port.
    void LocalServiceHint_data() {
        QTest::addColumn<bool>("unitActive");
        QTest::addColumn<bool>("portAnswers");
        QTest::addColumn<bool>("hint");
        QTest::newRow("unit active, port answers") << true << true << false;
        QTest::newRow("unit inactive, port answers") << false << true << false;
        QTest::newRow("unit active, port silent") << true << false << false;
        QTest::newRow("unit inactive, port silent") << false << false << true;
    }
    void LocalServiceHint() {
        QFETCH(bool, unitActive);
        QFETCH(bool, portAnswers);
        QFETCH(bool, hint);
        WriteMainWindowSettings({{"Servers", ""}});
        const uint16_t silentPort = FreePort();
        PaneOptions().DefaultPort = portAnswers ? FService->Port() : silentPort;
        TMainForm::SetLocalUnitCheck([unitActive] { return unitActive; });
        TMessageRecorder boxes;
        {
            auto w = NewWindow();
            w->show();
            w->OpenConnection({"localhost", "", "", false});
            QTest::qWait(300);
        }
        PaneOptions().DefaultPort = FService->Port();
        TMainForm::SetLocalUnitCheck([] { return false; });
        const std::string notRunning =
            "The Quorvel service does not seem to be running. It may not have started yet. So if the "
            "connection fails, please try to connect again in 1-2 minutes.";
        const std::vector<std::string> texts = boxes.Texts();
        QCOMPARE(!texts.empty() && texts.front() == notRunning, hint);
        if (!portAnswers)  // the pane's own error names the place it tried
            QVERIFY2(boxes.Joined().find("(10061) to localhost port " + std::to_string(silentPort)) !=
                         std::string::npos,
                     boxes.Joined().c_str());
    }

    void ConnectInput_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QStringList>("mruBefore");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("mruAfter");
        const QStringList ten{"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10"};
        QTest::newRow("new host on top")
            << "srv" << QStringList{"localhost"} << "srv" << QStringList{"srv", "localhost"};
        QTest::newRow("double backslash stripped")
            << "\\\\srv:9000" << QStringList{} << "srv:9000" << QStringList{"srv:9000"};
        QTest::newRow("blank before backslashes kept")
            << " \\\\srv" << QStringList{} << " \\\\srv" << QStringList{" \\\\srv"};
        QTest::newRow("known host keeps its place") << "H3" << ten << "H3" << ten;
        QTest::newRow("eleventh host pushes the oldest out")
            << "h11" << ten << "h11"
            << QStringList{"h11", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"};
        QTest::newRow("blank host not remembered") << "  " << QStringList{"a"} << "  " << QStringList{"a"};
    }
    void ConnectInput() {
        QFETCH(QString, entered);
        QFETCH(QStringList, mruBefore);
        QFETCH(QString, host);
        QFETCH(QStringList, mruAfter);
        std::vector<std::string> mru;
        for (const QString& s : mruBefore) mru.push_back(s.toStdString());
        TConnParams params{"old", "oldpw", "Office", false};
        ApplyConnectInput(entered.toStdString(), "pw", true, mru, params);
        QCOMPARE(QString::fromStdString(params.HostName), host);
        QCOMPARE(params.Password, std::string("pw"));
        QVERIFY(params.SavePassword);
        QCOMPARE(params.PrinterName, std::string());
        QStringList after;
        for (const auto& s : mru) after << QString::fromStdString(s);
        QCOMPARE(after, mruAfter);
    }

    void WindowStateAndBounds_data() {
        QTest::addColumn<QVariantList>("stored");  // Left, Top, Width, Height, State
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("state");
        QTest::newRow("normal") << QVariantList{10, 20, 500, 400, 0} << QRect(10, 20, 500, 400) << 0;
        QTest::newRow("maximised") << QVariantList{10, 20, 500, 400, 2} << QRect(10, 20, 500, 400) << 2;
        QTest::newRow("minimised reopens normal")
            << QVariantList{10, 20, 500, 400, 1} << QRect(10, 20, 500, 400) << 0;
        QTest::newRow("numbers as text")
            << QVariantList{"30", "40", "600", "300", "2"} << QRect(30, 40, 600, 300) << 2;
        const QSize first =
            TMainForm::FirstWindowSize(QGuiApplication::primaryScreen()->availableGeometry().size());
        QTest::newRow("junk and out of range give defaults")
            << QVariantList{"abc", 5, -3, "1e3", 7} << QRect(QPoint(-1, 5), first) << 0;
    }
    void WindowStateAndBounds() {
        QFETCH(QVariantList, stored);
        QFETCH(QRect, geometry);
        QFETCH(int, state);
        WriteMainWindowSettings({{"Servers", ""},
                                 {"Left", stored[0]},
                                 {"Top", stored[1]},
                                 {"Width", stored[2]},
                                 {"Height", stored[3]},
                                 {"State", stored[4]}});
        auto w = NewWindow();
        QRect expected = geometry;
        if (expected.x() == -1) {  // the centred default
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            expected.moveLeft(screen.width() / 2 - expected.width() / 2);
        }
        QCOMPARE(w->geometry(), expected);
        QCOMPARE(w->SavedState(), state);
    }

    // A first start fills most of the screen (the design size is for small
    // screens), centred; the saved bounds rule after that.
    void FirstWindowFitsTheScreen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::newRow("1440x900") << QSize(1440, 900) << QSize(1152, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1536, 864);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(677, 480);
        QTest::newRow("smaller than the design") << QSize(640, 400) << QSize(640, 400);
    }
    void FirstWindowFitsTheScreen() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QCOMPARE(TMainForm::FirstWindowSize(screen), window);
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w->geometry().size(), TMainForm::FirstWindowSize(area.size()));
        QVERIFY(w->geometry().width() > TMainForm::DesignWidth ||
                area.width() * 4 / 5 <= TMainForm::DesignWidth);
        QVERIFY(area.contains(w->geometry()));
    }

    void MaximisedWindowKeepsLastNormalBounds() {
        WriteMainWindowSettings(
            {{"Servers", ""}, {"Left", 15}, {"Top", 25}, {"Width", 520}, {"Height", 410}});
        {
            auto w = NewWindow();
            w->showMaximized();
            QTRY_VERIFY(w->isMaximized());
            w->close();
        }
        QCOMPARE(ReadMainWindowSetting("State").toInt(), 2);
        QCOMPARE(ReadMainWindowSetting("Width").toInt(), 520);
        QCOMPARE(ReadMainWindowSetting("Left").toInt(), 15);
        {
            auto w = NewWindow();
            QCOMPARE(w->SavedState(), 2);
            w->show();
            w->setGeometry(50, 60, 530, 420);
            w->showMinimized();
            w->close();
        }
        QCOMPARE(ReadMainWindowSetting("State").toInt(), 1);
        auto w = NewWindow();
        QCOMPARE(w->SavedState(), 0);
        // The settings file may hold passwords: only its owner reads it.
        QFileInfo file(QString::fromStdString(OpenConsoleSettings()->fileName().toStdString()));
        QCOMPARE(file.permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void DisplayFormatSettings_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QVariant>("decimals");
        QTest::addColumn<QString>("expectedSeparator");
        QTest::addColumn<int>("expectedDecimals");
        QTest::newRow("first character of several") << ",;" << QVariant(3) << "," << 3;
        QTest::newRow("empty keeps the regional one") << "" << QVariant("x") << "." << 2;
        QTest::newRow("out of range gives the regional one") << "." << QVariant(300) << "." << 2;
    }
    void DisplayFormatSettings() {
        QFETCH(QString, separator);
        QFETCH(QVariant, decimals);
        QFETCH(QString, expectedSeparator);
        QFETCH(int, expectedDecimals);
        TFormatSettings regional = GetFormatSettings();
        regional.DecimalSeparator = ".";
        regional.CurrencyDecimals = 2;
        SetFormatSettings(regional);
        WriteMainWindowSettings({{"Servers", ""},
                                 {"CurrSymbol", "EUR"},
                                 {"DecimalSeparator", separator},
                                 {"CurrDecimals", decimals}});
        auto w = NewWindow();
        QCOMPARE(QString::fromStdString(GetFormatSettings().DecimalSeparator), expectedSeparator);
        QCOMPARE(GetFormatSettings().CurrencyDecimals, expectedDecimals);
        QCOMPARE(GetFormatSettings().CurrencyString, std::string("EUR"));
        SetFormatSettings(regional);
    }

    void WrongPasswordClosesOnlyThatPane() {
        TServiceProcess guarded;
        QVERIFY(guarded.Start());
        {
            auto c = guarded.Client();
            ExecCommand(*c, XmlGetSettings);
            ExecCommand(*c, XmlSetSettings, {"accesspassword"}, {std::string("right")});
        }
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        w->show();
        TMessageRecorder boxes;
        w->OpenConnection({FService->HostText(), "", "", true});
        w->OpenConnection({guarded.HostText(), "wrong", "", true});
        QTRY_COMPARE(HostsOf(*w), std::vector<std::string>{FService->HostText()});
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Access is denied. Incorrect password."});
        w->OpenConnection({guarded.HostText(), "right", "", true});
        QTRY_COMPARE(HostsOf(*w).size(), size_t{2});
    }

    void VersionMismatchClosesThePane() {
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        w->show();
        TMessageRecorder boxes;
        w->PaneSetup().Options.ConsoleVersion = "0.9.1";
        w->OpenConnection({FService->HostText(), "", "", true});
        w->PaneSetup().Options.ConsoleVersion.clear();
        QTRY_VERIFY(w->Panes().empty());
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{
                     "You are trying to connect to a different version of Quorvel. The monitoring "
                     "service version is " +
                     GetFileVersionText() +
                     ", while the management console version is 0.9.1. Please update your "
                     "installation to the newest version."});
    }

    void BadServicesCloseTheirPanesOnly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("garbage reply") << "garbage"
                                       << "Unrecognised response: must be HTTP/1.0";
        QTest::newRow("never answers") << "silent"
                                       << "Cannot receive response: Connection timed out (10060)";
        QTest::newRow("closes at once") << "close"
                                        << "No header was found";
        QTest::newRow("unknown host") << "unresolvable"
                                      << "Cannot resolve host name";
    }
    void BadServicesCloseTheirPanesOnly() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // A listener that answers each request as the case says.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 4);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        std::thread server([listener, kind] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            const int s = accept(listener, nullptr, nullptr);
            char buf[4096];
            recv(s, buf, sizeof buf, 0);
            if (kind == "garbage") {
                const std::string junk = "\x01\x02garbage\r\n\r\nmore";
                send(s, junk.data(), junk.size(), MSG_NOSIGNAL);
            }
            if (kind == "silent") {
                p = {s, POLLIN, 0};
                poll(&p, 1, 3000);  // the client gives up first
            }
            close(s);
        });
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        w->show();
        w->PaneSetup().Options.ConnectTimeoutMs = 2000;
        w->PaneSetup().Options.IdleTimeoutMs = 500;
        TMessageRecorder boxes;
        w->OpenConnection({FService->HostText(), "", "", true});
        const std::string host =
            kind == "unresolvable" ? "nonexistent.invalid" : "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        w->OpenConnection({host, "", "", true});
        QTRY_COMPARE(HostsOf(*w), std::vector<std::string>{FService->HostText()});
        if (kind == "unresolvable") {
            const int c = socket(AF_INET, SOCK_STREAM, 0);  // lets the listener thread end
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            close(c);
        }
        server.join();
        close(listener);
        QCOMPARE(boxes.Messages.size(), size_t{1});
        QVERIFY2(boxes.Texts()[0].rfind(message.toStdString(), 0) == 0, boxes.Texts()[0].c_str());
        QVERIFY(w->Panes()[0]->Connected());
    }

    void ServiceStoppedUnderAnOpenPane() {
        TServiceProcess doomed;
        QVERIFY(doomed.Start());
        doomed.Monitor("Ghost");  // a printer to refresh the queue of
        WriteMainWindowSettings({{"Servers", ""}});
        auto w = NewWindow();
        w->show();
        TMessageRecorder boxes;
        w->OpenConnection({FService->HostText(), "", "", true});
        w->OpenConnection({doomed.HostText(), "", "", true});
        QTRY_COMPARE(HostsOf(*w).size(), size_t{2});
        TPaneForm* pane = w->Panes()[1];
        pane->Tabs()->setCurrentIndex(1);  // the Queue tab refreshes every second
        QVERIFY(pane->SelectedPrinter());
        // The add-printer dialog is open when the service goes away: the next
        // refresh closes it, then the pane.
        bool dialogClosed = false;
        WhenDialogShows<TSessionDialogForm>([&](TSessionDialogForm* d) {
            doomed.Stop();
            QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 5000);
            dialogClosed = d->SessionClosed();
        });
        pane->ActionPrinterAdd->trigger();
        QVERIFY(dialogClosed);
        QTRY_COMPARE(HostsOf(*w), std::vector<std::string>{FService->HostText()});
        // (Before it, the service without a print server said so for the list of queues.)
        const std::string last = boxes.Texts().back();
        QVERIFY2(last.rfind("Cannot ", 0) == 0 || last == "No header was found", boxes.Joined().c_str());
    }

    void AboutBoxAndManual() {
        TAboutDialogForm about(nullptr);
        QCOMPARE(about.windowTitle(), QString("About Quorvel"));
        QCOMPARE(about.findChild<QLabel*>("Version")->text(),
                 QString::fromStdString("Version " + GetFileVersionText() + " 64-bit"));
        const std::string manual = FindManualFile();
        QVERIFY(!manual.empty());
        TManualViewer viewer(nullptr, manual);
        QVERIFY(viewer.findChild<QTextBrowser*>("Manual")->toPlainText().contains("Quorvel"));
    }

    void InstallMutexIsSharedAndVisibleToAnInstaller() {
        qputenv("XDG_RUNTIME_DIR", FSettingsDir.path().toUtf8());
        auto exclusiveFree = [] {
            const int fd = open(TInstallMutex::PathFor("QuorvelTest").c_str(), O_RDONLY | O_CREAT, 0644);
            const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
            return free;
        };
        {
            TInstallMutex first("QuorvelTest");
            TInstallMutex second("QuorvelTest");  // several consoles at once
            QVERIFY(first.Held() && second.Held());
            QCOMPARE(QString::fromStdString(first.Path()), FSettingsDir.path() + "/QuorvelTest");
            QVERIFY(!exclusiveFree());
        }
        QVERIFY(exclusiveFree());
    }

    void SettingIntegers_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("missing") << QVariant() << 7;
        QTest::newRow("number") << QVariant(3) << 3;
        QTest::newRow("number as text") << QVariant(" 4 ") << 4;
        QTest::newRow("junk") << QVariant("4x") << 7;
        QTest::newRow("below range") << QVariant(-1) << 7;
        QTest::newRow("above range") << QVariant(11) << 7;
    }
    void SettingIntegers() {
        QFETCH(QVariant, stored);
        QFETCH(int, value);
        auto s = OpenConsoleSettings();
        s->remove("Test/Value");
        if (stored.isValid()) s->setValue("Test/Value", stored);
        QCOMPARE(ReadSettingInt(*s, "Test/Value", 7, 0, 10), value);
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
