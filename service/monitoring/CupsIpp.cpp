/*
 * Sends IPP requests to the CUPS server over a process-wide pool of HTTP connections and reads
 * attributes out of the answers. DoIppRequest and FetchQueuePpd each take a connection from Pool()
 * with Acquire and count the request in RequestsSent. They hand the connection back with Release
 * when an answer came, or with Drop when the exchange failed. The pool's open count, idle list and
 * condition variable are shared by all threads under one mutex. Every Acquire must be matched by
 * one Release or Drop, otherwise the open count never falls and callers wait forever once it
 * reaches MaxOpen.
 */
#include "CupsIpp.h"

#include <cups/ppd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

struct THttpDeleter {
    void operator()(http_t* Http) const { httpClose(Http); }
};
using THttpPtr = std::unique_ptr<http_t, THttpDeleter>;

// At most MaxOpen connections at a time: a thousand monitoring threads
// starting together must not open a thousand, which the server (MaxClients,
// 100 by default) would hold back until connecting timed out. The others
// wait for a connection to come free.
class TConnectionPool {
public:
    static constexpr size_t MaxOpen = 16;
    // Fewer idle connections are kept than may be open: after a burst of 16 requests, 8 go back to
    // the idle list and the other 8 are closed on Release.
    static constexpr size_t MaxIdle = 8;

    // Hands out an idle connection when there is one, otherwise opens a new one if fewer than
    // MaxOpen are open; throws ESpoolerError with service-unavailable when connecting fails.
    THttpPtr Acquire() {
        {
            std::unique_lock Lock(FMutex);
            FFree.wait(Lock, [&] { return !FIdle.empty() || FOpen < MaxOpen; });
            if (!FIdle.empty()) {
                THttpPtr Http = std::move(FIdle.back());
                FIdle.pop_back();
                return Http;
            }
            // The slot is reserved before unlocking so that threads connecting at the same time
            // cannot together pass MaxOpen; connecting runs outside the lock so that others can
            // still take or return connections meanwhile.
            ++FOpen;
        }
        const char* Server = cupsServer();
        // Blocking connect with a 5000 ms timeout, to the server and encryption libcups is
        // configured for.
        http_t* Http =
            httpConnect2(Server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
        if (!Http) {
            // errno is saved before Closed(), whose locking and notifying may overwrite it.
            const int Error = errno;
            Closed();
            throw ESpoolerError(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                                std::string("Unable to connect to the print server ") +
                                    (Server ? Server : "") + ": " + std::strerror(Error));
        }
        return THttpPtr(Http);
    }
    // Keeps the connection for reuse while fewer than MaxIdle are idle and wakes one waiter to
    // take it; otherwise closes it and frees its slot.
    void Release(THttpPtr Http) {
        {
            std::lock_guard Lock(FMutex);
            if (FIdle.size() < MaxIdle) {
                FIdle.push_back(std::move(Http));
                FFree.notify_one();
                return;
            }
        }
        Drop(std::move(Http));
    }
    // A connection that failed, or one more than is kept idle.
    void Drop(THttpPtr Http) {
        Http.reset();
        Closed();
    }
    // Closes only idle connections: they leave the list under the lock and are closed when the
    // local vector is destroyed after the lock is released; connections in use are untouched and
    // still counted in FOpen.
    void Clear() {
        std::vector<THttpPtr> Idle;
        {
            std::lock_guard Lock(FMutex);
            Idle.swap(FIdle);
            FOpen -= Idle.size();
        }
        // Every waiter is woken, since several slots may have come free at once.
        FFree.notify_all();
    }

private:
    void Closed() {
        {
            std::lock_guard Lock(FMutex);
            --FOpen;
        }
        FFree.notify_one();
    }

    std::mutex FMutex;
    std::condition_variable FFree;
    std::vector<THttpPtr> FIdle;
    size_t FOpen = 0;  // idle and in use
};

std::atomic<uint64_t> RequestsSent{0};

TConnectionPool& Pool() {
    static TConnectionPool Pool;
    return Pool;
}

}  // namespace

std::string PrinterUri(const std::string& PrinterName) {
    char Uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, Uri, sizeof(Uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     PrinterName.c_str());
    return Uri;
}

