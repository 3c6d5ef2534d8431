// The central store end to end: real QuorvelCore programs, each on its own
// data folder, shipping to one private PostgreSQL (scripts/pg-sandbox).
// Jobs are written into each service's database the way its monitoring
// threads write them (a row, then its updates), while the services run.
// Checked: every row arrives once with its final values through a
// PostgreSQL outage and a kill -9 in the middle of shipping; the site views
// over the intercom; central stores that cannot be used give a clear event
// while the local database goes on recording; a second service with the
// same identity is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PgSandbox.h"
#include "ProcessFixture.h"
#include "ProgramSupport.h"

using montest::RunShell;
using montest::TPgSandbox;
using spine_test::TRawDB;
using spine_test::WaitUntil;

namespace {

using TLines = std::vector<std::string>;

// The local JOB rows, one line each, columns joined by '|' as psql joins them.
const char* LocalJobsSQL =
    "SELECT ID, USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COUNT, PAGE_COPIES, PAGE_TOTAL, "
    "JOB_COLOR, JOB_DUPLEX, JOB_ID, printf('%.4f', JOB_COST), PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID FROM JOB "
    "ORDER BY ID";

// The same columns of the central rows of one server, written as SQLite
// writes them ("NULL" for null, 0/1 for Booleans, four decimals for money).
std::string CentralJobsSQL(const std::string& ServerID) {
    auto Text = [](const std::string& Column) { return "COALESCE(" + Column + "::text, 'NULL')"; };
    return "SELECT local_id, " + Text("user_name") + ", " + Text("computer_name") + ", " +
           Text("document_name") + ", COALESCE(to_char(document_date, 'YYYY-MM-DD HH24:MI:SS'), 'NULL'), " +
           Text("page_count") + ", " + Text("page_copies") + ", " + Text("page_total") + ", " +
           Text("job_color::int") + ", " + Text("job_duplex::int") + ", " + Text("job_id") +
           ", to_char(job_cost, 'FM999999990.0000'), " + Text("page_width") + ", " + Text("page_height") +
           ", " + Text("printer_id") + " FROM job WHERE server_id = '" + ServerID + "' ORDER BY local_id;";
}

TLines SplitLines(const std::string& Text) {
    TLines Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t End = Text.find('\n', Start);
        const std::string Line =
            Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (!Line.empty()) Lines.push_back(Line);
        if (End == std::string::npos) break;
        Start = End + 1;
    }
    return Lines;
}

std::string WriteFile(const std::string& Path, const std::string& Text, mode_t Mode) {
    std::ofstream(Path) << Text;
    ::chmod(Path.c_str(), Mode);
    return Path;
}

// One service with its own data folder.
class TSiteService {
public:
    explicit TSiteService(std::string Name) : Name(std::move(Name)) { Start(); }
    void Start() {
        Program = std::make_unique<TServiceProgram>(Folder.Path().string());
        Program->ExtraEnvironment = {"CUPS_SERVER=" + Folder.File("no-cupsd.sock")};
        Program->Start();
    }
    std::string DB() const { return Folder.File("Quorvel.db"); }
    std::string ServerID() {
        return TRawDB(DB(), true).Value("SELECT VALUE FROM CONFIG WHERE PARAM = 'ServerID'");
    }

