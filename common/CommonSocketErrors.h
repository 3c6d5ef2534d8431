#pragma once
// Socket failures in the intercom's own numbering (10004 ... 11004) and texts,
// reported as "<operation>: <text> (<number>)".
#include <string>

#include "CommonException.h"

// A failed socket operation of the intercom.
class ESocketError : public Exception {
public:
    ESocketError(const std::string& message, int errorNumber)
        : Exception(message), FErrorNumber(errorNumber) {}
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

// errno -> socket error number (10048 for EADDRINUSE ...); other values are
// returned unchanged.
int SocketErrorNumber(int errnoValue);
// getaddrinfo() result -> socket error number (11001 for EAI_NONAME ...).
int ResolverErrorNumber(int eaiValue);
// Text of a socket error number; "Unknown error" for numbers outside the table.
std::string SocketErrorText(int errorNumber);
// "%s: %s (%d)" with the operation, the text and the number.
std::string SocketErrorMessage(const std::string& operation, int errorNumber);
// An ESocketError for the operation from an errno value.
ESocketError MakeSocketError(const std::string& operation, int errnoValue);
