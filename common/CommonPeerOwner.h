#pragma once
// Who is on the other end of a loopback TCP connection: the account that owns
// the peer's socket, as the kernel records it (what `ss -e` shows), and
// whether that account may administer printing on this machine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The owner of the peer socket of an accepted loopback connection, asked of
// the kernel over sock_diag netlink and, when that is not available, read
// from /proc/net/tcp. Empty when it cannot be found, and when the peer has
// closed its socket already (the kernel then reports it as root's).
std::optional<uint32_t> LoopbackPeerUid(int Socket);
// The two ways separately.
std::optional<uint32_t> PeerUidFromSockDiag(int Socket);
std::optional<uint32_t> PeerUidFromProcNetTcp(int Socket, const std::string& Table = "/proc/net/tcp");

// The groups named by SystemGroup lines of a CUPS cups-files.conf (all of
// them, in order); "lpadmin", the print administrators' group of Debian's
// CUPS, when the file has none or cannot be read.
std::vector<std::string> CupsSystemGroups(const std::string& CupsFilesConf);
// The cups-files.conf CUPS itself reads: $CUPS_SERVERROOT/cups-files.conf,
// /etc/cups/cups-files.conf without it.
std::string DefaultCupsFilesConf();

// True when the account is one of the groups (its primary group or a
// supplementary one). Unknown accounts and groups are members of nothing.
bool UidInGroups(uint32_t Uid, const std::vector<std::string>& Groups);
