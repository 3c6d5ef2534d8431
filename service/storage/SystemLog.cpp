#include "SystemLog.h"

#include <syslog.h>

#include "ProcessObjects.h"

std::string FormatSystemLogMessage(const std::string& Message) {
    return "Unexpected exception occurred in the application. Error message: " + Message;
}

void WriteSystemLogError(const std::string& Message) {
    // openlog keeps the identity pointer: a string literal lives long enough.
    static const bool Opened = [] {
        openlog(ServiceName, LOG_PID | LOG_NDELAY, LOG_DAEMON);
        return true;
    }();
    (void)Opened;
    syslog(LOG_DAEMON | LOG_ERR, "%s", FormatSystemLogMessage(Message).c_str());
}
