// The usage series command.
#include "CommandDispatch.h"
#include "CommonException.h"

namespace command_handlers {

// Placeholder until the series query lands.
void GetUsageSeries(TCommandReader&, TCommandWriter&) {
    throw EWarningError("The usage series is not available yet");
}

}  // namespace command_handlers
