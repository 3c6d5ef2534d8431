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

void Handler(TCommandReader& R, TCommandWriter& W) {
    W.SetCommand(R.Command());
    try {
        R.SelectArgs();
        W.SelectRoot();
        W.AddDataNode();
        W.WriteString("echo", R.ReadString("text"));
        W.WriteInteger("n", R.ReadInteger("n"));
        W.SetStatus(true);
    } catch (const Exception& E) {
        W.SetStatusMessage(E.what());
    }
    W.SaveToStream();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 200000) return 0;
    int Fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, Fds) != 0) return 0;
    int BufSize = 1 << 20;
    setsockopt(Fds[1], SOL_SOCKET, SO_SNDBUF, &BufSize, sizeof BufSize);
    setsockopt(Fds[0], SOL_SOCKET, SO_RCVBUF, &BufSize, sizeof BufSize);
    timeval Tv{1, 0};
    setsockopt(Fds[0], SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
    size_t Sent = 0;
    while (Sent < Size) {
        ssize_t N = send(Fds[1], Data + Sent, Size - Sent, MSG_NOSIGNAL);
        if (N <= 0) break;
        Sent += static_cast<size_t>(N);
    }
    shutdown(Fds[1], SHUT_WR);
    {
        // The connection owns and closes fds[0].
        THttpConnection Conn(Fds[0], Handler, "pw", [] { return 0u; });
        try {
            for (int I = 0; I < 64 && Conn.ReadAndProcess(); ++I) {
            }
        } catch (const EHttpServerError& E) {
            Conn.SendErrorReply(E.HttpErrorCode(), E.what());
        }
    }
    close(Fds[1]);
    return 0;
}
