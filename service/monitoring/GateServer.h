#pragma once
// The service's end of the quota gate: a Unix socket "<folder>/gate.sock" on
// which the CUPS backend `quorvel` asks whether a job may print and tells how
// it ended (common/CommonGate.h).
//
// Only root and CUPS's backend user (the account "lp") are served: the
// kernel names the peer (SO_PEERCRED); anyone else is refused and logged.
// The socket file is mode 0660 and the folder 0750, owned by the service's
// account and, when the service may give them to it, by lp's group; root
// reaches them whatever their mode. The peer check is what decides.
//
// One thread accepts; each connection is served by a thread of its own
// (at most MaxConnections at a time, later ones wait in the listen queue),
// since deciding a job may take seconds. The server owns and joins all of
// them; stopping closes every connection at once and waits only for a
// handler that is running.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonGate.h"
#include "CommonUniqueFd.h"

// Both are called from the connection threads, several at once. Decide's
// exception refuses the job ("Quota check failed"). Finished also
// hears of an Allow that could not be delivered, with ExitStatus
// GateAnswerNotDelivered.
struct TGateHandlers {
    std::function<TGateAnswer(const TGateRequest&)> Decide;  // may take seconds (fetch+count)
    std::function<void(const TGateOutcome&)> Finished;
};

struct TGateServerOptions {
    std::vector<uid_t> AllowedUids;    // the peers served
    std::optional<gid_t> SocketGroup;  // the group given the socket and the folder
    size_t MaxConnections = 32;
    std::chrono::milliseconds ReadTimeout{10000};  // for the peer's message

    // Root and lp (when the account exists), lp's group.
    static TGateServerOptions Defaults();
};

class TGateServer {
public:
    // Creates the folder when missing, binds the socket (a stale socket file
    // is replaced; one a live server answers on is not: ESeriousError) and
    // starts listening.
    TGateServer(std::string Folder, TGateHandlers Handlers);
    TGateServer(std::string Folder, TGateHandlers Handlers, TGateServerOptions Options);
    ~TGateServer();
    TGateServer(const TGateServer&) = delete;
    TGateServer& operator=(const TGateServer&) = delete;

    const std::string& SocketPath() const { return FSocketPath; }

private:
    struct TWorker {
        std::thread Thread;
        bool Done = false;
    };

    void Listen();
    void AcceptLoop();
    void Serve(int Connection, uid_t Peer);
    void Handle(int Connection, uid_t Peer);
    void ReapDoneWorkers();

    std::string FFolder, FSocketPath;
    TGateHandlers FHandlers;
    TGateServerOptions FOptions;
    TUniqueFd FListener, FWake;
    ino_t FSocketInode = 0;

    std::mutex FMutex;  // guards the fields below
    std::condition_variable FWorkerDone;
    bool FStopping = false;
    std::list<TWorker> FWorkers;
    std::set<int> FOpenConnections;

    std::thread FAcceptThread;  // last: started when everything else is ready
};
