#include "GateServer.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Logger.h"
#include "ProcessObjects.h"

namespace {

constexpr mode_t FolderMode = 0750;
constexpr mode_t SocketMode = 0660;
constexpr std::chrono::seconds AnswerSendTimeout{10};

// The gate's events must not stop it: a log that cannot be written is left out.
template <typename F>
void LogQuietly(F&& Action) noexcept {
    try {
        if (Logger) Action(*Logger);
    } catch (...) {
    }
}

[[noreturn]] void RaiseSystemError(const std::string& What) {
    throw ESeriousError("Quota gate: " + What + ": " + std::strerror(errno));
}

void SendQuietly(int Connection, const TGateAnswer& Answer) {
    try {
        SendGateMessage(Connection, Answer, AnswerSendTimeout);
    } catch (const EGateError&) {
    }
}

TGateAnswer Refusal(const std::string& Reason) {
    TGateAnswer Answer;
    Answer.Verdict = TGateVerdict::Deny;
    Answer.Reason = Reason;
    return Answer;
}

}  // namespace

TGateServerOptions TGateServerOptions::Defaults() {
    TGateServerOptions Options;
    Options.AllowedUids.push_back(0);
    if (const passwd* Lp = ::getpwnam("lp")) {
        Options.AllowedUids.push_back(Lp->pw_uid);
        Options.SocketGroup = Lp->pw_gid;
    }
    return Options;
}

TGateServer::TGateServer(std::string Folder, TGateHandlers Handlers)
    : TGateServer(std::move(Folder), std::move(Handlers), TGateServerOptions::Defaults()) {}

TGateServer::TGateServer(std::string Folder, TGateHandlers Handlers, TGateServerOptions Options)
    : FFolder(std::move(Folder)),
      FSocketPath(GateSocketPath(FFolder)),
      FHandlers(std::move(Handlers)),
      FOptions(std::move(Options)) {
    if (FOptions.MaxConnections == 0) FOptions.MaxConnections = 1;
    Listen();
    FWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FWake.Valid()) RaiseSystemError("eventfd");
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TGateServer::~TGateServer() {
    {
        std::lock_guard Lock(FMutex);
        FStopping = true;
        // Every waiting read ends at once; a running handler finishes, and
        // its answer goes nowhere.
        for (const int Connection : FOpenConnections) ::shutdown(Connection, SHUT_RDWR);
    }
    FWorkerDone.notify_all();
    const uint64_t One = 1;
    (void)!::write(FWake.Get(), &One, sizeof One);
    if (FAcceptThread.joinable()) FAcceptThread.join();
    std::list<TWorker> Workers;
    {
        std::lock_guard Lock(FMutex);
        Workers.swap(FWorkers);
    }
    for (TWorker& Worker : Workers)
        if (Worker.Thread.joinable()) Worker.Thread.join();
    // Removed only when it is still this server's socket.
    struct stat Info {};
    if (::lstat(FSocketPath.c_str(), &Info) == 0 && Info.st_ino == FSocketInode)
        ::unlink(FSocketPath.c_str());
}

void TGateServer::Listen() {
    std::error_code Error;
    std::filesystem::create_directories(FFolder, Error);
    if (Error) throw ESeriousError("Quota gate: cannot create " + FFolder + ": " + Error.message());
    if (::chmod(FFolder.c_str(), FolderMode) != 0) RaiseSystemError("chmod " + FFolder);
    // Giving lp's group is a convenience for a backend CUPS runs as lp; a
    // service that may not give it keeps its own group.
    if (FOptions.SocketGroup) (void)!::chown(FFolder.c_str(), static_cast<uid_t>(-1), *FOptions.SocketGroup);

    struct stat Info {};
    if (::lstat(FSocketPath.c_str(), &Info) == 0) {
        if (!S_ISSOCK(Info.st_mode))
            throw ESeriousError("Quota gate: " + FSocketPath + " exists and is not a socket");
        bool Live = false;
        try {
            ConnectGate(FSocketPath);
            Live = true;
        } catch (const EGateUnreachable&) {
        }
        if (Live) throw ESeriousError("Quota gate: another server listens on " + FSocketPath);
        ::unlink(FSocketPath.c_str());
    }

    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    if (FSocketPath.size() >= sizeof(Address.sun_path))
        throw ESeriousError("Quota gate: socket path too long: " + FSocketPath);
    std::memcpy(Address.sun_path, FSocketPath.c_str(), FSocketPath.size() + 1);
    FListener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!FListener.Valid()) RaiseSystemError("socket");
    if (::bind(FListener.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0)
        RaiseSystemError("bind " + FSocketPath);
    // Nobody connects before listen(), so the mode is set in time.
    if (::chmod(FSocketPath.c_str(), SocketMode) != 0) RaiseSystemError("chmod " + FSocketPath);
    if (FOptions.SocketGroup)
        (void)!::chown(FSocketPath.c_str(), static_cast<uid_t>(-1), *FOptions.SocketGroup);
    if (::lstat(FSocketPath.c_str(), &Info) == 0) FSocketInode = Info.st_ino;
    if (::listen(FListener.Get(), 128) != 0) RaiseSystemError("listen " + FSocketPath);
}

