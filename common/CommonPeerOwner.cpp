/*
 * Finds the account that owns the far end of an accepted IPv4 loopback TCP connection, and checks
 * that account against the CUPS administrator groups. Both lookups take the two endpoints from the
 * accepted socket and search for the reversed pair. The kernel's sock_diag netlink reply is tried
 * first and the /proc TCP table second. A peer socket with inode 0 gives no uid. The group check
 * reads SystemGroup names from cups-files.conf and looks for them among the uid's primary and
 * supplementary groups.
 */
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
bool Endpoints(int Socket, sockaddr_in& Local, sockaddr_in& Peer) {
    // Both calls must report AF_INET, so an IPv6 or Unix socket gives false and its callers get no
    // uid.
    socklen_t Len = sizeof Local;
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &Len) != 0 || Local.sin_family != AF_INET)
        return false;
    Len = sizeof Peer;
    return getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &Len) == 0 && Peer.sin_family == AF_INET;
}

// Closes its descriptor on destruction, so every early return in the netlink lookup releases the
// socket; copying is deleted so the close happens once.
class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0) close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Lowers ASCII letters only, so the cups-files.conf directive matches whatever its case.
std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S;
}

}  // namespace

std::optional<uint32_t> PeerUidFromSockDiag(int Socket) {
    sockaddr_in Local{}, Peer{};
    if (!Endpoints(Socket, Local, Peer)) return std::nullopt;
    TFd Nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (Nl.Get() < 0) return std::nullopt;
    // The one-second receive timeout stops recv from waiting for ever; a timeout shows up as N < 0
    // and gives no uid.
    timeval Tv{1, 0};
    setsockopt(Nl.Get(), SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);

    // The peer's own socket: its source is the peer address, its destination us.
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } Message{};
    Message.Header.nlmsg_len = sizeof Message;
    Message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    Message.Header.nlmsg_flags = NLM_F_REQUEST;
    Message.Request.sdiag_family = AF_INET;
    Message.Request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so the connection is found in whatever TCP state it is in.
    Message.Request.idiag_states = ~0u;
    Message.Request.id.idiag_sport = Peer.sin_port;
    Message.Request.id.idiag_dport = Local.sin_port;
    Message.Request.id.idiag_src[0] = Peer.sin_addr.s_addr;
    Message.Request.id.idiag_dst[0] = Local.sin_addr.s_addr;
    // With no cookie, the kernel matches the socket by addresses and ports alone.
    Message.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    Message.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl Kernel{};
    Kernel.nl_family = AF_NETLINK;
    if (sendto(Nl.Get(), &Message, sizeof Message, 0, reinterpret_cast<sockaddr*>(&Kernel), sizeof Kernel) <
        0)
        return std::nullopt;

    alignas(nlmsghdr) char Buffer[8192];
    ssize_t N;
    do {
        N = recv(Nl.Get(), Buffer, sizeof Buffer, 0);
    } while (N < 0 && errno == EINTR);
    if (N <= 0) return std::nullopt;
    int Remaining = static_cast<int>(N);
    // Only the first message decides, because every branch of the body returns.
    for (auto* H = reinterpret_cast<nlmsghdr*>(Buffer); NLMSG_OK(H, Remaining);
         H = NLMSG_NEXT(H, Remaining)) {
        if (H->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
        if (H->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* Found = static_cast<const inet_diag_msg*>(NLMSG_DATA(H));
        // The reply must name the same four addresses and ports that were asked for.
        if (Found->id.idiag_sport != Peer.sin_port || Found->id.idiag_dport != Local.sin_port ||
            Found->id.idiag_src[0] != Peer.sin_addr.s_addr || Found->id.idiag_dst[0] != Local.sin_addr.s_addr)
            return std::nullopt;
        // A socket its process has closed (no inode) is reported as root's:
        // it has no owner any more.
        if (Found->idiag_inode == 0) return std::nullopt;
        return Found->idiag_uid;
    }
    return std::nullopt;
}

std::optional<uint32_t> PeerUidFromProcNetTcp(int Socket, const std::string& Table) {
    sockaddr_in Local{}, Peer{};
    if (!Endpoints(Socket, Local, Peer)) return std::nullopt;
    // The table prints each address as the 32-bit word in host order and each
    // port as a number; the peer's line has the peer as its local end.
    char WantLocal[32], WantRemote[32];
    std::snprintf(WantLocal, sizeof WantLocal, "%08X:%04X", Peer.sin_addr.s_addr, ntohs(Peer.sin_port));
    std::snprintf(WantRemote, sizeof WantRemote, "%08X:%04X", Local.sin_addr.s_addr, ntohs(Local.sin_port));
    std::ifstream In(Table);
    std::string Line;
    std::getline(In, Line);  // column titles
    while (std::getline(In, Line)) {
        std::istringstream Fields(Line);
        std::string Slot, LocalEnd, RemoteEnd, State, Queues, Timer, Retransmits, Uid, Timeout, Inode;
        // Lines with fewer than ten fields are skipped; the uid is the eighth field and the inode
        // the tenth.
        if (!(Fields >> Slot >> LocalEnd >> RemoteEnd >> State >> Queues >> Timer >> Retransmits >> Uid >>
              Timeout >> Inode))
            continue;
        if (LocalEnd != WantLocal || RemoteEnd != WantRemote) continue;
        // Closed by its process (inode 0): no owner any more.
        if (Inode == "0") return std::nullopt;
        char* End = nullptr;
        errno = 0;
        // The uid must be all decimal digits and fit in 32 bits; any other text gives no uid
        // rather than a partial number.
        unsigned long Value = std::strtoul(Uid.c_str(), &End, 10);
        if (errno != 0 || *End != '\0' || Value > UINT32_MAX) return std::nullopt;
        return static_cast<uint32_t>(Value);
    }
    return std::nullopt;
}

std::optional<uint32_t> LoopbackPeerUid(int Socket) {
    // The /proc table is read only when netlink gives nothing.
    if (auto Uid = PeerUidFromSockDiag(Socket)) return Uid;
    return PeerUidFromProcNetTcp(Socket);
}

std::string DefaultCupsFilesConf() {
    const char* Root = std::getenv("CUPS_SERVERROOT");
    // An empty CUPS_SERVERROOT counts as unset.
    return std::string(Root && *Root ? Root : "/etc/cups") + "/cups-files.conf";
}

std::vector<std::string> CupsSystemGroups(const std::string& CupsFilesConf) {
    std::vector<std::string> Groups;
    std::ifstream In(CupsFilesConf);
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream Words(Line);
        std::string Directive, Name;
        if (!(Words >> Directive) || Lower(Directive) != "systemgroup") continue;
        while (Words >> Name) {
            // A word starting with # ends the line, so "SystemGroup lpadmin sys # admins" gives
            // lpadmin and sys.
            if (Name[0] == '#') break;
            Groups.push_back(Name);
        }
    }
    if (Groups.empty()) Groups.push_back("lpadmin");
    return Groups;
}

