#include "CommonPeerOwner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Both ends of an accepted IPv4 connection: ours and the peer's.
bool Endpoints(int socket, sockaddr_in& local, sockaddr_in& peer) {
    socklen_t len = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
        return false;
    len = sizeof peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET;
}

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::optional<uint32_t> PeerUidFromSockDiag(int socket) {
    sockaddr_in local{}, peer{};
    if (!Endpoints(socket, local, peer)) return std::nullopt;
    TFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (nl.Get() < 0) return std::nullopt;
    timeval tv{1, 0};
    setsockopt(nl.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    // The peer's own socket: its source is the peer address, its destination us.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.Get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do {
        n = recv(nl.Get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    int remaining = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, remaining);
         h = NLMSG_NEXT(h, remaining)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (found->id.idiag_sport != peer.sin_port || found->id.idiag_dport != local.sin_port ||
            found->id.idiag_src[0] != peer.sin_addr.s_addr || found->id.idiag_dst[0] != local.sin_addr.s_addr)
            return std::nullopt;
        // A socket its process has closed (no inode) is reported as root's:
        // it has no owner any more.
        if (found->idiag_inode == 0) return std::nullopt;
        return found->idiag_uid;
    }
    return std::nullopt;
}

std::optional<uint32_t> PeerUidFromProcNetTcp(int socket, const std::string& table) {
    sockaddr_in local{}, peer{};
    if (!Endpoints(socket, local, peer)) return std::nullopt;
    // The table prints each address as the 32-bit word in host order and each
    // port as a number; the peer's line has the peer as its local end.
    char wantLocal[32], wantRemote[32];
    std::snprintf(wantLocal, sizeof wantLocal, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(wantRemote, sizeof wantRemote, "%08X:%04X", local.sin_addr.s_addr, ntohs(local.sin_port));
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (localEnd != wantLocal || remoteEnd != wantRemote) continue;
        // Closed by its process (inode 0): no owner any more.
        if (inode == "0") return std::nullopt;
        char* end = nullptr;
        errno = 0;
        unsigned long value = std::strtoul(uid.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
        return static_cast<uint32_t>(value);
    }
    return std::nullopt;
}

std::optional<uint32_t> LoopbackPeerUid(int socket) {
    if (auto uid = PeerUidFromSockDiag(socket)) return uid;
    return PeerUidFromProcNetTcp(socket);
}

std::string DefaultCupsFilesConf() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    return std::string(root && *root ? root : "/etc/cups") + "/cups-files.conf";
}

std::vector<std::string> CupsSystemGroups(const std::string& cupsFilesConf) {
    std::vector<std::string> groups;
    std::ifstream in(cupsFilesConf);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string directive, name;
        if (!(words >> directive) || Lower(directive) != "systemgroup") continue;
        while (words >> name) {
            if (name[0] == '#') break;
            groups.push_back(name);
        }
    }
    if (groups.empty()) groups.push_back("lpadmin");
    return groups;
}

bool UidInGroups(uint32_t uid, const std::vector<std::string>& groups) {
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    int count = 64;
    std::vector<gid_t> memberOf(static_cast<size_t>(count));
    if (getgrouplist(account.pw_name, account.pw_gid, memberOf.data(), &count) < 0) {
        memberOf.resize(static_cast<size_t>(count));
        if (getgrouplist(account.pw_name, account.pw_gid, memberOf.data(), &count) < 0) return false;
    }
    memberOf.resize(static_cast<size_t>(count));
    std::vector<char> groupBuffer(16384);
    for (const std::string& name : groups) {
        group entry{};
        group* g = nullptr;
        if (getgrnam_r(name.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &g) != 0 || !g) continue;
        for (gid_t gid : memberOf)
            if (gid == g->gr_gid) return true;
    }
    return false;
}
