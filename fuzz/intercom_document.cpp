// Fuzzes the command document reader: arbitrary bytes are loaded as a reply
// and walked like the console walks data records; every failure must be a
// clean exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonCommands.h"
#include "CommonException.h"

namespace {

void ReadValues(const TCommandReader& r) {
    static const char* const kNames[] = {"id", "name", "printer_id", "value", "message", "total"};
    for (const char* name : kNames) {
        try {
            (void)r.ReadString(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadInteger(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadInt64(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadFloat(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadBool(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadDateTime(name);
        } catch (const Exception&) {
        }
        try {
            (void)r.ReadCurrency(name);
        } catch (const Exception&) {
        }
    }
}

void Walk(TCommandReader& r, int depth) {
    ReadValues(r);
    if (depth >= 4) return;
    int count = r.ItemCount();
    for (int i = 0; i < count && i < 16; ++i) {
        TXMLSavePointGuard guard(r);
        r.SelectNode(i);
        Walk(r, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TCommandReader reader(bytes);
    try {
        reader.LoadFromStream();
    } catch (const Exception&) {
        return 0;
    }
    for (const char* container : {"data", "args"}) {
        try {
            reader.SelectRoot();
            reader.SelectNode(container);
            Walk(reader, 0);
        } catch (const Exception&) {
        }
    }
    return 0;
}
