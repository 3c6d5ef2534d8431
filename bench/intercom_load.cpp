// Load figures for the intercom server: requests per second and latency
// percentiles for a small command on one kept-alive connection and on 32
// concurrent ones, with the server's CPU time and peak memory. The same runs
// go against a minimal single-threaded poll() loopback server written here,
// which answers the same bytes without parsing, authorising or decoding, so
// the ratio shows the cost of the intercom's own work.
//
// Usage: bench_intercom_load [seconds-per-run]   (default 2)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CommonBase64.h"
#include "CommonCommands.h"
#include "CommonHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPassword = "bench";

struct ServerUsage {
    double userSecs = 0, sysSecs = 0;
    long maxRssKb = 0;
};

std::string RequestBytes() {
    std::string body;
    TCommandWriter w(body);
    w.SetCommand(XmlGetRunTimeInfo);
    w.SelectRoot();
    w.AddArgsNode();
    w.SaveToStream();
    return "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nAuthorization: Basic " + Base64Encode(std::string("admin:") + kPassword) +
           "\r\nConnection: keep-alive\r\n\r\n" + body;
}

void VersionHandler(TCommandReader& r, TCommandWriter& w) {
    w.SetCommand(r.Command());
    r.SelectArgs();
    w.SelectRoot();
    w.AddDataNode();
    w.WriteString("version", "1.0.0");
    w.SetStatus(true);
    w.SaveToStream();
}

