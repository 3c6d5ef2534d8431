// The service program as systemd runs it: first start on an empty data
// folder, stop on SIGTERM, a second start on the same files, the port switch,
// and the ways a start fails on bad files or settings.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "CommonSettings.h"
#include "CommonVersion.h"
#include "Database.h"
#include "ProgramSupport.h"

using namespace spine_test;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// The port in Address stays 0 after value-initialization, so bind takes any free loopback port.
// getsockname then reads the chosen port back, and the socket is closed before the program is told
// to use that port.
uint16_t FreePort() {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    socklen_t Length = sizeof Address;
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    ::close(Socket);
    return ntohs(Address.sin_port);
}

// The exact text of the event the program writes once it has started. StartAndStop and several
// tests count this event or wait for it.
std::string StartMessage() { return "Quorvel monitoring service v" + GetFileVersionText() + " started"; }

// Events of a database file that the service may have open.
TRows Events(const std::string& FileName) {
    // Opens the file while the program may hold it. Any exception, such as no file yet, gives no
    // rows, so callers polling through WaitUntil simply try again.
    try {
        TRawDB Raw(FileName, true);
        // Ordered by ID so rows come back in the order they were written. Each row is {type,
        // text}, with the type as text, such as "0", "1" or "2".
        return Raw.Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT ORDER BY ID");
    } catch (const std::exception&) {
        return {};
    }
}

bool HasEvent(const std::string& FileName, const std::string& Text) {
    for (const auto& Row : Events(FileName))
        if (Row[1] == Text) return true;
    return false;
}

// Keeps the permission bits together with the setuid, setgid and sticky bits, dropping the
// file-type bits, so a folder with mode 040700 gives 0700. If stat fails, Info stays zeroed and 0
// is returned.
int Mode(const std::string& Name) {
    struct stat Info {};
    ::stat(Name.c_str(), &Info);
    return static_cast<int>(Info.st_mode & 07777);
}

// Each test gets a fresh temp folder. The data folder lies three levels below it, so the program
// has to create var/lib/quorvel itself.
class HostProcess : public ::testing::Test {
protected:
    std::string Data() { return Folder / "var/lib/quorvel"; }
    std::string DB() { return Data() + "/Quorvel.db"; }
    std::string Log() { return Data() + "/Quorvel.log"; }
    // Picks a fresh free port on every call. Index 3 holds the port value, which
    // PortSwitchIsStoredAsTheSetting overwrites.
    std::vector<std::string> Args() { return {"--data-dir", Data(), "--port", std::to_string(FreePort())}; }

    // Starts the service, waits for its start message, stops it with SIGTERM.
    TProgramResult StartAndStop(size_t StartsBefore = 0) {
        TProgram Program(Args());
        // StartsBefore makes a later run wait for its own start event rather than one left by an
        // earlier run; on the second start it waits for a second event. The wait also ends if the
        // program has exited, so a failed start does not hang the test.
        const bool Started = WaitUntil([&] {
            size_t Starts = 0;
            for (const auto& Row : Events(DB()))
                if (Row[1] == StartMessage()) ++Starts;
            return Starts > StartsBefore || !Program.Running();
        });
        // Started alone is not enough, because the wait also ends when the program exits. The
        // program must still be running.
        EXPECT_TRUE(Started && Program.Running()) << Program.Output();
        // SIGTERM is the signal used to stop it. Wait returns the exit status together with the
        // program's output.
        Program.Signal(SIGTERM);
        return Program.Wait();
    }
    TTempFolder Folder;
};

}  // namespace

