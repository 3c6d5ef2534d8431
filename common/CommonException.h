#pragma once
// The common exception base: every failure of the system is an exception
// carrying a readable message text.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    const std::string Message() const { return what(); }
};

// Expected failures reported to a client in plain words.
class EWarningError : public Exception {
    using Exception::Exception;
};
// Internal failures, including operating-system failures in background threads.
class ESeriousError : public Exception {
    using Exception::Exception;
};
// Malformed command documents and unreadable values.
class EStreamError : public Exception {
    using Exception::Exception;
};
// Conversion of a value read from a document or setting.
class EConvertError : public Exception {
    using Exception::Exception;
};
// The database layer.
class ESQLiteException : public Exception {
    using Exception::Exception;
};
// The intercom server: a request error answered with an HTTP status (401 or
// 500); the message is the reply text.
class EHttpServerError : public Exception {
public:
    explicit EHttpServerError(const std::string& Message) : Exception(Message) {}
    EHttpServerError(int HttpErrorCode, const std::string& ReplyMessage)
        : Exception(ReplyMessage), FHttpErrorCode(HttpErrorCode) {}
    int HttpErrorCode() const { return FHttpErrorCode; }

private:
    int FHttpErrorCode = 500;
};
// The console-side intercom transport.
class EServerException : public Exception {
    using Exception::Exception;
};
// A list index outside the list.
class EListError : public Exception {
    using Exception::Exception;
};
// An item of another class where a list expects a given class.
class EInvalidCast : public Exception {
    using Exception::Exception;
};
