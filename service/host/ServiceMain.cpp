#include "ServiceMain.h"

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef QUORVEL_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "CentralSettings.h"
#include "CommandLine.h"
#include "CommonVersion.h"
#include "DataFolder.h"
#include "Database.h"
#include "Installation.h"
#include "Logger.h"
#include "Mailer.h"
#include "MonitoredPrinters.h"
#include "ProcessObjects.h"
#include "Service.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "TimerService.h"

namespace {

// The central switches of the command line, stored with the other settings
// after the checks a console's change gets; nothing is stored when one fails.
void StoreCentralSwitches(TServiceDatabase& DB, const TCommandLine& CommandLine) {
    TServiceSettings Settings = LoadServiceSettings(DB);
    TServiceConfig& Values = Settings.Config;
    if (CommandLine.CentralStore) Values.CentralStore = *CommandLine.CentralStore;
    if (CommandLine.CentralPasswordFile) Values.CentralPasswordFile = *CommandLine.CentralPasswordFile;
    if (CommandLine.ServerName) Values.ServerName = *CommandLine.ServerName;
    if (CommandLine.OfflineLimit) Values.OfflineLimit = *CommandLine.OfflineLimit;
    if (CommandLine.CentralLagWarning) Values.CentralLagWarning = *CommandLine.CentralLagWarning;
    CheckCentralSettings(Values);
    SaveServiceSettings(DB, Settings);
}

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

// One line for the administrator (and the journal) once the service runs:
// version, data folder, intercom port and the queues it monitors.
std::string ReadyLine(TQuorvelService& Service) {
    std::string Queues;
    {
        TLockGuard<TMonitoredPrinterList> Lock(*Service.PrinterList);
        for (int I = 0; I < Service.PrinterList->Count(); ++I)
            Queues += (I ? ", " : "") + (*Service.PrinterList)[I].PrinterName();
    }
    return "Quorvel monitoring service v" + Service.VersionText + " ready: data folder " + DataFolder +
           ", intercom port " + std::to_string(Service.IntercomPort) + ", monitoring " +
           (Queues.empty() ? std::string("no queue") : Queues);
}

// Every intercom reply builds and frees a few megabytes (the document tree,
// the reply text). With the allocator's defaults the freed top of the heap
// is handed back to the system and a reply over 128 kB gets its own
// mapping, so each request faults all of it in again: for 1,000 history
// rows that was three quarters of the service's processor time. Up to
// 16 MB stay with the process instead, and only blocks over 4 MB are mapped.
void KeepReplyMemory() {
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

int RunService(const TCommandLine& CommandLine, const sigset_t& StopSignals) {
    KeepReplyMemory();
    // Files of the service are for its own user only: the settings table holds
    // the access and SMTP passwords in plain text.
    ::umask(0077);

    DataFolder = GetDataFolder(CommandLine.DataFolder);
    CreateDataFolder(DataFolder);
    // A folder or files made by another program (or an older version) before
    // the service ran are closed to other users before anything is read.
    const std::vector<std::string> Tightened = TightenDataFolder(DataFolder);
    LogFileName = MakeLogFileName(DataFolder);
    DatabaseFileName = MakeDatabaseFileName(DataFolder);

    TRunObjects Objects;
    Logger = std::make_unique<TLogger>(LogFileName);
    try {
        Database = std::make_unique<TServiceDatabase>(DatabaseFileName);
        if (CommandLine.IntercomPort) SaveIntercomPort(*Database, *CommandLine.IntercomPort);
    } catch (const std::exception& E) {
        const std::string Message = "Cannot open the database \"" + DatabaseFileName + "\": " + E.what();
        std::fprintf(stderr, "%s\n", Message.c_str());
        Logger->LogError(Message);
        return 1;
    }
    if (CommandLine.HasCentralSettings()) {
        try {
            StoreCentralSwitches(*Database, CommandLine);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "%s\n", E.what());
            Logger->LogError(E.what());
            return 1;
        }
    }
    Logger->SetDatabase(Database.get());
    for (const std::string& Change : Tightened) Logger->LogWarning(Change);
    Mailer = std::make_unique<TMailer>();

    TQuorvelService Service;
    std::string StartError;
    if (!Service.ServiceStart(&StartError)) {
        std::fprintf(stderr, "Startup error: %s\n", StartError.c_str());
        return 1;
    }
    Notify("READY=1");
    std::printf("%s\n", ReadyLine(Service).c_str());
    std::fflush(stdout);

    int Signal = 0;
    while (sigwait(&StopSignals, &Signal) != 0) {
    }
    Notify("STOPPING=1");
    Service.ServiceStop();
    std::printf("Quorvel monitoring service v%s stopped\n", Service.VersionText.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int ServiceMain(int Argc, char** Argv) {
    TCommandLine CommandLine;
    try {
        CommandLine = ParseCommandLine(std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + Argc));
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        std::fprintf(
            stderr,
            "Usage: QuorvelCore [--data-dir DIR] [--port N] | sinstall | suninstall | INSTALL [SILENT] | "
            "UNINSTALL [SILENT]\n");
        return 2;
    }

    if (CommandLine.Action == TProgramAction::Help) {
        std::printf("%s", UsageText().c_str());
        return 0;
    }
    if (CommandLine.Action == TProgramAction::Version) {
        std::printf("QuorvelCore %s\n", GetFileVersionText().c_str());
        return 0;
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
                InstallSilently(TInstallEnvironment::FromProcess(CommandLine));
                break;
            case TProgramAction::SilentUninstall:
                UninstallSilently(TInstallEnvironment::FromProcess());
                break;
            case TProgramAction::Install:
            case TProgramAction::Uninstall:
                ExitCode = RunFrameworkInstall(CommandLine);
                break;
            case TProgramAction::Run:
                ExitCode = RunService(CommandLine, StopSignals);
                break;
            case TProgramAction::Help:
            case TProgramAction::Version:
                break;  // answered above
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        ExitCode = 1;
    }
    TimerService.reset();
    return ExitCode;
}