TEST_F(HostProcess, FirstStartStopAndSecondStart) {
    TProgramResult Result = StartAndStop();
    EXPECT_TRUE(Result.Exited);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;

    // The program itself creates the data folder and the database with no access for group or
    // others.
    EXPECT_EQ(Mode(Data()), 0700);
    EXPECT_EQ(Mode(DB()), 0600);
    TRows Rows = Events(DB());
    // A first start writes exactly three events: the empty-password warning (type 1), then the
    // start event and the stop event (both type 0).
    ASSERT_EQ(Rows.size(), 3u) << Result.Output;
    // A new service has no access password: said once, as a warning.
    EXPECT_EQ(Rows[0][0], "1");
    EXPECT_EQ(Rows[0][1].rfind("The access password is empty: only local consoles run by root", 0), 0u)
        << Rows[0][1];
    EXPECT_EQ(Rows[1], (std::vector<std::string>{"0", StartMessage()}));
    EXPECT_EQ(Rows[2], (std::vector<std::string>{"0", "Quorvel monitoring service stopped"}));
    std::string SchemaVersion;
    {
        TRawDB Raw(DB(), true);
        // user_version must equal the version the code expects, so a fresh database needs no
        // migration.
        EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
        // The complete set of tables, indexes and triggers. Adding, removing or renaming any
        // schema object requires updating this list.
        EXPECT_EQ(
            Raw.Query(
                "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
            (TRows{{"index", "FAST_JOB_LOOKUP"},
                   {"index", "JOB_DATE_LOOKUP"},
                   {"index", "JOB_PRINTER_DATE_LOOKUP"},
                   {"index", "LEDGER_CHARGE_ONCE"},
                   {"index", "LEDGER_REFUND_ONCE"},
                   {"index", "LEDGER_USER_DATE"},
                   {"index", "RESERVATION_JOB"},
                   {"index", "RESERVATION_USER_DATE"},
                   {"table", "ACCOUNT"},
                   {"table", "ALERT"},
                   {"table", "CONFIG"},
                   {"table", "EVENT"},
                   {"table", "JOB"},
                   {"table", "LEDGER"},
                   {"table", "OUTBOX"},
                   {"table", "OUTBOX_STATE"},
                   {"table", "PRINTER"},
                   {"table", "QUOTA"},
                   {"table", "REPORT"},
                   {"table", "RESERVATION"},
                   {"table", "SCHEDULE"},
                   {"table", "SITE_BALANCE"},
                   {"trigger", "COMPUTE_COST"},
                   {"trigger", "LEDGER_NO_DELETE"},
                   {"trigger", "LEDGER_NO_UPDATE"},
                   {"trigger", "OUTBOX_EVENT_INSERT"},
                   {"trigger", "OUTBOX_JOB_INSERT"},
                   {"trigger", "OUTBOX_JOB_UPDATE"},
                   {"trigger", "OUTBOX_LEDGER_INSERT"},
                   {"trigger", "OUTBOX_STATE_DELETE"},
                   {"trigger", "OUTBOX_STATE_INSERT"},
                   {"trigger", "OUTBOX_STATE_UPDATE"}}));
        // COALESCE makes a NULL page count or NULL copies price as 0 rather than NULL, which is
        // what the uncounted Memo job relies on in the history tests.
        EXPECT_NE(Raw.Value("SELECT sql FROM sqlite_master WHERE name = 'COMPUTE_COST'")
                      .find("COALESCE(NEW.PAGE_COUNT, 0) * COALESCE(NEW.PAGE_COPIES, 0)"),
                  std::string::npos);
        // The first start writes one CONFIG row per setting field.
        EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM CONFIG"), std::to_string(SettingFields.size()));
        // schema_version changes on any schema change. Comparing it after the second start shows
        // that nothing was created or altered.
        SchemaVersion = Raw.Value("PRAGMA schema_version");
    }
    // The log file appears only once an error is written, as the failing-start tests below show.
    EXPECT_FALSE(std::filesystem::exists(Log()));  // no error so far

    // The same files again: nothing to create or migrate.
    Result = StartAndStop(1);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    TRawDB Raw(DB(), true);
    EXPECT_EQ(Raw.Value("PRAGMA schema_version"), SchemaVersion);
    EXPECT_EQ(Raw.Value("PRAGMA user_version"), std::to_string(CurrentDatabaseVersion));
    // Three events from the first run plus three from the second, because the password warning is
    // repeated on each start.
    EXPECT_EQ(Raw.Value("SELECT COUNT(*) FROM EVENT"), "6");
}

// A data folder and database made before the service ran (by a script, with
// the usual umask) are readable by everyone; the service closes them to
// other users and says what it changed. Owner bits stay as they were.
TEST_F(HostProcess, DataFolderAndFilesOpenToOthersAreTightened) {
    // The folder and database are made before the program runs. The raw connection creates the
    // database file, so the program meets an existing file.
    std::filesystem::create_directories(Data());
    { TRawDB(DB()).Exec("CREATE TABLE X (A)"); }
    WriteFile(Log(), "");
    struct TCase {
        std::string Name;
        bool Folder;
        int Before, After;
    };
    const std::vector<TCase> Cases = {
        {Data(), true, 0755, 0700}, {DB(), false, 0644, 0600}, {Log(), false, 0664, 0600}};
    // Opens each path to other users before the start. The program must reduce each one to its
    // After mode.
    for (const TCase& Case : Cases) ::chmod(Case.Name.c_str(), static_cast<mode_t>(Case.Before));

    TProgramResult Result = StartAndStop();
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    std::vector<std::string> Warnings;
    // The mode changes, not the start's warning about the empty access password.
    for (const auto& Row : Events(DB()))
        if (Row[0] == "1" && Row[1].rfind("The access password is empty", 0) != 0) Warnings.push_back(Row[1]);
    // Expects one warning per path, in the order folder, database, log, which the indexed loop
    // below relies on.
    ASSERT_EQ(Warnings.size(), Cases.size()) << ::testing::PrintToString(Warnings);
    for (size_t I = 0; I < Cases.size(); ++I) {
        const TCase& Case = Cases[I];
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Mode(Case.Name), Case.After);
        char Text[512];
        // %04o prints the mode in octal with four digits, so 0755 becomes "0755". This must match
        // the program's text character for character.
        std::snprintf(Text, sizeof Text,
                      "The %s \"%s\" was open to other users: its mode was changed from %04o to %04o",
                      Case.Folder ? "data folder" : "file", Case.Name.c_str(), Case.Before, Case.After);
        EXPECT_EQ(Warnings[I], Text);
    }

    // Closed already: nothing more to say on the next start.
    Result = StartAndStop(1);
    EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
    // The count must still be 3: on the second start the modes are already closed, so no new
    // warning may appear.
    size_t WarningCount = 0;
    for (const auto& Row : Events(DB()))
        WarningCount += Row[0] == "1" && Row[1].rfind("The access password is empty", 0) != 0;
    EXPECT_EQ(WarningCount, Cases.size());
}

