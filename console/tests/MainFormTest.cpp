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
    // Function-local static, so every window made by NewWindow starts from this one object; tests
    // that change a field here, such as DefaultPort, must set it back, because the tests that run
    // after them read the same object.
    static TPaneOptions Options;
    return Options;
}

// Reads the shared options at the moment of construction, so changing PaneOptions afterwards does
// not reach a window already built; to change one existing window, tests go through W->PaneSetup()
// instead.
std::unique_ptr<TMainForm> NewWindow() {
    TPaneSetup Setup;
    Setup.Options = PaneOptions();
    return std::make_unique<TMainForm>(std::move(Setup), CreateNoKeyringStore());
}

// Panes that are still closing are skipped, so the list holds only live connections; the QTRY
// loops poll it until a failed pane has dropped out.
std::vector<std::string> HostsOf(const TMainForm& W) {
    std::vector<std::string> Hosts;
    for (TPaneForm* P : W.Panes())
        if (!P->Closing()) Hosts.push_back(P->ConnParams().HostName);
    return Hosts;
}

// Accepts the dialog with a host text, a password and the check box.
void AnswerConnectDialog(const std::string& Host, const std::string& Password = "", bool Save = false) {
    // Registers the handler before the caller triggers the action that opens the modal dialog; the
    // lambda captures by value because it runs later, after this function has returned.
    WhenDialogShows<TConnectDialogForm>([=](TConnectDialogForm* D) {
        D->HostNameBox()->setEditText(QString::fromStdString(Host));
        D->PasswordEdit()->setText(QString::fromStdString(Password));
        D->SavePasswordBox()->setChecked(Save);
        D->PressOK();
    });
}

}  // namespace

// Runs its private slots in declaration order. The fixture keeps one service process and one
// settings directory for the whole run.
class MainFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettingsDir;
    // Started once in initTestCase and shared by every test; a test that needs a password, a
    // stopped service or extra printers starts its own TServiceProcess, so this shared one is left
    // unchanged.
    std::unique_ptr<TServiceProcess> FService;

