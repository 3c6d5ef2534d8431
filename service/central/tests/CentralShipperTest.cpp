// Shipping to the central store: every row arrives once with its final
// values, whatever happens to PostgreSQL or to the shipper on the way, and a
// central store that must not be used is refused with a clear event.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "CentralShipper.h"
#include "CentralTestSupport.h"
#include "Database.h"
#include "Logger.h"
#include "ProcessObjects.h"
#include "ProgramSupport.h"
#include "TempFolder.h"

using namespace centraltest;
using spine_test::TRawDB;
using namespace std::chrono_literals;

namespace {

// The local and central forms of the same rows, column by column.
const char* const LocalJobs =
    "SELECT J.ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, "
    "PAGE_TOTAL, "
    "JOB_COLOR, JOB_DUPLEX, JOB_ID, printf('%.6f', JOB_COST), PAGE_WIDTH, PAGE_HEIGHT, J.PRINTER_ID, "
    "PRINTER_NAME "
    "FROM JOB J LEFT JOIN PRINTER P ON P.ID = J.PRINTER_ID ORDER BY J.ID";
const char* const CentralJobs =
    "SELECT local_id, user_name, computer_name, document_name, to_char(document_date, 'YYYY-MM-DD "
    "HH24:MI:SS'), "
    "page_count, page_copies, page_total, job_color::int, job_duplex::int, job_id, round(job_cost::numeric, "
    "6), "
    "page_width, page_height, printer_id, printer_name FROM job WHERE server_id = '{}' ORDER BY local_id";
const char* const LocalEvents =
    "SELECT ID, MESSAGE_DATE, MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT WHERE MESSAGE_TYPE IN (1, 2) ORDER BY ID";
const char* const CentralEvents =
    "SELECT local_id, to_char(message_date, 'YYYY-MM-DD HH24:MI:SS'), message_type, message_text FROM event "
    "WHERE "
    "server_id = '{}' ORDER BY local_id";
const char* const LocalLedger =
    "SELECT L.ID, ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES, L.PRINTER_ID, PRINTER_NAME, JOB_ID, JOB_DATE, "
    "REASON, "
    "CONSOLE_USER FROM LEDGER L LEFT JOIN PRINTER P ON P.ID = L.PRINTER_ID ORDER BY L.ID";
const char* const CentralLedger =
    "SELECT local_id, to_char(entry_date, 'YYYY-MM-DD HH24:MI:SS'), user_name, kind, amount, pages, "
    "printer_id, "
    "printer_name, job_id, to_char(job_date, 'YYYY-MM-DD HH24:MI:SS'), reason, console_user FROM ledger "
    "WHERE "
    "server_id = '{}' ORDER BY local_id";

std::string WithID(const char* SQL, const std::string& ServerID) {
    std::string Result = SQL;
    Result.replace(Result.find("{}"), 2, ServerID);
    return Result;
}

// A child process, killed (-9) and reaped at the latest with this object, so
// a failing test leaves none behind.
struct TChild {
    pid_t Pid = -1;
    void Kill() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    ~TChild() { Kill(); }
};

// One service: its database (the store of record) with the event log on it.
class TService {
public:
    explicit TService(const std::string& FileName) : File(FileName), DB(FileName) {}

