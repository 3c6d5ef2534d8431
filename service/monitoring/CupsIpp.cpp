#include "CupsIpp.h"

#include <cups/ppd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

struct THttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};
using THttpPtr = std::unique_ptr<http_t, THttpDeleter>;

// At most MaxOpen connections at a time: a thousand monitoring threads
// starting together must not open a thousand, which the server (MaxClients,
// 100 by default) would hold back until connecting timed out. The others
// wait for a connection to come free.
class TConnectionPool {
public:
    static constexpr size_t MaxOpen = 16;
    static constexpr size_t MaxIdle = 8;

    THttpPtr Acquire() {
        {
            std::unique_lock lock(FMutex);
            FFree.wait(lock, [&] { return !FIdle.empty() || FOpen < MaxOpen; });
            if (!FIdle.empty()) {
                THttpPtr http = std::move(FIdle.back());
                FIdle.pop_back();
                return http;
            }
            ++FOpen;
        }
        const char* server = cupsServer();
        http_t* http =
            httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
        if (!http) {
            const int error = errno;
            Closed();
            throw ESpoolerError(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                                std::string("Unable to connect to the print server ") +
                                    (server ? server : "") + ": " + std::strerror(error));
        }
        return THttpPtr(http);
    }
    void Release(THttpPtr http) {
        {
            std::lock_guard lock(FMutex);
            if (FIdle.size() < MaxIdle) {
                FIdle.push_back(std::move(http));
                FFree.notify_one();
                return;
            }
        }
        Drop(std::move(http));
    }
    // A connection that failed, or one more than is kept idle.
    void Drop(THttpPtr http) {
        http.reset();
        Closed();
    }
    void Clear() {
        std::vector<THttpPtr> idle;
        {
            std::lock_guard lock(FMutex);
            idle.swap(FIdle);
            FOpen -= idle.size();
        }
        FFree.notify_all();
    }

private:
    void Closed() {
        {
            std::lock_guard lock(FMutex);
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
    static TConnectionPool pool;
    return pool;
}

}  // namespace

std::string PrinterUri(const std::string& printerName) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     printerName.c_str());
    return uri;
}

TIppPtr NewIppRequest(ipp_op_t operation, const std::string& printerName) {
    TIppPtr request(ippNewRequest(operation));
    const std::string uri = printerName.empty() ? std::string("ipp://localhost/") : PrinterUri(printerName);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

TIppPtr DoIppRequest(TIppPtr request, int dataFd) {
    THttpPtr http = Pool().Acquire();
    RequestsSent.fetch_add(1, std::memory_order_relaxed);
    // cupsDoRequest frees the request.
    ipp_t* raw = request.release();
    TIppPtr response(dataFd >= 0 ? cupsDoIORequest(http.get(), raw, "/", -1, dataFd)
                                 : cupsDoRequest(http.get(), raw, "/"));
    const ipp_status_t status = cupsLastError();
    if (!response) {
        const char* text = cupsLastErrorString();
        ipp_status_t code =
            status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        if (code == IPP_STATUS_ERROR_INTERNAL) code = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        ESpoolerError error(code, text && *text ? text : "The print server did not answer");
        // The connection is in an unknown state: drop it.
        Pool().Drop(std::move(http));
        throw error;
    }
    Pool().Release(std::move(http));
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const char* text = cupsLastErrorString();
        throw ESpoolerError(status, text && *text ? text : ippErrorString(status));
    }
    return response;
}

http_status_t FetchQueuePpd(const std::string& printerName, std::string& path) {
    THttpPtr http = Pool().Acquire();
    RequestsSent.fetch_add(1, std::memory_order_relaxed);
    char file[1024] = "";
    time_t modified = 0;
    // The PPD lookups are marked deprecated but are the only way to reach a
    // queue's PPD, which is what CUPS itself applies to a job naming no size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const http_status_t status = cupsGetPPD3(http.get(), printerName.c_str(), &modified, file, sizeof file);
#pragma GCC diagnostic pop
    // Any HTTP answer leaves the connection usable; no answer does not.
    if (status == HTTP_STATUS_ERROR)
        Pool().Drop(std::move(http));
    else
        Pool().Release(std::move(http));
    path = status == HTTP_STATUS_OK ? file : "";
    return status;
}

bool IsServerUnavailable(const ESpoolerError& error) {
    return error.Code() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || error.Code() == IPP_STATUS_ERROR_INTERNAL;
}

std::string IppString(ipp_t* ipp, const char* name, const std::string& def) {
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    if (!attr) return def;
    const char* value = ippGetString(attr, 0, nullptr);
    return value ? value : def;
}

int IppInt(ipp_t* ipp, const char* name, int def) {
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    if (!attr) return def;
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM) return def;
    return ippGetInteger(attr, 0);
}

bool IppHas(ipp_t* ipp, const char* name) { return ippFindAttribute(ipp, name, IPP_TAG_ZERO) != nullptr; }

std::vector<std::string> IppStrings(ipp_t* ipp, const char* name) {
    std::vector<std::string> result;
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    if (!attr) return result;
    const int count = ippGetCount(attr);
    for (int i = 0; i < count; ++i) {
        const char* value = ippGetString(attr, i, nullptr);
        if (value) result.emplace_back(value);
    }
    return result;
}

void IppRequestAttributes(ipp_t* request, const std::vector<const char*>& names) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(names.size()), nullptr, names.data());
}

uint64_t IppRequestsSent() { return RequestsSent.load(std::memory_order_relaxed); }

void CloseIppConnections() { Pool().Clear(); }
