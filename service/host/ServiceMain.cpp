#include "ServiceMain.h"

#include <signal.h>
#include <sys/stat.h>
#ifdef QUORVEL_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Settings.h"
#include "Database.h"
#include "DataFolder.h"
#include "ProcessObjects.h"
#include "Installation.h"
#include "Logger.h"
#include "Mailer.h"
#include "Service.h"
#include "SettingsStore.h"
#include "TimerService.h"

namespace {

void Notify([[maybe_unused]] const char* State) {
#ifdef QUORVEL_HAVE_SYSTEMD
    sd_notify(0, State);
#endif
}

// Frees the objects of a normal run on every path: the mailer, then the
// database (taken from the logger first), then the logger.
struct TRunObjects {
    ~TRunObjects() {
        Mailer.reset();
        if (Logger) Logger->SetDatabase(nullptr);
        Database.reset();
        Logger.reset();
    }
};

int RunService(const TCommandLine& CommandLine, const sigset_t& StopSignals) {
    // Files of the service are for its own user only: the settings table holds
    // the access and SMTP passwords in plain text.
    ::umask(0077);

    DataFolder = GetDataFolder(CommandLine.DataFolder);
    CreateDataFolder(DataFolder);
    LogFileName = MakeLogFileName(DataFolder);
    DatabaseFileName = MakeDatabaseFileName(DataFolder);

    TRunObjects Objects;
    Logger = std::make_unique<TLogger>(LogFileName);
    try {
        Database = std::make_unique<TCoreDB>(DatabaseFileName);
        if (CommandLine.IntercomPort) SaveIntercomPort(*Database, *CommandLine.IntercomPort);
    } catch (const std::exception& E) {
        const std::string Message = "Cannot open the database \"" + DatabaseFileName + "\": " + E.what();
        std::fprintf(stderr, "%s\n", Message.c_str());
        Logger->LogError(Message);
        return 1;
    }
    Logger->SetDatabase(Database.get());
    Mailer = std::make_unique<TCoreMailer>();

    TQuorvelService Service;
    std::string StartError;
    if (!Service.ServiceStart(&StartError)) {
        std::fprintf(stderr, "Startup error: %s\n", StartError.c_str());
        return 1;
    }
    Notify("READY=1");

    int Signal = 0;
    while (sigwait(&StopSignals, &Signal) != 0) {
    }
    Notify("STOPPING=1");
    Service.ServiceStop();
    return 0;
}

}  // namespace

int CoreMain(int argc, char** argv) {
    TCommandLine CommandLine;
    try {
        CommandLine = ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        std::fprintf(stderr,
                     "Usage: QuorvelCore [--data-dir DIR] [--port N] | sinstall | suninstall | INSTALL [SILENT] | "
                     "UNINSTALL [SILENT]\n");
        return 2;
    }

    // Stop requests are taken by sigwait on this thread only: every thread
    // created from here on inherits the blocked set.
    sigset_t StopSignals;
    sigemptyset(&StopSignals);
    sigaddset(&StopSignals, SIGTERM);
    sigaddset(&StopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &StopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The timer service runs before anything else and ends last.
    TimerService = std::make_unique<TTimerService>();
    Config->ProvideViewSizeFormat();

    int ExitCode = 0;
    try {
        switch (CommandLine.Action) {
            case TProgramAction::SilentInstall:
                InstallSilently(TInstallEnvironment::FromProcess());
                break;
            case TProgramAction::SilentUninstall:
                UninstallSilently(TInstallEnvironment::FromProcess());
                break;
            case TProgramAction::Install:
            case TProgramAction::Uninstall:
                ExitCode = RunFrameworkInstall(CommandLine.Action == TProgramAction::Install, CommandLine.Silent);
                break;
            case TProgramAction::Run:
                ExitCode = RunService(CommandLine, StopSignals);
                break;
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        ExitCode = 1;
    }
    TimerService.reset();
    return ExitCode;
}