    void Exec(const std::string& SQL) {
        TLockGuard<TSQLiteDBEx> Guard(DB);
        DB.ExecSQL(SQL);
    }
    void SetCentralStore(const std::string& ConnInfo) {
        Exec("INSERT OR REPLACE INTO CONFIG (PARAM, VALUE) VALUES ('CentralStore', '" + ConnInfo + "')");
    }
    // A job as the recorder writes it: inserted, then completed in steps.
    void RecordJob(int JobID, int Updates = 3) {
        Exec("INSERT INTO JOB (USER_NAME, JOB_ID, PRINTER_ID, DOCUMENT_DATE) VALUES ('u" +
             std::to_string(JobID % 7) + "', " + std::to_string(JobID) + ", 1, '2026-03-0" +
             std::to_string(1 + JobID % 9) + " 10:00:00')");
        for (int Step = 1; Step <= Updates; ++Step)
            Exec("UPDATE JOB SET PAGE_COUNT = " + std::to_string(Step) + ", PAGE_COPIES = 2, JOB_COLOR = " +
                 std::to_string(Step % 2) + ", DOCUMENT_NAME = 'doc " + std::to_string(JobID) + " step " +
                 std::to_string(Step) + "' WHERE JOB_ID = " + std::to_string(JobID));
    }
    TRows Query(const std::string& SQL) {
        TRawDB Raw(File, true);
        return Raw.Query(SQL);
    }
    std::string Value(const std::string& SQL) {
        const TRows Rows = Query(SQL);
        return Rows.empty() ? "" : Rows[0][0];
    }
    int64_t Queued() { return std::stoll(Value("SELECT COUNT(*) FROM OUTBOX")); }
    // Events of the given type whose text starts with Start.
    int EventsStarting(int Type, const std::string& Start) {
        int Count = 0;
        for (const auto& Row : Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT"))
            if (Row[0] == std::to_string(Type) && Row[1].rfind(Start, 0) == 0) ++Count;
        return Count;
    }

    std::string File;
    TServiceDatabase DB;
};

class CentralShipperPg : public TCentralPgTest {
protected:
    void SetUp() override {
        TCentralPgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Service = std::make_unique<TService>(Folder / "Quorvel.db");
        Service->Exec(
            "INSERT INTO PRINTER (PRINTER_NAME, BASE_COST, COLOR_COST) VALUES ('Office', 0.1, 0.05)");
        Logger = std::make_unique<TLogger>(Folder / "Quorvel.log");
        Logger->SetDatabase(&Service->DB);
    }
    void TearDown() override {
        Logger.reset();
        Service.reset();
    }

    // Waits until the local outbox is empty and the central rows equal the
    // local ones, table by table; then checks there are no others.
    void ExpectShippedAll(TService& Local, const std::string& ServerID = TestServerID) {
        const bool Done = montest::WaitUntil(
            [&] {
                return Local.Queued() == 0 &&
                       Central(WithID(CentralJobs, ServerID)) == Local.Query(LocalJobs);
            },
            60s);
        EXPECT_TRUE(Done) << Local.Queued() << " entries left";
        EXPECT_EQ(Central(WithID(CentralJobs, ServerID)), Local.Query(LocalJobs));
        EXPECT_EQ(Central(WithID(CentralEvents, ServerID)), Local.Query(LocalEvents));
        EXPECT_EQ(Central(WithID(CentralLedger, ServerID)), Local.Query(LocalLedger));
    }
    bool WaitForState(const TCentralShipper& Shipper, const std::string& State,
                      std::chrono::milliseconds Limit = 30s) {
        return montest::WaitUntil([&] { return Shipper.Status().State == State; }, Limit);
    }