void TGateServer::ReapDoneWorkers() {
    std::list<TWorker> Done;
    {
        std::lock_guard Lock(FMutex);
        for (auto It = FWorkers.begin(); It != FWorkers.end();) {
            auto Next = std::next(It);
            if (It->Done) Done.splice(Done.end(), FWorkers, It);
            It = Next;
        }
    }
    for (TWorker& Worker : Done) Worker.Thread.join();
}

void TGateServer::AcceptLoop() {
    for (;;) {
        ReapDoneWorkers();
        {
            std::unique_lock Lock(FMutex);
            FWorkerDone.wait(Lock,
                             [&] { return FStopping || FOpenConnections.size() < FOptions.MaxConnections; });
            if (FStopping) return;
        }
        pollfd Polls[2] = {{FListener.Get(), POLLIN, 0}, {FWake.Get(), POLLIN, 0}};
        if (::poll(Polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LogQuietly([&](TLogger& Log) {
                Log.LogError(std::string("Quota gate: poll: ") + std::strerror(errno));
            });
            return;
        }
        if (Polls[1].revents != 0) return;
        TUniqueFd Connection(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!Connection.Valid()) continue;  // gone before it was taken, or EAGAIN
        ucred Peer{};
        socklen_t Length = sizeof Peer;
        if (::getsockopt(Connection.Get(), SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0) {
            LogQuietly([&](TLogger& Log) {
                Log.LogWarning(std::string("Quota gate: peer of a connection unknown: ") +
                               std::strerror(errno));
            });
            continue;
        }
        if (std::find(FOptions.AllowedUids.begin(), FOptions.AllowedUids.end(), Peer.uid) ==
            FOptions.AllowedUids.end()) {
            LogQuietly([&](TLogger& Log) {
                Log.LogWarningFmt("Quota gate: refused a connection from user %u (process %d)",
                                  static_cast<unsigned>(Peer.uid), static_cast<int>(Peer.pid));
            });
            continue;
        }
        std::lock_guard Lock(FMutex);
        if (FStopping) return;
        const int Fd = Connection.Release();
        FOpenConnections.insert(Fd);
        TWorker& Worker = FWorkers.emplace_back();
        // The worker marks itself done under the lock held here, so the
        // thread object is assigned before anyone joins it.
        Worker.Thread = std::thread([this, Fd, Uid = Peer.uid, &Worker] {
            Serve(Fd, Uid);
            {
                std::lock_guard Done(FMutex);
                FOpenConnections.erase(Fd);
                ::close(Fd);
                Worker.Done = true;
            }
            FWorkerDone.notify_all();
        });
    }
}

void TGateServer::Serve(int Connection, uid_t Peer) {
    try {
        Handle(Connection, Peer);
    } catch (const std::exception& E) {
        LogQuietly([&](TLogger& Log) { Log.LogError(std::string("Quota gate: ") + E.what()); });
    }
}

void TGateServer::Handle(int Connection, uid_t Peer) {
    TGateMessage Message;
    try {
        Message = ReceiveGateMessage(Connection, FOptions.ReadTimeout);
    } catch (const EGateProtocolError& E) {
        LogQuietly([&](TLogger& Log) {
            Log.LogWarningFmt("Quota gate: malformed message from user %u: %s", static_cast<unsigned>(Peer),
                              E.Message());
        });
        SendQuietly(Connection, Refusal("Malformed quota gate request"));
        return;
    } catch (const EGateUnreachable&) {
        return;  // closed, timed out or stopped: nobody to answer
    }

    if (const auto* Request = std::get_if<TGateRequest>(&Message)) {
        TGateAnswer Answer = Refusal("Quota service not ready");
        if (FHandlers.Decide) {
            try {
                Answer = FHandlers.Decide(*Request);
            } catch (const std::exception& E) {
                LogQuietly([&](TLogger& Log) {
                    Log.LogErrorFmt("Quota gate: job %u on %s: %s", Request->JobID, Request->Queue, E.what());
                });
                Answer = Refusal("Quota check failed");
            }
        }
        try {
            SendGateMessage(Connection, Answer, AnswerSendTimeout);
        } catch (const EGateError& E) {
            LogQuietly([&](TLogger& Log) {
                Log.LogWarningFmt("Quota gate: answer for job %u on %s not delivered: %s", Request->JobID,
                                  Request->Queue, E.Message());
            });
            // An Allow nobody acts on: whatever it holds for the job is let go.
            if (Answer.Verdict == TGateVerdict::Allow && FHandlers.Finished)
                FHandlers.Finished({Answer.Ticket, Request->JobID, Request->Queue, GateAnswerNotDelivered});
        }
    } else if (const auto* Outcome = std::get_if<TGateOutcome>(&Message)) {
        if (FHandlers.Finished) FHandlers.Finished(*Outcome);
    } else {
        LogQuietly([&](TLogger& Log) {
            Log.LogWarningFmt("Quota gate: user %u sent an answer instead of a request",
                              static_cast<unsigned>(Peer));
        });
        SendQuietly(Connection, Refusal("Malformed quota gate request"));
    }
}
