#pragma once
// What the console tests share: the real QuorvelCore on a temporary data
// folder and a free port, the private print server, a stand-in intercom
// server, and a recorder that answers the console's message boxes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client.h"
#include "CommonHttpServer.h"
#include "HistoryViews.h"
#include "ManagerCommands.h"
#include "Messages.h"
#include "PaneForm.h"

namespace guitest {

// The window tests drive a pane step by step and look at it after each step:
// its session answers every call before the call returns (the requests still
// go through the session's thread). The session's own tests switch it off.
inline const bool SessionsAnswerBeforeReturn = [] {
    TServerSession::SetAnswerBeforeReturn(true);
    return true;
}();

inline uint16_t FreePort() {
    const int S = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
    close(S);
    return ntohs(A.sin_port);
}

// Whether the service behind the session ships to its central store now,
// its central tables set up. Until its first connection it says "away".
inline bool ShipsToCentralStore(TServerSession& Session) {
    bool Connected = false;
    Session.CentralStatus(
        [&Connected](const TCentralStatusRecord& Status) { Connected = Status.State == "connected"; });
    return Connected;
}

// The message boxes shown while it lives, answered with Answer.
class TMessageRecorder {
public:
    TMessageRecorder() {
        FPrevious = SetMessageBoxHook([this](TMessageKind K, const std::string& T) {
            Messages.push_back({K, T});
            return Answer;
        });
    }
    ~TMessageRecorder() { SetMessageBoxHook(FPrevious); }
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    std::vector<std::string> Texts() const {
        std::vector<std::string> Texts;
        for (const auto& M : Messages) Texts.push_back(M.second);
        return Texts;
    }
    std::string Joined() const {
        std::string All;
        for (const auto& M : Messages) All += M.second + "\n";
        return All;
    }

    std::vector<std::pair<TMessageKind, std::string>> Messages;
    bool Answer = true;

private:
    TMessageBoxHook FPrevious;
};

// The private print server of scripts/cups-sandbox (queues Office and Null);
// CUPS_SERVER points at it while it lives. With a gate backend (the built
// `quorvel`), queues can be put under the quota gate.
class TCupsSandbox {
public:
    explicit TCupsSandbox(const std::string& GateBackend = std::string()) {
        Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/cups-sandbox";
        Dir = FDir.path().toStdString() + "/cups";
        // The print server runs its helpers and filters as lp: they must
        // reach the sandbox inside the private temporary folder.
        QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        Started = std::system(("SIM_PAGE_SECONDS=0.3 " + Script + " start " + Dir + " " + GateBackend + " >" +
                               Dir + ".log 2>&1")
                                  .c_str()) == 0;
        if (!Started) {
            QFile Log(QString::fromStdString(Dir + ".log"));
            if (Log.open(QIODevice::ReadOnly)) StartLog = Log.readAll().toStdString();
        }
        setenv("CUPS_SERVER", (Dir + "/run/cups.sock").c_str(), 1);
    }
    ~TCupsSandbox() {
        std::system((Script + " stop " + Dir + " >/dev/null 2>&1").c_str());
        unsetenv("CUPS_SERVER");
    }
    TCupsSandbox(const TCupsSandbox&) = delete;
    TCupsSandbox& operator=(const TCupsSandbox&) = delete;

    // Runs a shell command against the sandbox; its output.
    static std::string Run(const std::string& ACommand) {
        QProcess P;
        P.setProcessChannelMode(QProcess::MergedChannels);
        P.start("/bin/sh", {"-c", QString::fromStdString(ACommand)});
        P.waitForFinished(60000);
        return P.readAll().toStdString();
    }
    // A queued job of "lp" (its id, 0 on failure).
    static uint32_t Lp(const std::string& AArguments) {
        const std::string Out = Run("lp " + AArguments + " 2>&1");
        const size_t Dash = Out.find('-', Out.find("request id is "));
        return Dash == std::string::npos ? 0 : static_cast<uint32_t>(std::atoi(Out.c_str() + Dash + 1));
    }
    // A small PDF to print.
    std::string SampleFile() const {
        const std::string File = FDir.path().toStdString() + "/sample.txt";
        Run("printf 'page one\\n' > " + File);
        return File;
    }

