#pragma once
// Socket failures in the intercom's own numbering (10004 ... 11004) and texts,
// reported as "<operation>: <text> (<number>)".
#include <string>

#include "CommonException.h"

// A failed socket operation of the intercom.
class ESocketError : public Exception {
public:
    ESocketError(const std::string& Message, int ErrorNumber)
        : Exception(Message), FErrorNumber(ErrorNumber) {}
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

// errno -> socket error number (10048 for EADDRINUSE ...); other values are
// returned unchanged.
int SocketErrorNumber(int ErrnoValue);
// getaddrinfo() result -> socket error number (11001 for EAI_NONAME ...).
int ResolverErrorNumber(int EaiValue);
// Text of a socket error number; "Unknown error" for numbers outside the table.
std::string SocketErrorText(int ErrorNumber);
// "%s: %s (%d)" with the operation, the text and the number.
std::string SocketErrorMessage(const std::string& Operation, int ErrorNumber);
// An ESocketError for the operation from an errno value.
ESocketError MakeSocketError(const std::string& Operation, int ErrnoValue);
