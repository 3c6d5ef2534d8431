// The pane's server session: the requests a pane sends, recorded by the
// service, against the order the console sends them in; a slow or silent
// service holds only its own pane; a reply for a closed pane is dropped;
// bad replies are refused with their reason and giant texts are cut for
// display only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "AboutDialogForm.h"
#include "AlertManagerForm.h"
#include "CommonRecordIO.h"
#include "CommonVersion.h"
#include "CommonXml.h"
#include "CommonZlib.h"
#include "ConsoleTestSupport.h"
#include "CreateAlertForm.h"
#include "CreateReportForm.h"
#include "CreateScheduleForm.h"
#include "EventLogViewForm.h"
#include "GenericManagerForm.h"
#include "Heartbeat.h"
#include "HistoryViews.h"
#include "MainForm.h"
#include "ManualViewer.h"
#include "PaneForm.h"
#include "PasswordStore.h"
#include "QueueModel.h"
#include "ReportManagerForm.h"
#include "RowTexts.h"
#include "ScheduleManagerForm.h"

using namespace guitest;

namespace {

// The request documents a pane sends, as the console sent them before it
// had a session: opening (version, settings, printers, the History tab), a
// History top-up at the fifth tick, the Queue tab, a queue refresh tick, and
// a job command followed by the queue again.
std::vector<std::string> RequestsOfToday() {
    // The list is compared whole and in order against TRecordingService::Requests, so both the
    // sequence and every byte matter. It holds nine documents, matching the final Step(9): four at
    // opening, the rows-5 History top-up, two XmlGetQueue, then XmlJobPause and a last
    // XmlGetQueue. Printer 1 and job 42 are the ids that TRecordingService::Answer hands out,
    // which is why the pause document names them.
    return {
        "<root><args/><command>XmlGetRunTimeInfo</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetSettings</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlEnumMonPrinters</command><status><value>0</value><message/></status></"
        "root>",
        "<root><args><printer_id>1</printer_id><rows>1000</rows><date_from>1899-12-30T00:00:00</"
        "date_from><date_to>1899-12-30T00:00:00</date_to></args><command>XmlSelHistory</"
        "command><status><value>0</value><message/></status></root>",
        "<root><args><printer_id>1</printer_id><rows>5</rows><date_from>1899-12-30T00:00:00</"
        "date_from><date_to>1899-12-30T00:00:00</date_to></args><command>XmlSelHistory</"
        "command><status><value>0</value><message/></status></root>",
        "<root><args><printer_id>1</printer_id></args><command>XmlGetQueue</command><status><value>0</"
        "value><message/></status></root>",
        "<root><args><printer_id>1</printer_id></args><command>XmlGetQueue</command><status><value>0</"
        "value><message/></status></root>",
        "<root><args><printer_id>1</printer_id><job_id>42</job_id></args><command>XmlJobPause</"
        "command><status><value>0</value><message/></status></root>",
        "<root><args><printer_id>1</printer_id></args><command>XmlGetQueue</command><status><value>0</"
        "value><message/></status></root>",
    };
}

// The request documents the managers and the event log send for the steps
// of TheManagersSendTheRequestsOfTodayInTheirOrder, recorded when those
// windows still waited for each reply; @TODAY@ stands for today's date, the
// default end of a new report's range.
std::vector<std::string> ManagerRequestsOfToday() {
    // Each manager produces the same pattern: list, add, list, modify, list, delete, list, then
    // its run step if it has one. The report run asks for printers and then XmlSelGroupedUsage.
    // The schedule manager first fetches the reports for its report box. The ids 3, 4 and 5 come
    // from the records Answer writes, so the modify, delete and run documents target those.
    std::vector<std::string> Requests = {
        "<root><args/><command>XmlGetReports</command><status><value>0</value><message/></status></root>",
        "<root><args><id>0</id><name>Added</name><type>0</type><period>0</period><ungrouped>0</ungrouped>"
        "<sort>2</sort><rows>0</rows><date_from>1899-12-30T00:00:00</date_from><date_to>@TODAY@</date_to>"
        "<printer_id>-1</printer_id><chart>0</chart><site>0</site></args><command>XmlAddReport</"
        "command><status><value>0</"
        "value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetReports</command><status><value>0</value><message/></status></root>",
        "<root><args><id>3</id><name>Monthly</name><type>1</type><period>0</period><ungrouped>0</ungrouped>"
        "<sort>0</sort><rows>0</rows><date_from>1899-12-30T00:00:00</date_from><date_to>@TODAY@</date_to>"
        "<printer_id>-1</printer_id><chart>0</chart><site>0</site></args><command>XmlModReport</"
        "command><status><value>0</"
        "value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetReports</command><status><value>0</value><message/></status></root>",
        "<root><args><id>3</id></args><command>XmlDelReport</command><status><value>0</value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetReports</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlEnumMonPrinters</command><status><value>0</value><message/></status></"
        "root>",
        "<root><args><printer_id>1</printer_id><rows>-1</rows><type>1</type><sort>0</sort>"
        "<date_from>1899-12-30T00:00:00</date_from><date_to>@TODAY@</date_to></args>"
        "<command>XmlSelGroupedUsage</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetAlerts</command><status><value>0</value><message/></status></root>",
        "<root><args><id>0</id><name>Added</name><type>0</type><value>secret</value><action>0</action>"
        "<target>ops@example.org</target><printer_id>-1</printer_id></args><command>XmlAddAlert</command>"
        "<status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetAlerts</command><status><value>0</value><message/></status></root>",
        "<root><args><id>4</id><name>Big</name><type>1</type><value>100</value><action>2</action><target/>"
        "<printer_id>-1</printer_id></args><command>XmlModAlert</command><status><value>0</value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetAlerts</command><status><value>0</value><message/></status></root>",
        "<root><args><id>4</id></args><command>XmlDelAlert</command><status><value>0</value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetAlerts</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetReports</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetSchedules</command><status><value>0</value><message/></status></root>",
        "<root><args><id>0</id><name>Added</name><freq>0</freq><type>0</type><format>0</format>"
        "<target>ops@example.org</target><offset>0</offset><report_id>3</report_id></args>"
        "<command>XmlAddSchedule</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetSchedules</command><status><value>0</value><message/></status></root>",
        "<root><args><id>5</id><name>Weekly</name><freq>1</freq><type>0</type><format>0</format>"
        "<target>ops@example.org</target><offset>0</offset><report_id>3</report_id></args>"
        "<command>XmlModSchedule</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetSchedules</command><status><value>0</value><message/></status></root>",
        "<root><args><id>5</id></args><command>XmlDelSchedule</command><status><value>0</value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetSchedules</command><status><value>0</value><message/></status></root>",
        "<root><args><id>5</id></args><command>XmlRunSchedule</command><status><value>0</value><message/>"
        "</status></root>",
        "<root><args/><command>XmlGetEventLog</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlClearEventLog</command><status><value>0</value><message/></status></root>",
        "<root><args/><command>XmlGetEventLog</command><status><value>0</value><message/></status></root>",
    };
    // The placeholder is replaced by today's date in the text form XmlDateTimeToText produces, so
    // the expected documents match the ones a new report or a default range sends on the day the
    // test runs.
    const std::string Today = XmlDateTimeToText(::Today());
    // The search restarts from the start after each replacement, so every occurrence in every
    // document is replaced. The 7 is the length of "@TODAY@"; the loop ends because the date text
    // never contains the placeholder.
    for (std::string& Request : Requests)
        for (size_t At; (At = Request.find("@TODAY@")) != std::string::npos;) Request.replace(At, 7, Today);
    return Requests;
}

// A stand-in service with one printer, Office, one job in its history and
// one in its queue; it records every request document it receives, and can
// hold its replies to one command for a time or until it goes.
class TRecordingService {
public:
    // The handler records the request before it may hold, then answers. A held request is
    // therefore already counted and visible through Count and Holding while its reply waits. The
    // mutex guards the two lists because the test thread reads them while the service handles
    // requests.
    TRecordingService() {
        FService.Handler = [this](TCommandReader& Reader, TCommandWriter& Writer) {
            {
                std::lock_guard Lock(FMutex);
                // The request text as received is what RequestsOfToday and ManagerRequestsOfToday
                // are compared against, byte for byte.
                FRequests.push_back(Reader.Stream());
                FCommands.push_back(Reader.Command());
            }
            // FHeld is read on each request, so a Hold call from the test thread takes effect from
            // the next request onwards.
            if (Reader.Command() == FHeld) Wait();
            Answer(Reader.Command(), Writer);
        };
    }
    // Setting FGone releases a Wait that loops with a hold of -1. The destructor body runs before
    // the members are destroyed, so FService, destroyed first, can finish a held reply instead of
    // waiting forever.
    ~TRecordingService() { FGone = true; }
    TRecordingService(const TRecordingService&) = delete;
    TRecordingService& operator=(const TRecordingService&) = delete;

