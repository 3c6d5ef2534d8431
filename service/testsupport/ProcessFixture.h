/*
 * Runs the real program as a child process and talks to it the way a console does. Start picks a
 * free loopback port, spawns the executable with the inherited environment plus ExtraEnvironment,
 * and appends its standard output and error to program-output.txt in the data folder. Start then
 * waits until the port accepts connections and a start message newer than the last one already
 * logged appears. Post and PostCompressed send one HTTP/1.0 request per call through libcurl,
 * using Basic authorisation as "admin" with Password. Stop sends SIGTERM and falls back to SIGKILL
 * after 20 seconds. Port is 0 until Start has run.
 */
#pragma once
// Starts the real QuorvelCore program on a temporary data folder and a free
// port, and talks to it over HTTP as a console does: one POST of one command
// document per request, Basic authorisation with the user "admin".
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CommonZlib.h"
#include "ServiceStarted.h"
#include "TempFolder.h"

// Needed to copy the test process's own environment into the child.
extern char** environ;

// One HTTP exchange.
struct THttpReply {
    // The HTTP status, read only after curl reports a successful exchange.
    long Code = 0;
    std::string Body;
};

class TServiceProgram {
public:
    // Environment entries added for the program ("NAME=value").
    std::vector<std::string> ExtraEnvironment;
    // The program to start (benchmarks compare another build with this one).
    std::string Executable = QUORVEL_CORE_EXE;

    explicit TServiceProgram(std::string DataFolder) : FDataFolder(std::move(DataFolder)) {}
    ~TServiceProgram() { Stop(); }
    // Copying is disabled because two copies would both signal and wait for the same child.
    TServiceProgram(const TServiceProgram&) = delete;
    TServiceProgram& operator=(const TServiceProgram&) = delete;

