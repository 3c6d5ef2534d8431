// Fuzzes the command document reader: arbitrary bytes are loaded as a reply
// and walked like the console walks data records; every failure must be a
// clean exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonCommands.h"
#include "CommonException.h"

namespace {

// Tries every typed read on each name the console looks for. Each read has its own try, so a
// refused conversion for one type does not skip the others.
void ReadValues(const TCommandReader& R) {
    static const char* const ElementNames[] = {"id", "name", "printer_id", "value", "message", "total"};
    for (const char* Name : ElementNames) {
        try {
            (void)R.ReadString(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadInteger(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadInt64(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadFloat(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadBool(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadDateTime(Name);
        } catch (const Exception&) {
        }
        try {
            (void)R.ReadCurrency(Name);
        } catch (const Exception&) {
        }
    }
}

void Walk(TCommandReader& R, int Depth) {
    ReadValues(R);
    // The depth limit and the 16-child cap bound the work one input can cause, however deep or
    // wide the document nests.
    if (Depth >= 4) return;
    int Count = R.ItemCount();
    for (int I = 0; I < Count && I < 16; ++I) {
        // One guard per child, destroyed before the next SelectNode.
        TXMLSavePointGuard Guard(R);
        R.SelectNode(I);
        Walk(R, Depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    TCommandReader Reader(Bytes);
    try {
        Reader.LoadFromStream();
    } catch (const Exception&) {
        // A document that fails to load is an accepted outcome and ends the run.
        return 0;
    }
    for (const char* Container : {"data", "args"}) {
        // Each container is searched from the root in its own try, so a document without "data"
        // still has its "args" walked.
        try {
            Reader.SelectRoot();
            Reader.SelectNode(Container);
            Walk(Reader, 0);
        } catch (const Exception&) {
        }
    }
    return 0;
}
