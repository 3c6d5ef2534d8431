// Fuzzes the quota gate's wire form: arbitrary bytes either decode to a
// message that encodes to exactly those bytes, or are refused with
// EGateProtocolError; never a crash, never another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CommonGate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string Frame(reinterpret_cast<const char*>(Data), Size);
    try {
        const TGateMessage Message = DecodeGateMessage(Frame);
        if (EncodeGateMessage(Message) != Frame) std::abort();
    } catch (const EGateProtocolError&) {
    }
    return 0;
}