// --help and --version answer on standard output, in any spelling of the
// switch, and never start the service (no data folder is made).
TEST_F(HostProcess, HelpAndVersion) {
    // Every switch, word and environment name in this list must appear somewhere in the help text,
    // in any order.
    const std::vector<std::string> HelpMentions = {"--data-dir DIR",
                                                   "--port N",
                                                   "INSTALL [SILENT]",
                                                   "UNINSTALL [SILENT]",
                                                   "sinstall",
                                                   "suninstall",
                                                   "--help",
                                                   "--version",
                                                   "QUORVEL_DATA_DIR",
                                                   "QUORVEL_UNIT_DIR",
                                                   "QUORVEL_SYSTEMCTL",
                                                   "CUPS_SERVER",
                                                   "--central-store CONNINFO",
                                                   "--central-password-file FILE",
                                                   "--server-name NAME",
                                                   "--offline-limit AMOUNT",
                                                   "--central-lag-warning MINUTES"};
    // The switch is matched regardless of case and of the -, -- or / prefix. It still wins after
    // --data-dir or the sinstall word.
    for (const std::vector<std::string>& Case :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-HELP"},
                                               {"/help"},
                                               {"-h"},
                                               {"--data-dir", Data(), "--help"},
                                               {"sinstall", "--help"}}) {
        // For the last two cases the last element is "--help", so the trace names the spelling
        // only for the single-word cases.
        SCOPED_TRACE(Case.back());
        const TProgramResult Result = RunProgramToEnd(Case);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
        EXPECT_EQ(Result.Output.rfind("Usage: QuorvelCore", 0), 0u) << Result.Output;
        for (const std::string& Mention : HelpMentions)
            EXPECT_NE(Result.Output.find(Mention), std::string::npos) << Mention;
    }
    // The version line must be the whole output, ending in a newline.
    for (const char* Switch : {"--version", "/Version", "-VERSION"}) {
        const TProgramResult Result = RunProgramToEnd({"--data-dir", Data(), Switch});
        EXPECT_EQ(Result.ExitCode, 0);
        EXPECT_EQ(Result.Output, "QuorvelCore " + GetFileVersionText() + "\n");
    }
    // Even with --data-dir given, neither help nor version created the data folder.
    EXPECT_FALSE(std::filesystem::exists(Data()));
}

