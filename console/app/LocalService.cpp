/*
 * Two local probes for the service: whether a systemd unit is active, checked through systemctl,
 * and whether a loopback TCP port accepts a connection within a timeout.
 */
#include "LocalService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <cerrno>

bool IsLocalUnitActive(const std::string& Unit) {
    QProcess Systemctl;
    Systemctl.start("systemctl", {"is-active", "--quiet", QString::fromStdString(Unit)});
    // A systemctl that fails to start or runs past 3 seconds counts as inactive; a hung one is
    // killed and reaped.
    if (!Systemctl.waitForFinished(3000)) {
        Systemctl.kill();
        Systemctl.waitForFinished(1000);
        return false;
    }
    return Systemctl.exitStatus() == QProcess::NormalExit && Systemctl.exitCode() == 0;
}

bool IsLocalPortAnswering(uint16_t Port, int TimeoutMs) {
    // Only a connection is made: no request is sent, so no login is counted.
    const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Socket < 0) return false;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool Answered = connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
    // A non-blocking connect usually reports EINPROGRESS. Writability then marks the end of the
    // attempt, SO_ERROR tells success from refusal, and a poll timeout counts as no answer.
    if (!Answered && errno == EINPROGRESS) {
        pollfd Poll{Socket, POLLOUT, 0};
        int Error = 0;
        socklen_t Length = sizeof Error;
        Answered = poll(&Poll, 1, TimeoutMs) == 1 &&
                   getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Length) == 0 && Error == 0;
    }
    close(Socket);
    return Answered;
}