bool UidInGroups(uint32_t Uid, const std::vector<std::string>& Groups) {
    std::vector<char> Buffer(16384);
    passwd Account{};
    passwd* Found = nullptr;
    // Any lookup error or unknown uid gives false.
    if (getpwuid_r(Uid, &Account, Buffer.data(), Buffer.size(), &Found) != 0 || !Found) return false;
    int Count = 64;
    std::vector<gid_t> MemberOf(static_cast<size_t>(Count));
    // When 64 entries are too few, getgrouplist fails and sets Count to the number needed, and the
    // second call uses that size.
    if (getgrouplist(Account.pw_name, Account.pw_gid, MemberOf.data(), &Count) < 0) {
        MemberOf.resize(static_cast<size_t>(Count));
        if (getgrouplist(Account.pw_name, Account.pw_gid, MemberOf.data(), &Count) < 0) return false;
    }
    // Shrinks the list to the groups found, so unused zero entries are never compared; the list
    // includes pw_gid.
    MemberOf.resize(static_cast<size_t>(Count));
    std::vector<char> GroupBuffer(16384);
    for (const std::string& Name : Groups) {
        group Entry{};
        group* G = nullptr;
        // A group name that does not resolve is skipped; the first match among the listed groups
        // returns true.
        if (getgrnam_r(Name.c_str(), &Entry, GroupBuffer.data(), GroupBuffer.size(), &G) != 0 || !G) continue;
        for (gid_t Gid : MemberOf)
            if (Gid == G->gr_gid) return true;
    }
    return false;
}