    TTempFolder Folder;
    std::unique_ptr<TService> Service;
};

}  // namespace

TEST_F(CentralShipperPg, EveryRowArrivesOnceWithItsFinalValues) {
    Service->SetCentralStore(Pg->ConnInfo());
    for (int JobID = 1; JobID <= 40; ++JobID) Service->RecordJob(JobID, 5);
    // Texts COPY must escape, and texts PostgreSQL would refuse.
    Service->Exec(
        "UPDATE JOB SET DOCUMENT_NAME = 'tab\tnew\nline back\\slash ''quote'' \\N ünï', COMPUTER_NAME = "
        "'bad ' || char(255) || x'c3' WHERE JOB_ID = 1");
    Service->Exec("UPDATE JOB SET USER_NAME = NULL, JOB_COLOR = NULL, PAGE_WIDTH = 210 WHERE JOB_ID = 2");
    Service->Exec("UPDATE JOB SET DOCUMENT_DATE = 'not a date' WHERE JOB_ID = 3");
    Service->Exec("DELETE FROM JOB WHERE JOB_ID = 4");  // queued, then gone: skipped
    Service->Exec(
        "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE, MESSAGE_DATE) VALUES ('started', 0, '2026-03-01 "
        "09:00:00'), ('printer away', 1, '2026-03-01 09:01:00'), ('cannot write', 2, '2026-03-01 09:02:00')");
    Service->Exec(
        "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT, PAGES, PRINTER_ID, JOB_ID, JOB_DATE, "
        "REASON) "
        "VALUES ('2026-03-01 10:00:00', 'u1', 'charge', 4000, 4, 1, 8, '2026-03-01 09:59:00', ''), "
        "('2026-03-02 10:00:00', 'u1', 'top-up', 100000, 0, NULL, NULL, NULL, 'monthly')");
    const int64_t Entries = Service->Queued();
    ASSERT_GT(Entries, 40 * 6);  // each update queued the row again

    TCentralShipper Shipper(Service->File, Options());
    Shipper.Wake();
    // The date that is not one goes as null, text that is not UTF-8 is
    // repaired; every other value goes as it is.
    ASSERT_TRUE(montest::WaitUntil([&] { return Service->Queued() == 0; }, 30s));
    EXPECT_EQ(Central("SELECT document_date FROM job WHERE job_id = 3"), (TRows{{"NULL"}}));
    EXPECT_EQ(CentralValue("SELECT computer_name FROM job WHERE job_id = 1"), "bad \xC3\xBF\xEF\xBF\xBD");
    Service->Exec("UPDATE JOB SET DOCUMENT_DATE = '2026-03-04 05:06:07' WHERE JOB_ID = 3");
    Service->Exec("UPDATE JOB SET COMPUTER_NAME = 'pc1' WHERE JOB_ID = 1");
    ExpectShippedAll(*Service);
    EXPECT_EQ(CentralValue("SELECT document_name || '|' || computer_name FROM job WHERE job_id = 1"),
              "tab\tnew\nline back\\slash 'quote' \\N ünï|pc1");
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job WHERE job_id = 4"), "0");
    EXPECT_EQ(CentralValue("SELECT count(*) FROM event WHERE message_type = 0"), "0");
    // Each row once (39 jobs, 2 events, 2 ledger rows), and the store knows how far it got.
    EXPECT_EQ(
        CentralValue("SELECT (SELECT count(*) FROM job) + (SELECT count(*) FROM event) + (SELECT count(*) "
                     "FROM ledger)"),
        "43");
    EXPECT_EQ(CentralValue("SELECT shipped_seq >= " + std::to_string(Entries) + " FROM server"), "t");
    const TCentralStatusRecord Status = Shipper.Status();
    EXPECT_EQ(Status.State, "connected");
    EXPECT_EQ(Status.Message, "");
    EXPECT_EQ(Status.ServerID, TestServerID);
    EXPECT_EQ(Status.ServerName, "alpha");
    EXPECT_EQ(Status.Queued, 0u);
    EXPECT_EQ(Status.Oldest, 0);
    EXPECT_GE(Status.Shipped, 43u);
    EXPECT_GT(Status.LastShipped, 0);
    // Nothing went wrong, so the event log holds only the rows above.
    EXPECT_EQ(Service->Value("SELECT COUNT(*) FROM EVENT"), "3");
}

// PostgreSQL goes away while jobs keep coming; recording never waits for it,
// and when it is back every row arrives once.
TEST_F(CentralShipperPg, RowsWaitWhilePostgresIsAwayAndArriveOnce) {
    Service->SetCentralStore(Pg->ConnInfo());
    auto Shipper = std::make_unique<TCentralShipper>(Service->File, Options());
    std::atomic<bool> Stop{false};
    std::atomic<int> Recorded{0};
    std::thread Recorder([&] {
        for (int JobID = 1; !Stop; ++JobID) {
            Service->RecordJob(JobID);
            Recorded = JobID;
            std::this_thread::sleep_for(5ms);
        }
    });
    ASSERT_TRUE(montest::WaitUntil([&] { return Shipper->Status().Shipped >= 20; }, 30s));
    Pg->Stop();
    ASSERT_TRUE(WaitForState(*Shipper, "away"));
    const int AtStop = Recorded;
    ASSERT_TRUE(montest::WaitUntil([&] { return Recorded > AtStop + 50; }, 20s)) << "recording waited";
    EXPECT_GT(Shipper->Status().Queued, 0u);
    EXPECT_EQ(Shipper->Status().Message.find(Pg->Password()), std::string::npos);
    ASSERT_TRUE(Pg->Start());
    ASSERT_TRUE(WaitForState(*Shipper, "connected", 90s));
    Stop = true;
    Recorder.join();
    ExpectShippedAll(*Service);
    EXPECT_EQ(Service->EventsStarting(1, "The central store cannot be reached; this service keeps its rows"),
              1);
    EXPECT_EQ(Service->EventsStarting(0, "The central store is reachable again"), 1);
    // The warning itself was shipped once the store was back.
    EXPECT_EQ(
        CentralValue("SELECT count(*) FROM event WHERE message_text LIKE 'The central store cannot be%'"),
        "1");
}

// The central store committed a batch but the local entries were not deleted
// (the shipper destroyed, the process killed in between): the next shipper
// drops them by shipped_seq and nothing is shipped twice.
TEST_F(CentralShipperPg, CommittedBatchWhoseEntriesSurvivedIsNotShippedTwice) {
    Service->SetCentralStore(Pg->ConnInfo());
    for (int JobID = 1; JobID <= 30; ++JobID) Service->RecordJob(JobID);
    Service->Exec("CREATE TABLE KEPT AS SELECT * FROM OUTBOX");
    {
        TCentralShipper Shipper(Service->File, Options());
        ExpectShippedAll(*Service);
    }
    const std::string ShippedSeq = CentralValue("SELECT shipped_seq FROM server");
    // The entries as they were before the delete.
    Service->Exec("INSERT INTO OUTBOX SELECT * FROM KEPT");
    Central("UPDATE job SET document_name = 'marked'");
    TCentralShipper Again(Service->File, Options());
    ASSERT_TRUE(montest::WaitUntil([&] { return Service->Queued() == 0; }, 30s));
    EXPECT_EQ(Again.Status().Shipped, 0u);
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job WHERE document_name <> 'marked'"), "0");
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job"), "30");
    EXPECT_EQ(CentralValue("SELECT shipped_seq FROM server"), ShippedSeq);
}

// kill -9 of the process holding the shipper, again and again mid-stream:
// every row still arrives once, with its final values.
TEST_F(CentralShipperPg, KilledShippersLoseAndDuplicateNothing) {
    Service->SetCentralStore(Pg->ConnInfo());
    int JobID = 0;
    for (int Round = 0; Round < 4; ++Round) {
        for (int I = 0; I < 150; ++I) Service->RecordJob(++JobID, 2);
        TChild Child{::fork()};
        ASSERT_GE(Child.Pid, 0);
        if (Child.Pid == 0) {
            // The child has none of the parent's connections in use: it
            // must not log through them.
            (void)Logger.release();
            try {
                TCentralShipper Shipper(Service->File, Options());
                for (;;) ::pause();
            } catch (...) {
            }
            ::_exit(1);
        }
        // Kill it at some point of its work, later in each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 250 * Round));
        for (int I = 0; I < 20; ++I)  // changes while it ships
            Service->Exec("UPDATE JOB SET PAGE_TOTAL = " + std::to_string(Round * 100 + I) +
                          " WHERE JOB_ID = " + std::to_string(JobID - I * 7));
        Child.Kill();
    }
    TCentralShipper Shipper(Service->File, Options());
    ExpectShippedAll(*Service);
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job"), std::to_string(JobID));
}

// A central store that must not be used: the state says why, the event log
// gets one error, and the local rows wait.
TEST_F(CentralShipperPg, RefusedStoresAreNotWrittenTo) {
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(1);
    struct TCase {
        const char* Name;
        std::string Setup;  // run by the database's owner
        std::string Expected;
    };
    const TCase Cases[] = {
        {"another product",
         "CREATE TABLE quorvel_schema (product text, version int); INSERT INTO quorvel_schema VALUES "
         "('Other', 1)",
         "The central store's database belongs to another product (\"Other\"), not to Quorvel"},
        {"newer schema",
         "CREATE TABLE quorvel_schema (product text, version int); INSERT INTO quorvel_schema VALUES "
         "('Quorvel', "
         "7)",
         "The central store's schema is version 7, newer than this service knows"},
    };
    int Number = 0;
    for (const TCase& Case : Cases) {
        TCentralOptions Given = Options();
        Given.ConnInfo = Pg->CreateDatabase("refused" + std::to_string(++Number));
        QueryRows(Given.ConnInfo + " password=" + Pg->Password(), Case.Setup);
        TCentralShipper Shipper(Service->File, Given);
        ASSERT_TRUE(WaitForState(Shipper, "refused")) << Case.Name;
        EXPECT_EQ(Shipper.Status().Message.rfind(Case.Expected, 0), 0u) << Shipper.Status().Message;
        EXPECT_EQ(Service->EventsStarting(2, Case.Expected), 1) << Case.Name;
        EXPECT_GT(Shipper.Status().Queued, 0u);
    }
}

TEST_F(CentralShipperPg, SecondServiceWithTheSameIdentityIsRefused) {
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(1);
    TCentralShipper First(Service->File, Options());
    ExpectShippedAll(*Service);

    // A copy of this service's disk, with the same identity.
    TService Clone(Folder / "Clone.db");
    Clone.Exec("INSERT INTO PRINTER (PRINTER_NAME) VALUES ('Other')");
    Clone.SetCentralStore(Pg->ConnInfo());
    Clone.RecordJob(1);
    TCentralShipper Second(Clone.File, Options(TestServerID, "alpha-clone"));
    ASSERT_TRUE(WaitForState(Second, "refused"));
    EXPECT_EQ(
        Second.Status().Message,
        "Another service is connected to the central store with this service's identity " +
            std::string(TestServerID) +
            " (alpha); a cloned disk? Give one of them a new identity: stop it, remove its ServerID setting "
            "and start it again");
    // The first keeps shipping; the clone's rows wait.
    Service->RecordJob(2);
    ExpectShippedAll(*Service);
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job WHERE printer_name = 'Other'"), "0");
    EXPECT_EQ(Clone.Queued() > 0, true);
}

// Failures before the store is reached: "away", with a text that says why
// and never holds the password; the event log is told once.
TEST_F(CentralShipperPg, UnreachableStoresSayWhyWithoutThePassword) {
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(1);
    const std::string Password = Pg->Password();
    const auto [Wrong, Open, OtherCert] = MakeBadCredentials(Folder.Path().string(), Password);
    struct TCase {
        const char* Name;
        std::string ConnInfo, PasswordFile, Expected;
    };
    const TCase Cases[] = {
        {"wrong password", Pg->ConnInfo(), Wrong, "password authentication failed for user \"quorvel\""},
        {"password file open to others", Pg->ConnInfo(), Open, "has mode 0644: other users may read it"},
        {"certificate that does not verify",
         "host=localhost port=" + std::to_string(Pg->Port()) +
             " dbname=quorvel user=quorvel sslmode=verify-full sslrootcert=" + OtherCert,
         Pg->PasswordFile(), "certificate verify failed"},
    };
    for (const TCase& Case : Cases) {
        Service->Exec("DELETE FROM EVENT");
        TCentralOptions Given = Options();
        Given.ConnInfo = Case.ConnInfo;
        Given.PasswordFile = Case.PasswordFile;
        TCentralShipper Shipper(Service->File, Given);
        ASSERT_TRUE(montest::WaitUntil([&] {
            return Shipper.Status().Message.find(Case.Expected) != std::string::npos;
        })) << Case.Name
            << ": " << Shipper.Status().Message;
        EXPECT_EQ(Shipper.Status().State, "away");
        EXPECT_EQ(Shipper.Status().Message.find(Password), std::string::npos) << Case.Name;
        ASSERT_TRUE(montest::WaitUntil([&] { return Service->Value("SELECT COUNT(*) FROM EVENT") != "0"; }));
        const TRows Events = Service->Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT");
        ASSERT_EQ(Events.size(), 1u) << Case.Name;
        EXPECT_EQ(Events[0][0], "1");
        EXPECT_NE(Events[0][1].find(Case.Expected), std::string::npos) << Events[0][1];
        EXPECT_EQ(Events[0][1].find(Password), std::string::npos) << Case.Name;
    }
    EXPECT_EQ(Central("SELECT count(*) FROM pg_tables WHERE tablename = 'job'"), (TRows{{"0"}}));
}

// We never pull: a central row changed by hand stays as it is until the
// local row changes, and the local row is never touched.
TEST_F(CentralShipperPg, CentralChangesAreNotPulledBack) {
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(1);
    TCentralShipper Shipper(Service->File, Options());
    ExpectShippedAll(*Service);
    const TRows LocalBefore = Service->Query(LocalJobs);
    Central("UPDATE job SET user_name = 'edited', page_count = 99");
    Service->RecordJob(2);
    ASSERT_TRUE(montest::WaitUntil([&] { return CentralValue("SELECT count(*) FROM job") == "2"; }, 30s));
    EXPECT_EQ(Service->Query(LocalJobs)[0], LocalBefore[0]);
    EXPECT_EQ(Central("SELECT user_name, page_count FROM job WHERE job_id = 1"), (TRows{{"edited", "99"}}));
    // A change of the local row ships its values again.
    Service->Exec("UPDATE JOB SET PAGE_COUNT = 5 WHERE JOB_ID = 1");
    ExpectShippedAll(*Service);
}

// Rows recorded before the central store was set are shipped once, when the
// service first claims its identity there.
TEST_F(CentralShipperPg, RowsFromBeforeTheStoreWasSetAreBackfilledOnce) {
    for (int JobID = 1; JobID <= 25; ++JobID) Service->RecordJob(JobID);
    Service->Exec(
        "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES ('info', 0), ('warned', 1), ('failed', 2); "
        "INSERT INTO LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT) VALUES ('2026-01-01 00:00:00', 'u1', "
        "'top-up', "
        "50000)");
    ASSERT_EQ(Service->Queued(), 0);
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(26);
    {
        TCentralShipper Shipper(Service->File, Options());
        ExpectShippedAll(*Service);
    }
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job"), "26");
    EXPECT_EQ(CentralValue("SELECT string_agg(message_text, ',' ORDER BY local_id) FROM event"),
              "warned,failed");
    // Once: a later start does not queue them again.
    Central("DELETE FROM job WHERE local_id <= 5");
    TCentralShipper Later(Service->File, Options());
    Service->RecordJob(27);
    ASSERT_TRUE(montest::WaitUntil([&] { return CentralValue("SELECT count(*) FROM job") == "22"; }, 30s));
    EXPECT_EQ(Service->Queued(), 0);
}

// The store unset for a while and set again: what was recorded meanwhile was
// queued by no trigger, and arrives all the same.
TEST_F(CentralShipperPg, RowsRecordedWhileTheStoreWasUnsetArriveWhenItIsSetAgain) {
    Service->SetCentralStore(Pg->ConnInfo());
    for (int JobID = 1; JobID <= 5; ++JobID) Service->RecordJob(JobID);
    {
        TCentralShipper Shipper(Service->File, Options());
        ExpectShippedAll(*Service);
    }
    Service->SetCentralStore("");
    for (int JobID = 6; JobID <= 12; ++JobID) Service->RecordJob(JobID);
    Service->Exec(
        "INSERT INTO EVENT (MESSAGE_TEXT, MESSAGE_TYPE) VALUES ('quiet', 0), ('meanwhile', 1); INSERT INTO "
        "LEDGER (ENTRY_DATE, USER_NAME, KIND, AMOUNT) VALUES ('2026-01-02 00:00:00', 'u2', 'adjustment', "
        "-100)");
    ASSERT_EQ(Service->Queued(), 0);
    Service->SetCentralStore(Pg->ConnInfo());
    Service->RecordJob(13);
    TCentralShipper Again(Service->File, Options());
    ExpectShippedAll(*Service);
    EXPECT_EQ(CentralValue("SELECT count(*) FROM job"), "13");
    EXPECT_EQ(CentralValue("SELECT string_agg(message_text, ',' ORDER BY local_id) FROM event"), "meanwhile");
}

// Rows that wait longer than the lag warning: one warning, not one per poll.
TEST_F(CentralShipperPg, LagWarningIsGivenOnce) {
    // No central store in the settings: the events below are not queued themselves.
    Service->Exec(
        "INSERT INTO OUTBOX (KIND, ROW_ID, QUEUED) VALUES ('job', 99, datetime('now', 'localtime', '-5 "
        "minutes'))");
    TCentralOptions Given = Options();
    Given.ConnInfo = "host=127.0.0.1 port=1 dbname=quorvel user=quorvel";
    Given.LagWarning = 60s;
    TCentralShipper Shipper(Service->File, Given);
    ASSERT_TRUE(montest::WaitUntil([&] {
        return Service->EventsStarting(1, "Rows for the central store have waited more than 1 minutes") > 0;
    }));
    std::this_thread::sleep_for(2500ms);  // a few rounds of retries
    EXPECT_EQ(
        Service->EventsStarting(1,
                                "Rows for the central store have waited more than 1 minutes (1 waiting): "
                                "Cannot connect to the central store"),
        1);
    EXPECT_GE(Shipper.Status().LagSeconds, 299u);
    EXPECT_EQ(Shipper.Status().Queued, 1u);
}