    // Starts the program and waits until its intercom answers and its start
    // sequence has finished (the start message is logged).
    void Start() {
        FPort = FreePort();
        // The last event ID is noted before the spawn, so a start message left over from an
        // earlier run in the same folder does not count as this start.
        const int64_t EventsBefore = servicestart::LastEventID(FDataFolder);
        const std::string Exe = Executable;
        std::vector<std::string> Args{Exe, "--data-dir", FDataFolder, "--port", std::to_string(FPort)};
        std::vector<char*> Argv;
        // Argv points into the strings held by Args, so Args must stay unchanged until the spawn
        // is done.
        for (auto& A : Args) Argv.push_back(A.data());
        Argv.push_back(nullptr);
        std::vector<std::string> Env;
        for (char** E = environ; *E; ++E) Env.emplace_back(*E);
        // The extra entries come after every inherited one.
        for (const auto& E : ExtraEnvironment) Env.push_back(E);
        std::vector<char*> Envp;
        for (auto& E : Env) Envp.push_back(E.data());
        Envp.push_back(nullptr);

        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        FOutputFile = FDataFolder + "/program-output.txt";
        // Append mode keeps the output of earlier starts on the same data folder.
        posix_spawn_file_actions_addopen(&Actions, 1, FOutputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        // Descriptor 2 becomes a copy of 1, so standard error goes into the same file; the open
        // must come first.
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        // Standard input is /dev/null, so the program never waits on a terminal.
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        const int Result = posix_spawn(&FPid, Exe.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
        posix_spawn_file_actions_destroy(&Actions);
        // posix_spawn returns an error number rather than setting errno; any non-zero value means
        // no child was started.
        if (Result != 0) throw std::runtime_error("cannot start " + Exe);

        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // An open port alone is not enough: the start sequence must also have logged its message.
        while (!CanConnect() || !servicestart::StartLogged(FDataFolder, EventsBefore)) {
            int Status = 0;
            // The child has ended; clearing FPid keeps Stop and the destructor from signalling a
            // process that is already reaped.
            if (waitpid(FPid, &Status, WNOHANG) == FPid) {
                FPid = -1;
                throw std::runtime_error("QuorvelCore ended at start:\n" + Output());
            }
            if (std::chrono::steady_clock::now() > Deadline)
                throw std::runtime_error("QuorvelCore has not started on its port:\n" + Output());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Asks the program to stop and waits for it; true when it ended by itself
    // with exit code 0 (a sanitizer report makes the code non-zero).
    bool Stop() {
        // Nothing to stop when it was never started or has already been reaped.
        if (FPid <= 0) return true;
        kill(FPid, SIGTERM);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int Status = 0;
        while (waitpid(FPid, &Status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > Deadline) {
                // After 20 seconds the child is killed and reaped with a blocking wait; the result
                // is false because it did not end by itself.
                kill(FPid, SIGKILL);
                waitpid(FPid, &Status, 0);
                FPid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FPid = -1;
        // An end by a signal also answers false.
        return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    }

    int Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    // Sent as "admin:" followed by this value; empty by default.
    std::string Password = "";

    // POST of a body as plain text/xml.
    THttpReply Post(const std::string& Body) const { return Post(Body, "text/xml"); }

    // POST of a body compressed, as the console sends it; the reply comes
    // back inflated.
    THttpReply PostCompressed(const std::string& Body) const {
        THttpReply Reply = Post(ZCompress(Body), "application/octet-stream");
        // Only a 200 reply is inflated; SIZE_MAX puts no cap on its inflated size, and other
        // replies keep their body as it arrived.
        if (Reply.Code == 200) Reply.Body = ZDecompress(Reply.Body, SIZE_MAX);
        return Reply;
    }

    THttpReply Post(const std::string& Body, const std::string& ContentType) const {
        // Owning handles free the curl handle and header list on every path, including the throws.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> Curl(curl_easy_init(), curl_easy_cleanup);
        if (!Curl) throw std::runtime_error("curl_easy_init failed");
        THttpReply Reply;
        const std::string Url = "http://127.0.0.1:" + std::to_string(FPort) + "/";
        const std::string UserPwd = "admin:" + Password;
        curl_slist* Headers = nullptr;
        Headers = curl_slist_append(Headers, ("Content-Type: " + ContentType).c_str());
        // An empty Expect header keeps curl from waiting for a 100-continue answer before it sends
        // the body.
        Headers = curl_slist_append(Headers, "Expect:");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> HeaderList(Headers, curl_slist_free_all);
        curl_easy_setopt(Curl.get(), CURLOPT_URL, Url.c_str());
        curl_easy_setopt(Curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(Curl.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(Curl.get(), CURLOPT_POSTFIELDS, Body.data());
        // The explicit size sends the whole body even when it holds zero bytes, as compressed data
        // can; curl reads Body in place, so it must outlive curl_easy_perform, which it does as a
        // parameter.
        curl_easy_setopt(Curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
        curl_easy_setopt(Curl.get(), CURLOPT_HTTPHEADER, HeaderList.get());
        curl_easy_setopt(Curl.get(), CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(Curl.get(), CURLOPT_USERPWD, UserPwd.c_str());
        curl_easy_setopt(Curl.get(), CURLOPT_TIMEOUT, 120L);
        // Makes curl handle its timeout without signals, which matters in a program with several
        // threads.
        curl_easy_setopt(Curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Curl.get(), CURLOPT_WRITEFUNCTION, &TServiceProgram::Collect);
        curl_easy_setopt(Curl.get(), CURLOPT_WRITEDATA, &Reply.Body);
        const CURLcode Code = curl_easy_perform(Curl.get());
        if (Code != CURLE_OK)
            throw std::runtime_error(std::string("HTTP request failed: ") + curl_easy_strerror(Code));
        curl_easy_getinfo(Curl.get(), CURLINFO_RESPONSE_CODE, &Reply.Code);
        return Reply;
    }

    // The request document of a command with its argument elements.
    static std::string RequestDocument(const std::string& Command, const std::string& Args) {
        // Command and Args go in without escaping, so Args must already be XML elements; for
        // example RequestDocument("X", "") gives
        // "<root><args></args><command>X</command><status><value>0</value><message/></status></root>".
        return "<root><args>" + Args + "</args><command>" + Command +
               "</command><status><value>0</value><message/></status></root>";
    }

    // What the program wrote to its standard output and error so far.
    std::string Output() const {
        std::ifstream In(FOutputFile);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }

private:
    // Returning the full byte count tells curl every byte was taken; any other count would abort
    // the transfer.
    static size_t Collect(char* Data, size_t Size, size_t Count, void* Target) {
        static_cast<std::string*>(Target)->append(Data, Size * Count);
        return Size * Count;
    }

    // Binding port 0 on loopback lets the kernel choose a port, getsockname reads it back, and the
    // socket is closed so the program can bind that port.
    static int FreePort() {
        const int S = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr{};
        Addr.sin_family = AF_INET;
        Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Addr.sin_port = 0;
        socklen_t Len = sizeof(Addr);
        if (S < 0 || bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
            getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
            if (S >= 0) close(S);
            throw std::runtime_error("no free port");
        }
        close(S);
        return ntohs(Addr.sin_port);
    }

    // A successful TCP connect means the program is listening; the connection is closed at once
    // without sending anything.
    bool CanConnect() const {
        const int S = socket(AF_INET, SOCK_STREAM, 0);
        if (S < 0) return false;
        sockaddr_in Addr{};
        Addr.sin_family = AF_INET;
        Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Addr.sin_port = htons(static_cast<uint16_t>(FPort));
        const bool Ok = connect(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
        close(S);
        return Ok;
    }

    std::string FDataFolder;
    std::string FOutputFile;
    pid_t FPid = -1;
    int FPort = 0;
};
