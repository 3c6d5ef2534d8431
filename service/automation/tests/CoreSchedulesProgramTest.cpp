// The real QuorvelCore program runs schedules on request (XmlRunSchedule): a
// file target is written before the reply, a mail target reaches the SMTP
// test server through the program's mailer thread.
#include "../../core/tests/CoreServiceStarted.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <spawn.h>
#include <sys/socket.h>

#include <thread>

#include "CoreDB.h"
#include "CoreSchedules.h"
#include "SmtpTestServer.h"

// Passed to posix_spawn so the program inherits this process's environment.
extern char** environ;

using namespace automation_test;

namespace {

// Binding port 0 on loopback makes the kernel choose an unused port, read back through
// getsockname. The socket is closed before returning so the program can bind that port.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

// A successful connect shows that the program is listening.
bool CanConnect(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(s);
    return ok;
}

// libcurl write callback: appends each chunk to the string given as WRITEDATA and returns the full
// byte count, since any other count makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The program on a data folder and a free port; stopped with SIGTERM by its PID.
class TProgram {
public:
    explicit TProgram(const std::filesystem::path& dataDir) : FDataDir(dataDir), FPort(FreePort()) {
        // Recorded before the start, so only a start message from this run counts.
        const int64_t eventsBefore = servicestart::LastEventID(dataDir.string());
        std::string exe = QUORVEL_CORE_EXE;
        std::vector<std::string> args{exe, "--data-dir", dataDir.string(), "--port", std::to_string(FPort)};
        std::vector<char*> argv;
        // The pointers point into args, which must stay alive until posix_spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string output = (dataDir / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Stdout goes to output.txt in the data folder, and stderr is duplicated onto it, so a
        // failed start can report what the program printed. Stdin reads /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int result = posix_spawn(&FPid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) throw std::runtime_error("cannot start " + exe);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The port answers before the schedules are loaded: wait for the start message too.
        while (!CanConnect(FPort) || !servicestart::StartLogged(dataDir.string(), eventsBefore)) {
            int status = 0;
            // A program that exits during startup is reaped, and its output becomes the exception
            // text.
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                throw std::runtime_error("QuorvelCore ended at start: " + ReadFile(output));
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("QuorvelCore does not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~TProgram() {
        if (FPid > 0) {
            // SIGTERM followed by a blocking wait, so the program has ended before the data folder
            // is removed.
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
        }
    }

    // Sends one command and returns the reply's status and message.
    std::pair<bool, std::string> Command(const std::string& command, const std::string& args) {
        // The request envelope carries args, command and a zero status. The reply is read from the
        // same status element.
        std::string body = "<root><args>" + args + "</args><command>" + command +
                           "</command><status><value>0</value><message/></status></root>";
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        std::string reply;
        std::string url = "http://127.0.0.1:" + std::to_string(FPort) + "/";
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
        // An empty Expect header stops libcurl from sending Expect: 100-continue with the POST.
        headers = curl_slist_append(headers, "Expect:");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        // Basic authentication as admin with an empty password.
        curl_easy_setopt(curl.get(), CURLOPT_USERPWD, "admin:");
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
        CURLcode code = curl_easy_perform(curl.get());
        if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
        pugi::xml_document doc;
        if (!doc.load_string(reply.c_str())) throw std::runtime_error("unreadable reply: " + reply);
        auto status = doc.child("root").child("status");
        // Only a status value of 1 means success; anything else, including a missing element,
        // reads as failure.
        return {std::string(status.child("value").text().get()) == "1", status.child("message").text().get()};
    }

private:
    std::filesystem::path FDataDir;
    int FPort;
    pid_t FPid = -1;
};

}  // namespace

TEST(CoreSchedulesProgramTest, RunScheduleOnRequestWritesFileAndDeliversMail) {
    // The SMTP test server in plain mode receives whatever the program's mailer sends.
    TSmtpTestServer server("plain");
    auto dataDir = MakeTempDir("quorvel-e2e-");
    // %yyyy% is a date placeholder in the target name. The test expands it with
    // ExpandDatePlaceholders to locate the written file.
    auto reportFile = dataDir / "usage-%yyyy%.html";
    {
        // The definitions and mail settings are in the database before the program starts.
        TCoreDB db((dataDir / "Quorvel.db").string());
        // The database object lives only in this block, so it is closed before the program opens
        // the same file.
        TLockGuard<TSQLiteDBEx> lock(db);
        db.ExecSQL("INSERT INTO REPORT (ID, NAME, TYPE, PERIOD) VALUES (1, 'All usage', 1, 0)");
        // Schedule 1 targets the report file and schedule 2 a mail address. Their due time lies
        // far ahead, so only the explicit run requests trigger them.
        db.ExecSQL(
            "INSERT INTO SCHEDULE (ID, NAME, FREQUENCY, TYPE, FORMAT, TARGET, DUE, REPORT_ID) VALUES "
            "(1, 'To file', 0, 1, 1, '" + reportFile.string() + "', '2099-01-01 00:00:00', 1), "
            "(2, 'Mailed usage', 0, 0, 0, 'boss@example.com', '2099-01-01 00:00:00', 1)");
        db.OpenConfigWriter();
        // Points the program's mailer at the test server's port on loopback.
        db.WriteConfig("SmtpServer", TConfigValue::String("127.0.0.1:" + std::to_string(server.Port())));
        db.WriteConfig("SmtpFromAddr", TConfigValue::String("quorvel@example.com"));
        db.CloseConfig();
    }
    {
        TProgram program(dataDir);
        auto [ok, message] = program.Command("XmlRunSchedule", "<id>1</id>");
        EXPECT_TRUE(ok) << message;
        // Read right after the reply, because a file target is written before the program answers.
        std::string written = ReadFile(ExpandDatePlaceholders(reportFile.string(), Now()));
        EXPECT_NE(written.find("<html>"), std::string::npos) << written;
        EXPECT_NE(written.find("Quorvel"), std::string::npos);

        std::tie(ok, message) = program.Command("XmlRunSchedule", "<id>2</id>");
        EXPECT_TRUE(ok) << message;
        // Mail is sent on the program's mailer thread after the reply, so the test polls for up to
        // 30 seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.Mails().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto mails = server.Mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("Subject: Mailed usage"), std::string::npos);
        EXPECT_NE(mails[0].find("To: boss@example.com"), std::string::npos);
        // Expects an attachment name ending in .CSV inside the raw message.
        EXPECT_NE(mails[0].find(".CSV\""), std::string::npos);

        // An unknown ID gives a failed status carrying the not-found message.
        std::tie(ok, message) = program.Command("XmlRunSchedule", "<id>99</id>");
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, "Schedule ID = 99 was not found");
    }
    // Runs only after the program object's destructor has stopped and reaped the process.
    std::filesystem::remove_all(dataDir);
}