// In the foreground the service says once that it is ready (version, data
// folder, port, monitored queues) and once that it stopped.
TEST_F(HostProcess, ReadyAndStoppedLines) {
    // One port is fixed for both runs so the ready line can be predicted exactly.
    const uint16_t Port = FreePort();
    const std::vector<std::string> PortArgs = {"--data-dir", Data(), "--port", std::to_string(Port)};
    const std::string Ready = "Quorvel monitoring service v" + GetFileVersionText() + " ready: data folder " +
                              Data() + ", intercom port " + std::to_string(Port) + ", monitoring ";
    const std::string Stopped = "Quorvel monitoring service v" + GetFileVersionText() + " stopped\n";
    // Waits for the ready line in the output, then checks that the start event is already stored,
    // so the ready line can never come before the start is recorded.
    auto Run = [&](size_t StartsBefore) {
        TProgram Program(PortArgs);
        EXPECT_TRUE(WaitUntil(
            [&] { return Program.Output().find(" ready: ") != std::string::npos || !Program.Running(); }));
        size_t Starts = 0;
        for (const auto& Row : Events(DB())) Starts += Row[1] == StartMessage();
        EXPECT_EQ(Starts, StartsBefore + 1);  // ready only once started
        Program.Signal(SIGTERM);
        return Program.Wait();
    };
    TProgramResult Result = Run(0);
    EXPECT_EQ(Result.ExitCode, 0);
    // With no printers the list reads "no queue". The whole output must be exactly the ready line
    // followed by the stopped line.
    EXPECT_EQ(Result.Output, Ready + "no queue\n" + Stopped);

    { TRawDB(DB()).Exec("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('Office'), ('Null')"); }
    Result = Run(1);
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Output, Ready + "Office, Null\n" + Stopped);
}

TEST_F(HostProcess, PortSwitchIsStoredAsTheSetting) {
    std::vector<std::string> A = Args();
    // Replaces the free port with a fixed value so its stored form can be checked.
    A[3] = "12345";
    TProgram Program(A);
    ASSERT_TRUE(WaitUntil([&] { return HasEvent(DB(), StartMessage()) || !Program.Running(); }));
    // SIGINT must also end the program with exit code 0.
    Program.Signal(SIGINT);
    EXPECT_EQ(Program.Wait().ExitCode, 0);
    TRawDB Raw(DB(), true);
    // typeof must report integer, so the port is stored as a number and not as text.
    EXPECT_EQ(Raw.Query("SELECT typeof(VALUE), VALUE FROM CONFIG WHERE PARAM = 'IntercomPort'"),
              (TRows{{"integer", "12345"}}));
}

TEST_F(HostProcess, BadCommandLines) {
    // The bad cases are out-of-range ports (0 and 65536), a number with trailing letters, a switch
    // without its value, an unknown switch, and a bare word.
    const std::vector<std::vector<std::string>> Cases = {
        {"--port", "0"}, {"--port", "65536"}, {"--port", "80a"}, {"--port"},
        {"--data-dir"},  {"--bogus"},         {"start"}};
    for (const auto& Case : Cases) {
        const TProgramResult Result = RunProgramToEnd(Case);
        // Each bad command line must give exit code 2 and the usage text, which the tests keep
        // distinct from exit code 1 for a failed start.
        EXPECT_EQ(Result.ExitCode, 2) << Case[0];
        EXPECT_NE(Result.Output.find("Usage: QuorvelCore"), std::string::npos) << Result.Output;
    }
}