    pugi::xml_node Ask(const std::string& Command, const std::string& Args, pugi::xml_document& Reply) {
        const THttpReply Http = Program->Post(TServiceProgram::RequestDocument(Command, Args));
        Reply.load_string(Http.Body.c_str());
        return Reply.child("root");
    }
    // Settings through the intercom, as the console's Options send them.
    std::string SetCentral(const std::string& ConnInfo, const std::string& PasswordFile) {
        pugi::xml_document Reply;
        const pugi::xml_node Root =
            Ask("XmlSetSettings",
                "<centralstore>" + ConnInfo + "</centralstore><centralpasswordfile>" + PasswordFile +
                    "</centralpasswordfile><servername>" + Name + "</servername>",
                Reply);
        return Root.child("status").child("value").text().as_bool()
                   ? ""
                   : Root.child("status").child_value("message");
    }
    std::pair<std::string, std::string> Status() {
        pugi::xml_document Reply;
        const pugi::xml_node Data = Ask("XmlGetCentralStatus", "", Reply).child("data");
        return {Data.child_value("state"), Data.child_value("message")};
    }
    bool HasEvent(int Type, const std::string& Part) {
        for (const auto& Row : TRawDB(DB(), true).Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT"))
            if (Row[0] == std::to_string(Type) && Row[1].find(Part) != std::string::npos) return true;
        return false;
    }
    std::string Events() {
        std::string Text;
        for (const auto& Row : TRawDB(DB(), true).Query("SELECT MESSAGE_TYPE, MESSAGE_TEXT FROM EVENT"))
            Text += Row[0] + " " + Row[1] + "\n";
        return Text;
    }

    // Count jobs as a monitoring thread writes them: each row inserted, then
    // its pages counted and its host name resolved in later updates.
    void AddJobs(int Count, bool AndCount = true) {
        TRawDB Raw(DB());
        Raw.Exec(
            "INSERT OR IGNORE INTO PRINTER (ID, PRINTER_NAME, BASE_COST, COLOR_COST) VALUES (1, 'Office', "
            "0.05, 0.2)");
        Raw.Exec("BEGIN");
        for (int I = 0; I < Count; ++I) {
            const int N = ++FJobs;
            const std::string Date = "2026-03-" + std::string(N % 28 < 9 ? "0" : "") +
                                     std::to_string(N % 28 + 1) + " 1" + std::to_string(N % 10) + ":00:00";
            Raw.Exec(
                "INSERT INTO JOB (USER_NAME, COMPUTER_NAME, DOCUMENT_NAME, DOCUMENT_DATE, PAGE_COPIES, "
                "JOB_COLOR, JOB_DUPLEX, JOB_ID, PAGE_WIDTH, PAGE_HEIGHT, PRINTER_ID) VALUES ('user" +
                std::to_string(N % 7) + "', '10.0.0." + std::to_string(N % 5) + "', '" + Name + " doc " +
                std::to_string(N) + "', '" + Date + "', " + std::to_string(1 + N % 3) + ", " +
                std::to_string(N % 2) + ", " + std::to_string(N % 3 == 0) + ", " + std::to_string(N) +
                ", 210, 297, 1)");
            if (I % 4 == 0) {  // a commit now and then, as jobs come one by one
                Raw.Exec("COMMIT");
                Raw.Exec("BEGIN");
            }
        }
        Raw.Exec("COMMIT");
        if (AndCount) CountPages();
    }
    // The pages counted and the names resolved.
    void CountPages() {
        TRawDB Raw(DB());
        Raw.Exec(
            "UPDATE JOB SET PAGE_COUNT = 1 + ID % 9, PAGE_TOTAL = (1 + ID % 9) * PAGE_COPIES "
            "WHERE PAGE_COUNT IS NULL");
        Raw.Exec(
            "UPDATE JOB SET COMPUTER_NAME = 'pc-' || substr(COMPUTER_NAME, 8) WHERE COMPUTER_NAME LIKE "
            "'10.0.0.%'");
    }
    TLines LocalJobs() {
        TLines Lines;
        for (const auto& Row : TRawDB(DB(), true).Query(LocalJobsSQL)) {
            std::string Line;
            for (size_t I = 0; I < Row.size(); ++I) Line += (I ? "|" : "") + Row[I];
            Lines.push_back(Line);
        }
        return Lines;
    }

    std::string Name;
    TTempFolder Folder;
    std::unique_ptr<TServiceProgram> Program;

private:
    int FJobs = 0;
};

class CentralStoreProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TPgSandbox::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
        Pg = std::make_unique<TPgSandbox>();
        ASSERT_TRUE(Pg->Started) << Pg->StartLog;
    }
    TLines CentralJobs(TSiteService& Service) {
        return SplitLines(Pg->Psql(CentralJobsSQL(Service.ServerID())));
    }
    // Until the central rows of the service equal its local rows.
    bool Shipped(TSiteService& Service, std::chrono::seconds Limit = std::chrono::seconds(60)) {
        return WaitUntil([&] { return CentralJobs(Service) == Service.LocalJobs(); }, Limit);
    }
    std::unique_ptr<TPgSandbox> Pg;
};

}  // namespace