    std::string Script;
    std::string Dir;
    bool Started = false;
    std::string StartLog;  // what the script said when it failed

private:
    QTemporaryDir FDir;
};

// The real QuorvelCore on a temporary data folder and a free port.
class TServiceProcess {
public:
    TServiceProcess() = default;
    ~TServiceProcess() { Stop(); }
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    // Starts it and waits until it answers a console.
    bool Start() {
        FPort = FreePort();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.setStandardOutputFile(QString::fromStdString(DataFolder() + "/output.txt"));
        FProcess.start(QUORVEL_CORE_EXE, {"--data-dir", QString::fromStdString(DataFolder()), "--port",
                                          QString::number(FPort)});
        if (!FProcess.waitForStarted(10000)) return false;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < Deadline) {
            if (FProcess.state() != QProcess::Running) return false;
            try {
                TCommClient Probe(FPort);
                Probe.SetOnServerError([](const std::string&) {});
                Probe.Connect("127.0.0.1");
                ExecCommand(Probe, XmlEnumMonPrinters);
                return true;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return false;
    }
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(20000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    uint16_t Port() const { return FPort; }
    std::string HostText() const { return "127.0.0.1:" + std::to_string(FPort); }
    std::string DataFolder() const { return FData.path().toStdString(); }

    // A connected client for setting the service up behind the console's back.
    std::unique_ptr<TCommClient> Client() const {
        auto C = std::make_unique<TCommClient>(FPort);
        C->SetOnServerError([](const std::string& M) { qWarning("service refused: %s", M.c_str()); });
        C->Connect("127.0.0.1");
        return C;
    }
    // Monitors the sandbox queue.
    void Monitor(const std::string& APrinter) const {
        auto C = Client();
        ExecCommand(*C, XmlAddPrinter, {"printer"}, {APrinter});
    }

private:
    QTemporaryDir FData;
    QProcess FProcess;
    uint16_t FPort = 0;
};

// A stand-in service in this process: every request goes to Handler.
class TStandInService {
public:
    TStandInService() : FServer(0) {
        FServer.SetOnAuth([this](std::string& Pw) { Pw = Password; });
        FServer.SetOnData([this](TCommandReader& R, TCommandWriter& W) {
            W.SetCommand(R.Command());
            W.SetStatus(true);
            LastRequest = R.Stream();
            W.SelectRoot();
            W.AddDataNode();
            if (Handler) Handler(R, W);
            W.SaveToStream();
        });
        FServer.SetOnError([](const std::string&) {});
        FServer.SetWaitIntervalMs(20);
        FServer.Start();
    }
    uint16_t Port() const { return FServer.Port(); }
    std::string HostText() const { return "127.0.0.1:" + std::to_string(Port()); }

    std::function<void(TCommandReader&, TCommandWriter&)> Handler;
    std::string Password;
    std::string LastRequest;  // the request document as it arrived

private:
    TCommHttpServer FServer;
};

// Calls AAction with the modal dialog of class T as soon as one shows (or
// never, when none shows within ten seconds).
template <class T>
void WhenDialogShows(std::function<void(T*)> AAction) {
    auto* Timer = new QTimer;
    Timer->setInterval(20);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(Timer, &QTimer::timeout, [Timer, AAction, Deadline] {
        if (auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            Timer->stop();
            Timer->deleteLater();
            AAction(Dialog);
        } else if (std::chrono::steady_clock::now() > Deadline) {
            Timer->stop();
            Timer->deleteLater();
        }
    });
    Timer->start();
}

// Points the console's settings at a private folder and empties them.
// Runs a program to its end; its output.
inline QString RunProgram(const QString& Program, const QStringList& Arguments,
                          const QStringList& Environment = {}) {
    QProcess Process;
    Process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const QString& E : Environment) Env.insert(E.section('=', 0, 0), E.section('=', 1));
    Process.setProcessEnvironment(Env);
    Process.start(Program, Arguments);
    Process.waitForFinished(120000);
    return QString::fromUtf8(Process.readAll());
}

// A private PostgreSQL (scripts/pg-sandbox) for one test, stopped with the
// object. Its folder is reachable for nobody, which PostgreSQL runs as when
// the test runs as root.
class TPgSandboxFolder {
public:
    static bool Available() { return QFile::exists("/usr/lib/postgresql/15/bin/initdb"); }

    TPgSandboxFolder() : FScratch(QDir::tempPath() + "/quorvel-pg-XXXXXX") {
        QFile::setPermissions(FScratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup);
        RunProgram(Script(), {"start", Dir()});
    }
    ~TPgSandboxFolder() { Stop(); }
    TPgSandboxFolder(const TPgSandboxFolder&) = delete;
    TPgSandboxFolder& operator=(const TPgSandboxFolder&) = delete;
    // Fast shutdown, as an administrator's stop; the folder stays.
    void Stop() const { RunProgram(Script(), {"stop", Dir()}); }