TEST_F(HostProcess, FileThatIsNotADatabaseStopsTheStart) {
    std::filesystem::create_directories(Data());
    // A text file of more than 8 KB that SQLite refuses as a database.
    const std::string Content = "Quorvel notes\n" + std::string(8192, 'n');
    WriteFile(DB(), Content);
    const TProgramResult Result = RunProgramToEnd(Args());
    EXPECT_EQ(Result.ExitCode, 1);
    const std::string Message =
        "Cannot open the database \"" + DB() + "\": Unknown DB error (26): file is not a database";
    EXPECT_EQ(Result.Output, Message + "\n");
    // The log file holds the same message with a CRLF line end, while standard output ends it with
    // "\n".
    EXPECT_NE(ReadFile(Log()).find(Message + "\r\n"), std::string::npos);
    // The program must leave the refused file byte for byte unchanged and must not create a -wal
    // file beside it.
    EXPECT_EQ(ReadFile(DB()), Content);
    EXPECT_FALSE(std::filesystem::exists(DB() + "-wal"));
}

TEST_F(HostProcess, CorruptDatabaseStopsTheStart) {
    std::filesystem::create_directories(Data());
    { TRawDB(DB()).Exec("CREATE TABLE X (A)"); }
    // Every byte from offset 100 on, that is, past the 100-byte SQLite file header, is
    // overwritten. The file is still recognized as a database, but its pages are malformed. The
    // size check ensures there is content past the header to damage.
    std::string Content = ReadFile(DB());
    ASSERT_GT(Content.size(), 200u);
    for (size_t I = 100; I < Content.size(); ++I) Content[I] = static_cast<char>(0xA5);
    WriteFile(DB(), Content);
    const TProgramResult Result = RunProgramToEnd(Args());
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_NE(Result.Output.find("The database disk image is malformed"), std::string::npos) << Result.Output;
    // A malformed file must also be left exactly as it was.
    EXPECT_EQ(ReadFile(DB()), Content);
}

TEST_F(HostProcess, DataFolderThatCannotBeCreated) {
    // A regular file named var blocks the creation of var/lib/quorvel. The failure shows up as the
    // error from opening the database.
    WriteFile(Folder / "var", "a file where a folder should be");
    const TProgramResult Result = RunProgramToEnd(Args());
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "Cannot open the database \"" + DB() +
                                 "\": Unable to open the database file: unable to open database file\n");
}

TEST_F(HostProcess, ReadOnlyDatabaseIsRefused) {
    std::filesystem::create_directories(Data());
    {
        TRawDB Raw(DB());
        Raw.Exec("CREATE TABLE X (A)");
    }
    ::chmod(DB().c_str(), 0444);
    // Root writes to read-only files anyway: the program runs as "nobody" for this.
    for (std::string Part = Data(); Part.size() > 1;
         Part = std::filesystem::path(Part).parent_path().string())
        ::chmod(Part.c_str(), 0755);
    // The third argument runs the program as another user. Exit codes 97 and 98 are taken to mean
    // the switch of user failed, and the test is skipped.
    const TProgramResult Result = RunProgramToEnd(Args(), {}, true);
    if (Result.ExitCode == 97 || Result.ExitCode == 98)
        GTEST_SKIP() << "cannot run the program as another user";
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "Cannot open the database \"" + DB() +
                                 "\": Attempt to write a readonly database: \"" + DB() +
                                 "\" cannot be opened for writing\n");
}

TEST_F(HostProcess, UnusableSettingEndsTheStartWithAnError) {
    // A port stored as text reads as 0; the start fails in the open, and the
    // log file (a folder here, so it cannot be written) costs nothing else.
    std::vector<std::string> A = {"--data-dir", Data()};
    {
        // The first run creates the database and its CONFIG rows, which are then edited below.
        TProgram First(Args());
        ASSERT_TRUE(WaitUntil([&] { return HasEvent(DB(), StartMessage()) || !First.Running(); }));
        First.Signal(SIGTERM);
        ASSERT_EQ(First.Wait().ExitCode, 0);
    }
    {
        TRawDB Raw(DB());
        // The text 'eighty' reads as port 0, as the expected message shows. 'yes' is also stored
        // for PauseQueuedJobs, but only the port error is reported.
        Raw.Exec("UPDATE CONFIG SET VALUE = 'eighty' WHERE PARAM = 'IntercomPort'");
        Raw.Exec("UPDATE CONFIG SET VALUE = 'yes' WHERE PARAM = 'PauseQueuedJobs'");
    }
    // A folder is placed at the log path so the log cannot be written. The error must still reach
    // standard output and the EVENT table.
    std::filesystem::create_directory(Log());
    // No --port is given, so the program uses the port stored in CONFIG.
    const TProgramResult Result = RunProgramToEnd(A);
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "Startup error: The intercom port 0 is not valid\n");
    const TRows Rows = Events(DB());
    ASSERT_FALSE(Rows.empty());
    // The last event is of type 2 and carries the same text as standard output, without the
    // newline.
    EXPECT_EQ(Rows.back(),
              (std::vector<std::string>{"2", "Startup error: The intercom port 0 is not valid"}));
}