TEST_F(CentralStoreProgram, ThreeServicesShipEveryRowOnceThroughAnOutageAndAKill) {
    std::vector<std::unique_ptr<TSiteService>> Services;
    for (const char* Name : {"print-1", "print-2", "print-3"}) {
        Services.push_back(std::make_unique<TSiteService>(Name));
        // Rows written before the central store was set are shipped too.
        Services.back()->AddJobs(20);
        ASSERT_EQ(Services.back()->SetCentral(Pg->ConnInfo(), Pg->PasswordFile()), "");
    }
    for (auto& Service : Services) {
        Service->AddJobs(30);
        EXPECT_TRUE(Shipped(*Service)) << Service->Name << "\n" << Service->Events();
        EXPECT_EQ(Service->Status().first, "connected");
    }

    // PostgreSQL goes away while jobs keep coming; they wait and arrive.
    Pg->Stop();
    for (auto& Service : Services) Service->AddJobs(40);
    for (auto& Service : Services) {
        EXPECT_TRUE(WaitUntil([&] { return Service->Status().first == "away"; })) << Service->Name;
        EXPECT_TRUE(WaitUntil([&] { return Service->HasEvent(1, "central store"); })) << Service->Events();
    }
    ASSERT_TRUE(Pg->Start()) << Pg->StartLog;
    for (auto& Service : Services) Service->AddJobs(10);
    for (auto& Service : Services) {
        EXPECT_TRUE(Shipped(*Service)) << Service->Name << "\n" << Service->Events();
        EXPECT_TRUE(WaitUntil([&] { return Service->Status().first == "connected"; }));
    }

    // kill -9 of a service while it ships; its restart ships the rest,
    // nothing twice.
    // The pages and names of many rows changed at once: more than two
    // batches of changes (48,000), so some are still to go however fast the first
    // went in and the kill came. Killed once the first batch went in.
    TSiteService& Killed = *Services[1];
    Killed.AddJobs(24000, false);  // a batch takes 20,000 changes
    ASSERT_TRUE(Shipped(Killed, std::chrono::seconds(120)));
    const std::string Counted =
        "SELECT COUNT(*) FROM job WHERE server_id = '" + Killed.ServerID() + "' AND page_count IS NOT NULL;";
    const std::string Before = Pg->Psql(Counted);
    Killed.CountPages();
    WaitUntil([&] { return Pg->Psql(Counted) != Before; }, std::chrono::seconds(30));
    ::kill(Killed.Program->Pid(), SIGKILL);
    Killed.Program.reset();
    EXPECT_NE(Pg->Psql(Counted), Before);
    EXPECT_NE(CentralJobs(Killed), Killed.LocalJobs()) << "not killed in the middle of shipping";
    Killed.AddJobs(25);  // written while it is down
    Killed.Start();
    for (auto& Service : Services) EXPECT_TRUE(Shipped(*Service, std::chrono::seconds(120))) << Service->Name;

    // No duplicates, each server once, and the site views over the intercom.
    for (auto& Service : Services) {
        EXPECT_EQ(Pg->Psql("SELECT COUNT(*) = COUNT(DISTINCT local_id) FROM job WHERE server_id = '" +
                           Service->ServerID() + "';"),
                  "t\n");
        EXPECT_EQ(Pg->Psql("SELECT name FROM server WHERE server_id = '" + Service->ServerID() + "';"),
                  Service->Name + "\n");
    }
    pugi::xml_document Reply;
    const pugi::xml_node Root = Services[0]->Ask("XmlSelSiteGroupedUsage",
                                                 "<server_id/><printer_id>-1</printer_id><rows>-1</"
                                                 "rows><type>3</type><sort>0</sort>",
                                                 Reply);
    std::map<std::string, std::string> JobsByPrinter;
    for (const pugi::xml_node Item : Root.child("data").children("item"))
        JobsByPrinter[Item.child_value("group")] = Item.child_value("jobs");
    std::map<std::string, std::string> Expected;
    for (auto& Service : Services)
        Expected[Service->Name + "/Office"] =
            TRawDB(Service->DB(), true).Value("SELECT COUNT(*) FROM JOB WHERE PAGE_COUNT > 0");
    EXPECT_EQ(JobsByPrinter, Expected);

    const pugi::xml_node History = Services[2]->Ask("XmlSelSiteHistory",
                                                    "<server_id>" + Services[0]->ServerID() +
                                                        "</server_id><printer_id>1</printer_id><rows>5</rows>"
                                                        "<type>0</type><sort>0</sort>",
                                                    Reply);
    int Rows = 0;
    for (const pugi::xml_node Job : History.child("data").children("job")) {
        EXPECT_STREQ(Job.child_value("server"), "print-1");
        EXPECT_STREQ(Job.child_value("printer"), "print-1/Office");
        ++Rows;
    }
    EXPECT_EQ(Rows, 5);
}

