#pragma once
#include <cstdint>
#include <string>

#include "CommonTypes.h"

// One entry of the service's event log.
struct TMsgItem {
    uint8_t MsgType = 0;  // 0 information, 1 warning, 2 error
    std::string Text;
    TDateTime Date = 0;
    int32_t ID = 0;
};