TIppPtr NewIppRequest(ipp_op_t Operation, const std::string& PrinterName) {
    TIppPtr Request(ippNewRequest(Operation));
    const std::string Uri = PrinterName.empty() ? std::string("ipp://localhost/") : PrinterUri(PrinterName);
    ippAddString(Request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri.c_str());
    ippAddString(Request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return Request;
}

TIppPtr DoIppRequest(TIppPtr Request, int DataFd) {
    THttpPtr Http = Pool().Acquire();
    RequestsSent.fetch_add(1, std::memory_order_relaxed);
    // cupsDoRequest frees the request.
    ipp_t* Raw = Request.release();
    TIppPtr Response(DataFd >= 0 ? cupsDoIORequest(Http.get(), Raw, "/", -1, DataFd)
                                 : cupsDoRequest(Http.get(), Raw, "/"));
    // Read at once, before any other libcups call on this thread can replace the last error.
    const ipp_status_t Status = cupsLastError();
    if (!Response) {
        const char* Text = cupsLastErrorString();
        // Statuses up to IPP_STATUS_OK_EVENTS_COMPLETE are successes, so a missing response with
        // such a status, or with an internal error, is reported as service unavailable.
        ipp_status_t Code =
            Status > IPP_STATUS_OK_EVENTS_COMPLETE ? Status : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        if (Code == IPP_STATUS_ERROR_INTERNAL) Code = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        ESpoolerError Error(Code, Text && *Text ? Text : "The print server did not answer");
        // The connection is in an unknown state: drop it.
        Pool().Drop(std::move(Http));
        throw Error;
    }
    // An answer arrived, even one carrying an error status, so the connection is returned for
    // reuse before the status is checked.
    Pool().Release(std::move(Http));
    if (Status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const char* Text = cupsLastErrorString();
        throw ESpoolerError(Status, Text && *Text ? Text : ippErrorString(Status));
    }
    return Response;
}

http_status_t FetchQueuePpd(const std::string& PrinterName, std::string& Path) {
    THttpPtr Http = Pool().Acquire();
    RequestsSent.fetch_add(1, std::memory_order_relaxed);
    // An empty buffer has cupsGetPPD3 create a temporary file and write its name back here;
    // Modified 0 asks for the file whatever its date.
    char File[1024] = "";
    time_t Modified = 0;
    // The PPD lookups are marked deprecated but are the only way to reach a
    // queue's PPD, which is what CUPS itself applies to a job naming no size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const http_status_t Status = cupsGetPPD3(Http.get(), PrinterName.c_str(), &Modified, File, sizeof File);
#pragma GCC diagnostic pop
    // Any HTTP answer leaves the connection usable; no answer does not.
    if (Status == HTTP_STATUS_ERROR)
        Pool().Drop(std::move(Http));
    else
        Pool().Release(std::move(Http));
    // Any other answer clears Path, so a caller does not keep a name from an earlier call.
    Path = Status == HTTP_STATUS_OK ? File : "";
    return Status;
}

bool IsServerUnavailable(const ESpoolerError& Error) {
    return Error.Code() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || Error.Code() == IPP_STATUS_ERROR_INTERNAL;
}

std::string IppString(ipp_t* Ipp, const char* Name, const std::string& Def) {
    // IPP_TAG_ZERO finds the attribute whatever its value type; a value that is not a string gives
    // no text and so Def.
    ipp_attribute_t* Attr = ippFindAttribute(Ipp, Name, IPP_TAG_ZERO);
    if (!Attr) return Def;
    const char* Value = ippGetString(Attr, 0, nullptr);
    return Value ? Value : Def;
}

int IppInt(ipp_t* Ipp, const char* Name, int Def) {
    ipp_attribute_t* Attr = ippFindAttribute(Ipp, Name, IPP_TAG_ZERO);
    if (!Attr) return Def;
    const ipp_tag_t Tag = ippGetValueTag(Attr);
    // Out-of-band or other value types give Def rather than a meaningless number.
    if (Tag != IPP_TAG_INTEGER && Tag != IPP_TAG_ENUM) return Def;
    return ippGetInteger(Attr, 0);
}

bool IppHas(ipp_t* Ipp, const char* Name) { return ippFindAttribute(Ipp, Name, IPP_TAG_ZERO) != nullptr; }

std::vector<std::string> IppStrings(ipp_t* Ipp, const char* Name) {
    std::vector<std::string> Result;
    ipp_attribute_t* Attr = ippFindAttribute(Ipp, Name, IPP_TAG_ZERO);
    if (!Attr) return Result;
    const int Count = ippGetCount(Attr);
    for (int I = 0; I < Count; ++I) {
        const char* Value = ippGetString(Attr, I, nullptr);
        // Values without text are skipped, so the result may hold fewer entries than the attribute
        // has values.
        if (Value) Result.emplace_back(Value);
    }
    return Result;
}

void IppRequestAttributes(ipp_t* Request, const std::vector<const char*>& Names) {
    ippAddStrings(Request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(Names.size()), nullptr, Names.data());
}

uint64_t IppRequestsSent() { return RequestsSent.load(std::memory_order_relaxed); }

void CloseIppConnections() { Pool().Clear(); }