TEST_F(CentralStoreProgram, UnusableCentralStoresGiveAClearEventWhileRecordingGoesOn) {
    TSiteService Service("print-1");
    const std::string Port = std::to_string(Pg->Port());
    const std::string WrongPassword = WriteFile(Service.Folder.File("wrong-password"), "not it\n", 0600);
    // A certificate authority that did not sign the server's certificate.
    const std::string OtherCA = Service.Folder.File("other-ca.crt");
    RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other -keyout " +
             Service.Folder.File("other-ca.key") + " -out " + OtherCA);
    // Another product's tables in a database of their own.
    const std::string Other = Pg->CreateDatabase("otherproduct");
    RunShell("PGPASSWORD=" + Pg->Password() + " psql -q -h 127.0.0.1 -p " + Port +
             " -U quorvel -d otherproduct -c 'CREATE TABLE invoices (id int)'");

    const struct {
        const char* Title;
        std::string ConnInfo;
        std::string PasswordFile;
        std::string State;
        int EventType;
        std::string EventPart;
    } Cases[] = {
        {"no such database", "host=127.0.0.1 port=" + Port + " dbname=nosuchdb user=quorvel",
         Pg->PasswordFile(), "away", 1, "nosuchdb"},
        {"password refused", Pg->ConnInfo(), WrongPassword, "away", 1, "password authentication failed"},
        {"certificate that does not verify",
         "host=localhost port=" + Port +
             " dbname=quorvel user=quorvel sslmode=verify-full sslrootcert=" + OtherCA,
         Pg->PasswordFile(), "away", 1, "certificate"},
        {"another product's database", Other, Pg->PasswordFile(), "refused", 2, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        ASSERT_EQ(Service.SetCentral(Case.ConnInfo, Case.PasswordFile), "");
        EXPECT_TRUE(WaitUntil([&] { return Service.Status().first == Case.State; }))
            << Service.Status().second;
        EXPECT_TRUE(WaitUntil([&] { return Service.HasEvent(Case.EventType, Case.EventPart); }))
            << Service.Events();
        // Never the password in the event log.
        EXPECT_EQ(Service.Events().find(Pg->Password()), std::string::npos);
        // The local database goes on: the rows are there and answered.
        const size_t Before = Service.LocalJobs().size();
        Service.AddJobs(3);
        EXPECT_EQ(Service.LocalJobs().size(), Before + 3);
        pugi::xml_document Reply;
        const pugi::xml_node Root =
            Service.Ask("XmlSelHistory", "<printer_id>-1</printer_id><rows>-1</rows>", Reply);
        EXPECT_TRUE(Root.child("status").child("value").text().as_bool());
        // And the site views say why they cannot answer.
        const pugi::xml_node Site = Service.Ask("XmlSelSiteHistory", "<rows>1</rows>", Reply);
        EXPECT_FALSE(Site.child("status").child("value").text().as_bool());
    }
    // A good connection again ships what waited.
    ASSERT_EQ(Service.SetCentral(Pg->ConnInfo(), Pg->PasswordFile()), "");
    EXPECT_TRUE(Shipped(Service)) << Service.Events();
}

TEST_F(CentralStoreProgram, SecondServiceWithTheSameIdentityIsRefused) {
    TSiteService First("print-1");
    ASSERT_EQ(First.SetCentral(Pg->ConnInfo(), Pg->PasswordFile()), "");
    ASSERT_TRUE(WaitUntil([&] { return First.Status().first == "connected"; })) << First.Events();

    // A print server made from a copy of the first one's disk.
    TSiteService Clone("print-2");
    ASSERT_TRUE(Clone.Program->Stop());
    std::filesystem::remove(Clone.DB());
    TRawDB(First.DB()).Exec("VACUUM INTO '" + Clone.DB() + "'");
    Clone.Start();
    EXPECT_EQ(Clone.ServerID(), First.ServerID());
    EXPECT_TRUE(WaitUntil([&] { return Clone.Status().first == "refused"; })) << Clone.Events();
    EXPECT_NE(
        Clone.Status().second.find("Another service is connected to the central store with this service's "
                                   "identity " +
                                   First.ServerID()),
        std::string::npos)
        << Clone.Status().second;
    EXPECT_TRUE(Clone.HasEvent(2, "Another service is connected to the central store")) << Clone.Events();
    // The first goes on shipping.
    First.AddJobs(5);
    EXPECT_TRUE(Shipped(First));
}