    // Panes and the main window connect to this text as their host name; PaneOn finds a pane by
    // the same text.
    std::string HostText() const { return FService.HostText(); }
    std::vector<std::string> Requests() const {
        std::lock_guard Lock(FMutex);
        return FRequests;
    }
    // The total count lets tests wait for a step. For example, Count() == 4 after opening stands
    // for version, settings, printers and History.
    size_t Count() const {
        std::lock_guard Lock(FMutex);
        return FRequests.size();
    }
    // The per-command count measures how often a pane refreshes its queue while another pane is
    // held.
    int Count(TXMLCommand Command) const {
        std::lock_guard Lock(FMutex);
        return static_cast<int>(std::count(FCommands.begin(), FCommands.end(), Command));
    }
    // Replies to Command wait Ms milliseconds (-1: until the service goes).
    void Hold(TXMLCommand Command, int Ms) {
        // FHoldMs is stored before FHeld, so a handler that sees the new command also reads the
        // new time. Hold(XmlInvalidCommand, 0) is how tests release a hold of -1.
        FHoldMs = Ms;
        FHeld = Command;
    }
    // A reply is being held now.
    bool Holding() const { return FHolding; }

private:
    void Wait() {
        // Holding stays true for the whole wait, so tests poll it to know that the held request
        // has arrived. For a hold of 12000, the loop sleeps in 10 ms steps until 12 s have passed
        // or the service goes.
        FHolding = true;
        // For a hold of -1, Until lies 1 ms in the past, so only the FHoldMs < 0 test keeps the
        // loop going. Once Hold sets 0, or FGone is set, the wait ends within about 10 ms.
        const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FHoldMs.load());
        while (!FGone && (FHoldMs < 0 || std::chrono::steady_clock::now() < Until))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FHolding = false;
    }
    // The reply depends only on the command. Commands without a case, such as the add, modify,
    // delete and run commands or XmlGetQuotas, get a reply with nothing written into it.
    static void Answer(TXMLCommand Command, TCommandWriter& Writer) {
        switch (Command) {
            case XmlGetRunTimeInfo:
                Writer.WriteString("version", GetFileVersionText());
                break;
            case XmlGetSettings:
                // Every setting is answered with an empty string, false or 0, which is enough for
                // the pane to finish opening.
                for (const char* Key : {"accesspassword", "smtpserver", "smtpfromname", "smtpfromaddr",
                                        "smtpusername", "smtppassword"})
                    Writer.WriteString(Key, "");
                for (const char* Key : {"pausequeuedjobs", "displayunfinished", "incprintersnojobs"})
                    Writer.WriteBool(Key, false);
                for (const char* Key : {"viewsizeformat", "smtpauthtype", "smtpconntype"})
                    Writer.WriteInteger(Key, 0);
                break;
            case XmlEnumMonPrinters: {
                TXMLSavePointGuard Restore(Writer);
                Writer.AddNode("printer");
                // A single printer, id 1 and named Office, matches the PrinterName the tests pass
                // and the printer_id 1 in the expected requests.
                Writer.WriteInteger("id", 1);
                Writer.WriteString("name", "Office");
                Writer.WriteBool("active", true);
                Writer.WriteBool("paused", false);
                break;
            }
            case XmlSelHistory: {
                TXMLSavePointGuard Restore(Writer);
                // One History row, so after a held reply arrives, the slow pane's HistoryRowCount
                // is 1.
                Writer.AddNode("job");
                Writer.WriteInteger("id", 7);
                for (const char* Key : {"user", "comp", "title"}) Writer.WriteString(Key, "x");
                Writer.WriteDateTime("date", EncodeDate(2026, 1, 1));
                for (const char* Key : {"pages", "copies", "width", "height", "pid"})
                    Writer.WriteInteger(Key, 1);
                for (const char* Key : {"color", "duplex"}) Writer.WriteBool(Key, false);
                Writer.WriteFloat("cost", 0.5);
                break;
            }
            case XmlGetQueue: {
                // Printer 1 holds the single queue job 42. Selecting row 0 of the queue view picks
                // it for ActionQueuePause.
                TXMLSavePointGuard Restore(Writer);
                Writer.AddNode("printer");
                Writer.WriteInteger("id", 1);
                Writer.AddNode("jobs");
                Writer.AddNode("job");
                Writer.WriteInt64("id", 42);
                for (const char* Key : {"user", "comp", "title", "status", "datatype"})
                    Writer.WriteString(Key, "y");
                for (const char* Key : {"printed", "total", "position", "priority"})
                    Writer.WriteInt64(Key, 1);
                Writer.WriteDateTime("submitted", EncodeDate(2026, 1, 1));
                break;
            }
            // One definition of each kind and one event, for the managers.
            case XmlGetReports: {
                // The report named Monthly with id 3 is the row that Drive modifies and deletes;
                // its name appears in the first delete question. The schedule's ReportID refers to
                // it too.
                TReportRecord Report;
                Report.ID = 3;
                Report.Name = "Monthly";
                Report.Type = rtGroupUsers;
                WriteReport(Writer, Report);
                break;
            }
            case XmlGetAlerts: {
                // The alert named Big with id 4 is what the alert modify and delete documents
                // carry unchanged, since the modify dialog is accepted as it opens.
                TAlertRecord Alert;
                Alert.ID = 4;
                Alert.Name = "Big";
                Alert.Type = atPageCount;
                Alert.Value = "100";
                Alert.Action = aaCancelJob;
                WriteAlert(Writer, Alert);
                break;
            }
            case XmlGetSchedules: {
                // The schedule named Weekly with id 5 is the one that gets modified, deleted and
                // run, each by id 5.
                TScheduleRecord Schedule;
                Schedule.ID = 5;
                Schedule.Name = "Weekly";
                Schedule.Frequency = sfWeekly;
                Schedule.TargetType = ttEMail;
                Schedule.Target = "ops@example.org";
                Schedule.ReportID = 3;
                WriteSchedule(Writer, Schedule);
                break;
            }
            case XmlGetEventLog: {
                // A single event gives the event log something to clear.
                TEventRecord Event;
                Event.ID = 6;
                Event.Text = "Started";
                Event.Date = EncodeDate(2026, 1, 1);
                WriteEvent(Writer, Event);
                break;
            }
            default:
                break;
        }
    }

