/*
 * Translates POSIX errno values and getaddrinfo() codes into the intercom's socket error numbers,
 * and builds the messages and exceptions that carry them. SocketErrorNumber and
 * ResolverErrorNumber map raw codes to numbers, SocketErrorText maps a number to its text, and
 * SocketErrorMessage and MakeSocketError join the operation, the text and the number. A caller
 * therefore hands over only the operation name and the raw code.
 */
#include "CommonSocketErrors.h"

#include <fmt/format.h>
#include <netdb.h>

#include <cerrno>

// Several errno values share a number. A value without a case is returned unchanged, so
// SocketErrorText names it only if it equals one of its table numbers.
int SocketErrorNumber(int E) {
    switch (E) {
        case EINTR:
            return 10004;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        // EMFILE, the per-process limit, and ENFILE, the system-wide limit, both report 10024.
        case ENFILE:
            return 10024;
        case EAGAIN:
            return 10035;
#if EWOULDBLOCK != EAGAIN
        // This case is guarded because many systems define EWOULDBLOCK as EAGAIN, and a second
        // case label with the same value would not compile.
        case EWOULDBLOCK:
            return 10035;
#endif
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
        // ESHUTDOWN and EPIPE both report 10058, the number whose text is about sending after
        // shutdown.
        case EPIPE:
            return 10058;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        // For example, ENOENT has no case and comes back as its own errno value.
        default:
            return E;
    }
}

int ResolverErrorNumber(int Eai) {
    switch (Eai) {
        case EAI_NONAME:
            return 11001;
        case EAI_AGAIN:
            return 11002;
        case EAI_FAIL:
            return 11003;
#ifdef EAI_NODATA
        // EAI_NODATA is not defined on every system. Where it is, it and EAI_ADDRFAMILY both give
        // 11004.
        case EAI_NODATA:
            return 11004;
#endif
        case EAI_ADDRFAMILY:
            return 11004;
        case EAI_MEMORY:
            // A resolver out-of-memory failure reports the same number as ENOBUFS.
            return 10055;
        case EAI_SYSTEM:
            // With EAI_SYSTEM the real cause is left in errno, so this call must come before
            // anything else can change errno after getaddrinfo().
            return SocketErrorNumber(errno);
        default:
            // Any other resolver code, known or not, reports 11003.
            return 11003;
    }
}

std::string SocketErrorText(int N) {
    // 10061 gives "Connection refused", while 5 is not listed and gives "Unknown error".
    switch (N) {
        case 10004:
            return "Interrupted function call";
        case 10013:
            return "Permission denied";
        case 10014:
            return "Bad address";
        case 10022:
            return "Invalid argument";
        case 10024:
            return "Too many open files";
        case 10035:
            return "Resource temporarily unavailable";
        case 10036:
            return "Operation now in progress";
        case 10037:
            return "Operation already in progress";
        case 10038:
            return "Socket operation on nonsocket";
        case 10039:
            return "Destination address required";
        case 10040:
            return "Message too long";
        case 10041:
            return "Protocol wrong type for socket";
        case 10042:
            return "Bad protocol option";
        case 10043:
            return "Protocol not supported";
        case 10044:
            return "Socket type not supported";
        case 10045:
            return "Operation not supported";
        case 10046:
            return "Protocol family not supported";
        case 10047:
            return "Address family not supported by protocol family";
        case 10048:
            return "Address already in use";
        case 10049:
            return "Cannot assign requested address";
        case 10050:
            return "Network is down";
        case 10051:
            return "Network is unreachable";
        case 10052:
            return "Network dropped connection on reset";
        case 10053:
            return "Software caused connection abort";
        case 10054:
            return "Connection reset by peer";
        case 10055:
            return "No buffer space available";
        case 10056:
            return "Socket is already connected";
        case 10057:
            return "Socket is not connected";
        case 10058:
            return "Cannot send after socket shutdown";
        case 10060:
            return "Connection timed out";
        case 10061:
            return "Connection refused";
        case 10064:
            return "Host is down";
        case 10065:
            return "No route to host";
        case 10067:
            return "Too many processes";
        case 10091:
            return "Network subsystem is unavailable";
        case 10092:
            return "Winsock.dll version out of range";
        case 10093:
            return "Successful WSAStartup not yet performed";
        case 10101:
            return "Graceful shutdown in progress";
        case 11001:
            return "Host not found";
        case 11002:
            return "Nonauthoritative host not found";
        case 11003:
            return "A nonrecoverable error";
        case 11004:
            return "Valid name, no data record of requested type";
        default:
            return "Unknown error";
    }
}

std::string SocketErrorMessage(const std::string& Operation, int N) {
    // For example, the operation "connect" with 10061 gives "connect: Connection refused (10061)".
    return fmt::format("{}: {} ({})", Operation, SocketErrorText(N), N);
}

ESocketError MakeSocketError(const std::string& Operation, int ErrnoValue) {
    // The exception keeps the mapped number, not the errno value, so ECONNREFUSED is stored as
    // 10061. The exception is returned, and the caller throws it.
    int N = SocketErrorNumber(ErrnoValue);
    return ESocketError(SocketErrorMessage(Operation, N), N);
}
