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

inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The certificate and key shared by every server of this test run.
struct TTestCertificate {
    std::filesystem::path Dir, Cert, Key;
    TTestCertificate() {
        Dir = MakeTempDir("quorvel-cert-");
        Cert = Dir / "cert.pem";
        Key = Dir / "key.pem";
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + Key.string() +
                              "' -out '" + Cert.string() +
                              "' -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
                              ">/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
    ~TTestCertificate() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    static TTestCertificate& Get() {
        static TTestCertificate certificate;
        return certificate;
    }
};

class TSmtpTestServer {
public:
    // mode: "plain", "starttls" or "tls".
    explicit TSmtpTestServer(const std::string& mode = "plain", const std::string& user = "bob",
                             const std::string& password = "secret") {
        FMailDir = MakeTempDir("quorvel-smtp-");
        auto& cert = TTestCertificate::Get();
        std::string script = std::string(QUORVEL_SOURCE_ROOT) + "/scripts/smtp-test-server.py";
        std::vector<std::string> args = {"/usr/bin/python3",
                                         script,
                                         "--mail-dir",
                                         FMailDir.string(),
                                         "--mode",
                                         mode,
                                         "--cert",
                                         cert.Cert.string(),
                                         "--key",
                                         cert.Key.string(),
                                         "--user",
                                         user,
                                         "--password",
                                         password};
        int pipefd[2];
        if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork failed");
        if (FPid == 0) {
            dup2(pipefd[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            close(pipefd[0]);
            close(pipefd[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{pipefd[0], POLLIN, 0};
            if (poll(&pfd, 1, 200) > 0) {
                char buffer[128];
                ssize_t n = read(pipefd[0], buffer, sizeof(buffer));
                if (n <= 0) break;
                line.append(buffer, static_cast<size_t>(n));
            }
        }
        close(pipefd[0]);
        if (line.rfind("READY ", 0) != 0) {
            Stop();
            throw std::runtime_error("the SMTP test server did not start");
        }
        FPort = std::stoi(line.substr(6));
    }
    ~TSmtpTestServer() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(FMailDir, ec);
    }
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

    int Port() const { return FPort; }
    static std::string CAFile() { return TTestCertificate::Get().Cert.string(); }

    // The saved mails, in arrival order.
    std::vector<std::string> Mails() const {
        std::vector<std::pair<int, std::filesystem::path>> files;
        for (auto& entry : std::filesystem::directory_iterator(FMailDir))
            if (entry.path().extension() == ".eml")
                files.emplace_back(std::stoi(entry.path().stem().string()), entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> result;
        for (auto& f : files) result.push_back(ReadFile(f.second));
        return result;
    }
    // Lines "<peer-port> <STEP> <detail>".
    std::vector<std::string> SessionLog() const {
        std::vector<std::string> lines;
        std::ifstream in(FMailDir / "session.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Peer ports of the connections that carried MAIL FROM.
    std::vector<std::string> MailConnections() const {
        std::vector<std::string> peers;
        for (auto& line : SessionLog()) {
            std::istringstream in(line);
            std::string peer, step;
            in >> peer >> step;
            if (step == "MAIL" && std::find(peers.begin(), peers.end(), peer) == peers.end())
                peers.push_back(peer);
        }
        return peers;
    }
    bool LogHas(const std::string& text) const {
        for (auto& line : SessionLog())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    void Stop() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
            FPid = -1;
        }
    }

    std::filesystem::path FMailDir;
    pid_t FPid = -1;
    int FPort = 0;
};

}  // namespace automation_test