private slots:
    void initTestCase() {
        // The service starts before any window is built, so its port can go into the shared pane
        // options first.
        FService = std::make_unique<TServiceProcess>();
        QVERIFY(FService->Start());
        // Windows built from now on try this port for a host given without one, such as
        // "localhost".
        PaneOptions().DefaultPort = FService->Port();
        // No unit is active here; the service answers on the default port.
        TMainForm::SetLocalUnitCheck([] { return false; });
    }
    // Every test runs against the same temporary settings directory, so values can carry over
    // between tests; tests that need an empty server list first write "Servers" as "".
    void init() { UsePrivateSettings(FSettingsDir.path()); }
    void cleanupTestCase() { FService.reset(); }

    // Runs first, so nothing is stored yet. With no "Servers" key at all, the window opens
    // localhost, which reaches the test service through the DefaultPort set in initTestCase.
    void FirstStartOpensLocalhost() {
        TMessageRecorder Boxes;
        auto W = NewWindow();
        W->ShowAsSaved();
        // Ten seconds covers a real connection to the service process.
        QTRY_VERIFY_WITH_TIMEOUT(!W->Panes().empty() && W->Panes()[0]->Connected(), 10000);
        QCOMPARE(HostsOf(*W), std::vector<std::string>{"localhost"});
        QCOMPARE(W->MRUServers(), std::vector<std::string>{"localhost"});
        // No unit is active, but the service answers on the port: no false hint.
        QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
        QVERIFY(W->MdiArea()->subWindowList()[0]->isMaximized());
        // The pane's menus are merged in by group, the toolbar follows the pane.
        QTRY_COMPARE(W->menuBar()->actions().size(), 7);
        QStringList Titles;
        for (QAction* A : W->menuBar()->actions()) Titles << A->text();
        QCOMPARE(Titles,
                 (QStringList{"&File", "&Edit", "&View", "&Printer", "&Document", "&Window", "&Help"}));
        // The toolbar button is bound to the active pane's own action, not to a copy.
        QCOMPARE(W->ToolButton("&Add Printer...")->defaultAction(), W->Panes()[0]->ActionPrinterAdd);
        QVERIFY(W->ToolButton("&Add Printer...")->isEnabled());
        QCOMPARE(W->StatusPanel(1)->text(), QString("0"));
        W->close();
        // Closing the window writes the open connections back to "Servers".
        QCOMPARE(ReadMainWindowSetting("Servers").toString(), QString(DefaultServersText));
    }

    // "QuorvelGUI HOST" (as scripts/run starts it): on a first start only HOST
    // opens, not the default "localhost" besides; later the remembered ones too.
    void HostNamedAtFirstStartReplacesTheDefault() {
        const std::string Host = FService->HostText();
        {
            auto W = NewWindow();
            // The brace list follows TConnParams: host, password, printer name, save-password
            // flag.
            W->OpenAtStart({Host, "", "", true});
            W->show();
            QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*W) == std::vector<std::string>{Host}, 10000);
            // QTRY stops at the first success, so a short wait and a second check are needed to
            // catch a default localhost pane that opens late.
            QTest::qWait(300);
            QCOMPARE(HostsOf(*W), std::vector<std::string>{Host});
            W->close();
        }
        auto W = NewWindow();
        // The second start finds Host remembered from the first window's close; it reopens that
        // host first and opens the named localhost after it.
        W->OpenAtStart({"localhost", "", "", true});
        W->show();
        QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*W) == (std::vector<std::string>{Host, "localhost"}), 10000);
    }

    // Every menu command that opens a dialog says so with "..."; Refresh has F5.
    void MenuCaptionsAndKeys() {
        // An empty "Servers" value means a remembered list with nothing in it. A missing key gives
        // the localhost default instead, as in the first test.
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        W->show();
        W->OpenConnection({FService->HostText(), "", "", false});
        QTRY_VERIFY_WITH_TIMEOUT(!W->Panes().empty() && W->Panes()[0]->Connected(), 10000);
        QTRY_COMPARE(W->menuBar()->actions().size(), 7);
        std::map<QString, QAction*> Commands;
        // Held in a std::function so the lambda can call itself for submenus. The map is keyed by
        // caption, so two actions with the same caption collapse into one entry.
        std::function<void(QMenu*)> Collect = [&](QMenu* M) {
            for (QAction* A : M->actions()) {
                if (A->menu())
                    Collect(A->menu());
                else if (!A->isSeparator())
                    Commands[A->text()] = A;
            }
        };
        for (QAction* A : W->menuBar()->actions()) {
            if (A->menu() == nullptr) continue;
            // The Window menu lists the panes when it opens.
            if (A->text() == "&Window") emit A->menu()->aboutToShow();
            Collect(A->menu());
        }
        const QStringList Dialogs{"&Connect to Server...", "&Event Log Viewer...", "Database &Maintenance...",
                                  "&Save to a File...",    "Report &Manager...",   "&Alert Manager...",
                                  "&Schedule Manager...",  "&Quota Manager...",    "Acco&unts...",
                                  "Quota S&tatus...",      "S&ite View...",        "&Find...",
                                  "&Options...",           "&Add Printer...",      "&Charging Options...",
                                  "&Enforce Quotas...",    "Propertie&s...",       "&About...",
                                  "&User Manual..."};
        // count gives 0 or 1 here, so QVERIFY2 fails with the missing caption as its message.
        for (const QString& Caption : Dialogs) QVERIFY2(Commands.count(Caption), qPrintable(Caption));
        // Commands that act at once (a question at most) carry no dots.
        for (const char* Caption : {"&Refresh", "&Exit", "&Delete Printer", "&Purge Queue", "&Cancel",
                                    "Find &Next", "Display &Totals", "C&lose", "&Cascade"})
            QVERIFY2(Commands.count(Caption), qPrintable(Caption));
        QCOMPARE(Commands["&Refresh"]->shortcut(), QKeySequence(Qt::Key_F5));
        // insert(...).second is false when an earlier action already has the same key sequence,
        // and the message names the second caption found.
        std::set<QKeySequence> Keys;
        for (const auto& [caption, action] : Commands)
            if (!action->shortcut().isEmpty())
                QVERIFY2(Keys.insert(action->shortcut()).second, qPrintable(caption));
    }

    void RemembersConnectionsAndReopensThem() {
        WriteMainWindowSettings({{"Servers", ""}});
        {
            TMessageRecorder Boxes;
            auto W = NewWindow();
            W->show();
            // Lets any start-up work run, so an empty pane list means no pane was opened, not that
            // none has opened yet.
            QCoreApplication::processEvents();
            QVERIFY(W->Panes().empty());
            // No pane: the toolbar is unbound and the status bar empty.
            QCOMPARE(W->ToolButton("&Pause")->defaultAction(), nullptr);
            QVERIFY(!W->ToolButton("&Pause")->isEnabled());
            QVERIFY(!W->ActionCascade->isEnabled());
            QStringList Titles;
            for (QAction* A : W->menuBar()->actions()) Titles << A->text();
            QCOMPARE(Titles, (QStringList{"&File", "&Window", "&Help"}));

            // The leading double backslash is stripped (see ConnectInput), so the new pane's host
            // text equals HostText.
            AnswerConnectDialog("\\\\" + FService->HostText(), "", false);
            W->ActionConnect->trigger();
            QTRY_COMPARE(HostsOf(*W), std::vector<std::string>{FService->HostText()});
            // The same host again (any case) brings that pane to the front.
            AnswerConnectDialog("LOCALHOST:" + std::to_string(FService->Port()));
            W->ActionConnect->trigger();
            QTRY_COMPARE(HostsOf(*W).size(), size_t{2});
            AnswerConnectDialog("localhost:" + std::to_string(FService->Port()));
            W->ActionConnect->trigger();
            // A fixed wait, because the test checks that nothing new appears, which a QTRY loop
            // cannot prove.
            QTest::qWait(200);
            QCOMPARE(HostsOf(*W).size(), size_t{2});
            // The lowercase entry matched the existing MRU item regardless of case, so the item
            // keeps both its place and its uppercase spelling.
            QCOMPARE(W->MRUServers().front(), "LOCALHOST:" + std::to_string(FService->Port()));
            QVERIFY(Boxes.Messages.empty());
            W->close();
        }
        // Both reopen at the next start, without asking (empty password).
        auto W = NewWindow();
        W->show();
        // The first pane is the host opened first, even though the LOCALHOST entry heads the MRU
        // list.
        QTRY_COMPARE(HostsOf(*W).size(), size_t{2});
        QCOMPARE(HostsOf(*W)[0], FService->HostText());
    }

    void UnsavedPasswordAsksAndCancelSkipsOnlyThatConnection() {
        const std::string Host = FService->HostText();
        // Three remembered entries: the first has its save flag false, so the window asks for it;
        // the second has a saved password but no listener on port 1; the third has a saved empty
        // password and opens without a question.
        WriteMainWindowSettings({{"Servers", QString::fromStdString(TConnParamsList{
                                                 {{"nonexistent.invalid", "pw", "", false},
                                                  {"127.0.0.1:1", "x", "", true},
                                                  {Host, "", "", true}}}.ToText())}});
        TMessageRecorder Boxes;
        // The first is asked for (and cancelled), the second cannot connect,
        // the third still opens.
        WhenDialogShows<TConnectDialogForm>([](TConnectDialogForm* D) {
            QCOMPARE(D->HostNameBox()->currentText(), QString("nonexistent.invalid"));
            D->reject();
        });
        auto W = NewWindow();
        W->show();
        QTRY_VERIFY_WITH_TIMEOUT(HostsOf(*W) == std::vector<std::string>{Host}, 10000);
        // The error says where it tried.
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{"Cannot connect: Connection refused (10061) to 127.0.0.1 port 1"});
    }

    // "Not running" is said only when the unit is inactive and nothing
    // answers on the port.
    void LocalServiceHint_data() {
        // Four rows cover all the combinations; only inactive plus silent expects the hint.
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
        // A port from FreePort serves as the place where nothing answers.
        const uint16_t SilentPort = FreePort();
        // Set before NewWindow below, because the window takes the options when it is built.
        PaneOptions().DefaultPort = portAnswers ? FService->Port() : SilentPort;
        TMainForm::SetLocalUnitCheck([unitActive] { return unitActive; });
        TMessageRecorder Boxes;
        {
            auto W = NewWindow();
            W->show();
            W->OpenConnection({"localhost", "", "", false});
            // The window is destroyed at the end of this block, before the shared settings are put
            // back.
            QTest::qWait(300);
        }
        // Restored before any QCOMPARE, because a failing compare returns from the test and would
        // otherwise leave later tests with the wrong port and unit check.
        PaneOptions().DefaultPort = FService->Port();
        TMainForm::SetLocalUnitCheck([] { return false; });
        const std::string NotRunning =
            "The Quorvel service does not seem to be running. It may not have started yet. So if the "
            "connection fails, please try to connect again in 1-2 minutes.";
        const std::vector<std::string> Texts = Boxes.Texts();
        // The hint must be the first box shown. When no hint is expected, either no box appeared
        // or the first one is something else.
        QCOMPARE(!Texts.empty() && Texts.front() == NotRunning, hint);
        // Only a silent port yields a connection error, which must name the host and port that
        // were tried.
        if (!portAnswers)  // the pane's own error names the place it tried
            QVERIFY2(Boxes.Joined().find("(10061) to localhost port " + std::to_string(SilentPort)) !=
                         std::string::npos,
                     Boxes.Joined().c_str());
    }

    void ConnectInput_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QStringList>("mruBefore");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("mruAfter");
        // A full list of ten, the limit the eleventh-host row relies on.
        const QStringList Ten{"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10"};
        QTest::newRow("new host on top")
            << "srv" << QStringList{"localhost"} << "srv" << QStringList{"srv", "localhost"};
        QTest::newRow("double backslash stripped")
            << "\\\\srv:9000" << QStringList{} << "srv:9000" << QStringList{"srv:9000"};
        // Only a leading double backslash is stripped; with a blank in front, the text is kept as
        // typed.
        QTest::newRow("blank before backslashes kept")
            << " \\\\srv" << QStringList{} << " \\\\srv" << QStringList{" \\\\srv"};
        // "H3" matches "h3" regardless of case: the list keeps its order, and the host is kept as
        // typed.
        QTest::newRow("known host keeps its place") << "H3" << Ten << "H3" << Ten;
        QTest::newRow("eleventh host pushes the oldest out")
            << "h11" << Ten << "h11"
            << QStringList{"h11", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"};
        // A host of blanks is used as entered but never added to the list.
        QTest::newRow("blank host not remembered") << "  " << QStringList{"a"} << "  " << QStringList{"a"};
    }
    void ConnectInput() {
        QFETCH(QString, entered);
        QFETCH(QStringList, mruBefore);
        QFETCH(QString, host);
        QFETCH(QStringList, mruAfter);
        std::vector<std::string> Mru;
        for (const QString& S : mruBefore) Mru.push_back(S.toStdString());
        // Starts from old values so the test can show that the password and save flag are replaced
        // and the printer name is cleared.
        TConnParams Params{"old", "oldpw", "Office", false};
        // Changes Mru and Params in place; there is no return value to check.
        ApplyConnectInput(entered.toStdString(), "pw", true, Mru, Params);
        QCOMPARE(QString::fromStdString(Params.HostName), host);
        QCOMPARE(Params.Password, std::string("pw"));
        QVERIFY(Params.SavePassword);
        QCOMPARE(Params.PrinterName, std::string());
        QStringList After;
        for (const auto& S : Mru) After << QString::fromStdString(S);
        QCOMPARE(After, mruAfter);
    }

    void WindowStateAndBounds_data() {
        QTest::addColumn<QVariantList>("stored");  // Left, Top, Width, Height, State
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("state");
        // State 0 is normal and 2 maximised; the stored bounds are used as they are.
        QTest::newRow("normal") << QVariantList{10, 20, 500, 400, 0} << QRect(10, 20, 500, 400) << 0;
        QTest::newRow("maximised") << QVariantList{10, 20, 500, 400, 2} << QRect(10, 20, 500, 400) << 2;
        // A stored 1 (minimised) reopens the window as normal, so it does not start hidden.
        QTest::newRow("minimised reopens normal")
            << QVariantList{10, 20, 500, 400, 1} << QRect(10, 20, 500, 400) << 0;
        QTest::newRow("numbers as text")
            << QVariantList{"30", "40", "600", "300", "2"} << QRect(30, 40, 600, 300) << 2;
        // Worked out from the real screen in the data function, because the default size depends
        // on the machine running the test.
        const QSize First =
            TMainForm::FirstWindowSize(QGuiApplication::primaryScreen()->availableGeometry().size());
        // Left "abc" gives the centred default, which the -1 marks. Top 5 is kept. The bad width
        // -3 and the text "1e3" leave the size at FirstWindowSize, and state 7 falls back to 0.
        QTest::newRow("junk and out of range give defaults")
            << QVariantList{"abc", 5, -3, "1e3", 7} << QRect(QPoint(-1, 5), First) << 0;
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
        auto W = NewWindow();
        QRect Expected = geometry;
        // Worked example: a screen 1440 wide with a width of 1152 gives 720 - 576 = 144 as the
        // left edge.
        if (Expected.x() == -1) {  // the centred default
            const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
            Expected.moveLeft(Screen.width() / 2 - Expected.width() / 2);
        }
        QCOMPARE(W->geometry(), Expected);
        QCOMPARE(W->SavedState(), state);
    }

    // A first start fills most of the screen (the design size is for small
    // screens), centred; the saved bounds rule after that.
    void FirstWindowFitsTheScreen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        // Four fifths of each side: 1440*4/5 = 1152 and 900*4/5 = 720. The 800x600 row keeps the
        // height at four fifths (480) but the width is not 640, so the rule is not a plain scale
        // of each side.
        QTest::newRow("1440x900") << QSize(1440, 900) << QSize(1152, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1536, 864);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(677, 480);
        // A screen smaller than the design size is filled completely.
        QTest::newRow("smaller than the design") << QSize(640, 400) << QSize(640, 400);
    }
    void FirstWindowFitsTheScreen() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QCOMPARE(TMainForm::FirstWindowSize(screen), window);
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(W->geometry().size(), TMainForm::FirstWindowSize(Area.size()));
        // Either the first window is wider than the design, or four fifths of this screen's width
        // does not exceed the design width.
        QVERIFY(W->geometry().width() > TMainForm::DesignWidth ||
                Area.width() * 4 / 5 <= TMainForm::DesignWidth);
        // The default window never reaches past the available area.
        QVERIFY(Area.contains(W->geometry()));
    }

    void MaximisedWindowKeepsLastNormalBounds() {
        // No "State" is written, so the window starts normal at these bounds.
        WriteMainWindowSettings(
            {{"Servers", ""}, {"Left", 15}, {"Top", 25}, {"Width", 520}, {"Height", 410}});
        {
            auto W = NewWindow();
            W->showMaximized();
            // QTRY, because the window system sets the maximised state asynchronously.
            QTRY_VERIFY(W->isMaximized());
            W->close();
        }
        // A maximised close saves State 2 but keeps the normal bounds read at start, not the
        // maximised size.
        QCOMPARE(ReadMainWindowSetting("State").toInt(), 2);
        QCOMPARE(ReadMainWindowSetting("Width").toInt(), 520);
        QCOMPARE(ReadMainWindowSetting("Left").toInt(), 15);
        {
            auto W = NewWindow();
            QCOMPARE(W->SavedState(), 2);
            W->show();
            // These bounds are set while the window is normal, then it is minimised before the
            // close.
            W->setGeometry(50, 60, 530, 420);
            W->showMinimized();
            W->close();
        }
        QCOMPARE(ReadMainWindowSetting("State").toInt(), 1);
        auto W = NewWindow();
        // The stored 1 from the minimised close reads back as 0, as in WindowStateAndBounds.
        QCOMPARE(W->SavedState(), 0);
        // The settings file may hold passwords: only its owner reads it.
        QFileInfo File(QString::fromStdString(OpenConsoleSettings()->fileName().toStdString()));
        // The masked result must be empty: no read or write bit for group or others.
        QCOMPARE(File.permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void DisplayFormatSettings_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QVariant>("decimals");
        QTest::addColumn<QString>("expectedSeparator");
        QTest::addColumn<int>("expectedDecimals");
        // Only the first character of a longer separator text is used.
        QTest::newRow("first character of several") << ",;" << QVariant(3) << "," << 3;
        // An empty separator and a non-numeric decimal count both keep the regional values.
        QTest::newRow("empty keeps the regional one") << "" << QVariant("x") << "." << 2;
        // 300 is outside the accepted range for decimals, so the regional 2 stays.
        QTest::newRow("out of range gives the regional one") << "." << QVariant(300) << "." << 2;
    }
    void DisplayFormatSettings() {
        QFETCH(QString, separator);
        QFETCH(QVariant, decimals);
        QFETCH(QString, expectedSeparator);
        QFETCH(int, expectedDecimals);
        // Fixes the regional values first, so the expected "." and 2 do not depend on the
        // machine's locale.
        TFormatSettings Regional = GetFormatSettings();
        Regional.DecimalSeparator = ".";
        Regional.CurrencyDecimals = 2;
        SetFormatSettings(Regional);
        WriteMainWindowSettings({{"Servers", ""},
                                 {"CurrSymbol", "EUR"},
                                 {"DecimalSeparator", separator},
                                 {"CurrDecimals", decimals}});
        auto W = NewWindow();
        QCOMPARE(QString::fromStdString(GetFormatSettings().DecimalSeparator), expectedSeparator);
        QCOMPARE(GetFormatSettings().CurrencyDecimals, expectedDecimals);
        QCOMPARE(GetFormatSettings().CurrencyString, std::string("EUR"));
        // Puts the process-wide format settings back for the tests that follow.
        SetFormatSettings(Regional);
    }

    void WrongPasswordClosesOnlyThatPane() {
        // A separate service, so that setting an access password leaves the shared one open to
        // every other test.
        TServiceProcess Guarded;
        QVERIFY(Guarded.Start());
        {
            // The block ends, and the client is destroyed, before the window connects.
            auto C = Guarded.Client();
            ExecCommand(*C, XmlGetSettings);
            ExecCommand(*C, XmlSetSettings, {"accesspassword"}, {std::string("right")});
        }
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        W->show();
        TMessageRecorder Boxes;
        W->OpenConnection({FService->HostText(), "", "", true});
        // The wrong password closes only this pane; the one opened just before stays.
        W->OpenConnection({Guarded.HostText(), "wrong", "", true});
        QTRY_COMPARE(HostsOf(*W), std::vector<std::string>{FService->HostText()});
        QCOMPARE(Boxes.Texts(), std::vector<std::string>{"Access is denied. Incorrect password."});
        // The same host is tried again with the right password, so a closed pane does not block
        // reopening it.
        W->OpenConnection({Guarded.HostText(), "right", "", true});
        QTRY_COMPARE(HostsOf(*W).size(), size_t{2});
    }

    void VersionMismatchClosesThePane() {
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        W->show();
        TMessageRecorder Boxes;
        // Set only around the OpenConnection call. The test relies on the pane taking this version
        // when it is opened, and clearing it keeps later panes of this window on the default.
        W->PaneSetup().Options.ConsoleVersion = "0.9.1";
        W->OpenConnection({FService->HostText(), "", "", true});
        W->PaneSetup().Options.ConsoleVersion.clear();
        QTRY_VERIFY(W->Panes().empty());
        QCOMPARE(Boxes.Texts(),
                 std::vector<std::string>{
                     "You are trying to connect to a different version of Quorvel. The monitoring "
                     "service version is " +
                     GetFileVersionText() +
                     ", while the management console version is 0.9.1. Please update your "
                     "installation to the newest version."});
    }

    // The messages are prefixes; the test checks only that the box text starts with them.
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
        const int Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(Listener, 4);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
        // Serves one connection at most. kind is captured by value because the thread outlives
        // nothing in this scope but still reads it after the fetch.
        std::thread Server([Listener, kind] {
            pollfd P{Listener, POLLIN, 0};
            // Gives up after five seconds with no client. For the unresolvable host the test
            // connects by itself later, so the thread can end without waiting that long.
            if (poll(&P, 1, 5000) <= 0) return;
            const int S = accept(Listener, nullptr, nullptr);
            char Buf[4096];
            // Reads one chunk of the request and ignores its content.
            recv(S, Buf, sizeof Buf, 0);
            if (kind == "garbage") {
                // A reply that does not start with an HTTP status line.
                const std::string Junk = "\x01\x02garbage\r\n\r\nmore";
                // MSG_NOSIGNAL makes a client that has already gone produce an error return
                // instead of a SIGPIPE that would end the test process.
                send(S, Junk.data(), Junk.size(), MSG_NOSIGNAL);
            }
            if (kind == "silent") {
                P = {S, POLLIN, 0};
                // Holds the connection longer than both timeouts set on the window below, so the
                // client gives up first.
                poll(&P, 1, 3000);  // the client gives up first
            }
            // In the "close" case neither branch ran, so the connection shuts right after the
            // request, giving "No header was found".
            close(S);
        });
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        W->show();
        // Shortened on this window's setup so that the silent case fails within the test's QTRY
        // wait; only panes opened after this point see it.
        W->PaneSetup().Options.ConnectTimeoutMs = 2000;
        W->PaneSetup().Options.IdleTimeoutMs = 500;
        TMessageRecorder Boxes;
        // A working pane first, so the test can show that it survives the bad one.
        W->OpenConnection({FService->HostText(), "", "", true});
        const std::string Host =
            kind == "unresolvable" ? "nonexistent.invalid" : "127.0.0.1:" + std::to_string(ntohs(A.sin_port));
        W->OpenConnection({Host, "", "", true});
        QTRY_COMPARE(HostsOf(*W), std::vector<std::string>{FService->HostText()});
        if (kind == "unresolvable") {
            const int C = socket(AF_INET, SOCK_STREAM, 0);  // lets the listener thread end
            ::connect(C, reinterpret_cast<sockaddr*>(&A), sizeof A);
            close(C);
        }
        // The thread is joined before the listener it polls is closed.
        Server.join();
        close(Listener);
        // Exactly one box: the bad pane reports once, and the good pane reports nothing.
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        QVERIFY2(Boxes.Texts()[0].rfind(message.toStdString(), 0) == 0, Boxes.Texts()[0].c_str());
        // After the bad pane is gone, the working one is the only pane left, at index 0.
        QVERIFY(W->Panes()[0]->Connected());
    }

    void ServiceStoppedUnderAnOpenPane() {
        // A service of its own that can be stopped without harming the shared one.
        TServiceProcess Doomed;
        QVERIFY(Doomed.Start());
        Doomed.Monitor("Ghost");  // a printer to refresh the queue of
        WriteMainWindowSettings({{"Servers", ""}});
        auto W = NewWindow();
        W->show();
        TMessageRecorder Boxes;
        W->OpenConnection({FService->HostText(), "", "", true});
        W->OpenConnection({Doomed.HostText(), "", "", true});
        QTRY_COMPARE(HostsOf(*W).size(), size_t{2});
        TPaneForm* Pane = W->Panes()[1];
        // Index 1 is the Queue tab, so the pane keeps polling the service while the dialog is
        // open.
        Pane->Tabs()->setCurrentIndex(1);  // the Queue tab refreshes every second
        QVERIFY(Pane->SelectedPrinter());
        // The add-printer dialog is open when the service goes away: the next
        // refresh closes it, then the pane.
        bool DialogClosed = false;
        // Runs while the modal dialog is open inside trigger(). It stops the service, waits for
        // the next refresh to close the dialog, and records whether the session was the reason it
        // closed.
        WhenDialogShows<TSessionDialogForm>([&](TSessionDialogForm* D) {
            Doomed.Stop();
            QTRY_VERIFY_WITH_TIMEOUT(!D->isVisible(), 5000);
            DialogClosed = D->SessionClosed();
        });
        // trigger() returns only after the modal dialog has ended, so DialogClosed is already set
        // by the next check.
        Pane->ActionPrinterAdd->trigger();
        QVERIFY(DialogClosed);
        QTRY_COMPARE(HostsOf(*W), std::vector<std::string>{FService->HostText()});
        // (Before it, the service without a print server said so for the list of queues.)
        const std::string Last = Boxes.Texts().back();
        // The way the stopped service fails can vary, so either a "Cannot ..." text or the
        // missing-header text is accepted as the last box.
        QVERIFY2(Last.rfind("Cannot ", 0) == 0 || Last == "No header was found", Boxes.Joined().c_str());
    }

    void AboutBoxAndManual() {
        TAboutDialogForm About(nullptr);
        QCOMPARE(About.windowTitle(), QString("About Quorvel"));
        QCOMPARE(About.findChild<QLabel*>("Version")->text(),
                 QString::fromStdString("Version " + GetFileVersionText() + " 64-bit"));
        // An empty path means no manual was found.
        const std::string Manual = FindManualFile();
        QVERIFY(!Manual.empty());
        TManualViewer Viewer(nullptr, Manual);
        QVERIFY(Viewer.findChild<QTextBrowser*>("Manual")->toPlainText().contains("Quorvel"));
    }

    void InstallMutexIsSharedAndVisibleToAnInstaller() {
        // Points the lock file into the temporary directory, as the Path() check below confirms.
        // The variable stays set for the rest of the process.
        qputenv("XDG_RUNTIME_DIR", FSettingsDir.path().toUtf8());
        // Opens the lock file as a separate process would, and tries a non-blocking exclusive
        // flock. Closing the descriptor drops any lock it got.
        auto ExclusiveFree = [] {
            const int Fd = open(TInstallMutex::PathFor("QuorvelTest").c_str(), O_RDONLY | O_CREAT, 0644);
            const bool Free = flock(Fd, LOCK_EX | LOCK_NB) == 0;
            close(Fd);
            return Free;
        };
        {
            TInstallMutex First("QuorvelTest");
            // flock locks belong to each open file, so two shared holders in one process coexist,
            // and a new descriptor asking for an exclusive lock is refused.
            TInstallMutex Second("QuorvelTest");  // several consoles at once
            QVERIFY(First.Held() && Second.Held());
            QCOMPARE(QString::fromStdString(First.Path()), FSettingsDir.path() + "/QuorvelTest");
            QVERIFY(!ExclusiveFree());
        }
        // Both mutexes are destroyed here, so the exclusive lock can now be taken.
        QVERIFY(ExclusiveFree());
    }

    void SettingIntegers_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("missing") << QVariant() << 7;
        QTest::newRow("number") << QVariant(3) << 3;
        // Surrounding blanks are accepted; "4x" is not, and falls back to the default 7.
        QTest::newRow("number as text") << QVariant(" 4 ") << 4;
        QTest::newRow("junk") << QVariant("4x") << 7;
        // -1 and 11 fall outside 0 to 10, so the default is returned.
        QTest::newRow("below range") << QVariant(-1) << 7;
        QTest::newRow("above range") << QVariant(11) << 7;
    }
    void SettingIntegers() {
        QFETCH(QVariant, stored);
        QFETCH(int, value);
        auto S = OpenConsoleSettings();
        // All the rows share one settings file, so the key is removed first; otherwise a stored
        // value from an earlier row would leak into the "missing" row.
        S->remove("Test/Value");
        if (stored.isValid()) S->setValue("Test/Value", stored);
        // The default is 7, with the range 0 to 10.
        QCOMPARE(ReadSettingInt(*S, "Test/Value", 7, 0, 10), value);
    }
};

// Creates the application object that the widgets need and runs the slots in declaration order.
// The moc include is required because Q_OBJECT is used in this .cpp file.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
