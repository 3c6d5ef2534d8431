#include "CupsIpp.h"

#include <mutex>

namespace {

struct THttpDeleter {
    void operator()(http_t* http) const { httpClose(http); }
};
using THttpPtr = std::unique_ptr<http_t, THttpDeleter>;

class TConnectionPool {
public:
    THttpPtr Acquire() {
        {
            std::lock_guard lock(FMutex);
            if (!FIdle.empty()) {
                THttpPtr http = std::move(FIdle.back());
                FIdle.pop_back();
                return http;
            }
        }
        const char* server = cupsServer();
        http_t* http =
            httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
        if (!http)
            throw ESpoolerError(
                IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                std::string("Unable to connect to the print server ") + (server ? server : ""));
        return THttpPtr(http);
    }
    void Release(THttpPtr http) {
        std::lock_guard lock(FMutex);
        if (FIdle.size() < 8) FIdle.push_back(std::move(http));
    }
    void Clear() {
        std::lock_guard lock(FMutex);
        FIdle.clear();
    }

private:
    std::mutex FMutex;
    std::vector<THttpPtr> FIdle;
};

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
    // cupsDoRequest frees the request.
    ipp_t* raw = request.release();
    TIppPtr response(dataFd >= 0 ? cupsDoIORequest(http.get(), raw, "/", -1, dataFd)
                                 : cupsDoRequest(http.get(), raw, "/"));
    const ipp_status_t status = cupsLastError();
    if (!response) {
        // The connection is in an unknown state: drop it.
        const char* text = cupsLastErrorString();
        ipp_status_t code =
            status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        if (code == IPP_STATUS_ERROR_INTERNAL) code = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        throw ESpoolerError(code, text && *text ? text : "The print server did not answer");
    }
    Pool().Release(std::move(http));
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const char* text = cupsLastErrorString();
        throw ESpoolerError(status, text && *text ? text : ippErrorString(status));
    }
    return response;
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

void CloseIppConnections() { Pool().Clear(); }