    // The mutex guards FRequests and FCommands. It is mutable so that the const readers can lock
    // it.
    mutable std::mutex FMutex;
    std::vector<std::string> FRequests;
    std::vector<TXMLCommand> FCommands;
    // These four atomics are shared between the service's handler and the test thread without the
    // mutex.
    std::atomic<TXMLCommand> FHeld = XmlInvalidCommand;
    std::atomic<int> FHoldMs = 0;
    std::atomic<bool> FHolding = false;
    std::atomic<bool> FGone = false;
    // Last: it stops (and waits for a held reply) before the rest goes.
    TStandInService FService;
};

// A loopback server that answers every request with the same bytes, then
// closes the connection (or keeps it open when Hold is set).
class TRawService {
public:
    explicit TRawService(std::string Reply) : FReply(std::move(Reply)) {
        // The address is zero-initialised, so the port is 0 and the system picks a free one.
        // getsockname then reads that port back.
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        socklen_t Length = sizeof Address;
        getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
        FPort = ntohs(Address.sin_port);
        listen(FListener, 4);
        // The thread starts only after FPort and the listener are ready, so Serve never sees them
        // half-set.
        FThread = std::thread([this] { Serve(); });
    }
    ~TRawService() {
        // Serve notices FStop within one 20 ms poll. Joining before close keeps Serve from polling
        // a closed descriptor.
        FStop = true;
        FThread.join();
        close(FListener);
    }
    TRawService(const TRawService&) = delete;
    TRawService& operator=(const TRawService&) = delete;
    uint16_t Port() const { return FPort; }
    std::string HostText() const { return "127.0.0.1:" + std::to_string(FPort); }

private:
    // Connections are served one at a time on this thread. The short poll timeout exists only so
    // the FStop check comes round.
    void Serve() {
        while (!FStop) {
            pollfd Wait{FListener, POLLIN, 0};
            if (poll(&Wait, 1, 20) <= 0) continue;
            const int Connection = accept(FListener, nullptr, nullptr);
            if (Connection < 0) continue;
            // The request: its header, then as many bytes as it announces.
            std::string Request;
            char Buffer[4096];
            size_t HeaderEnd = std::string::npos;
            // Wanted starts at SIZE_MAX so reading goes on until the header is complete. For
            // example, with a header ending at 100 and Content-Length 50, Wanted becomes 100 + 4 +
            // 50 = 154.
            size_t Wanted = SIZE_MAX;
            while (Request.size() < Wanted) {
                const ssize_t N = recv(Connection, Buffer, sizeof Buffer, 0);
                // When the peer closes or recv fails, the fixed reply is still sent after whatever
                // arrived.
                if (N <= 0) break;
                Request.append(Buffer, static_cast<size_t>(N));
                if (HeaderEnd == std::string::npos &&
                    (HeaderEnd = Request.find("\r\n\r\n")) != std::string::npos) {
                    const size_t At = Request.find("Content-Length: ");
                    // The 16 is the length of "Content-Length: ". stoul stops at the \r after the
                    // digits.
                    Wanted = HeaderEnd + 4 + std::stoul(Request.substr(At + 16));
                }
            }
            // The same reply goes out whatever was asked. MSG_NOSIGNAL keeps a peer that has
            // already gone from raising SIGPIPE. Closing right after marks the end of the reply.
            send(Connection, FReply.data(), FReply.size(), MSG_NOSIGNAL);
            close(Connection);
        }
    }