    bool Started() const { return !ConnInfo().empty(); }
    // What a site gives the service: the connection without the password.
    std::string ConnInfo() const { return Line("conninfo"); }
    std::string PasswordFile() const { return Pg() + "/password"; }
    // Runs SQL as the superuser; psql's output (empty when all went well).
    QString Psql(const QString& Sql) const {
        return RunProgram("psql",
                          {"-X", "-q", "-h", "127.0.0.1", "-p", QString::fromStdString(Line("port")), "-U",
                           "quorvel_admin", "-d", "quorvel", "-c", Sql},
                          {"PGPASSWORD=" + QString::fromStdString(Line("password"))});
    }

private:
    static QString Script() { return QUORVEL_SOURCE_ROOT "/scripts/pg-sandbox"; }
    QString Dir() const { return FScratch.path() + "/pg-sandbox"; }
    std::string Pg() const { return Dir().toStdString() + "/pg"; }
    std::string Line(const char* Name) const {
        QFile File(QString::fromStdString(Pg() + "/" + Name));
        if (!File.open(QIODevice::ReadOnly)) return {};
        return File.readLine().trimmed().toStdString();
    }

    QTemporaryDir FScratch;
};

// Gives the service behind the session the sandbox as its central store, as
// the server "here", and waits for its first connection (which sets up the
// central tables). Before: the settings it had, to put back.
inline bool UseCentralStore(TServerSession& Session, const TPgSandboxFolder& Pg,
                            TServiceConfig* Before = nullptr) {
    TServiceConfig Config;
    bool Read = false;
    Session.Settings([&](TServiceConfig Settings) {
        Config = std::move(Settings);
        Read = true;
    });
    if (!Read) return false;
    if (Before) *Before = Config;
    Config.CentralStore = Pg.ConnInfo();
    Config.CentralPasswordFile = Pg.PasswordFile();
    Config.ServerName = "here";
    bool Taken = false;
    Session.SetSettings(Config, [&Taken](bool Accepted) { Taken = Accepted; });
    return Taken && QTest::qWaitFor([&Session] { return ShipsToCentralStore(Session); }, 30000);
}

// Two other servers' jobs of March 2026 in the central store, both on a
// printer "Hall": ann's on north (2 pages, duplex, 0.20) and bob's on south
// (4 pages twice, colour, 1.60).
inline const char* const TwoServersJobsSql =
    "INSERT INTO server (server_id, name) VALUES ('11111111-1111-4111-8111-111111111111', 'north'), "
    "('22222222-2222-4222-8222-222222222222', 'south');"
    "INSERT INTO job (server_id, local_id, user_name, computer_name, document_name, document_date, "
    "page_count, page_copies, job_color, job_duplex, job_id, job_cost, printer_id, printer_name) VALUES "
    "('11111111-1111-4111-8111-111111111111', 1, 'ann', 'pc1', 'Plan', '2026-03-02 09:00:00', 2, 1, "
    "false, true, 1, 0.2, 1, 'Hall'),"
    "('22222222-2222-4222-8222-222222222222', 1, 'bob', 'pc2', 'Map', '2026-03-03 10:00:00', 4, 2, "
    "true, false, 1, 1.6, 1, 'Hall');";

inline void UsePrivateSettings(const QString& AFolder) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, AFolder);
    QSettings S(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
    S.clear();
    S.sync();
}

// Writes MainWindow values before a window reads them.
inline void WriteMainWindowSettings(const std::vector<std::pair<QString, QVariant>>& AValues) {
    QSettings S(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
    for (const auto& [key, value] : AValues) S.setValue("MainWindow/" + key, value);
    S.sync();
}

inline QVariant ReadMainWindowSetting(const QString& AKey) {
    QSettings S(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "Quorvel");
    return S.value("MainWindow/" + AKey);
}

}  // namespace guitest

// Panes with the History, Users, Computers and Combined tabs and their
// commands; and with the managers' commands too.
inline TPaneSetup HistoryPaneSetup() {
    TPaneSetup Setup;
    AddHistoryViews(Setup);
    return Setup;
}
inline TPaneSetup HistoryAndManagersPaneSetup() {
    TPaneSetup Setup = HistoryPaneSetup();
    AddManagerCommands(Setup);
    return Setup;
}

// A pane with the history views on Printer of the service at HostText, shown at the size given, its
// timer stopped so that the test drives the ticks; nothing when it did not open.
inline std::unique_ptr<TPaneForm> OpenShownPane(const std::string& HostText, const std::string& Printer,
                                                int Width, int Height) {
    TConnParams Params;
    Params.HostName = HostText;
    Params.PrinterName = Printer;
    auto Pane = std::make_unique<TPaneForm>(Params, TMainCommands{}, HistoryPaneSetup());
    Pane->resize(Width, Height);
    Pane->show();
    if (!Pane->Open()) return nullptr;
    Pane->StopTimer();
    return Pane;
}

// The texts of the service's event log that start with Prefix, newest first.
inline std::vector<std::string> EventTextsStartingWith(TCommClient& Client, const std::string& Prefix) {
    ExecCommand(Client, XmlGetEventLog);
    std::vector<std::string> Texts;
    ForEachItem(Client, [&](TCommandReader& Reader) {
        std::string Text = Reader.ReadString("text");
        if (Text.rfind(Prefix, 0) == 0) Texts.push_back(std::move(Text));
    });
    return Texts;
}