std::string ReplyBytes() {
    std::string body;
    TCommandWriter w(body);
    w.SetCommand(XmlGetRunTimeInfo);
    w.SelectRoot();
    w.AddDataNode();
    w.WriteString("version", "1.0.0");
    w.SetStatus(true);
    w.SaveToStream();
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Length of a complete HTTP message at the start of data, or 0.
size_t CompleteMessage(const std::string& data) {
    size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t p = data.find("Content-Length: ");
    if (p == std::string::npos || p > end) return 0;
    size_t total = end + 4 + std::strtoul(data.c_str() + p + 16, nullptr, 10);
    return data.size() >= total ? total : 0;
}

// The reference: one thread, poll(), read a whole request, send fixed bytes.
void RunReferenceServer(int listenFd, int stopFd, const std::string& reply) {
    std::vector<int> conns;
    std::map<int, std::string> pending;
    char buf[16384];
    while (true) {
        std::vector<pollfd> set{{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (int c : conns) set.push_back({c, POLLIN, 0});
        if (poll(set.data(), set.size(), 1000) < 0) continue;
        if (set[0].revents) break;
        if (set[1].revents & POLLIN) {
            int c = accept(listenFd, nullptr, nullptr);
            if (c >= 0) conns.push_back(c);
        }
        for (size_t i = 2; i < set.size(); ++i) {
            if (!set[i].revents) continue;
            int c = set[i].fd;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                close(c);
                conns.erase(std::find(conns.begin(), conns.end(), c));
                pending.erase(c);
                continue;
            }
            std::string& data = pending[c];
            data.append(buf, static_cast<size_t>(n));
            if (size_t len = CompleteMessage(data)) {
                data.erase(0, len);
                send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (int c : conns) close(c);
}

// Starts a server in a child process; returns its port. The child runs until
// the stop pipe closes, then reports its resource usage.
struct ServerProcess {
    pid_t pid = -1;
    int stopWrite = -1;
    int resultRead = -1;
    uint16_t port = 0;
};

ServerProcess StartServerProcess(bool reference, const std::string& referenceReply) {
    int stopPipe[2], resultPipe[2];
    if (pipe(stopPipe) != 0 || pipe(resultPipe) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(stopPipe[1]);
        close(resultPipe[0]);
        uint16_t port = 0;
        if (reference) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(fd, 64);
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
            if (write(resultPipe[1], &port, sizeof port) != sizeof port) _exit(1);
            RunReferenceServer(fd, stopPipe[0], referenceReply);
            close(fd);
        } else {
            TCommHttpServer server(0);
            server.SetOnAuth([](std::string& pw) { pw = kPassword; });
            server.SetOnData(VersionHandler);
            server.SetOnError(
                [](const std::string& m) { std::fprintf(stderr, "server error: %s\n", m.c_str()); });
            server.Start();
            port = server.Port();
            if (write(resultPipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char c;
            while (read(stopPipe[0], &c, 1) > 0) {
            }
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        ServerUsage u{ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6,
                      ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6, ru.ru_maxrss};
        if (write(resultPipe[1], &u, sizeof u) != sizeof u) _exit(1);
        _exit(0);
    }
    close(stopPipe[0]);
    close(resultPipe[1]);
    ServerProcess p;
    p.pid = pid;
    p.stopWrite = stopPipe[1];
    p.resultRead = resultPipe[0];
    if (read(p.resultRead, &p.port, sizeof p.port) != sizeof p.port) std::exit(1);
    return p;
}

ServerUsage StopServerProcess(ServerProcess& p) {
    close(p.stopWrite);
    ServerUsage u;
    if (read(p.resultRead, &u, sizeof u) != sizeof u) std::fprintf(stderr, "no usage from the server\n");
    close(p.resultRead);
    waitpid(p.pid, nullptr, 0);
    return u;
}

struct RunResult {
    size_t requests = 0;
    size_t failures = 0;
    double seconds = 0;
    std::vector<double> latenciesUs;
};

RunResult RunClients(uint16_t port, int connections, double seconds, const std::string& request) {
    std::vector<std::vector<double>> perThread(static_cast<size_t>(connections));
    std::atomic<size_t> failures{0}, warmups{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    Clock::time_point start, deadline;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ++failures;
                return;
            }
            while (!go) std::this_thread::yield();
            std::string data;
            char buf[16384];
            auto& lat = perThread[static_cast<size_t>(t)];
            for (int i = 0;; ++i) {
                auto t0 = Clock::now();
                if (t0 >= deadline) break;
                if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size())) {
                    ++failures;
                    break;
                }
                size_t len = 0;
                while ((len = CompleteMessage(data)) == 0) {
                    ssize_t n = recv(fd, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    data.append(buf, static_cast<size_t>(n));
                }
                if (len == 0 || data.compare(0, 15, "HTTP/1.0 200 OK") != 0) {
                    ++failures;
                    break;
                }
                data.erase(0, len);
                if (i < 20) {
                    ++warmups;
                    continue;
                }
                lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // every client connected
    start = Clock::now();
    deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto& th : threads) th.join();
    RunResult r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& v : perThread) r.latenciesUs.insert(r.latenciesUs.end(), v.begin(), v.end());
    r.requests = r.latenciesUs.size() + warmups.load();
    r.failures = failures;
    std::sort(r.latenciesUs.begin(), r.latenciesUs.end());
    return r;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

struct Row {
    double rps, cpuUsPerReq;
};

Row RunOne(const char* name, bool reference, int connections, double seconds, const std::string& request,
           const std::string& reply) {
    ServerProcess p = StartServerProcess(reference, reply);
    RunResult r = RunClients(p.port, connections, seconds, request);
    ServerUsage u = StopServerProcess(p);
    double rps = static_cast<double>(r.requests) / r.seconds;
    double cpu = u.userSecs + u.sysSecs;
    double cpuPerReq = r.requests ? cpu * 1e6 / static_cast<double>(r.requests) : 0;
    std::printf("%-10s %5d %10.0f %8.1f %8.1f %8.1f %9.1f %7.2f %7.2f %10.1f %9ld %6zu\n", name, connections,
                rps, Percentile(r.latenciesUs, 50), Percentile(r.latenciesUs, 90),
                Percentile(r.latenciesUs, 99), r.latenciesUs.empty() ? 0.0 : r.latenciesUs.back(), u.userSecs,
                u.sysSecs, cpuPerReq, u.maxRssKb, r.failures);
    std::fflush(stdout);
    return {rps, cpuPerReq};
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (seconds <= 0) seconds = 2.0;
    const std::string request = RequestBytes(), reply = ReplyBytes();
    std::printf(
        "Intercom load: XmlGetRunTimeInfo, text/xml, keep-alive; %.1f s per run; request %zu bytes, "
        "reply %zu bytes\n",
        seconds, request.size(), reply.size());
    std::printf("%-10s %5s %10s %8s %8s %8s %9s %7s %7s %10s %9s %6s\n", "server", "conns", "req/s", "p50 us",
                "p90 us", "p99 us", "max us", "user s", "sys s", "cpu us/req", "maxrss kB", "fails");
    for (int connections : {1, 32}) {
        Row ours = RunOne("quorvel", false, connections, seconds, request, reply);
        Row ref = RunOne("reference", true, connections, seconds, request, reply);
        std::printf(
            "  ratio quorvel/reference at %d connection(s): req/s %.2f, server cpu per request %.2f\n",
            connections, ref.rps > 0 ? ours.rps / ref.rps : 0.0,
            ref.cpuUsPerReq > 0 ? ours.cpuUsPerReq / ref.cpuUsPerReq : 0.0);
    }
    return 0;
}
