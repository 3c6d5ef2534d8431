/*
 * Turns the program's argument list into a TCommandLine in one pass. Each argument is stripped of
 * its prefix and lower-cased. Value switches fill the settings fields, with the port and the
 * minutes checked as numbers, while flag words only set local booleans. After the loop those
 * booleans pick one action by a fixed precedence, so the order of the flags on the line does not
 * matter. Any unknown word, missing value or bad number throws EConvertError, and no partial
 * result is returned.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>

#include "CommonException.h"

namespace {

// Each char goes through unsigned char so that std::tolower never receives a negative value for a
// byte above 127. The copy taken by value is changed in place and returned.
std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

// The switch name without its "-" or "/" (or "--"), lower case.
std::string SwitchName(const std::string& Arg) {
    // Only one prefix is removed. Example: "--Port=80" gives "port=80", "/HELP" gives "help", a
    // bare "INSTALL" gives "install", and "---x" gives "-x".
    size_t Start = 0;
    if (Arg.rfind("--", 0) == 0)
        Start = 2;
    else if (!Arg.empty() && (Arg[0] == '-' || Arg[0] == '/'))
        Start = 1;
    return Lower(Arg.substr(Start));
}

uint16_t ParsePort(const std::string& Text) {
    // The five-digit cap keeps std::stol far inside long's range before the range check, and a
    // sign, space or empty text fails the digit test. Example: "080" gives 80, "0" reaches the
    // range check and is refused, and "123456" is refused by its length.
    if (Text.empty() || Text.size() > 5 ||
        !std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isdigit(C); }))
        throw EConvertError("The intercom port \"" + Text + "\" is not a number from 1 to 65535");
    const long Value = std::stol(Text);
    if (Value < 1 || Value > 65535)
        throw EConvertError("The intercom port \"" + Text + "\" is not a number from 1 to 65535");
    return static_cast<uint16_t>(Value);
}

// Unlike the port, zero is allowed here. Example: "70000" passes the length and digit tests, but
// 70000 > 65535 throws; "10" gives 10.
uint16_t ParseMinutes(const std::string& Text) {
    if (Text.empty() || Text.size() > 5 ||
        !std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isdigit(C); }) ||
        std::stol(Text) > 65535)
        throw EConvertError("The central lag warning \"" + Text +
                            "\" is not a number of minutes from 0 to 65535");
    return static_cast<uint16_t>(std::stol(Text));
}

// The switches that take a value.
bool TakesValue(const std::string& Key) {
    // Keys are compared after lower-casing, so every name here must stay lower case.
    return Key == "data-dir" || Key == "port" || Key == "central-store" || Key == "central-password-file" ||
           Key == "server-name" || Key == "offline-limit" || Key == "central-lag-warning";
}

}  // namespace

// An empty list leaves every field at its default, which gives TProgramAction::Run.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    TCommandLine Result;
    bool SInstall = false, SUninstall = false, Install = false, Uninstall = false, Help = false,
         Version = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        const std::string Name = SwitchName(Arg);
        // Key is the part before the first "=", or the whole name when there is none. Example:
        // "--Server-Name=Print=1" gives Key "server-name".
        const size_t Equals = Name.find('=');
        const std::string Key = Name.substr(0, Equals);
        // Only an argument starting with "--" is read as a value switch; the same name after "-"
        // or "/" goes on to the flag checks below.
        if (Arg.rfind("--", 0) == 0 && TakesValue(Key)) {
            std::string Value;
            if (Equals != std::string::npos) {
                // Equals indexes the name, which is Arg without its two dashes, so 2 + Equals is
                // the "=" in Arg and the value keeps its original case. Example:
                // "--Server-Name=Lab" gives "Lab".
                Value = Arg.substr(2 + Equals + 1);
            } else {
                if (I + 1 >= Args.size()) throw EConvertError("The switch " + Arg + " needs a value");
                // The next argument is taken whatever it looks like, even one starting with "--",
                // and the loop then skips it.
                Value = Args[++I];
            }
            if (Key == "data-dir") {
                // Only this switch refuses an empty value outright. The other text switches store
                // an empty string, which the header says clears the setting, while ParsePort and
                // ParseMinutes throw on empty text.
                if (Value.empty()) throw EConvertError("The switch --data-dir needs a folder");
                Result.DataFolder = Value;
            } else if (Key == "port") {
                Result.IntercomPort = ParsePort(Value);
            } else if (Key == "central-store") {
                Result.CentralStore = Value;
            } else if (Key == "central-password-file") {
                Result.CentralPasswordFile = Value;
            } else if (Key == "server-name") {
                Result.ServerName = Value;
            } else if (Key == "offline-limit") {
                Result.OfflineLimit = Value;
            } else {
                // TakesValue leaves only "central-lag-warning" for this last branch.
                Result.CentralLagWarning = ParseMinutes(Value);
            }
            continue;
        }
        // Flags must match the whole lower-cased name, so a flag written with "=" is unknown.
        // Repeating a flag changes nothing.
        if (Name == "help" || Name == "h" || Name == "?")
            Help = true;
        else if (Name == "version")
            Version = true;
        else if (Name == "sinstall")
            SInstall = true;
        else if (Name == "suninstall")
            SUninstall = true;
        else if (Name == "install")
            Install = true;
        else if (Name == "uninstall")
            Uninstall = true;
        else if (Name == "silent")
            Result.Silent = true;
        else
            throw EConvertError("Unknown argument \"" + Arg + "\"");
    }
    // When several are given, help wins, then version, sinstall, suninstall, install and
    // uninstall. Example: "install --version" shows the version. With none of them, Action stays
    // Run, and Silent is recorded apart from the chosen action.
    if (Help)
        Result.Action = TProgramAction::Help;
    else if (Version)
        Result.Action = TProgramAction::Version;
    else if (SInstall)
        Result.Action = TProgramAction::SilentInstall;
    else if (SUninstall)
        Result.Action = TProgramAction::SilentUninstall;
    else if (Install)
        Result.Action = TProgramAction::Install;
    else if (Uninstall)
        Result.Action = TProgramAction::Uninstall;
    return Result;
}

// ParseCommandLine reads none of the environment variables or defaults listed here; this text only
// describes them.
std::string UsageText() {
    return "Usage: QuorvelCore [--data-dir DIR] [--port N] [central store switches]\n"
           "       QuorvelCore INSTALL [SILENT] | UNINSTALL [SILENT] | sinstall | suninstall\n"
           "       QuorvelCore --help | --version\n"
           "\n"
           "Quorvel monitoring service: records the jobs of the CUPS queues it monitors, prices them,\n"
           "raises alerts, delivers scheduled reports and answers consoles on its intercom port.\n"
           "Without a switch it runs in the foreground until SIGTERM or SIGINT (Ctrl+C).\n"
           "\n"
           "  --data-dir DIR      the folder of the database and the log file\n"
           "                      (default $QUORVEL_DATA_DIR, else /var/lib/quorvel)\n"
           "  --port N            the intercom port, 1 to 65535, stored as the setting (default 8703)\n"
           "  --central-store CONNINFO\n"
           "                      ship the jobs to this PostgreSQL database (a libpq connection\n"
           "                      string without a password, e.g. \"host=db.example.org dbname=quorvel\n"
           "                      user=quorvel sslmode=verify-full\"); empty: none\n"
           "  --central-password-file FILE\n"
           "                      the file (mode 0600) holding the central store's password\n"
           "  --server-name NAME  this server's name in the site views (default: the host name)\n"
           "  --offline-limit AMOUNT\n"
           "                      what a user may spend here while the central store is away\n"
           "  --central-lag-warning MINUTES\n"
           "                      warn when rows wait longer than this to be shipped (default 10)\n"
           "                      (each central switch is stored as the setting)\n"
           "  INSTALL [SILENT]    write the systemd unit quorvel.service and enable it\n"
           "  UNINSTALL [SILENT]  disable the unit and remove it (SILENT: no messages)\n"
           "  sinstall            install and start the service, reporting nothing\n"
           "  suninstall          stop the service and uninstall it, reporting nothing\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "Switches are not case-sensitive and may start with -, -- or /.\n"
           "\n"
           "Environment:\n"
           "  QUORVEL_DATA_DIR    the data folder when --data-dir is not given\n"
           "  QUORVEL_UNIT_DIR    the folder INSTALL writes the unit to (default /etc/systemd/system)\n"
           "  QUORVEL_SYSTEMCTL   the systemctl program INSTALL and UNINSTALL run (default systemctl)\n"
           "  CUPS_SERVER         the print server whose queues are monitored (default: the local CUPS)\n";
}
