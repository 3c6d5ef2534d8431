// Fuzzes the intercom server's request path: arbitrary bytes arrive on a
// connection (through a socket pair) and go through header parsing,
// authorisation, decompression and document decoding. Every failure must be
// an error reply (EHttpServerError), never a crash.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonCommands.h"
#include "CommonHttpServer.h"

namespace {

void Handler(TCommandReader& r, TCommandWriter& w) {
    w.SetCommand(r.Command());
    try {
        r.SelectArgs();
        w.SelectRoot();
        w.AddDataNode();
        w.WriteString("echo", r.ReadString("text"));
        w.WriteInteger("n", r.ReadInteger("n"));
        w.SetStatus(true);
    } catch (const Exception& e) {
        w.SetStatusMessage(e.what());
    }
    w.SaveToStream();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int bufSize = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufSize, sizeof bufSize);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof bufSize);
    timeval tv{1, 0};
    setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    {
        // The connection owns and closes fds[0].
        THttpConnection conn(fds[0], Handler, "pw", [] { return 0u; });
        try {
            for (int i = 0; i < 64 && conn.ReadAndProcess(); ++i) {
            }
        } catch (const EHttpServerError& e) {
            conn.SendErrorReply(e.HttpErrorCode(), e.what());
        }
    }
    close(fds[1]);
    return 0;
}
