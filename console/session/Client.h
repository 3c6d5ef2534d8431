#pragma once
// The console's connection to one service: the intercom client with a
// connection-error event and ExecRequest, on which the session (the only
// console code that talks to a service) sends its requests. ExecCommand with
// named, typed arguments and ForEachItem over the records of a reply serve
// the tests, which play a second client from outside.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "CommonCurrency.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonHttpClient.h"

// The port a host text without ":port" connects to.
constexpr uint16_t DefaultServicePort = 8703;

// Raised to end the current operation without a message (the failure has
// already been shown, or the user cancelled).
class ESilentAbort : public Exception {
public:
    ESilentAbort() : Exception("Operation aborted") {}
};

class TCommClient : public TCommHttpClient {
public:
    // Called with a transport failure of ExecCommand. It must not return
    // normally (the pane's handler closes the pane and raises ESilentAbort);
    // when it does, ExecCommand raises the failure itself.
    using TConnectionError = std::function<void(const std::exception& AError)>;

    explicit TCommClient(uint16_t APortNo = DefaultServicePort) : TCommHttpClient(APortNo) {}

    const TConnectionError& OnConnectionError() const { return FConnectionError; }
    void SetOnConnectionError(TConnectionError AValue) { FConnectionError = std::move(AValue); }

private:
    TConnectionError FConnectionError;
};

// A date-time argument (the plain double would be taken for a float).
struct TArgDateTime {
    TDateTime Value = 0;
};

// One argument value; the kind selects the typed write. A signed 8-bit value
// has no write and is refused with "Argument of unknown type".
using TArgValue = std::variant<int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float, double,
                               TCurrency, TArgDateTime, bool, int64_t, uint64_t, std::string>;

// Writes the command with its arguments, sends it and selects the reply's
// "data" element. Names and Values have the same length.
void ExecCommand(TCommClient& AClient, TXMLCommand ACommand, const std::vector<std::string>& ANames = {},
                 const std::vector<TArgValue>& AValues = {});

// Writes the command with the arguments WriteArgs writes under "args" (none
// when empty), sends it and selects the reply's "data" element.
using TArgsWriter = std::function<void(TCommandWriter&)>;
void ExecRequest(TCommClient& Client, TXMLCommand Command, const TArgsWriter& WriteArgs);

// Calls AAction once per child element of the reader's current element, with
// that child current; the position is restored after each call, also when
// the action fails.
void ForEachItem(TCommClient& AClient, const std::function<void(TCommandReader&)>& AAction);