    std::string FReply;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// The longest the interface may stand still in these tests. A reply held
// on the interface thread freezes it for seconds (the held reply takes 12 s),
// so this catches every freeze while leaving room for a loaded test machine;
// the fine figures (tens of milliseconds) are the heartbeat bench's.
constexpr qint64 LongestTolerableGapMs = 1000;

}  // namespace

// Each slot builds its own services and panes, so nothing carries over between cases except the
// private settings folder held in FSettings.
class ServerSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir FSettings;

    static std::unique_ptr<TMainForm> Window() {
        // An empty Servers setting opens the main window with no panes, so each test adds exactly
        // the connections it needs through OpenConnection.
        WriteMainWindowSettings({{"Servers", ""}});
        auto Main = std::make_unique<TMainForm>(HistoryPaneSetup(), CreateNoKeyringStore());
        Main->show();
        return Main;
    }
    static TPaneForm* PaneOn(const TMainForm& Main, const std::string& Host) {
        // The lookup returns nullptr until the pane for that host exists, which is why tests call
        // it inside QTRY loops.
        for (TPaneForm* Pane : Main.Panes())
            if (Pane->ConnParams().HostName == Host) return Pane;
        return nullptr;
    }

private slots:
    void initTestCase() {
        // The calls are answered on the event loop, as in the program.
        TServerSession::SetAnswerBeforeReturn(false);
        // Settings go to the temporary folder, so main windows start from what Window writes.
        UsePrivateSettings(FSettings.path());
    }

    void ThePaneSendsTheRequestsOfTodayInTheirOrder() {
        TRecordingService Service;
        TConnParams Params;
        Params.HostName = Service.HostText();
        Params.PrinterName = "Office";
        TPaneForm Pane(Params, TMainCommands{}, HistoryPaneSetup());
        Pane.show();
        // Each step waits for the service's total and for the pane to be idle before the next
        // action. This keeps the recorded order the same as the order of actions.
        const auto Step = [&](size_t Expected) {
            QTRY_COMPARE_WITH_TIMEOUT(Service.Count(), Expected, 10000);
            QTRY_VERIFY(!Pane.Busy());
        };
        QVERIFY(Pane.Open());
        // Stopping the timer means refreshes come only from the explicit Tick calls, so the counts
        // stay exact.
        Pane.StopTimer();
        Step(4);  // version, settings, printers, the History tab
        // The first four ticks send nothing. The fifth sends the rows-5 History top-up, bringing
        // the count from 4 to 5.
        for (int I = 0; I < 5; ++I) Pane.Tick();
        Step(5);  // the fifth tick tops the History up
        // Index 1 is the Queue tab; switching to it sends the first XmlGetQueue, the sixth
        // document.
        Pane.Tabs()->setCurrentIndex(1);
        Step(6);
        Pane.Tick();
        Step(7);
        // Row 0 is job 42, so ActionQueuePause becomes enabled and its command names that job.
        Pane.QueueView()->selectionModel()->setCurrentIndex(
            Pane.QueueModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Pane.UpdateActions();
        QVERIFY(Pane.ActionQueuePause->isEnabled());
        Pane.ActionQueuePause->trigger();
        Step(9);  // the job command, then the queue again
        QCOMPARE(Service.Requests(), RequestsOfToday());
    }

    // Every manager command and the event log's, one after the other: the
    // documents after the pane's opening, as the console sent them when the
    // windows still waited for each reply.
    void TheManagersSendTheRequestsOfTodayInTheirOrder() {
        struct TAnswered {
            // The constructor and destructor pair switches answering on only for this test. The
            // destructor also restores it when a failed check returns early from the slot.
            TAnswered() { TServerSession::SetAnswerBeforeReturn(true); }
            ~TAnswered() { TServerSession::SetAnswerBeforeReturn(false); }
        } Answered;
        TRecordingService Service;
        TMessageRecorder Boxes;
        TConnParams Params;
        Params.HostName = Service.HostText();
        Params.PrinterName = "Office";
        TPaneForm Pane(Params, TMainCommands{}, HistoryAndManagersPaneSetup());
        Pane.show();
        QVERIFY(Pane.Open());
        Pane.StopTimer();
        // The documents sent while opening are skipped before comparing, so only the manager
        // traffic is checked against ManagerRequestsOfToday.
        const size_t Opened = Service.Count();
        const QTemporaryDir Files;
        // The hook supplies a file path inside Files instead of a save dialog, so RunReportCommand
        // can complete unattended.
        TReportManagerForm::SetSaveDialogHook(
            [&] { return std::make_optional(std::make_pair(Files.path().toStdString() + "/r.csv", 0)); });
        // Add (the dialog's defaults, a name and what Fill enters), modify,
        // delete, then Run.
        const auto Drive = [](auto* Manager, auto* Kind, std::function<void(decltype(Kind))> Fill,
                              const std::function<void()>& Run) {
            using TEdit = std::remove_pointer_t<decltype(Kind)>;
            // Each handler is registered before the command that opens its dialog. Add fills the
            // name and whatever Fill enters. Modify accepts the dialog untouched. After each
            // change the list reloads, so row 0 is selected again. Delete asks through the box
            // that Boxes records and answers.
            WhenDialogShows<TEdit>([Fill](TEdit* Edit) {
                Edit->NameEdit()->setText("Added");
                if (Fill) Fill(Edit);
                Edit->PressOK();
            });
            Manager->AddCommand();
            Manager->SelectRow(0);
            WhenDialogShows<TEdit>([](TEdit* Edit) { Edit->PressOK(); });
            Manager->ModifyCommand();
            Manager->SelectRow(0);
            Manager->DeleteItemCommand();
            Manager->SelectRow(0);
            if (Run) Run();
            Manager->reject();
        };
        // Reports take no extra fields and run through RunReportCommand. This produces the
        // printers and grouped-usage documents.
        WhenDialogShows<TReportManagerForm>([&](TReportManagerForm* Manager) {
            Drive(Manager, static_cast<TCreateReportForm*>(nullptr), {},
                  [Manager] { Manager->RunReportCommand(); });
        });
        Pane.CommandAction(pcReportManager)->trigger();
        // Alerts need a value and a target; they have no run step.
        WhenDialogShows<TAlertManagerForm>([&](TAlertManagerForm* Manager) {
            Drive(Manager, static_cast<TCreateAlertForm*>(nullptr),
                  [](TCreateAlertForm* Edit) {
                      Edit->ValueEdit()->setText("secret");
                      Edit->TargetEdit()->setText("ops@example.org");
                  },
                  {});
        });
        Pane.CommandAction(pcAlertManager)->trigger();
        // Schedules need a target and report index 0, which is report 3 from the reports list;
        // they run through RunNowCommand.
        WhenDialogShows<TScheduleManagerForm>([&](TScheduleManagerForm* Manager) {
            Drive(
                Manager, static_cast<TCreateScheduleForm*>(nullptr),
                [](TCreateScheduleForm* Edit) {
                    Edit->TargetEdit()->setText("ops@example.org");
                    Edit->ReportBox()->setCurrentIndex(0);
                },
                [Manager] { Manager->RunNowCommand(); });
        });
        Pane.CommandAction(pcScheduleManager)->trigger();
        // ClearLog asks its question, sends the clear command, then lists the log again. These are
        // the last three expected documents.
        WhenDialogShows<TEventLogViewForm>([](TEventLogViewForm* Viewer) {
            Viewer->ClearLog();
            Viewer->reject();
        });
        Pane.CommandAction(pcEventLog)->trigger();
        QTRY_VERIFY(!Pane.Busy());
        const std::vector<std::string> All = Service.Requests();
        const std::vector<std::string> Sent(All.begin() + static_cast<std::ptrdiff_t>(Opened), All.end());
        QCOMPARE(Sent, ManagerRequestsOfToday());
        // The texts show the order of the questions: the three delete confirmations, with names
        // from Answer, then the event log question.
        QCOMPARE(Boxes.Texts(), (std::vector<std::string>{"OK to delete \"Monthly\"?",
                                                          "OK to delete \"Big\"?", "OK to delete \"Weekly\"?",
                                                          "Delete all entries from the event log?"}));
    }

    // A manager, the event log, the accounts or quota status waiting for a reply the service holds: the
    // interface keeps beating, the window's commands are disabled and a
    // busy cursor shows over it; closing it then is safe, and its reply,
    // when it comes, is dropped.
    void AWindowWaitingForItsReplyKeepsTheInterfaceLive() {
        // Each case pairs the command whose reply is held with the pane command that opens the
        // waiting window.
        const struct {
            TXMLCommand Held;
            TPaneCommand Command;
        } Cases[] = {
            {XmlGetReports, pcReportManager},
            {XmlGetAlerts, pcAlertManager},
            {XmlGetSchedules, pcScheduleManager},
            {XmlGetEventLog, pcEventLog},
            {XmlGetQuotas, pcQuotaManager},
            {XmlGetAccounts, pcAccounts},
            // Quota Status asks for the accounts first.
            {XmlGetAccounts, pcQuotaStatus},
        };
        // A fresh service and pane for every case keeps a held request from one window from
        // reaching the next.
        for (const auto& Case : Cases) {
            TRecordingService Service;
            TMessageRecorder Boxes;
            TConnParams Params;
            Params.HostName = Service.HostText();
            Params.PrinterName = "Office";
            TPaneForm Pane(Params, TMainCommands{}, HistoryAndManagersPaneSetup());
            Pane.show();
            QVERIFY(Pane.Open());
            Pane.StopTimer();
            QTRY_VERIFY(!Pane.Busy());
            Service.Hold(Case.Held, -1);
            bool Checked = false;
            WhenDialogShows<TSessionDialogForm>([&](TSessionDialogForm* Window) {
                // The checks start only once the request is held, so the 300 ms heartbeat sample
                // covers a real wait.
                QTRY_VERIFY(Service.Holding());
                THeartbeat Heartbeat;
                QTest::qWait(300);
                QVERIFY(Heartbeat.LongestGapMs() < LongestTolerableGapMs);
                QVERIFY(Window->Waiting());
                QCOMPARE(Window->cursor().shape(), Qt::BusyCursor);
                std::vector<QWidget*> Commands;
                // Every button except Close must be disabled while waiting. The window title names
                // the window in a failure.
                for (QPushButton* Button : Window->findChildren<QPushButton*>())
                    if (Button->text() != "&Close") Commands.push_back(Button);
                QVERIFY(!Commands.empty());
                for (QWidget* Command : Commands)
                    QVERIFY2(!Command->isEnabled(), qPrintable(Window->windowTitle()));
                if (auto* Manager = qobject_cast<TGenericManagerForm*>(Window)) {
                    QVERIFY(!Manager->ActionAdd->isEnabled() && !Manager->ActionDelete->isEnabled());
                }
                Checked = true;
                // The window is closed while it still waits; the reply released afterwards must be
                // dropped.
                Window->reject();
            });
            Pane.CommandAction(Case.Command)->trigger();
            QVERIFY(Checked);
            Service.Hold(XmlInvalidCommand, 0);
            QTRY_VERIFY(!Pane.Busy());
            // No message box may appear when the late reply reaches a window that has gone.
            QVERIFY2(Boxes.Messages.empty(), Boxes.Joined().c_str());
        }
    }

    // The fast pane's Queue tab refreshes about once a second, so five or more queue requests
    // during the 10 s wait show it kept working. The slow pane's History reply is held for 12 s,
    // longer than the wait.
    void ASlowServiceHoldsOnlyItsOwnPane() {
        TRecordingService Slow;
        TRecordingService Fast;
        TMessageRecorder Boxes;
        auto Main = Window();
        Main->OpenConnection({Fast.HostText(), "", "Office", true});
        QTRY_VERIFY(PaneOn(*Main, Fast.HostText()) && Fast.Count() >= 4);
        TPaneForm* FastPane = PaneOn(*Main, Fast.HostText());
        FastPane->Tabs()->setCurrentIndex(1);  // the Queue tab refreshes every second

        Slow.Hold(XmlSelHistory, 12000);
        Main->OpenConnection({Slow.HostText(), "", "Office", true});
        QTRY_VERIFY_WITH_TIMEOUT(Slow.Holding(), 10000);
        TPaneForm* SlowPane = PaneOn(*Main, Slow.HostText());
        QVERIFY(SlowPane && SlowPane->Busy());
        QVERIFY(!SlowPane->ActionRefresh->isEnabled());

        THeartbeat Heartbeat;
        const int QueuesBefore = Fast.Count(XmlGetQueue);
        // Help > About while the reply is held.
        QElapsedTimer Clock;
        qint64 AboutShownAfter = -1;
        // Help > About is triggered 2 s into the hold and must show within LongestTolerableGapMs
        // of being triggered.
        QTimer::singleShot(2000, [&] {
            WhenDialogShows<TAboutDialogForm>([&](TAboutDialogForm* About) {
                AboutShownAfter = Clock.elapsed();
                About->accept();
            });
            Clock.start();
            Main->ActionAbout->trigger();
        });
        QTest::qWait(10000);
        QVERIFY2(Heartbeat.LongestGapMs() <= LongestTolerableGapMs,
                 std::to_string(Heartbeat.LongestGapMs()).c_str());
        QVERIFY2(AboutShownAfter >= 0 && AboutShownAfter < LongestTolerableGapMs,
                 std::to_string(AboutShownAfter).c_str());
        QVERIFY2(Fast.Count(XmlGetQueue) - QueuesBefore >= 5,
                 std::to_string(Fast.Count(XmlGetQueue)).c_str());
        // The held reply arrives and is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!SlowPane->Busy(), 10000);
        QCOMPARE(SlowPane->HistoryRowCount(), 1);
        QVERIFY(SlowPane->Connected() && FastPane->Connected());
        QVERIFY(Boxes.Messages.empty());
    }

    // The silent service holds its History reply until it is destroyed, so the pane never leaves
    // its busy state on its own.
    void AServiceThatNeverAnswersHoldsOnlyItsPaneAndItsPaneCloses() {
        TRecordingService Silent;
        TRecordingService Fast;
        TMessageRecorder Boxes;
        auto Main = Window();
        Main->OpenConnection({Fast.HostText(), "", "Office", true});
        QTRY_VERIFY(PaneOn(*Main, Fast.HostText()) && Fast.Count() >= 4);
        PaneOn(*Main, Fast.HostText())->Tabs()->setCurrentIndex(1);
        Silent.Hold(XmlSelHistory, -1);
        Main->OpenConnection({Silent.HostText(), "", "Office", true});
        QTRY_VERIFY_WITH_TIMEOUT(Silent.Holding(), 10000);
        QPointer<TPaneForm> SilentPane = PaneOn(*Main, Silent.HostText());
        QVERIFY(SilentPane);

        THeartbeat Heartbeat;
        const int QueuesBefore = Fast.Count(XmlGetQueue);
        QTest::qWait(3000);
        QVERIFY(SilentPane->Busy());
        QVERIFY2(Heartbeat.LongestGapMs() <= LongestTolerableGapMs,
                 std::to_string(Heartbeat.LongestGapMs()).c_str());
        // About three seconds at one queue refresh a second must give at least two requests from
        // the fast pane.
        QVERIFY(Fast.Count(XmlGetQueue) - QueuesBefore >= 2);
        // Closing the waiting pane drops its connection at once.
        QElapsedTimer Clock;
        Clock.start();
        // The pane's parent widget is closed. The pane must be destroyed within
        // LongestTolerableGapMs while its request is still held.
        SilentPane->parentWidget()->close();
        QTRY_VERIFY_WITH_TIMEOUT(SilentPane.isNull(), LongestTolerableGapMs);
        QVERIFY2(Clock.elapsed() < LongestTolerableGapMs, std::to_string(Clock.elapsed()).c_str());
        const int QueuesAfterClose = Fast.Count(XmlGetQueue);
        QTest::qWait(2500);
        // The fast pane keeps refreshing after the close, and only it remains in the main window.
        QVERIFY(Fast.Count(XmlGetQueue) - QueuesAfterClose >= 2);
        QCOMPARE(Main->Panes().size(), size_t{1});
        QVERIFY(Boxes.Messages.empty());
    }

    void AReplyForAClosedPaneIsDropped() {
        TRecordingService Service;
        TMessageRecorder Boxes;
        TConnParams Params;
        Params.HostName = Service.HostText();
        // The pane is never shown and the test mostly does not run the event loop, so a reply can
        // be posted and still not delivered.
        auto Pane = std::make_unique<TPaneForm>(Params, TMainCommands{}, HistoryPaneSetup());
        QVERIFY(Pane->Open());
        Pane->StopTimer();
        QTRY_VERIFY(Service.Count() == 4 && !Pane->Busy());
        // The reply is posted to the interface thread, which is not running
        // its loop: the pane goes before it is handed over.
        Pane->RefreshView();
        // The fifth request is the refresh. The 300 ms sleep blocks the test thread, leaving the
        // reply posted but not handed to the pane.
        QTRY_COMPARE_WITH_TIMEOUT(Service.Count(), size_t{5}, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The pane goes first; qWait then runs the loop, and the posted reply must be dropped
        // without a message box.
        Pane.reset();
        QTest::qWait(300);
        QVERIFY(Boxes.Messages.empty());
    }

    void BadRepliesAreRefusedWithTheirReason() {
        // 64 MiB of zeros compresses to a small body. The client's 1 MiB limit (1 << 20 = 1048576)
        // rejects it while inflating.
        const std::string Bomb = ZCompress(std::string(size_t{64} << 20, '\0'));
        const auto Header = [](const std::string& Type, const std::string& Length) {
            return "HTTP/1.0 200 OK\r\nContent-Type: " + Type + "\r\nContent-Length: " + Length + "\r\n\r\n";
        };
        struct Case {
            const char* Name;
            std::string Reply;
            const char* Error;
        } Cases[] = {
            {"announces 2 GB", Header("text/xml", "2147483648") + std::string(100000, 'x'),
             "The reply of 2147483648 bytes is larger than the limit of 268435456 bytes"},
            {"inflates to 64 MB", Header("application/octet-stream", std::to_string(Bomb.size())) + Bomb,
             "Decompression error: inflated data exceeds the limit of 1048576 bytes"},
            {"ends early", Header("text/xml", "1000") + std::string(10, 'x'),
             "The connection closed after 10 of the 1000 bytes of the reply"},
            {"garbage", "SMTP ready\r\n\r\n", "Unrecognised response: must be HTTP/1.0"},
        };
        for (const Case& C : Cases) {
            // A new raw service per case, on its own port, so every client meets only its own bad
            // reply.
            TRawService Service(C.Reply);
            TCommClient Client(Service.Port());
            Client.SetMaxInflatedBytes(size_t{1} << 20);
            Client.Connect("127.0.0.1");
            std::string Error;
            try {
                ExecCommand(Client, XmlEnumMonPrinters);
            } catch (const std::exception& E) {
                Error = E.what();
            }
            QVERIFY2(Error == C.Error, (std::string(C.Name) + ": " + Error).c_str());
            // Each refusal must also leave the client disconnected.
            QVERIFY(!Client.Connected());
        }
        // Through a pane: its own pane closes with the text, the other goes on.
        TRawService Broken(Cases[2].Reply);
        TRecordingService Fast;
        TMessageRecorder Boxes;
        auto Main = Window();
        Main->OpenConnection({Fast.HostText(), "", "Office", true});
        QTRY_VERIFY(PaneOn(*Main, Fast.HostText()) && Fast.Count() >= 4);
        Main->OpenConnection({Broken.HostText(), "", "", true});
        QTRY_COMPARE_WITH_TIMEOUT(Boxes.Texts(), std::vector<std::string>{Cases[2].Error}, 10000);
        QTRY_COMPARE(Main->Panes().size(), size_t{1});
        QVERIFY(PaneOn(*Main, Fast.HostText())->Connected());
    }

    void AGiantNameOrTitleIsCutForDisplayOnly() {
        // A printer name and a job title of 10,000,000 characters each. The service answers only
        // version, printers and queue; every other command gets an empty reply.
        const std::string Giant(10'000'000, 'n');
        TStandInService Service;
        Service.Handler = [&Giant](TCommandReader& Reader, TCommandWriter& Writer) {
            switch (Reader.Command()) {
                case XmlGetRunTimeInfo:
                    Writer.WriteString("version", GetFileVersionText());
                    break;
                case XmlEnumMonPrinters:
                    Writer.AddNode("printer");
                    Writer.WriteInteger("id", 1);
                    Writer.WriteString("name", Giant);
                    Writer.WriteBool("active", true);
                    break;
                case XmlGetQueue:
                    Writer.AddNode("printer");
                    Writer.WriteInteger("id", 1);
                    Writer.AddNode("jobs");
                    Writer.AddNode("job");
                    Writer.WriteInt64("id", 3);
                    Writer.WriteString("title", Giant);
                    break;
                default:
                    break;
            }
        };
        TMessageRecorder Boxes;
        TConnParams Params;
        Params.HostName = Service.HostText();
        TPaneForm Pane(Params, TMainCommands{}, HistoryPaneSetup());
        Pane.resize(800, 500);
        Pane.show();
        // The heartbeat starts before Open, so it covers laying out both giant texts.
        THeartbeat Heartbeat;
        QVERIFY(Pane.Open());
        Pane.StopTimer();
        QTRY_VERIFY_WITH_TIMEOUT(Pane.SelectedPrinter() && !Pane.Busy(), 20000);
        Pane.Tabs()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(Pane.QueueModel()->rowCount() == 1 && !Pane.Busy(), 20000);
        QTest::qWait(200);
        // No freeze: before, laying out the whole name held the interface
        // for longer than anyone waits. Moving the 10 MB records into the
        // lists is left, a matter of page faults here.
        QVERIFY2(Heartbeat.LongestGapMs() <= 1000, std::to_string(Heartbeat.LongestGapMs()).c_str());
        // Shown cut, kept whole.
        const QString Shown = Pane.PrinterCombo()->currentText();
        // The combo shows at most DisplayTextLimit characters plus the U+2026 ellipsis, while the
        // printer object keeps the full name.
        QVERIFY(Shown.size() <= int(DisplayTextLimit) + 1 && Shown.endsWith(QChar(0x2026)));
        QCOMPARE(Pane.SelectedPrinter()->PrinterName().size(), Giant.size());
        // The queue cell is cut the same way, while the job keeps its whole title.
        const QString Title = Pane.QueueModel()->index(0, TQueueModel::colDocument).data().toString();
        QVERIFY(Title.size() <= int(DisplayTextLimit) + 1);
        QCOMPARE(Pane.QueueModel()->Job(0)->DocumentTitle().size(), Giant.size());
        // A question naming the printer is cut as well.
        Boxes.Answer = false;
        Pane.Tabs()->setCurrentIndex(0);
        QTRY_VERIFY(!Pane.Busy());
        Pane.ActionPrinterDel->trigger();
        QCOMPARE(Boxes.Messages.size(), size_t{1});
        // The question can be only a few characters longer than the limit, so it cannot contain
        // the whole name.
        QVERIFY(Boxes.Texts()[0].size() <= DisplayTextLimit + 3);
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order. The moc
// include is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(ServerSessionTest)
#include "ServerSessionTest.moc"
