/*
 * Test helpers that start a Python SMTP server as a child process, learn its port from the first
 * line it prints, and stop it with SIGTERM when the server object goes away. Each server gets its
 * own temporary mail folder, and tests read the saved mails and a session log from it. All servers
 * in one process share a single certificate, made once by the openssl command. Construction blocks
 * until the port is known, or throws.
 */
#pragma once
// Starts scripts/smtp-test-server.py on a free loopback port for one test and
// stops it by its process ID. Mails land in a private folder; a self-signed
// certificate for localhost/127.0.0.1 is made once per test run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace automation_test {

// mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
// null-terminated buffer; the path returned is the directory it actually created.
inline std::filesystem::path MakeTempDir(const std::string& Prefix) {
    std::string Pattern = (std::filesystem::temp_directory_path() / (Prefix + "XXXXXX")).string();
    std::vector<char> Buffer(Pattern.begin(), Pattern.end());
    Buffer.push_back('\0');
    if (!mkdtemp(Buffer.data())) throw std::runtime_error("mkdtemp failed");
    return Buffer.data();
}

inline std::string ReadFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Ss;
    Ss << In.rdbuf();
    return Ss.str();
}

inline void WriteFile(const std::filesystem::path& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

// The certificate and key shared by every server of this test run.
struct TTestCertificate {
    std::filesystem::path Dir, Cert, Key;
    // The openssl output is discarded, so a failure shows only as a nonzero exit and the exception
    // below. The key is left unencrypted (-nodes) so the server can load it without a passphrase.
    TTestCertificate() {
        Dir = MakeTempDir("quorvel-cert-");
        Cert = Dir / "cert.pem";
        Key = Dir / "key.pem";
        std::string Command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + Key.string() +
                              "' -out '" + Cert.string() +
                              "' -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
                              ">/dev/null 2>&1";
        if (std::system(Command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
    ~TTestCertificate() {
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }
    // A function-local static: it is built on the first call, from a server or from CAFile, and if
    // the constructor throws, the next call tries again.
    static TTestCertificate& Get() {
        static TTestCertificate Certificate;
        return Certificate;
    }
};

class TSmtpTestServer {
public:
    // mode: "plain", "starttls" or "tls".
    explicit TSmtpTestServer(const std::string& Mode = "plain", const std::string& User = "bob",
                             const std::string& Password = "secret") {
        FMailDir = MakeTempDir("quorvel-smtp-");
        auto& Cert = TTestCertificate::Get();
        std::string Script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/smtp-test-server.py";
        std::vector<std::string> Args = {"/usr/bin/python3",
                                         Script,
                                         "--mail-dir",
                                         FMailDir.string(),
                                         "--mode",
                                         Mode,
                                         "--cert",
                                         Cert.Cert.string(),
                                         "--key",
                                         Cert.Key.string(),
                                         "--user",
                                         User,
                                         "--password",
                                         Password};
        // The child's standard output goes into this pipe and its standard error to /dev/null; the
        // parent reads only the first line, which must be "READY <port>".
        int Pipefd[2];
        if (pipe(Pipefd) != 0) throw std::runtime_error("pipe failed");
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork failed");
        if (FPid == 0) {
            dup2(Pipefd[1], 1);
            int Devnull = open("/dev/null", O_WRONLY);
            if (Devnull >= 0) dup2(Devnull, 2);
            close(Pipefd[0]);
            close(Pipefd[1]);
            std::vector<char*> Argv;
            for (auto& A : Args) Argv.push_back(A.data());
            Argv.push_back(nullptr);
            // If execv fails, exit code 127 closes the pipe without a READY line, so the check
            // below fails.
            execv(Argv[0], Argv.data());
            _exit(127);
        }
        // The parent closes its write end so that read returns 0 once the child exits; otherwise a
        // dead child would keep the loop waiting until the deadline.
        close(Pipefd[1]);
        std::string Line;
        auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 200 ms for up to 30 s until a newline arrives; end of file or a read error
        // ends the wait early.
        while (Line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
            pollfd Pfd{Pipefd[0], POLLIN, 0};
            if (poll(&Pfd, 1, 200) > 0) {
                char Buffer[128];
                ssize_t N = read(Pipefd[0], Buffer, sizeof(Buffer));
                if (N <= 0) break;
                Line.append(Buffer, static_cast<size_t>(N));
            }
        }
        close(Pipefd[0]);
        // For example, "READY 45123\n" passes, and stoi on the text after the six-byte prefix
        // gives 45123, stopping at the newline; anything else kills and reaps the child before
        // throwing.
        if (Line.rfind("READY ", 0) != 0) {
            Stop();
            throw std::runtime_error("the SMTP test server did not start");
        }
        FPort = std::stoi(Line.substr(6));
    }
    ~TSmtpTestServer() {
        Stop();
        std::error_code Ec;
        std::filesystem::remove_all(FMailDir, Ec);
    }
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

    int Port() const { return FPort; }
    static std::string CAFile() { return TTestCertificate::Get().Cert.string(); }

    // The saved mails, in arrival order.
    std::vector<std::string> Mails() const {
        // Files are sorted by the number in their name, so 10.eml comes after 2.eml instead of
        // before it as text order would give; session.log and other non-.eml files are skipped.
        std::vector<std::pair<int, std::filesystem::path>> Files;
        for (auto& Entry : std::filesystem::directory_iterator(FMailDir))
            if (Entry.path().extension() == ".eml")
                Files.emplace_back(std::stoi(Entry.path().stem().string()), Entry.path());
        std::sort(Files.begin(), Files.end());
        std::vector<std::string> Result;
        for (auto& F : Files) Result.push_back(ReadFile(F.second));
        return Result;
    }
    // Lines "<peer-port> <STEP> <detail>".
    std::vector<std::string> SessionLog() const {
        std::vector<std::string> Lines;
        std::ifstream In(FMailDir / "session.log");
        for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
        return Lines;
    }
    // Peer ports of the connections that carried MAIL FROM.
    std::vector<std::string> MailConnections() const {
        // Keeps each peer port once, in the order of its first MAIL line; each line is split on
        // whitespace into peer and step, and the detail is ignored.
        std::vector<std::string> Peers;
        for (auto& Line : SessionLog()) {
            std::istringstream In(Line);
            std::string Peer, Step;
            In >> Peer >> Step;
            if (Step == "MAIL" && std::find(Peers.begin(), Peers.end(), Peer) == Peers.end())
                Peers.push_back(Peer);
        }
        return Peers;
    }
    // True if any log line contains Text anywhere, including inside the peer port.
    bool LogHas(const std::string& Text) const {
        for (auto& Line : SessionLog())
            if (Line.find(Text) != std::string::npos) return true;
        return false;
    }

private:
    // Reaps the child after SIGTERM and sets FPid to -1, so a second call does nothing.
    void Stop() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int Status = 0;
            waitpid(FPid, &Status, 0);
            FPid = -1;
        }
    }

    std::filesystem::path FMailDir;
    pid_t FPid = -1;
    int FPort = 0;
};

}  // namespace automation_test