TEST_F(HostProcess, StartErrorReachesTheLogFile) {
    {
        TProgram First(Args());
        ASSERT_TRUE(WaitUntil([&] { return HasEvent(DB(), StartMessage()) || !First.Running(); }));
        First.Signal(SIGTERM);
        ASSERT_EQ(First.Wait().ExitCode, 0);
    }
    // A view in the settings table's place: the settings cannot be read.
    { TRawDB(DB()).Exec("DROP TABLE CONFIG; CREATE VIEW CONFIG AS SELECT 1 AS PARAM"); }
    // CONFIG is now a view with only a PARAM column, so reading VALUE fails.
    const TProgramResult Result = RunProgramToEnd({"--data-dir", Data()});
    EXPECT_EQ(Result.ExitCode, 1);
    const std::string Message = "Startup error: SQL error or missing database: no such column: VALUE";
    EXPECT_EQ(Result.Output, Message + "\n");
    // The leading space means the message is preceded by other text on its log line.
    EXPECT_NE(ReadFile(Log()).find(" " + Message + "\r\n"), std::string::npos);
    EXPECT_TRUE(HasEvent(DB(), Message));
}

#if __has_include(<systemd/sd-daemon.h>)
#include <sys/un.h>

// systemd's notification socket hears READY=1 once the service runs and
// STOPPING=1 when it is asked to stop.
TEST_F(HostProcess, TellsSystemdWhenReadyAndStopping) {
    // The test binds its own datagram socket in the temp folder and passes its path to the program
    // as NOTIFY_SOCKET.
    const std::string SocketPath = Folder / "notify";
    const int Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Socket, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::snprintf(Address.sun_path, sizeof Address.sun_path, "%s", SocketPath.c_str());
    ASSERT_EQ(::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    // A 30-second receive timeout makes a missing message return "(nothing)" instead of blocking
    // the test.
    timeval Timeout{30, 0};
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
    auto Receive = [&] {
        char Buffer[256];
        const ssize_t Length = ::recv(Socket, Buffer, sizeof Buffer, 0);
        return Length > 0 ? std::string(Buffer, static_cast<size_t>(Length)) : std::string("(nothing)");
    };

    TProgram Program(Args(), {"NOTIFY_SOCKET=" + SocketPath});
    EXPECT_EQ(Receive(), "READY=1");
    // The start event must already be stored when READY=1 arrives.
    EXPECT_TRUE(HasEvent(DB(), StartMessage()));  // ready only once started
    Program.Signal(SIGTERM);
    EXPECT_EQ(Receive(), "STOPPING=1");
    EXPECT_EQ(Program.Wait().ExitCode, 0);
    ::close(Socket);
}
#endif

// Another program holds the intercom port: the start fails with the socket
// error's own text and number, followed by the port.
TEST_F(HostProcess, PortInUseNamesThePort) {
    // Binding to port 0 on all addresses lets the kernel choose a free port. listen then keeps
    // that port occupied while the program tries to bind it.
    const int Holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(Holder, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ASSERT_EQ(::listen(Holder, 1), 0);
    socklen_t Length = sizeof Address;
    ::getsockname(Holder, reinterpret_cast<sockaddr*>(&Address), &Length);
    const std::string Port = std::to_string(ntohs(Address.sin_port));
    const TProgramResult Result = RunProgramToEnd({"--data-dir", Data(), "--port", Port});
    ::close(Holder);
    EXPECT_EQ(Result.ExitCode, 1);
    // The message gives the socket error's text and number, then the port with "(all local
    // addresses)".
    EXPECT_EQ(Result.Output, "Startup error: Cannot bind socket: Address already in use (10048) on port " +
                                 Port + " (all local addresses)\n");
}
