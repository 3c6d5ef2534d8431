#pragma once
// IPP requests to the local CUPS server (CUPS_SERVER chooses it; a path means
// its unix socket). Connections are pooled so that many monitoring threads
// share a few sockets (at most 16 open; more requests at once wait for one);
// a connection that failed is dropped, not reused.
#include <cups/cups.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Spooler.h"

struct TIppDeleter {
    void operator()(ipp_t* Ipp) const { ippDelete(Ipp); }
};
using TIppPtr = std::unique_ptr<ipp_t, TIppDeleter>;

// A new request with the usual operation attributes (charset, language,
// requesting-user-name) and the printer URI of the queue (empty: the server).
TIppPtr NewIppRequest(ipp_op_t Operation, const std::string& PrinterName = std::string());

// Sends the request; answers the response on success. Raises ESpoolerError
// with the IPP status and cupsLastErrorString() on failure. When dataFd is
// not negative, document data that follows the response is written there.
TIppPtr DoIppRequest(TIppPtr Request, int DataFd = -1);

// Fetches the queue's PPD into a temporary file (path set when the answer is
// HTTP_STATUS_OK; the caller removes the file), over a pooled connection: the
// calling thread's own default connection would stay open as long as the
// thread, one per monitored queue.
http_status_t FetchQueuePpd(const std::string& PrinterName, std::string& Path);

// The server could not be reached (as opposed to a refused request).
bool IsServerUnavailable(const ESpoolerError& Error);

// "ipp://localhost/printers/NAME"
std::string PrinterUri(const std::string& PrinterName);

// Attribute readers: the first value, or the default when absent.
std::string IppString(ipp_t* Ipp, const char* Name, const std::string& Def = std::string());
int IppInt(ipp_t* Ipp, const char* Name, int Def = 0);
bool IppHas(ipp_t* Ipp, const char* Name);
std::vector<std::string> IppStrings(ipp_t* Ipp, const char* Name);
// Adds requested-attributes.
void IppRequestAttributes(ipp_t* Request, const std::vector<const char*>& Names);

// How many requests were sent since the process started (all threads).
uint64_t IppRequestsSent();

// Closes the pooled idle connections (the next request opens a new one).
void CloseIppConnections();
