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

// Returned by the child server's auth callback and encoded with user "admin" into the client's
// Basic header, so every request passes authorisation.
const char* const BenchPassword = "bench";

// Sent raw through a pipe from the child to the parent, so it must stay plain data.
struct ServerUsage {
    double UserSecs = 0, SysSecs = 0;
    long MaxRssKb = 0;
};

// Built once and sent verbatim for every request; HTTP/1.0 with keep-alive lets each client reuse
// one connection.
std::string RequestBytes() {
    std::string Body;
    TCommandWriter W(Body);
    W.SetCommand(XmlGetRunTimeInfo);
    W.SelectRoot();
    W.AddArgsNode();
    W.SaveToStream();
    return "POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\nAuthorization: Basic " + Base64Encode(std::string("admin:") + BenchPassword) +
           "\r\nConnection: keep-alive\r\n\r\n" + Body;
}

// The real server's handler writes the same data node as ReplyBytes, so both servers return
// replies of the same body.
void VersionHandler(TCommandReader& R, TCommandWriter& W) {
    W.SetCommand(R.Command());
    R.SelectArgs();
    W.SelectRoot();
    W.AddDataNode();
    W.WriteString("version", "1.0.0");
    W.SetStatus(true);
    W.SaveToStream();
}

// The reference server sends these bytes for every complete request, whatever the request holds.
std::string ReplyBytes() {
    std::string Body;
    TCommandWriter W(Body);
    W.SetCommand(XmlGetRunTimeInfo);
    W.SelectRoot();
    W.AddDataNode();
    W.WriteString("version", "1.0.0");
    W.SetStatus(true);
    W.SaveToStream();
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// Length of a complete HTTP message at the start of data, or 0.
size_t CompleteMessage(const std::string& Data) {
    // If headers end at offset 100 with Content-Length 150, the total is 100+4+150=254, returned
    // only once at least 254 bytes are buffered. A message with no Content-Length in its header
    // never counts as complete.
    size_t End = Data.find("\r\n\r\n");
    if (End == std::string::npos) return 0;
    size_t P = Data.find("Content-Length: ");
    if (P == std::string::npos || P > End) return 0;
    size_t Total = End + 4 + std::strtoul(Data.c_str() + P + 16, nullptr, 10);
    return Data.size() >= Total ? Total : 0;
}

// The reference: one thread, poll(), read a whole request, send fixed bytes.
void RunReferenceServer(int ListenFd, int StopFd, const std::string& Reply) {
    std::vector<int> Conns;
    // Bytes received but not yet forming a whole request, per connection.
    std::map<int, std::string> Pending;
    char Buf[16384];
    while (true) {
        // Rebuilt on every pass: slot 0 is the stop pipe, slot 1 the listener, and slots 2 onward
        // follow Conns in order.
        std::vector<pollfd> Set{{StopFd, POLLIN, 0}, {ListenFd, POLLIN, 0}};
        for (int C : Conns) Set.push_back({C, POLLIN, 0});
        // On an error, such as an interrupted wait, the loop simply polls again; the one-second
        // timeout only bounds each wait.
        if (poll(Set.data(), Set.size(), 1000) < 0) continue;
        // Any event on the stop pipe ends the server, including the hangup when the parent closes
        // its write end.
        if (Set[0].revents) break;
        if (Set[1].revents & POLLIN) {
            int C = accept(ListenFd, nullptr, nullptr);
            if (C >= 0) Conns.push_back(C);
        }
        for (size_t I = 2; I < Set.size(); ++I) {
            if (!Set[I].revents) continue;
            int C = Set[I].fd;
            // Zero (peer closed) or an error drops the connection and its pending bytes.
            ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0) {
                close(C);
                Conns.erase(std::find(Conns.begin(), Conns.end(), C));
                Pending.erase(C);
                continue;
            }
            std::string& Data = Pending[C];
            Data.append(Buf, static_cast<size_t>(N));
            // At most one request is answered per wake-up; the clients send the next one only
            // after reading this reply.
            if (size_t Len = CompleteMessage(Data)) {
                Data.erase(0, Len);
                send(C, Reply.data(), Reply.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (int C : Conns) close(C);
}

// Starts a server in a child process; returns its port. The child runs until
// the stop pipe closes, then reports its resource usage.
struct ServerProcess {
    // Holds the child's pid, the write end whose closing stops the child, the read end for its
    // port and usage, and the port itself.
    pid_t Pid = -1;
    int StopWrite = -1;
    int ResultRead = -1;
    uint16_t Port = 0;
};

// Forks; the child writes its port and later its usage into the result pipe, and the parent blocks
// until the port arrives.
ServerProcess StartServerProcess(bool Reference, const std::string& ReferenceReply) {
    int StopPipe[2], ResultPipe[2];
    if (pipe(StopPipe) != 0 || pipe(ResultPipe) != 0) std::exit(1);
    pid_t Pid = fork();
    if (Pid == 0) {
        // Closing the unused ends, together with the parent's closes below, leaves the parent
        // holding the only write end of the stop pipe, so closing it gives the child end-of-file.
        close(StopPipe[1]);
        close(ResultPipe[0]);
        uint16_t Port = 0;
        if (Reference) {
            int Fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in A{};
            A.sin_family = AF_INET;
            A.sin_addr.s_addr = htonl(INADDR_ANY);
            // sin_port is zero from the value initialisation, so the kernel picks a free port,
            // which getsockname reads back.
            bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
            listen(Fd, 64);
            socklen_t Len = sizeof A;
            getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
            Port = ntohs(A.sin_port);
            if (write(ResultPipe[1], &Port, sizeof Port) != sizeof Port) _exit(1);
            RunReferenceServer(Fd, StopPipe[0], ReferenceReply);
            close(Fd);
        } else {
            // Constructed with 0, with the port read back after Start, just as for the reference
            // socket.
            TCommHttpServer Server(0);
            Server.SetOnAuth([](std::string& Pw) { Pw = BenchPassword; });
            Server.SetOnData(VersionHandler);
            Server.SetOnError(
                [](const std::string& M) { std::fprintf(stderr, "server error: %s\n", M.c_str()); });
            Server.Start();
            Port = Server.Port();
            if (write(ResultPipe[1], &Port, sizeof Port) != sizeof Port) _exit(1);
            char C;
            // The main thread only waits here for end-of-file on the stop pipe.
            while (read(StopPipe[0], &C, 1) > 0) {
            }
        }
        // RUSAGE_SELF covers the whole child, all its threads included; ru_maxrss is in kB on
        // Linux.
        rusage Ru{};
        getrusage(RUSAGE_SELF, &Ru);
        ServerUsage U{Ru.ru_utime.tv_sec + Ru.ru_utime.tv_usec / 1e6,
                      Ru.ru_stime.tv_sec + Ru.ru_stime.tv_usec / 1e6, Ru.ru_maxrss};
        // _exit ends the child without returning into the code it shares with the parent after
        // fork.
        if (write(ResultPipe[1], &U, sizeof U) != sizeof U) _exit(1);
        _exit(0);
    }
    close(StopPipe[0]);
    close(ResultPipe[1]);
    ServerProcess P;
    P.Pid = Pid;
    P.StopWrite = StopPipe[1];
    P.ResultRead = ResultPipe[0];
    if (read(P.ResultRead, &P.Port, sizeof P.Port) != sizeof P.Port) std::exit(1);
    return P;
}

// Closing the write end is the stop signal; the usage is then read and the child reaped.
ServerUsage StopServerProcess(ServerProcess& P) {
    close(P.StopWrite);
    ServerUsage U;
    if (read(P.ResultRead, &U, sizeof U) != sizeof U) std::fprintf(stderr, "no usage from the server\n");
    close(P.ResultRead);
    waitpid(P.Pid, nullptr, 0);
    return U;
}

struct RunResult {
    size_t Requests = 0;
    size_t Failures = 0;
    double Seconds = 0;
    std::vector<double> LatenciesUs;
};

RunResult RunClients(uint16_t Port, int Connections, double Seconds, const std::string& Request) {
    std::vector<std::vector<double>> PerThread(static_cast<size_t>(Connections));
    // Warmups counts each connection's first 20 round trips, which add to the request count but
    // not to the latencies.
    std::atomic<size_t> Failures{0}, Warmups{0};
    std::atomic<bool> Go{false};
    std::vector<std::thread> Threads;
    // Written by the main thread before Go is set; the clients read Deadline only after seeing Go
    // true.
    Clock::time_point Start, Deadline;
    for (int T = 0; T < Connections; ++T) {
        Threads.emplace_back([&, T] {
            int Fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in A{};
            A.sin_family = AF_INET;
            A.sin_port = htons(Port);
            A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
                ++Failures;
                return;
            }
            while (!Go) std::this_thread::yield();
            std::string Data;
            char Buf[16384];
            auto& Lat = PerThread[static_cast<size_t>(T)];
            for (int I = 0;; ++I) {
                auto T0 = Clock::now();
                // The deadline is checked only before sending, so the last round trip may finish
                // after it; R.Seconds is measured after the joins and includes it.
                if (T0 >= Deadline) break;
                if (send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(Request.size())) {
                    ++Failures;
                    break;
                }
                size_t Len = 0;
                // Bytes beyond Len stay in Data for the next reply; a recv of zero or an error
                // leaves Len at 0.
                while ((Len = CompleteMessage(Data)) == 0) {
                    ssize_t N = recv(Fd, Buf, sizeof Buf, 0);
                    if (N <= 0) break;
                    Data.append(Buf, static_cast<size_t>(N));
                }
                // An incomplete reply or any other status line counts one failure and ends that
                // connection.
                if (Len == 0 || Data.compare(0, 15, "HTTP/1.0 200 OK") != 0) {
                    ++Failures;
                    break;
                }
                Data.erase(0, Len);
                if (I < 20) {
                    ++Warmups;
                    continue;
                }
                // Measured from just before the send until the whole reply has been parsed.
                Lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - T0).count());
            }
            close(Fd);
        });
    }
    // A fixed pause, not a barrier: a client that connects later still joins once it sees Go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // every client connected
    Start = Clock::now();
    Deadline = Start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
    Go = true;
    for (auto& Th : Threads) Th.join();
    RunResult R;
    R.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    for (auto& V : PerThread) R.LatenciesUs.insert(R.LatenciesUs.end(), V.begin(), V.end());
    // Only completed round trips count, warm-ups included; the round trip that failed does not.
    R.Requests = R.LatenciesUs.size() + Warmups.load();
    R.Failures = Failures;
    std::sort(R.LatenciesUs.begin(), R.LatenciesUs.end());
    return R;
}

double Percentile(const std::vector<double>& Sorted, double P) {
    if (Sorted.empty()) return 0;
    // Nearest rank with rounding: with 10 samples, P=50 gives 0.5*9+0.5=5, index 5; with 101
    // samples, P=99 gives 99.5, index 99.
    size_t I = static_cast<size_t>(P / 100.0 * static_cast<double>(Sorted.size() - 1) + 0.5);
    return Sorted[std::min(I, Sorted.size() - 1)];
}

struct Row {
    double Rps, CpuUsPerReq;
};

// Each run gets a fresh server process, so its CPU time and maximum resident size cover only that
// run and its start-up. Example: 0.8 s of CPU over 40,000 requests gives 20 us per request.
Row RunOne(const char* Name, bool Reference, int Connections, double Seconds, const std::string& Request,
           const std::string& Reply) {
    ServerProcess P = StartServerProcess(Reference, Reply);
    RunResult R = RunClients(P.Port, Connections, Seconds, Request);
    ServerUsage U = StopServerProcess(P);
    // Requests and Seconds both include the warm-up round trips.
    double Rps = static_cast<double>(R.Requests) / R.Seconds;
    double Cpu = U.UserSecs + U.SysSecs;
    double CpuPerReq = R.Requests ? Cpu * 1e6 / static_cast<double>(R.Requests) : 0;
    std::printf("%-10s %5d %10.0f %8.1f %8.1f %8.1f %9.1f %7.2f %7.2f %10.1f %9ld %6zu\n", Name, Connections,
                Rps, Percentile(R.LatenciesUs, 50), Percentile(R.LatenciesUs, 90),
                Percentile(R.LatenciesUs, 99), R.LatenciesUs.empty() ? 0.0 : R.LatenciesUs.back(), U.UserSecs,
                U.SysSecs, CpuPerReq, U.MaxRssKb, R.Failures);
    std::fflush(stdout);
    return {Rps, CpuPerReq};
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a closed socket or pipe then fail with an error instead of ending the process; the
    // forked children inherit this setting.
    signal(SIGPIPE, SIG_IGN);
    double Seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // A non-numeric, zero or negative argument falls back to 2 seconds.
    if (Seconds <= 0) Seconds = 2.0;
    const std::string Request = RequestBytes(), Reply = ReplyBytes();
    std::printf(
        "Intercom load: XmlGetRunTimeInfo, text/xml, keep-alive; %.1f s per run; request %zu bytes, "
        "reply %zu bytes\n",
        Seconds, Request.size(), Reply.size());
    std::printf("%-10s %5s %10s %8s %8s %8s %9s %7s %7s %10s %9s %6s\n", "server", "conns", "req/s", "p50 us",
                "p90 us", "p99 us", "max us", "user s", "sys s", "cpu us/req", "maxrss kB", "fails");
    for (int Connections : {1, 32}) {
        Row Ours = RunOne("quorvel", false, Connections, Seconds, Request, Reply);
        Row Ref = RunOne("reference", true, Connections, Seconds, Request, Reply);
        // A request-per-second ratio above 1 means the intercom outpaced the reference; a zero
        // from the reference gives 0 instead of a division.
        std::printf(
            "  ratio quorvel/reference at %d connection(s): req/s %.2f, server cpu per request %.2f\n",
            Connections, Ref.Rps > 0 ? Ours.Rps / Ref.Rps : 0.0,
            Ref.CpuUsPerReq > 0 ? Ours.CpuUsPerReq / Ref.CpuUsPerReq : 0.0);
    }
    // Always returns 0; failures appear only in the fails column.
    return 0;
}
